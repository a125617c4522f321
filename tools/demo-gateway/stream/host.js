'use strict';
// The streamer side of remote sessions for the whole gateway: the records that a connect
// request creates, the relay channel "/api/v1/ws/stream?ticket=" on the gateway's port, the
// direct endpoint "/p2p/stream?session_id=" on a loopback port of its own, the live sessions,
// and what tests and benchmarks observe or change (input log, frame stamps, direct-endpoint
// behaviour, throttle, damaged frames, leading delta frames). Each demo computer also has a
// file area and a clipboard that outlive its sessions, until a reset or the gateway's close.

const http = require('node:http');
const net = require('node:net');
const { WebSocketServer } = require('ws');
const { isAllowedOrigin } = require('../loopback');
const { StreamSession } = require('./session');
const { RemoteFileArea } = require('./remote-files');
const { RemoteClipboard } = require('./remote-clipboard');
const { hostProfile } = require('./host-profiles');

const DIRECT_HOST = '127.0.0.1';
const CREDENTIAL_LIFETIME_MS = 60 * 1000;
const DIRECT_MODES = new Set(['off', 'normal', 'slow', 'refuse', 'close-before-video']);
const DEFAULT_SLOW_MS = 2000;
const CLOSE_BEFORE_VIDEO_MS = 200;
const STAMP_HISTORY = 20000;
const MAX_MESSAGE_BYTES = 1024 * 1024;
const AUDIO_HISTORY = 20000;
const ACK_MODES = new Set(['normal', 'delay', 'drop', 'lose']);

const defaults = () => ({
  directMode: 'normal', slowMs: DEFAULT_SLOW_MS, leadingDeltas: 0, corrupt: 0, corruptSlices: false, throttle: null, motion: false, declareNoReorder: true,
  fileAcks: { mode: 'normal', remaining: null, delayMs: 0 }, fileErrorAfter: null,
});

function rejectUpgrade(socket, status, message) {
  const body = JSON.stringify({ error: message });
  socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status] || 'Error'}\r\nConnection: close\r\n`
    + `Content-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
}

// A loopback port that nothing listens on: connections to it are refused.
function closedPort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, DIRECT_HOST, () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

