'use strict';
// Gateway operators and user groups.

const { fail, jsonReply } = require('../http');
const { hashPassword } = require('./auth');

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const MIN_PASSWORD_LENGTH = 8;

const publicUser = (u) => ({
  id: u.id, name: u.name, email: u.email, role: u.role, group_id: u.group_id,
  two_factor_on: u.two_factor_on, created_at: u.created_at, last_login_at: u.last_login_at,
});

const textField = (body, key, max) => {
  const value = body[key];
  if (value != null && typeof value !== 'string') fail(400, `${key} must be text`);
  const text = (value || '').trim();
  if (text.length > max) fail(400, `${key} is too long`);
  return text;
};

function listUsers({ state }) {
  return jsonReply(200, state.users.map(publicUser));
}

async function createUser(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const name = textField(body, 'name', 100);
  const email = textField(body, 'email', 254);
  if (body.password != null && typeof body.password !== 'string') fail(400, 'password must be text');
  const password = body.password || '';
  if (!name || !email || !password) fail(400, 'Name, email and password are required');
  if (!EMAIL_PATTERN.test(email)) fail(400, 'Invalid email address');
  if (password.length < MIN_PASSWORD_LENGTH) fail(400, `Password must be at least ${MIN_PASSWORD_LENGTH} characters`);
  if (password.length > 1024) fail(400, 'password is too long');
  const role = body.role ?? 'member';
  if (role !== 'admin' && role !== 'member') fail(400, 'Role must be "admin" or "member"');
  const groupId = body.group_id ?? null;
  if (groupId !== null && !state.groups.some((g) => g.id === groupId)) fail(400, 'Unknown user group');
  if (state.findUserByLogin(email)) fail(409, 'A user with this email already exists');

  const hash = await hashPassword(password);
  // Checked again: another creation may have finished while the password was being hashed.
  if (state.findUserByLogin(email)) fail(409, 'A user with this email already exists');
  const record = {
    id: state.users.reduce((max, u) => Math.max(max, u.id), 0) + 1,
    name, email, role, group_id: groupId, two_factor_on: false,
    created_at: new Date(state.now()).toISOString(), last_login_at: '',
  };
  state.users.push(record);
  state.passwordHashes.set(record.id, hash);
  state.addAudit({ user_email: user.email, action: 'USER_CREATE', target: email, ip_address: ctx.ip, details: `Role ${role}, group ${groupId === null ? 'none' : `#${groupId}`}` });
  return jsonReply(201, publicUser(record));
}

function deleteUser(ctx) {
  const { state, user } = ctx;
  const idText = ctx.query.get('id') || '';
  if (!/^\d{1,9}$/.test(idText)) fail(400, 'Invalid user id');
  const target = state.findUser(Number(idText));
  if (!target) fail(404, 'User not found');
  if (target.role === 'admin') fail(403, 'Administrator accounts are protected');
  state.users = state.users.filter((u) => u !== target);
  state.passwordHashes.delete(target.id);
  state.addAudit({ user_email: user.email, action: 'USER_DELETE', target: target.email, ip_address: ctx.ip, details: `Operator #${target.id} removed` });
  return jsonReply(200, { success: true });
}

function listGroups({ state }) {
  return jsonReply(200, state.groups.map((g) => ({ ...g })));
}

function createGroup(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const name = textField(body, 'name', 100);
  const description = textField(body, 'description', 500);
  if (!name) fail(400, 'Group name is required');
  if (state.groups.some((g) => g.name.toLowerCase() === name.toLowerCase())) fail(409, 'A group with this name already exists');
  const group = {
    id: state.groups.reduce((max, g) => Math.max(max, g.id), 0) + 1,
    name, description, created_at: new Date(state.now()).toISOString(),
  };
  state.groups.push(group);
  state.addAudit({ user_email: user.email, action: 'GROUP_CREATE', target: name, ip_address: ctx.ip, details: `Group #${group.id}` });
  return jsonReply(201, { ...group });
}

const routes = [
  { method: 'GET', path: '/api/v1/users', handler: listUsers },
  { method: 'POST', path: '/api/v1/users/create', handler: createUser },
  { method: 'POST', path: '/api/v1/users/delete', handler: deleteUser },
  { method: 'GET', path: '/api/v1/groups/users', handler: listGroups },
  { method: 'POST', path: '/api/v1/groups/users', handler: createGroup },
];

module.exports = { routes };
