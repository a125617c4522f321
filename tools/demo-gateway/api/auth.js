'use strict';
// Login and bearer tokens. Passwords are kept only as scrypt digests; tokens are random and
// stored by their SHA-256 digest, so neither appears in the gateway's memory in clear.

const crypto = require('node:crypto');
const { promisify } = require('node:util');
const { fail, jsonReply } = require('../http');

const scrypt = promisify(crypto.scrypt);
const KEY_LENGTH = 32;
const TOKEN_LIFETIME_MS = 12 * 60 * 60 * 1000;

async function hashPassword(password) {
  const salt = crypto.randomBytes(16);
  const key = await scrypt(String(password), salt, KEY_LENGTH);
  return `scrypt$${salt.toString('base64')}$${key.toString('base64')}`;
}

// Compared against when the login name is unknown, so that the reply takes as long either way.
const dummyHash = hashPassword(crypto.randomBytes(16).toString('hex'));

async function verifyPassword(password, stored) {
  const [kind, saltB64, keyB64] = String(stored || '').split('$');
  if (kind !== 'scrypt' || !saltB64 || !keyB64) return false;
  const expected = Buffer.from(keyB64, 'base64');
  const actual = await scrypt(String(password), Buffer.from(saltB64, 'base64'), expected.length);
  return crypto.timingSafeEqual(actual, expected);
}

const digest = (token) => crypto.createHash('sha256').update(token).digest('hex');

function issueToken(state, userId) {
  const token = crypto.randomBytes(32).toString('base64url');
  state.tokens.set(digest(token), { userId, expiresAt: state.now() + TOKEN_LIFETIME_MS });
  return token;
}

/** The user behind the request's "Authorization: Bearer <token>", or a 401. */
function authenticate(req, state) {
  const header = req.headers.authorization || '';
  const match = /^Bearer +(\S+)\s*$/i.exec(header);
  const challenge = { 'WWW-Authenticate': 'Bearer realm="orva-gateway"' };
  if (!match) fail(401, 'Authentication required', challenge);
  const key = digest(match[1]);
  const entry = state.tokens.get(key);
  if (!entry || entry.expiresAt <= state.now()) {
    state.tokens.delete(key);
    fail(401, 'Session expired or invalid token', challenge);
  }
  const user = state.findUser(entry.userId);
  if (!user) {
    state.tokens.delete(key);
    fail(401, 'Session expired or invalid token', challenge);
  }
  return user;
}

/** The key under which the request's login is stored (its token's digest), or null. */
function loginKeyOf(req) {
  const match = /^Bearer +(\S+)\s*$/i.exec(req.headers.authorization || '');
  return match ? digest(match[1]) : null;
}

async function login(ctx) {
  const { state } = ctx;
  const body = ctx.json();
  const login = typeof body.email === 'string' ? body.email : '';
  const password = typeof body.password === 'string' ? body.password : '';
  if (login.trim() === '' || password === '') fail(400, 'Email and password are required');

  const user = state.findUserByLogin(login);
  const stored = user ? state.passwordHashes.get(user.id) : null;
  const ok = await verifyPassword(password, stored || (await dummyHash));
  if (!user || !stored || !ok) {
    state.addAudit({ user_email: login.trim().slice(0, 254), action: 'AUTH_LOGIN_FAILED', target: login.trim().slice(0, 254), ip_address: ctx.ip, details: 'Invalid email or password' });
    fail(401, 'Invalid email or password');
  }
  user.last_login_at = new Date(state.now()).toISOString();
  state.addAudit({ user_email: user.email, action: 'AUTH_LOGIN', target: user.email, ip_address: ctx.ip, details: 'Login succeeded' });
  return jsonReply(200, {
    token: issueToken(state, user.id),
    expires_in: TOKEN_LIFETIME_MS / 1000,
    user: { id: user.id, name: user.name, email: user.email, role: user.role },
  });
}

const routes = [{ method: 'POST', path: '/api/v1/auth/login', public: true, handler: login }];

module.exports = { routes, hashPassword, verifyPassword, authenticate, issueToken, loginKeyOf };
