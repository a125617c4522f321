'use strict';
// The control interface for tests and demos: change the fleet as agents would (enrol, go offline,
// leave), make the next matching call fail, revoke logins, reset. The same operations serve
// in-process callers (the `control` object) and HTTP callers under "/__demo/".

const { fail, jsonReply } = require('../http');
const { makeStreamer, applyStreamerPatch, generateFleet } = require('../state/fleet');

const MAX_FLEET = 20000;
const MAX_DELAY_MS = 60000;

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
    { method: 'POST', path: '/__demo/reset', handler: () => jsonReply(200, control.reset()) },
  ];
}

module.exports = { createControl, controlRoutes };
