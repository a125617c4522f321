'use strict';
// The control interface for tests and demos: change the fleet as agents would (enrol, go offline,
// leave), make the next matching call fail, revoke logins, reset. The same operations serve
// in-process callers (the `control` object) and HTTP callers under "/__demo/".

const crypto = require('node:crypto');
const { fail, jsonReply } = require('../http');
const { makeStreamer, applyStreamerPatch, generateFleet } = require('../state/fleet');
const { evenTimes } = require('../media/recordings');

const MAX_FLEET = 50000;
const MAX_DELAY_MS = 60000;
const MAX_RECORDING_FRAMES = 3000;
const MAX_RECORDING_SIDE = 3840;

// The frame times and screen size of a recording to add: {frames, interval_ms, width, height}
// or {times: [ms, ...]}.
function recordingShape(recording) {
  const { frames = 40, interval_ms: interval = 250, width = 640, height = 360, times } = recording;
  const list = times === undefined ? evenTimes(frames, interval) : times;
  if (!Array.isArray(list) || list.length < 1 || list.length > MAX_RECORDING_FRAMES || !list.every(Number.isFinite)) {
    fail(400, `a recording has 1 to ${MAX_RECORDING_FRAMES} frames with numeric times`);
  }
  for (const side of [width, height]) {
    if (!Number.isInteger(side) || side < 16 || side > MAX_RECORDING_SIDE) fail(400, `recording sides are whole numbers from 16 to ${MAX_RECORDING_SIDE}`);
  }
  return { times: list, sizes: [[width, height]] };
}

function requireStreamer(state, id) {
  const streamer = state.findStreamer(id);
  if (!streamer) fail(404, `No computer with id ${id}`);
  return streamer;
}

// The request a failure or delay rule applies to, and how many times.
function checkRequestRule({ path, method, times }) {
  if (typeof path !== 'string' || !path.startsWith('/') || path.length > 2048) fail(400, 'path must be an absolute request path');
  if (method !== undefined && (typeof method !== 'string' || !/^[A-Za-z]+$/.test(method))) fail(400, 'method must be an HTTP method');
  if (!Number.isInteger(times) || times < 1 || times > 100) fail(400, 'times must be a number from 1 to 100');
}

