'use strict';
// The gateway's whole memory: the fleet, operators, policy, sessions, recordings and audit trail,
// plus the login tokens and injected failures. Everything is in memory and reseeded by reset().

const { EventEmitter } = require('node:events');
const { createSeed } = require('./seed');

const AUDIT_LIMIT = 1000;

/** Removes and returns the first rule of `rules` for this request; a rule path with "?" must match the query too. */
function takeMatchingRule(rules, method, pathname, search) {
  const index = rules.findIndex((r) => {
    if (r.method && r.method !== method) return false;
    return r.path.includes('?') ? r.path === pathname + search : r.path === pathname;
  });
  return index < 0 ? null : rules.splice(index, 1)[0];
}

class GatewayState {
  /**
   * @param {object} options
   * @param {string} options.adminPasswordHash the stored form of the demo account's password
   * @param {() => number} [options.now]
   */
  constructor({ adminPasswordHash, now = Date.now }) {
    this.adminPasswordHash = adminPasswordHash;
    this.now = now;
    this.events = new EventEmitter();
    this.tokens = new Map(); // token digest -> {userId, expiresAt}; kept across reset()
    this.serverPort = 0;
    this.reset({ silent: true });
  }

  /** Back to the seeded fleet and settings. Logins stay valid where their user still exists. */
  reset({ silent = false } = {}) {
    const seed = createSeed(this.now());
    this.streamers = seed.streamers;
    this.agentProfiles = seed.agentProfiles;
    this.agents = new Map(); // streamer id -> live agent inventory, built on first use
    this.users = seed.users;
    this.passwordHashes = new Map([[1, this.adminPasswordHash]]);
    this.groups = seed.groups;
    this.policies = seed.policies;
    this.privacyBanner = seed.privacyBanner;
    this.sessions = seed.sessions;
    this.recordingCache = new Map(); // session id -> frames
    this.audit = seed.audit;
    this.nextAuditId = this.audit.length + 1;
    this.stun = seed.stun;
    this.hostProfiles = seed.hostProfiles; // streamer id -> "lean"; the rest run "standard"
    this.tickets = new Map(); // ticket -> {sessionId, streamerId, userId, expiresAt}
    this.failRules = [];
    this.delayRules = [];
    if (!silent) this.announceStreamers('reset');
  }

  // --- computers -------------------------------------------------------------------------

  findStreamer(id) {
    return this.streamers.find((s) => s.id === id) || null;
  }

  /** The host profile a computer's streamer runs: "standard" or "lean". */
  hostProfileOf(id) {
    return this.hostProfiles.get(id) || 'standard';
  }

  removeStreamer(id) {
    const index = this.streamers.findIndex((s) => s.id === id);
    if (index < 0) return null;
    const [removed] = this.streamers.splice(index, 1);
    this.agents.delete(id);
    this.agentProfiles.delete(id);
    this.hostProfiles.delete(id);
    return removed;
  }

  /** Tells the console channel that the set of computers changed. */
  announceStreamers(event, streamerId) {
    this.events.emit('streamer-status', { event, streamerId });
  }

  // --- users -----------------------------------------------------------------------------

  findUser(id) {
    return this.users.find((u) => u.id === id) || null;
  }

  findUserByLogin(login) {
    const key = String(login).trim().toLowerCase();
    if (key === '') return null;
    return this.users.find((u) => u.username === key || u.email.toLowerCase() === key) || null;
  }

  // --- audit trail -----------------------------------------------------------------------

  /** Adds an entry at the head of the trail (the trail lists newest first). */
  addAudit({ user_email, action, target = '', ip_address = '', details = '' }) {
    const entry = {
      id: this.nextAuditId++,
      timestamp: new Date(this.now()).toISOString(),
      user_email,
      action,
      target: String(target),
      ip_address,
      details: String(details),
    };
    this.audit.unshift(entry);
    if (this.audit.length > AUDIT_LIMIT) this.audit.length = AUDIT_LIMIT;
    return entry;
  }

  // --- injected failures -----------------------------------------------------------------

  addFailRule(rule) {
    this.failRules.push(rule);
  }

  /** Takes the first injected failure that matches this request, if any. */
  takeFailRule(method, pathname, search) {
    return takeMatchingRule(this.failRules, method, pathname, search);
  }

  addDelayRule(rule) {
    this.delayRules.push(rule);
  }

  /** Takes the first injected delay that matches this request, if any. */
  takeDelayRule(method, pathname, search) {
    return takeMatchingRule(this.delayRules, method, pathname, search);
  }

  // --- counters --------------------------------------------------------------------------

  onlineCount() {
    return this.streamers.filter((s) => s.status === 'online').length;
  }
}

module.exports = { GatewayState };
