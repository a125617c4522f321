'use strict';
// Health, the status counters, the STUN self-probe and the audit trail.

const { fail, jsonReply } = require('../http');

// The probe's answer is canned: the demo sends no STUN traffic. Round-trip times cycle through
// plausible LAN figures; the mapped address is a documentation address.
const PROBE_RTTS_MS = [3.14159, 2.71828, 4.05312, 1.98765];
const MAPPED_ADDRESS = '203.0.113.24:49152';

function health() {
  return jsonReply(200, { status: 'ok' });
}

function systemStatus({ state }) {
  const stateBytes = Buffer.byteLength(JSON.stringify([state.streamers, state.users, state.groups, state.sessions, state.audit]));
  const stun = state.stun.listening === false ? {} : { stun_requests: state.stun.requests, last_stun_client: state.stun.lastClient };
  return jsonReply(200, {
    online_computers: state.onlineCount(),
    total_computers: state.streamers.length,
    active_sessions: state.sessions.filter((s) => s.status === 'active').length,
    database_size_kb: 2048 + Math.round(stateBytes / 1024),
    server_ip: '127.0.0.1',
    server_port: state.serverPort,
    ...stun,
  });
}

function stunProbe({ state }) {
  if (state.stun.listening === false) fail(503, 'STUN listener is not running');
  const rtt = PROBE_RTTS_MS[state.stun.requests % PROBE_RTTS_MS.length];
  state.stun.requests += 1;
  state.stun.lastClient = MAPPED_ADDRESS;
  return jsonReply(200, {
    rtt_ms: rtt,
    mapped_address: MAPPED_ADDRESS,
    total_stun_requests: state.stun.requests,
    last_stun_client: state.stun.lastClient,
  });
}

function auditLogs({ state }) {
  return jsonReply(200, state.audit.map((e) => ({ ...e })));
}

const routes = [
  { method: 'GET', path: '/api/v1/health', public: true, handler: health },
  { method: 'GET', path: '/api/v1/system/status', handler: systemStatus },
  { method: 'GET', path: '/api/v1/stun/probe', handler: stunProbe },
  { method: 'GET', path: '/api/v1/audit-logs', handler: auditLogs },
];

module.exports = { routes };