class StreamHost {
  constructor(state) {
    this.state = state;
    this.pending = new Map(); // session id -> connect record
    this.live = new Set();
    this.inputs = new Map(); // session id -> messages received
    this.stamps = new Map(); // session id -> [{frame, key, sent_at_ms, captured_at_ms}]
    this.audio = new Map(); // session id -> [{source, sample_rate, channels, frames, bytes}]
    this.chats = new Map(); // session id -> [{direction, sender, text, timestamp}]
    this.areas = new Map(); // streamer id -> Promise<RemoteFileArea>
    this.clipboards = new Map(); // streamer id -> RemoteClipboard
    this.transfers = new Map(); // streamer id -> {reads, writes}
    this.transferCount = 0;
    this.removing = new Set();
    this.options = defaults();
    this.counts = { direct: 0, relay: 0 };
    this.heldHandshakes = new Set(); // slow-mode direct handshakes not yet answered: {timer, socket}
    this.closing = [];
    this.wss = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
    this.relay = { handleUpgrade: (req, socket, head) => this.handleRelay(req, socket, head) };
    this.directServer = http.createServer((req, res) => {
      res.writeHead(404, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: 'Not found' }));
    });
    this.directServer.on('upgrade', (req, socket, head) => this.handleDirect(req, socket, head));
    this.directPort = 0;
    this.refusedPort = 0;
  }

  async start() {
    await new Promise((resolve, reject) => {
      this.directServer.once('error', reject);
      this.directServer.listen(0, DIRECT_HOST, () => {
        this.directServer.off('error', reject);
        resolve();
      });
    });
    this.directPort = this.directServer.address().port;
    this.refusedPort = await closedPort();
  }

  // --- connect ---------------------------------------------------------------------------

  /**
   * Records a session started by a connect request. Answers the reply's direct-endpoint keys
   * and the host profile that the computer's streamer runs (it shapes the whole reply).
   */
  registerSession({ sessionId, streamer, userId, loginKey }) {
    const now = this.state.now();
    for (const [id, p] of this.pending) if (p.expiresAt <= now && !p.inUse) this.pending.delete(id);
    const { directMode, slowMs, leadingDeltas, declareNoReorder } = this.options;
    const profile = hostProfile(this.state.hostProfileOf(streamer.id));
    this.pending.set(sessionId, {
      sessionId,
      streamerId: streamer.id,
      profile,
      platform: streamer.platform || '',
      hostname: streamer.hostname || streamer.name || 'HOST',
      displays: Number.isInteger(streamer.displays) && streamer.displays > 0 ? streamer.displays : 1,
      userId,
      loginKey,
      expiresAt: now + CREDENTIAL_LIFETIME_MS,
      directMode,
      slowMs,
      leadingDeltas,
      declareNoReorder,
      directUsed: false,
      inUse: false,
    });
    if (directMode === 'off' || !profile.directEndpoint) return { direct: {}, profile };
    return { direct: { direct_host: DIRECT_HOST, direct_port: directMode === 'refuse' ? this.refusedPort : this.directPort }, profile };
  }

  /** Whether the login that asked for the session still stands (not revoked, not expired). */
  loginStands(record) {
    const token = this.state.tokens.get(record.loginKey);
    return Boolean(token && token.expiresAt > this.state.now() && token.userId === record.userId && this.state.findUser(record.userId));
  }

  // --- channels --------------------------------------------------------------------------

  handleRelay(req, socket, head) {
    const url = new URL(req.url, 'http://gateway');
    const ticket = url.searchParams.get('ticket') || '';
    const entry = ticket ? this.state.tickets.get(ticket) : null;
    if (!entry) return rejectUpgrade(socket, 401, 'Invalid or already used ticket');
    this.state.tickets.delete(ticket); // single use, whatever happens next
    const record = this.pending.get(entry.sessionId);
    if (entry.expiresAt <= this.state.now()) return rejectUpgrade(socket, 401, 'Ticket expired');
    if (!record || !this.loginStands(record)) return rejectUpgrade(socket, 401, 'The login that started this session has ended');
    this.accept(req, socket, head, 'relay', record);
  }

  handleDirect(req, socket, head) {
    socket.on('error', () => socket.destroy());
    const url = new URL(req.url, 'http://direct');
    if (url.pathname !== '/p2p/stream') return rejectUpgrade(socket, 404, 'Not found');
    if (!isAllowedOrigin(req.headers.origin)) return rejectUpgrade(socket, 403, 'Origin not allowed');
    const record = this.pending.get(url.searchParams.get('session_id') || '');
    if (!record || record.directUsed) return rejectUpgrade(socket, 404, 'Unknown or already used session');
    record.directUsed = true;
    if (record.expiresAt <= this.state.now() || !this.loginStands(record)) return rejectUpgrade(socket, 401, 'The login that started this session has ended');
    switch (record.directMode) {
      case 'slow': {
        const held = { socket };
        held.timer = setTimeout(() => {
          this.heldHandshakes.delete(held);
          if (!socket.destroyed) this.accept(req, socket, head, 'direct', record);
        }, record.slowMs);
        this.heldHandshakes.add(held);
        return undefined;
      }
      case 'close-before-video':
        return this.wss.handleUpgrade(req, socket, head, (ws) => {
          this.counts.direct += 1;
          ws.on('error', () => ws.terminate());
          const timer = setTimeout(() => ws.close(1011, 'Streamer unavailable'), CLOSE_BEFORE_VIDEO_MS);
          ws.once('message', () => ws.close(1011, 'Streamer unavailable'));
          ws.once('close', () => clearTimeout(timer));
        });
      case 'refuse':
        return socket.destroy();
      default:
        return this.accept(req, socket, head, 'direct', record);
    }
  }

  accept(req, socket, head, channel, record) {
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      this.counts[channel] += 1;
      record.inUse = true;
      const session = new StreamSession({ ws, channel, pending: record, streams: this });
      this.live.add(session);
    });
  }

  sessionClosed(session) {
    this.live.delete(session);
    this.closing.push(session.encoderGone);
    const ledger = this.state.sessions.find((s) => s.id === session.id);
    if (ledger) {
      ledger.bytes_sent += session.stats.bytesOut;
      ledger.bytes_recv += session.stats.bytesIn;
    }
    if (ledger && ledger.status === 'active' && ![...this.live].some((s) => s.id === session.id)) {
      ledger.status = 'ended';
      ledger.ended_at = new Date(this.state.now()).toISOString();
    }
  }

  // --- observations ----------------------------------------------------------------------

  logInput(sessionId, message) {
    if (!this.inputs.has(sessionId)) this.inputs.set(sessionId, []);
    this.inputs.get(sessionId).push(message);
  }

  recordStamp(sessionId, { frame, key, capturedAt }) {
    if (!this.stamps.has(sessionId)) this.stamps.set(sessionId, []);
    const list = this.stamps.get(sessionId);
    list.push({ frame, key, sent_at_ms: performance.timeOrigin + performance.now(), captured_at_ms: capturedAt });
    if (list.length > STAMP_HISTORY) list.splice(0, list.length - STAMP_HISTORY);
  }

  logAudio(sessionId, chunk) {
    if (!this.audio.has(sessionId)) this.audio.set(sessionId, []);
    const list = this.audio.get(sessionId);
    list.push(chunk);
    if (list.length > AUDIO_HISTORY) list.splice(0, list.length - AUDIO_HISTORY);
  }

  logChat(sessionId, entry) {
    if (!this.chats.has(sessionId)) this.chats.set(sessionId, []);
    this.chats.get(sessionId).push(entry);
  }

  // --- the demo computers' files and clipboards --------------------------------------------

  /** How a computer writes its paths now: by its host profile and its platform. */
  flavourOf(streamerId) {
    const streamer = this.state.findStreamer(streamerId);
    return hostProfile(this.state.hostProfileOf(streamerId)).flavour(streamer ? streamer.platform : '');
  }

  /**
   * The computer's file area in a path flavour (by default the one it uses now), made and
   * seeded on first use. Each flavour has an area of its own, laid out as that computer would be.
   */
  fileArea(streamerId, flavour = this.flavourOf(streamerId)) {
    const key = `${streamerId}|${flavour.name}`;
    if (!this.areas.has(key)) {
      const made = RemoteFileArea.create(flavour);
      made.catch(() => this.areas.get(key) === made && this.areas.delete(key));
      this.areas.set(key, made);
    }
    return this.areas.get(key);
  }

  clipboardOf(streamerId) {
    if (!this.clipboards.has(streamerId)) this.clipboards.set(streamerId, new RemoteClipboard());
    return this.clipboards.get(streamerId);
  }

  transfersOf(streamerId) {
    if (!this.transfers.has(streamerId)) this.transfers.set(streamerId, { reads: [], writes: [] });
    return this.transfers.get(streamerId);
  }

  nextTransferId(prefix) {
    this.transferCount += 1;
    return `${prefix}_${this.transferCount}`;
  }

  setFileAcks({ mode = 'normal', count, delayMs = 0 } = {}) {
    if (!ACK_MODES.has(mode)) throw new RangeError(`mode must be one of ${[...ACK_MODES].join(', ')}`);
    if (count !== undefined && count !== null && !(Number.isInteger(count) && count >= 0 && count <= 100000)) throw new RangeError('count must be a whole number from 0 to 100000');
    if (!(Number.isFinite(delayMs) && delayMs >= 0 && delayMs <= 60000)) throw new RangeError('delayMs must be 0..60000');
    this.options.fileAcks = { mode, remaining: count ?? null, delayMs };
    return { mode, count: count ?? null, delay_ms: delayMs };
  }

  /** How to answer the next upload chunk: {mode, delayMs}. */
  takeAckMode() {
    const rule = this.options.fileAcks;
    if (rule.mode === 'normal') return rule;
    if (rule.remaining !== null) {
      if (rule.remaining <= 0) {
        this.options.fileAcks = { mode: 'normal', remaining: null, delayMs: 0 };
        return this.options.fileAcks;
      }
      rule.remaining -= 1;
    }
    return { mode: rule.mode, delayMs: rule.delayMs };
  }

  /** The error rule for the transfer starting now, if one is set; it serves one transfer. */
  takeFileErrorRule() {
    const rule = this.options.fileErrorAfter;
    this.options.fileErrorAfter = null;
    return rule;
  }

  forgetFiles() {
    for (const made of this.areas.values()) {
      const gone = made.then((area) => area.remove(), () => {}).finally(() => this.removing.delete(gone));
      this.removing.add(gone);
    }
    this.areas.clear();
    this.clipboards.clear();
    this.transfers.clear();
  }

  /** The emulated link speed for all outgoing video; each live H.264 encoder follows it. */
  setThrottle(bytesPerSecond) {
    this.options.throttle = bytesPerSecond;
    for (const session of this.live) session.linkRateChanged();
  }

  /**
   * Ends a session's live channels as a crashed relay would: the TCP connection is destroyed
   * with no WebSocket close frame. Answers how many channels were dropped.
   */
  dropChannel(sessionId) {
    const sessions = [...this.live].filter((s) => s.id === sessionId);
    for (const s of sessions) s.ws.terminate();
    return sessions.length;
  }

  /** False, or how the next frame is damaged: "payload" (no start code left) or "slices". */
  takeCorruption() {
    if (this.options.corrupt <= 0) return false;
    this.options.corrupt -= 1;
    return this.options.corruptSlices ? 'slices' : 'payload';
  }

  setDirectMode(mode, { delayMs } = {}) {
    if (!DIRECT_MODES.has(mode)) throw new RangeError(`direct mode must be one of ${[...DIRECT_MODES].join(', ')}`);
    if (delayMs !== undefined && !(Number.isFinite(delayMs) && delayMs >= 0 && delayMs <= 60000)) throw new RangeError('delayMs must be 0..60000');
    this.options.directMode = mode;
    this.options.slowMs = delayMs ?? DEFAULT_SLOW_MS;
  }

  /** Closes every live channel and forgets sessions, logs and settings. */
  async reset() {
    // A handshake held back by the slow mode has left the HTTP server's books; end it here, or the
    // direct listener would wait for it forever when the gateway closes.
    for (const { timer, socket } of this.heldHandshakes) {
      clearTimeout(timer);
      socket.destroy();
    }
    this.heldHandshakes.clear();
    const gone = [...this.live].map((s) => s.close());
    this.pending.clear();
    this.inputs.clear();
    this.stamps.clear();
    this.audio.clear();
    this.chats.clear();
    this.forgetFiles();
    this.options = defaults();
    this.counts = { direct: 0, relay: 0 };
    await Promise.all(gone);
  }

  async close() {
    await this.reset();
    for (const ws of this.wss.clients) ws.terminate();
    await Promise.all(this.closing);
    await Promise.all([...this.removing]);
    await new Promise((resolve) => {
      this.directServer.close(() => resolve());
      this.directServer.closeAllConnections();
    });
  }
}

module.exports = { StreamHost, DIRECT_MODES };