function createControl(state) {
  let added = 0;
  const agentAudit = (action, streamer, details) => state.addAudit({
    user_email: 'system', action, target: streamer.name || streamer.id, ip_address: streamer.internal_ip || '', details,
  });

  return {
    /** Enrols a computer; `fields` may give any streamer key, a null leaves that key out. */
    addStreamer(fields = {}) {
      added += 1;
      const record = makeStreamer(fields, { now: state.now(), ordinal: state.streamers.length + added });
      if (state.findStreamer(record.id)) fail(409, `A computer with id ${record.id} already exists`);
      state.streamers.push(record);
      agentAudit('STREAMER_ENROLL', record, record.agent_version ? `Agent ${record.agent_version} enrolled` : 'Agent enrolled');
      state.announceStreamers('added', record.id);
      return { ...record };
    },

    /** Changes keys of a computer as its agent would report them. */
    updateStreamer(id, patch) {
      const record = requireStreamer(state, id);
      applyStreamerPatch(record, patch);
      state.agents.delete(id); // a changed platform gets a matching inventory
      state.announceStreamers('updated', id);
      return { ...record };
    },

    /** Unenrols a computer, as if its agent was removed. */
    removeStreamer(id) {
      const record = state.removeStreamer(id);
      if (!record) fail(404, `No computer with id ${id}`);
      agentAudit('STREAMER_UNENROLL', record, 'Agent removed');
      state.announceStreamers('removed', id);
      return { ...record };
    },

    /** Switches a computer between online and offline. */
    toggleStreamer(id) {
      const record = requireStreamer(state, id);
      record.status = record.status === 'online' ? 'offline' : 'online';
      record.last_heartbeat_at = new Date(state.now()).toISOString();
      agentAudit(record.status === 'online' ? 'STREAMER_ONLINE' : 'STREAMER_OFFLINE', record, `Heartbeat ${record.status}`);
      state.announceStreamers(record.status, id);
      return { ...record };
    },

    /**
     * Makes the next `times` requests to `path` (and `method`, when given) answer with `status`
     * and `body` instead: a JSON value, or a text sent as text/plain (a reply that is not JSON).
     * A path with "?" must match the query too.
     */
    failNext({ path, method, status = 500, body, times = 1 } = {}) {
      checkRequestRule({ path, method, times });
      if (!Number.isInteger(status) || status < 200 || status > 599) fail(400, 'status must be a number from 200 to 599');
      const reply = body === undefined ? { error: `Injected failure (${status})` } : body;
      for (let i = 0; i < times; i++) state.addFailRule({ path, method: method && method.toUpperCase(), status, body: reply });
      return { queued: state.failRules.length };
    },

    /** Replaces the whole fleet with `count` generated computers (for large-site benchmarks). */
    seedFleet(count) {
      if (!Number.isInteger(count) || count < 0 || count > MAX_FLEET) fail(400, `count must be a whole number from 0 to ${MAX_FLEET}`);
      state.streamers = generateFleet(count, state.now());
      state.agents.clear();
      state.agentProfiles.clear();
      state.announceStreamers('reset');
      return { count };
    },

    /**
     * Holds the next `times` requests to `path` (and `method`, when given) for `ms` before they are
     * handled, so that a later request can be answered first. A path with "?" must match the query too.
     */
    delayNext({ path, method, ms, times = 1 } = {}) {
      checkRequestRule({ path, method, times });
      if (!Number.isInteger(ms) || ms < 0 || ms > MAX_DELAY_MS) fail(400, `ms must be a whole number from 0 to ${MAX_DELAY_MS}`);
      for (let i = 0; i < times; i++) state.addDelayRule({ path, method: method && method.toUpperCase(), ms });
      return { queued: times };
    },

    /**
     * Adds a session to the head of the ledger, as the gateway would have brokered it. Any
     * ledger key may be given with any value (a null leaves the key out); `recording` gives it a
     * recording of {frames, interval_ms, width, height} or {times}.
     */
    addSession(fields = {}) {
      const { recording, ...keys } = fields;
      const now = state.now();
      const id = typeof keys.id === 'string' && keys.id ? keys.id : crypto.randomUUID();
      const shape = recording ? recordingShape(recording) : null;
      const session = {
        id, status: 'ended', user_email: 'admin@orva.local', streamer_id: '', streamer_name: '', relay_addr: `127.0.0.1:${state.serverPort}`,
        started_at: new Date(now).toISOString(), ended_at: '', bytes_sent: 0, bytes_recv: 0,
        recording_path: shape ? `/var/lib/orva/recordings/${id}.orvarec` : '',
      };
      for (const [key, value] of Object.entries(keys)) session[key] = value === null ? undefined : value;
      Object.assign(session, { recordingSizes: shape ? shape.sizes : [[640, 360]], recordingTimes: shape ? shape.times : undefined, platform: '', liveSince: now });
      state.recordingCache.delete(session.id);
      state.sessions.unshift(session);
      return { id: session.id, recording_path: session.recording_path };
    },

    /** Adds an entry to the head of the audit trail; any key may be given with any value. */
    addAuditEntry(fields = {}) {
      const entry = {
        id: state.nextAuditId++, timestamp: new Date(state.now()).toISOString(), user_email: 'system', action: 'NOTE',
        target: '', ip_address: '', details: '', ...fields,
      };
      state.audit.unshift(entry);
      return { ...entry };
    },

    /** Starts or stops the STUN listener: stopped, the status has no STUN counters and the probe fails. */
    setStunListener(enabled) {
      if (typeof enabled !== 'boolean') fail(400, 'enabled must be true or false');
      state.stun.listening = enabled;
      return { listening: enabled };
    },

    /** Ends every login: the next authenticated call answers 401. */
    revokeTokens() {
      const revoked = state.tokens.size;
      state.tokens.clear();
      return { revoked };
    },

    /** Back to the seeded state (logins stay valid). */
    reset() {
      state.reset();
      return { success: true };
    },
  };
}

function controlRoutes(control) {
  const body = (ctx) => ctx.json();
  return [
    { method: 'POST', path: '/__demo/streamers', handler: (ctx) => jsonReply(201, control.addStreamer(body(ctx))) },
    { method: 'POST', path: '/__demo/streamers/:id', handler: (ctx) => jsonReply(200, control.updateStreamer(ctx.params.id, body(ctx))) },
    { method: 'PATCH', path: '/__demo/streamers/:id', handler: (ctx) => jsonReply(200, control.updateStreamer(ctx.params.id, body(ctx))) },
    { method: 'DELETE', path: '/__demo/streamers/:id', handler: (ctx) => jsonReply(200, control.removeStreamer(ctx.params.id)) },
    { method: 'POST', path: '/__demo/streamers/:id/toggle', handler: (ctx) => jsonReply(200, control.toggleStreamer(ctx.params.id)) },
    { method: 'POST', path: '/__demo/fail-next', handler: (ctx) => jsonReply(200, control.failNext(body(ctx))) },
    { method: 'POST', path: '/__demo/fleet', handler: (ctx) => jsonReply(200, control.seedFleet(Number(ctx.query.get('count') ?? body(ctx).count))) },
    { method: 'POST', path: '/__demo/delay-next', handler: (ctx) => jsonReply(200, control.delayNext(body(ctx))) },
    { method: 'POST', path: '/__demo/revoke-tokens', handler: () => jsonReply(200, control.revokeTokens()) },
    { method: 'POST', path: '/__demo/sessions', handler: (ctx) => jsonReply(201, control.addSession(body(ctx))) },
    { method: 'POST', path: '/__demo/audit', handler: (ctx) => jsonReply(201, control.addAuditEntry(body(ctx))) },
    { method: 'POST', path: '/__demo/stun', handler: (ctx) => jsonReply(200, control.setStunListener(body(ctx).enabled)) },
    { method: 'POST', path: '/__demo/reset', handler: () => jsonReply(200, control.reset()) },
  ];
}

module.exports = { createControl, controlRoutes };
