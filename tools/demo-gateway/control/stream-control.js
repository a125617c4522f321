'use strict';
// Control operations of the remote-session host, for tests and benchmarks: how the direct
// endpoint behaves, what the host received and sent, damaged and leading delta frames, a
// bandwidth throttle and a moving element that keeps frames coming; the demo computers' files
// and clipboards, how uploads are acknowledged, failing transfers, the sound and chat sent, and
// any message pushed to a session; each computer's host profile, and a live channel dropped as
// a crashed relay would drop it. In-process on `gateway.control` and over HTTP under
// "/__demo/stream/", "/__demo/streamers/:id/host-profile" and "/__demo/sessions/:id/drop".

const { fail, jsonReply } = require('../http');
const { liveEncoderPids } = require('../stream/encoder');
const { FileAreaError } = require('../stream/remote-files');
const { PROFILE_NAMES } = require('../stream/host-profiles');

const count = (n, name) => {
  if (!Number.isInteger(n) || n < 0 || n > 10000) fail(400, `${name} must be a whole number from 0 to 10000`);
  return n;
};

function createStreamControl(streams) {
  const computer = (id) => {
    if (typeof id !== 'string' || !streams.state.findStreamer(id)) fail(404, `No computer with id ${id}`);
    return id;
  };
  const liveSession = (id) => {
    const session = [...streams.live].find((s) => s.id === id);
    if (!session) fail(404, `No open channel for session ${id}`);
    return session;
  };
  const clipboardView = async (id) => {
    const clipboard = streams.clipboardOf(id);
    return { text: clipboard.text, files: await clipboard.describeFiles(await streams.fileArea(id)) };
  };
  return {
    /** "off" | "normal" | "slow" | "refuse" | "close-before-video", for sessions started from now on. */
    setDirectMode(mode, { delayMs } = {}) {
      try {
        streams.setDirectMode(mode, { delayMs });
      } catch (err) {
        fail(400, err.message);
      }
      return { mode, delay_ms: streams.options.slowMs };
    },

    /** Stream sockets each endpoint accepted since start or reset. */
    streamSockets() {
      return { ...streams.counts };
    },

    sessionsLive() {
      return [...streams.live].map((s) => s.describe());
    },

    /** Every JSON message the host received on a session's channel, in order. */
    inputLog(sessionId) {
      return [...(streams.inputs.get(sessionId) || [])];
    },

    /** The next n hardware frames damaged: their whole payload, or with `slices` only their slice data. */
    corruptNextFrames(n = 1, { slices = false } = {}) {
      streams.options.corrupt = count(n, 'n');
      streams.options.corruptSlices = slices === true;
      return { corrupt: streams.options.corrupt, slices: streams.options.corruptSlices };
    },

    setLeadingDeltaFrames(n) {
      streams.options.leadingDeltas = count(n, 'n');
      return { leading_delta_frames: streams.options.leadingDeltas };
    },

    /** Bytes per second for every channel's outgoing video; null for no limit. */
    throttle(bytesPerSecond) {
      if (bytesPerSecond !== null && !(Number.isFinite(bytesPerSecond) && bytesPerSecond >= 100)) {
        fail(400, 'the throttle is a number of bytes per second (at least 100) or null');
      }
      streams.setThrottle(bytesPerSecond);
      return { bytes_per_second: bytesPerSecond };
    },

    frameStamps(sessionId) {
      return [...(streams.stamps.get(sessionId) || [])];
    },

    /** A block that moves on every frame, so that the host streams at the full frame rate. */
    setMotion(enabled) {
      streams.options.motion = enabled === true;
      return { motion: streams.options.motion };
    },

    /**
     * Whether H.264 streams of sessions started from now on declare that no picture is
     * reordered (the default); false streams the same pictures without that declaration.
     */
    setDeclareNoReorder(enabled) {
      streams.options.declareNoReorder = enabled !== false;
      return { declare_no_reorder: streams.options.declareNoReorder };
    },

    /** Where a computer's files lie on disk: {root, home}; the area is made on first use. */
    async remoteFiles(streamerId) {
      const area = await streams.fileArea(computer(streamerId));
      return { root: area.root, home: area.home };
    },

    /**
     * How the next upload chunks are answered: "normal"; "delay" holds each acknowledgement
     * `delayMs`; "drop" writes the chunk and sends no acknowledgement; "lose" neither writes
     * nor acknowledges it. For the next `count` chunks, or all of them when absent.
     */
    fileAcks({ mode, count, delayMs } = {}) {
      try {
        return streams.setFileAcks({ mode, count, delayMs });
      } catch (err) {
        return fail(400, err.message);
      }
    },

    /** The next transfer (read or write) fails with `message` after `chunks` chunks. */
    fileErrorAfter({ chunks = 0, message = 'Remote disk error' } = {}) {
      count(chunks, 'chunks');
      if (typeof message !== 'string' || message === '') fail(400, 'message must be a non-empty text');
      streams.options.fileErrorAfter = { chunks, message };
      return { chunks, message };
    },

    /** Puts text, or files given by their remote paths, on a computer's clipboard. */
    async setRemoteClipboard(streamerId, { text, files } = {}) {
      const id = computer(streamerId);
      const clipboard = streams.clipboardOf(id);
      if (Array.isArray(files)) {
        const area = await streams.fileArea(id);
        const paths = [];
        for (const p of files) {
          try {
            paths.push((await area.resolve(p)).remote);
          } catch (err) {
            if (err instanceof FileAreaError) fail(400, `${err.message}: ${p}`);
            throw err;
          }
        }
        clipboard.setFiles(paths);
      } else if (typeof text === 'string') {
        clipboard.setText(text);
      } else {
        fail(400, 'give text or files');
      }
      return clipboardView(id);
    },

    /** {text, files: [{path, name, size}]} of a computer's clipboard. */
    remoteClipboard(streamerId) {
      return clipboardView(computer(streamerId));
    },

    /** The "audio_pcm" chunks a session was sent (the last 20,000). */
    audioLog(sessionId) {
      return [...(streams.audio.get(sessionId) || [])];
    },

    /** Chat messages a session received ("in") and sent ("out"), in order. */
    chatLog(sessionId) {
      return [...(streams.chats.get(sessionId) || [])];
    },

    /** Sends any JSON object, as it is, on a session's open channel (framed as its host profile frames JSON). */
    sendToSession(sessionId, message) {
      if (!message || typeof message !== 'object' || Array.isArray(message)) fail(400, 'message must be a JSON object');
      liveSession(sessionId).sendJson(message, undefined, { asIs: true });
      return { sent: true };
    },

    /**
     * The host profile a computer's streamer runs in sessions started from now on: "standard"
     * or "lean". Not a key of the computer's record: the gateway's replies stay as they are.
     */
    setHostProfile(streamerId, profile) {
      const id = computer(streamerId);
      if (!PROFILE_NAMES.includes(profile)) fail(400, `profile must be one of ${PROFILE_NAMES.join(', ')}`);
      if (profile === 'standard') streams.state.hostProfiles.delete(id);
      else streams.state.hostProfiles.set(id, profile);
      return { streamer_id: id, profile };
    },

    hostProfile(streamerId) {
      return streams.state.hostProfileOf(computer(streamerId));
    },

    /** Ends a session's live channel abruptly: its TCP connection is destroyed, no close frame. */
    dropStreamChannel(sessionId) {
      liveSession(sessionId);
      return { dropped: streams.dropChannel(sessionId) };
    },

    /** Per computer, the downloads and uploads its channels carried. */
    fileTransfers() {
      return Object.fromEntries([...streams.transfers].map(([id, t]) => [id, { reads: t.reads.map((r) => ({ ...r })), writes: t.writes.map((w) => ({ ...w })) }]));
    },

    /** Process ids of the encoders running now. */
    encoderPids() {
      return liveEncoderPids();
    },
  };
}

