'use strict';
// The computer list and its host actions: wake-on-LAN, over-the-air agent update, removal.

const { fail, jsonReply, serialisedJsonReply } = require('../http');
const { AGENT_VERSION } = require('../state/seed');

const MAC_PATTERN = /^[0-9A-Fa-f]{2}([:-][0-9A-Fa-f]{2}){5}$/;

function requireStreamer(state, id) {
  if (typeof id !== 'string' || id === '') fail(400, 'Missing computer id');
  const streamer = state.findStreamer(id);
  if (!streamer) fail(404, 'Computer not found');
  return streamer;
}

// The list reply, kept until the fleet changes, and the JSON of each record, kept until that
// record changes: a fleet of 10,000 computers is a 3.5 MB body that takes tens of milliseconds to
// serialise, and the console asks for it every few seconds while few records change. Every change
// of the fleet is announced on the console channel's event, with the computer's id when it is one
// computer's. state -> {streamers, pieces: id -> the record's JSON bytes, body}
const listCaches = new WeakMap();

function listCache(state) {
  let cache = listCaches.get(state);
  if (!cache) {
    cache = { streamers: null, pieces: new Map(), body: null };
    state.events.on('streamer-status', ({ streamerId }) => {
      cache.body = null;
      if (streamerId === undefined) cache.pieces.clear();
      else cache.pieces.delete(streamerId);
    });
    listCaches.set(state, cache);
  }
  // reset() and seedFleet() put in a new array.
  if (cache.streamers !== state.streamers) {
    cache.streamers = state.streamers;
    cache.pieces.clear();
    cache.body = null;
  }
  return cache;
}

const LIST_OPEN = Buffer.from('[');
const LIST_COMMA = Buffer.from(',');
const LIST_CLOSE = Buffer.from(']\n');

function list({ state }) {
  const cache = listCache(state);
  if (!cache.body) {
    const parts = [LIST_OPEN];
    for (const s of state.streamers) {
      let piece = cache.pieces.get(s.id);
      if (piece === undefined) {
        piece = Buffer.from(JSON.stringify(s));
        cache.pieces.set(s.id, piece);
      }
      if (parts.length > 1) parts.push(LIST_COMMA);
      parts.push(piece);
    }
    parts.push(LIST_CLOSE);
    cache.body = Buffer.concat(parts);
  }
  return serialisedJsonReply(200, cache.body);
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
