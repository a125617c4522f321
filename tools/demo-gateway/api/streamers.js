'use strict';
// The computer list and its host actions: wake-on-LAN, over-the-air agent update, removal.

const { fail, jsonReply, jsonBody, serialisedJsonReply } = require('../http');
const { AGENT_VERSION } = require('../state/seed');

const MAC_PATTERN = /^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$/;

function requireStreamer(state, id) {
  if (typeof id !== 'string' || id === '') fail(400, 'Missing computer id');
  const streamer = state.findStreamer(id);
  if (!streamer) fail(404, 'Computer not found');
  return streamer;
}

// The list reply, serialised once per version of the fleet: a fleet of 10,000 computers is a
// 3.5 MB body that takes tens of milliseconds to build, and the console asks for it every few
// seconds while it rarely changes. Keyed by the array too, since reset() and seedFleet() replace it.
const listReplies = new WeakMap(); // state -> {streamers, version, length, body}

function list({ state }) {
  const version = state.streamersVersion;
  let cached = listReplies.get(state);
  if (!cached || cached.streamers !== state.streamers || cached.version !== version || cached.length !== state.streamers.length) {
    cached = { streamers: state.streamers, version, length: state.streamers.length, body: jsonBody(state.streamers) };
    listReplies.set(state, cached);
  }
  return serialisedJsonReply(200, cached.body);
}

function wake(ctx) {
  const { state, user } = ctx;
  const body = ctx.json();
  const streamer = requireStreamer(state, body.streamer_id);
  if (body.mac_addr != null && typeof body.mac_addr !== 'string') fail(400, 'mac_addr must be text');
  // An empty address falls back to the one the agent reported, else the LAN broadcast.
  const mac = (body.mac_addr || '').trim() || streamer.mac_addr || 'FF:FF:FF:FF:FF:FF';
  if (!MAC_PATTERN.test(mac)) fail(400, 'Invalid MAC address');
  const normalised = mac.toUpperCase().replace(/-/g, ':');

  state.addAudit({ user_email: user.email, action: 'STREAMER_WAKE', target: streamer.name, ip_address: ctx.ip, details: `Magic packet to ${normalised}` });
  if (streamer.status === 'online') {
    return jsonReply(200, { success: true, message: `${streamer.name} is already online` });
  }
  // The demo's computers answer the magic packet at once.
  streamer.status = 'online';
  streamer.last_heartbeat_at = new Date(state.now()).toISOString();
  state.announceStreamers('online', streamer.id);
  return jsonReply(200, { success: true, message: `⚡ Magic packet sent to ${streamer.name} (${normalised})` });
}

function update(ctx) {
  const { state, user } = ctx;
  const id = ctx.query.get('id');
  if (id === 'all') {
    const online = state.streamers.filter((s) => s.status === 'online');
    for (const s of online) s.agent_version = AGENT_VERSION;
    state.addAudit({ user_email: user.email, action: 'STREAMER_UPDATE_ALL', target: 'All online computers', ip_address: ctx.ip, details: `Agent ${AGENT_VERSION} pushed to ${online.length} computer(s)` });
    if (online.length) state.announceStreamers('updated');
    return jsonReply(200, { success: true, updated_count: online.length, version: AGENT_VERSION });
  }
  const streamer = requireStreamer(state, id);
  if (streamer.status !== 'online') fail(409, 'Agent offline');
  streamer.agent_version = AGENT_VERSION;
  state.addAudit({ user_email: user.email, action: 'STREAMER_UPDATE', target: streamer.name, ip_address: ctx.ip, details: `Agent ${AGENT_VERSION} pushed` });
  state.announceStreamers('updated', streamer.id);
  return jsonReply(200, { success: true, message: `Update to ${AGENT_VERSION} dispatched to ${streamer.name}`, version: AGENT_VERSION });
}

function remove(ctx) {
  const { state, user } = ctx;
  const streamer = requireStreamer(state, ctx.query.get('id'));
  state.removeStreamer(streamer.id);
  state.addAudit({ user_email: user.email, action: 'STREAMER_DELETE', target: streamer.name, ip_address: ctx.ip, details: `Computer ${streamer.id} unenrolled` });
  state.announceStreamers('removed', streamer.id);
  return jsonReply(200, { success: true });
}

const routes = [
  { method: 'GET', path: '/api/v1/streamers', handler: list },
  { method: 'POST', path: '/api/v1/streamers/wake', handler: wake },
  { method: 'POST', path: '/api/v1/streamers/update', handler: update },
  { method: 'POST', path: '/api/v1/streamers/delete', handler: remove },
];

module.exports = { routes, requireStreamer };