function streamControlRoutes(control) {
  const body = (ctx) => ctx.json();
  const session = (ctx) => {
    const id = ctx.query.get('session_id');
    if (!id) fail(400, 'session_id is required');
    return id;
  };
  return [
    { method: 'POST', path: '/__demo/stream/direct-mode', handler: (ctx) => jsonReply(200, control.setDirectMode(body(ctx).mode, { delayMs: body(ctx).delay_ms })) },
    { method: 'GET', path: '/__demo/stream/sockets', handler: () => jsonReply(200, control.streamSockets()) },
    { method: 'GET', path: '/__demo/stream/sessions', handler: () => jsonReply(200, control.sessionsLive()) },
    { method: 'GET', path: '/__demo/stream/inputs', handler: (ctx) => jsonReply(200, control.inputLog(session(ctx))) },
    { method: 'GET', path: '/__demo/stream/stamps', handler: (ctx) => jsonReply(200, control.frameStamps(session(ctx))) },
    { method: 'POST', path: '/__demo/stream/corrupt', handler: (ctx) => jsonReply(200, control.corruptNextFrames(body(ctx).count ?? 1, { slices: body(ctx).slices === true })) },
    { method: 'POST', path: '/__demo/stream/leading-deltas', handler: (ctx) => jsonReply(200, control.setLeadingDeltaFrames(body(ctx).count)) },
    { method: 'POST', path: '/__demo/stream/throttle', handler: (ctx) => jsonReply(200, control.throttle(body(ctx).bytes_per_second ?? null)) },
    { method: 'POST', path: '/__demo/stream/motion', handler: (ctx) => jsonReply(200, control.setMotion(body(ctx).enabled)) },
    { method: 'POST', path: '/__demo/stream/declare-no-reorder', handler: (ctx) => jsonReply(200, control.setDeclareNoReorder(body(ctx).enabled)) },
    { method: 'GET', path: '/__demo/stream/encoders', handler: () => jsonReply(200, control.encoderPids()) },
    { method: 'GET', path: '/__demo/stream/remote-files', handler: async (ctx) => jsonReply(200, await control.remoteFiles(ctx.query.get('streamer_id'))) },
    { method: 'POST', path: '/__demo/stream/file-acks', handler: (ctx) => jsonReply(200, control.fileAcks({ mode: body(ctx).mode, count: body(ctx).count, delayMs: body(ctx).delay_ms })) },
    { method: 'POST', path: '/__demo/stream/file-error-after', handler: (ctx) => jsonReply(200, control.fileErrorAfter(body(ctx))) },
    { method: 'GET', path: '/__demo/stream/remote-clipboard', handler: async (ctx) => jsonReply(200, await control.remoteClipboard(ctx.query.get('streamer_id'))) },
    { method: 'POST', path: '/__demo/stream/remote-clipboard', handler: async (ctx) => jsonReply(200, await control.setRemoteClipboard(body(ctx).streamer_id, body(ctx))) },
    { method: 'GET', path: '/__demo/stream/audio', handler: (ctx) => jsonReply(200, control.audioLog(session(ctx))) },
    { method: 'GET', path: '/__demo/stream/chat', handler: (ctx) => jsonReply(200, control.chatLog(session(ctx))) },
    { method: 'POST', path: '/__demo/stream/send', handler: (ctx) => jsonReply(200, control.sendToSession(body(ctx).session_id, body(ctx).message)) },
    { method: 'GET', path: '/__demo/stream/file-transfers', handler: () => jsonReply(200, control.fileTransfers()) },
    { method: 'POST', path: '/__demo/streamers/:id/host-profile', handler: (ctx) => jsonReply(200, control.setHostProfile(ctx.params.id, body(ctx).profile)) },
    { method: 'GET', path: '/__demo/streamers/:id/host-profile', handler: (ctx) => jsonReply(200, { streamer_id: ctx.params.id, profile: control.hostProfile(ctx.params.id) }) },
    { method: 'POST', path: '/__demo/sessions/:id/drop', handler: (ctx) => jsonReply(200, control.dropStreamChannel(ctx.params.id)) },
  ];
}

module.exports = { createStreamControl, streamControlRoutes };
