'use strict';
// Control operations of the remote-session host, for tests and benchmarks: how the direct
// endpoint behaves, what the host received and sent, damaged and leading delta frames, a
// bandwidth throttle and a moving element that keeps frames coming. In-process on
// `gateway.control` and over HTTP under "/__demo/stream/".

const { fail, jsonReply } = require('../http');
const { liveEncoderPids } = require('../stream/encoder');

const count = (n, name) => {
  if (!Number.isInteger(n) || n < 0 || n > 10000) fail(400, `${name} must be a whole number from 0 to 10000`);
  return n;
};

function createStreamControl(streams) {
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

    corruptNextFrames(n = 1) {
      streams.options.corrupt = count(n, 'n');
      return { corrupt: streams.options.corrupt };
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
      streams.options.throttle = bytesPerSecond;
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
    { method: 'POST', path: '/__demo/stream/corrupt', handler: (ctx) => jsonReply(200, control.corruptNextFrames(body(ctx).count ?? 1)) },
    { method: 'POST', path: '/__demo/stream/leading-deltas', handler: (ctx) => jsonReply(200, control.setLeadingDeltaFrames(body(ctx).count)) },
    { method: 'POST', path: '/__demo/stream/throttle', handler: (ctx) => jsonReply(200, control.throttle(body(ctx).bytes_per_second ?? null)) },
    { method: 'POST', path: '/__demo/stream/motion', handler: (ctx) => jsonReply(200, control.setMotion(body(ctx).enabled)) },
    { method: 'POST', path: '/__demo/stream/declare-no-reorder', handler: (ctx) => jsonReply(200, control.setDeclareNoReorder(body(ctx).enabled)) },
    { method: 'GET', path: '/__demo/stream/encoders', handler: () => jsonReply(200, control.encoderPids()) },
  ];
}

module.exports = { createStreamControl, streamControlRoutes };
