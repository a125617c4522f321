'use strict';
// The session ledger, session start (connect tickets) and the recordings of past sessions.

const crypto = require('node:crypto');
const { fail, jsonReply } = require('../http');
const { requireStreamer } = require('./streamers');
const { renderRecording } = require('../media/recordings');
const { platformClass } = require('../agent/platform');

const TICKET_LIFETIME_MS = 60 * 1000;
// Traffic of a live session grows at a typical desktop stream's rate.
const LIVE_SENT_PER_SEC = 350000;
const LIVE_RECV_PER_SEC = 9000;

const SCREEN_TEXT = {
  windows: ['PS C:\\> Get-Service Spooler', 'Status   Name      DisplayName', 'Running  Spooler   Print Spooler'],
  mac: ['$ sw_vers', 'ProductName:    macOS', 'ProductVersion: 14.5'],
  linux: ['$ systemctl status docker', 'docker.service - Docker Engine', '   Active: active (running)'],
};

function publicSession(s, now) {
  let { bytes_sent: sent, bytes_recv: recv } = s;
  if (s.status === 'active') {
    const seconds = Math.max(0, (now - s.liveSince) / 1000);
    sent += Math.round(seconds * LIVE_SENT_PER_SEC);
    recv += Math.round(seconds * LIVE_RECV_PER_SEC);
  }
  return {
    id: s.id, status: s.status, user_email: s.user_email, streamer_id: s.streamer_id, streamer_name: s.streamer_name,
    relay_addr: s.relay_addr, started_at: s.started_at, ended_at: s.ended_at, bytes_sent: sent, bytes_recv: recv,
    recording_path: s.recording_path,
  };
}

function listSessions({ state }) {
  const now = state.now();
  return jsonReply(200, state.sessions.map((s) => publicSession(s, now)));
}

function connect(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const streamer = requireStreamer(state, body.streamer_id);
  if (streamer.status !== 'online') fail(409, `${streamer.name} is offline`);
  const now = state.now();
  for (const [ticket, entry] of state.tickets) if (entry.expiresAt <= now) state.tickets.delete(ticket);

  const id = crypto.randomUUID();
  const recorded = state.policies[0]?.allow_recording === true;
  const session = {
    id, status: 'active', user_email: user.email, streamer_id: streamer.id, streamer_name: streamer.name || '',
    relay_addr: `127.0.0.1:${state.serverPort}`, started_at: new Date(now).toISOString(), ended_at: '',
    bytes_sent: 0, bytes_recv: 0, recording_path: recorded ? `/var/lib/orva/recordings/${id}.orvarec` : '',
    recordingSizes: [[640, 360]], platform: streamer.platform || '', liveSince: now,
  };
  state.sessions.unshift(session);
  const ticket = crypto.randomBytes(24).toString('base64url');
  // The ticket opens the relay channel once, and only while the login that asked for it stands.
  state.tickets.set(ticket, { sessionId: id, streamerId: streamer.id, userId: user.id, expiresAt: now + TICKET_LIFETIME_MS });
  const { direct, profile } = ctx.gateway.streams.registerSession({ sessionId: id, streamer, userId: user.id, loginKey: ctx.loginKey });
  state.addAudit({
    user_email: user.email, action: 'SESSION_CONNECT', target: streamer.name || streamer.id, ip_address: ctx.ip,
    details: `Relay session ${id.slice(0, 8)} opened${recorded ? ', recorded' : ''}`,
  });
  const reply = { ticket, session_id: id, streamer_id: streamer.id, relay_addr: session.relay_addr, expires_in: TICKET_LIFETIME_MS / 1000, ...direct };
  if (streamer.displays != null) reply.displays = streamer.displays;
  return jsonReply(200, profile.shapeConnectReply(reply));
}

function requireRecordedSession(state, id) {
  if (!id) fail(400, 'Missing session id');
  const session = state.sessions.find((s) => s.id === id);
  if (!session) fail(404, 'Session not found');
  if (!session.recording_path) fail(404, 'No recording for this session');
  return session;
}

async function recording(ctx) {
  const { state } = ctx;
  const session = requireRecordedSession(state, ctx.query.get('id'));
  let frames = state.recordingCache.get(session.id);
  if (!frames) {
    const platform = state.findStreamer(session.streamer_id)?.platform ?? session.platform;
    frames = renderRecording({
      platform,
      title: `${session.streamer_name} - ${session.user_email}`,
      startedAtMs: Date.parse(session.started_at),
      sizes: session.recordingSizes,
      times: session.recordingTimes,
      lines: SCREEN_TEXT[platformClass(platform)],
    });
    // Held as a promise, so that two requests for the same recording paint it once.
    state.recordingCache.set(session.id, frames);
    frames.catch(() => state.recordingCache.delete(session.id));
  }
  const list = await frames;
  if (!session.recording_path) fail(404, 'No recording for this session'); // deleted while painting
  return jsonReply(200, { session_id: session.id, frame_interval_ms: list.length > 1 ? list[1].t - list[0].t : 0, frames: list });
}

function deleteRecording(ctx) {
  const { state, user } = ctx;
  const id = ctx.query.get('id');
  if (id === 'all') {
    const recorded = state.sessions.filter((s) => s.recording_path);
    for (const s of recorded) s.recording_path = '';
    state.recordingCache.clear();
    state.addAudit({ user_email: user.email, action: 'RECORDING_DELETE_ALL', target: 'All session recordings', ip_address: ctx.ip, details: `${recorded.length} recording(s) removed` });
    return jsonReply(200, { success: true, deleted_count: recorded.length });
  }
  const session = requireRecordedSession(state, id);
  session.recording_path = '';
  state.recordingCache.delete(session.id);
  state.addAudit({ user_email: user.email, action: 'RECORDING_DELETE', target: `Session ${session.id.slice(0, 8)}`, ip_address: ctx.ip, details: `${session.streamer_name}, ${session.user_email}` });
  return jsonReply(200, { success: true, deleted_count: 1 });
}

const routes = [
  { method: 'GET', path: '/api/v1/sessions', handler: listSessions },
  { method: 'POST', path: '/api/v1/sessions/connect', handler: connect },
  { method: 'GET', path: '/api/v1/sessions/recording', handler: recording },
  { method: 'POST', path: '/api/v1/sessions/recording/delete', handler: deleteRecording },
];

module.exports = { routes };
