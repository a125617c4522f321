'use strict';
// One open stream channel: the streamer side of a remote session. It paints the synthetic
// desktop of the chosen monitor, encodes a picture whenever something changed (at most at the
// rate of the chosen quality), sends it as a hardware video frame (12-byte header + Annex B) or
// as a JPEG image frame, and applies the page's input and control messages. Files, the
// clipboard, sound and chat have modules of their own, reached through the same table. The
// computer's host profile (host-profiles.js) decides how the messages are framed and shaped,
// which H.264 the encoder makes and which clock the frames' pts follow.

const { Desktop, Keyboard } = require('./desktop');
const { Encoder, slowLinkRateCap } = require('./encoder');
const { frameHeader } = require('./frame-header');
const { nalUnits } = require('./annexb');
const { VideoLink } = require('./link');
const { withoutReorderDeclaration } = require('./sps');
const { FileMessages, loggable } = require('./file-messages');
const { jsonWithBase64, parseMessage } = require('./base64-json');
const { ClipboardMessages } = require('./remote-clipboard');
const { HostAudio } = require('./host-audio');
const { HostChat } = require('./host-chat');
const { hostProfile } = require('./host-profiles');

const QUALITY_FPS = { saver: 15, balanced: 30, ultra: 60 };
const CODECS = { auto: 'h264', h264: 'h264', hevc: 'hevc', jpeg: 'jpeg' };
const CODEC_STATUS = {
  h264: { hw_accel: false, label: 'Native H.264 (x264)', codec: 'h264' },
  hevc: { hw_accel: false, label: 'Native HEVC (x265)', codec: 'hevc' },
  jpeg: { hw_accel: false, label: 'Adaptive JPEG', codec: 'jpeg' },
};
const ENCODER_FPS_HINT = 60;
const REBOOT_CLOSE_MS = 300;
// Pictures inside the encoder at once: two keep it busy while the previous one is read back,
// and bound what waits there to one picture (plus those an encoder with B-frames holds back).
const MAX_IN_FLIGHT = 2;
// A capture clock runs long before a session starts: its pts start past 2^31 ms, with room
// for weeks before the header's 32 bits wrap.
const CAPTURE_CLOCK_START = 2 ** 31 + 2 ** 29;
const CAPTURE_CLOCK_SPREAD = 2 ** 29;

const keysChanged = (s) => s.desktop().keysChanged();

const MESSAGES = {
  mouse_move: (s, m) => s.desktop().moveCursor(m.x, m.y),
  mouse_down: (s, m) => (s.host.locked ? s.setOverlay('locked', false) : s.desktop().click(Number.isInteger(m.button) ? m.button : 0, m.x, m.y)),
  mouse_up: (s, m) => s.desktop().moveCursor(m.x, m.y),
  wheel: (s, m) => s.desktop().scrollBy(Number(m.delta_y)),
  key_down: (s, m) => {
    if (s.host.locked) return s.setOverlay('locked', false);
    if (s.host.keys.down(m.key, m.code)) keysChanged(s);
    s.clipboard.keyDown(m, s.host.keys);
  },
  key_up: (s, m) => s.host.keys.up(m.code) && keysChanged(s),
  paste_text: (s, m) => typeof m.text === 'string' && (s.host.keys.type(m.text), keysChanged(s)),
  command: (s, m) => Object.hasOwn(COMMANDS, m.command) && COMMANDS[m.command](s, m),
  blank_screen: (s, m) => {
    // Sent again while blanked when the banner's design changed: paint the curtain anew.
    if (m.enabled === true && s.host.blanked) return s.redrawOverlays();
    return s.setOverlay('blanked', m.enabled === true);
  },
  set_codec: (s, m) => s.setCodec(m.codec),
  set_quality: (s, m) => s.setQuality(m.quality),
  switch_display: (s, m) => s.switchDisplay(m.display_index),
  request_idr: (s) => s.requestKeyFrame(),
  file_list: (s, m) => s.files.list(m),
  file_read: (s, m) => s.files.read(m),
  file_write_chunk: (s, m) => s.files.write(m),
  clipboard_files_get: (s) => s.files.clipboardFiles(),
  clipboard_get: (s) => s.clipboard.get(),
  clipboard_set: (s, m) => s.clipboard.set(m),
  audio_toggle: (s, m) => s.audio.toggle('sys', m.enabled),
  mic_toggle: (s, m) => s.audio.toggle('mic', m.enabled),
  chat_msg: (s, m) => s.chat.received(m),
};

const COMMANDS = {
  lock: (s) => s.setOverlay('locked', true),
  reboot: (s) => s.reboot(),
  special_key: (s, m) => {
    if (typeof m.key !== 'string') return;
    s.host.keys.lastChord = m.key.toUpperCase().slice(0, 40);
    keysChanged(s);
  },
};

/**
 * Slice data damaged, everything else intact: the NAL units, their headers and the first bytes
 * of each slice header stay, so the access unit still reads as what it was (a key frame passes a
 * decoder's key-frame check) and fails only when its pictures are decoded.
 */
function damagedSlices(payload, codec) {
  const out = Buffer.from(payload);
  let x = 0x1b873593;
  for (const nal of nalUnits(out)) {
    const type = codec === 'hevc' ? (out[nal.start] >> 1) & 0x3f : out[nal.start] & 0x1f;
    const slice = codec === 'hevc' ? type <= 21 : type >= 1 && type <= 5;
    if (!slice) continue;
    for (let i = nal.start + 4; i < nal.end; i++) {
      x = (x * 1103515245 + 12345) >>> 0;
      out[i] = (x >>> 24) | 1;
    }
  }
  return out;
}

/** A payload the decoder cannot parse: same length, no start code anywhere. */
function damaged(payload) {
  const out = Buffer.alloc(payload.length);
  let x = 0x2545f491;
  for (let i = 0; i < out.length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = (x >>> 24) | 1;
  }
  return out;
}

class StreamSession {
  /**
   * @param {object} options
   * @param {import('ws').WebSocket} options.ws
   * @param {'direct'|'relay'} options.channel
   * @param {object} options.pending the connect request's record (host.js)
   * @param {object} options.streams the stream host: options, logs, throttle
   */
  constructor({ ws, channel, pending, streams }) {
    this.ws = ws;
    this.channel = channel;
    this.id = pending.sessionId;
    this.streamerId = pending.streamerId;
    this.displays = pending.displays;
    this.streams = streams;
    this.profile = pending.profile || hostProfile('standard');
    this.flavour = this.profile.flavour(pending.platform);
    this.commandKeys = this.profile.commandKeys(pending.platform);
    this.host = {
      hostname: pending.hostname,
      keys: new Keyboard(),
      banner: () => streams.state.privacyBanner || {},
      blanked: false,
      locked: false,
    };
    this.desktops = new Map();
    this.codec = 'h264';
    this.quality = 'balanced';
    this.fps = QUALITY_FPS.balanced;
    this.displayIndex = 0;
    this.encoder = null;
    this.needKey = false;
    this.counter = 0;
    this.lastChangedFrame = 0; // counter of the last picture painted because something changed
    this.leadingLeft = pending.leadingDeltas;
    // A host that reorders pictures makes no promise about reordering at all.
    this.declareNoReorder = pending.declareNoReorder !== false && !this.profile.reorderingVideo;
    this.deferredKey = false;
    this.keyOnItsWay = false; // a key frame is requested or encoded and has not left for the socket
    this.forceFrames = 0;
    this.stats = { sent: 0, skipped: 0, dropped: 0, bytesOut: 0, bytesIn: 0 };
    this.startedAt = performance.now();
    this.startedWall = performance.timeOrigin + this.startedAt;
    this.ptsBase = this.profile.captureClockPts ? CAPTURE_CLOCK_START + Math.floor(Math.random() * CAPTURE_CLOCK_SPREAD) : 0;
    this.closed = false;
    this.timer = null;
    this.rebootTimer = null;
    this.nextAt = performance.now();
    this.link = new VideoLink(ws, () => streams.options.throttle);
    this.files = new FileMessages(this);
    this.clipboard = new ClipboardMessages(this);
    this.audio = new HostAudio(this);
    this.chat = new HostChat(this);

    ws.on('message', (data, isBinary) => this.onMessage(data, isBinary));
    ws.once('close', () => this.close());
    ws.on('error', () => ws.terminate());
    this.sendJson({ type: 'codec_status', ...CODEC_STATUS[this.codec] });
    this.startEncoder();
    this.schedule();
  }

  desktop(index = this.displayIndex) {
    let d = this.desktops.get(index);
    if (!d) {
      d = new Desktop(index, this.host);
      this.desktops.set(index, d);
    }
    return d;
  }

  // --- messages --------------------------------------------------------------------------

  onMessage(data, isBinary) {
    if (this.closed) return;
    this.stats.bytesIn += data.length ?? 0;
    const text = Buffer.isBuffer(data) ? data : Buffer.concat(Array.isArray(data) ? data : [Buffer.from(data)]);
    if (isBinary && text[0] !== 0x7b) return; // only JSON comes from the page
    let message;
    try {
      message = parseMessage(text);
    } catch {
      return;
    }
    if (!message || typeof message !== 'object' || Array.isArray(message)) return;
    this.streams.logInput(this.id, loggable(message));
    const handler = Object.hasOwn(MESSAGES, message.type) ? MESSAGES[message.type] : null;
    const done = handler ? handler(this, message) : null;
    if (done && typeof done.catch === 'function') {
      done.catch((err) => process.stderr.write(`demo gateway: session ${this.id}: ${message.type} failed: ${err && err.stack ? err.stack : err}\n`));
    }
  }

  /**
   * Sends one JSON message, shaped and framed as the host profile says (`asIs` sends it
   * unshaped, for crafted messages); `onSent` runs once it has left for the socket (or could not).
   */
  sendJson(message, onSent, { asIs = false } = {}) {
    if (this.ws.readyState !== this.ws.OPEN) {
      onSent?.();
      return;
    }
    const text = JSON.stringify(asIs ? message : this.profile.shapeMessage(message));
    const data = this.profile.binaryJson ? Buffer.from(text) : text;
    this.stats.bytesOut += Buffer.byteLength(text);
    this.ws.send(data, { binary: this.profile.binaryJson }, onSent && (() => onSent()));
  }

  /**
   * Sends one JSON message whose last key `key` holds `bytes` as base64 text (a file chunk),
   * written straight into the frame (base64-json.js).
   */
  sendJsonWithBase64(message, key, bytes, onSent) {
    if (this.ws.readyState !== this.ws.OPEN) {
      onSent?.();
      return;
    }
    const frame = jsonWithBase64(this.profile.shapeMessage(message), key, bytes);
    this.stats.bytesOut += frame.length;
    this.ws.send(frame, { binary: this.profile.binaryJson }, onSent && (() => onSent()));
  }

  /** Text that appears in the notepad as if typed on the host. */
  typeOnHost(text) {
    this.host.keys.type(text);
    keysChanged(this);
  }

  setOverlay(name, on) {
    if (this.host[name] === on) return;
    this.host[name] = on;
    this.redrawOverlays();
  }

  redrawOverlays() {
    for (const d of this.desktops.values()) d.overlaysChanged();
  }

  setCodec(value) {
    if (!Object.hasOwn(CODECS, value)) return;
    const next = CODECS[value];
    if (next !== this.codec) {
      this.codec = next;
      this.startEncoder();
    } else {
      // The page drops its decoder whenever it picks a codec, even the one being streamed, and
      // waits for a key frame; on a still desktop nothing else would send one.
      this.requestKeyFrame();
    }
    this.sendJson({ type: 'codec_status', ...CODEC_STATUS[this.codec] });
  }

  setQuality(value) {
    if (!Object.hasOwn(QUALITY_FPS, value)) return;
    this.quality = value;
    this.fps = QUALITY_FPS[value];
    this.schedule(true);
  }

  switchDisplay(value) {
    const index = Number(value);
    if (!Number.isInteger(index) || index < 0 || index >= this.displays) return;
    if (index === this.displayIndex) return this.requestKeyFrame();
    this.displayIndex = index;
    const d = this.desktop();
    d.keysChanged(); // the keyboard is shared; this monitor's notepad may be behind
    if (!this.encoder || this.encoder.width !== d.width || this.encoder.height !== d.height) this.startEncoder();
    else this.needKey = true;
  }

  /** One key frame answers every request made while it is on its way. */
  requestKeyFrame() {
    if (this.codec === 'jpeg') this.desktop().dirty = true;
    else if (this.leadingLeft > 0) this.deferredKey = true;
    else if (!this.keyOnItsWay) this.needKey = true;
  }

  /** The throttle changed: an H.264 encoder starts again with the rate cap of the new link. */
  linkRateChanged() {
    if (this.closed || this.codec !== 'h264' || !this.encoder) return;
    if (JSON.stringify(this.rateCap()) !== JSON.stringify(this.encoder.rateCap)) this.startEncoder();
  }

  /** The H.264 rate cap for the throttled link, or null on an unlimited one. */
  rateCap() {
    const rate = this.streams.options.throttle;
    return rate == null || this.codec !== 'h264' ? null : slowLinkRateCap(rate, ENCODER_FPS_HINT);
  }

  reboot() {
    this.setOverlay('locked', true);
    this.rebootTimer ??= setTimeout(() => this.ws.close(1012, 'Host restarting'), REBOOT_CLOSE_MS);
  }

  // --- pictures --------------------------------------------------------------------------

  startEncoder() {
    const d = this.desktop();
    if (this.encoder) this.encoder.close();
    const encoder = new Encoder({
      codec: this.codec,
      width: d.width,
      height: d.height,
      fps: ENCODER_FPS_HINT,
      reorder: this.codec === 'h264' && this.profile.reorderingVideo,
      rateCap: this.rateCap(),
      onPicture: (picture, info) => encoder === this.encoder && this.onPicture(picture, info),
      onFailure: (err) => {
        if (encoder !== this.encoder || this.closed) return;
        process.stderr.write(`demo gateway: session ${this.id}: ${err.message}\n`);
        this.ws.close(1011, 'Encoder failed');
      },
    });
    this.encoder = encoder;
    this.needKey = false; // a new encoder starts with a key frame
    this.keyOnItsWay = this.codec !== 'jpeg';
    d.dirty = true;
  }

  schedule(restart = false) {
    if (this.closed) return;
    const interval = 1000 / this.fps;
    const now = performance.now();
    if (restart && this.timer) clearTimeout(this.timer);
    else if (this.timer && !restart) return;
    this.nextAt = this.nextAt + interval < now ? now + interval : this.nextAt + interval;
    this.timer = setTimeout(() => {
      this.timer = null;
      this.tick();
      this.schedule();
    }, Math.max(0, this.nextAt - now));
  }

  tick() {
    if (this.closed || !this.encoder || this.encoder.busy >= MAX_IN_FLIGHT + this.encoder.reorderDepth) return;
    const d = this.desktop();
    if (this.streams.options.motion) d.animate(this.counter * 4);
    const changed = d.dirty || this.needKey || this.forceFrames > 0;
    // An encoder with B-frames holds the last pictures back until later ones arrive: while a
    // changed picture is still inside, the unchanged screen is fed again to push it out.
    const flushing = !changed && this.encoder.reorderDepth > 0 && this.encoder.holds((meta) => meta.counter <= this.lastChangedFrame);
    if (!changed && !flushing) return;
    if (this.link.backedUp()) {
      this.stats.skipped += 1;
      return;
    }
    this.counter += 1;
    if (changed) this.lastChangedFrame = this.counter;
    d.stamp(this.counter);
    const key = this.needKey;
    this.needKey = false;
    if (key) this.keyOnItsWay = true;
    d.dirty = false;
    if (this.forceFrames > 0) this.forceFrames -= 1;
    this.encoder.encode(d.frame.data, { key, meta: { counter: this.counter, width: d.width, height: d.height, capturedAt: performance.timeOrigin + performance.now() } });
  }

  onPicture(picture, { key, meta }) {
    if (this.closed) return;
    const hardware = this.codec !== 'jpeg';
    if (hardware && this.leadingLeft > 0) {
      if (key) {
        // Hold back the stream's first IDR, so that the page sees delta frames first.
        this.forceFrames = this.leadingLeft;
        this.keyOnItsWay = false;
        return;
      }
      this.leadingLeft -= 1;
      if (this.leadingLeft === 0 && this.deferredKey) this.needKey = true;
    }
    if (this.link.overflowing()) {
      // Encoded while the socket filled up: drop it, and since the page now misses a
      // reference picture, start again from a key frame.
      this.stats.dropped += 1;
      if (hardware) this.needKey = true;
      return;
    }
    const encoder = this.encoder;
    let message = picture;
    if (hardware) {
      const corruption = this.streams.takeCorruption();
      let payload = corruption === 'slices' ? damagedSlices(picture, this.codec) : corruption ? damaged(picture) : picture;
      if (key && this.codec === 'h264' && !this.declareNoReorder) payload = withoutReorderDeclaration(payload);
      const header = frameHeader({ codec: this.codec, key, width: meta.width, height: meta.height, pts: this.ptsOf(meta) });
      message = Buffer.concat([header, payload]);
    }
    this.link.send(message, () => {
      if (key && encoder === this.encoder) this.keyOnItsWay = false;
      this.stats.sent += 1;
      this.stats.bytesOut += message.length;
      this.streams.recordStamp(this.id, { frame: meta.counter, key, capturedAt: meta.capturedAt });
    });
  }

  /**
   * A frame's pts: milliseconds since the session started (standard), or the capture clock's
   * time when the picture was painted (lean), whatever order the encoder sends pictures in.
   */
  ptsOf(meta) {
    if (!this.profile.captureClockPts) return Math.round(performance.now() - this.startedAt);
    return this.ptsBase + Math.round(meta.capturedAt - this.startedWall);
  }

  describe() {
    const d = this.desktop();
    return {
      session_id: this.id,
      streamer_id: this.streamerId,
      channel: this.channel,
      codec: this.codec,
      display_index: this.displayIndex,
      quality: this.quality,
      fps: this.fps,
      width: d.width,
      height: d.height,
      blanked: this.host.blanked,
      locked: this.host.locked,
      frames_sent: this.stats.sent,
      frames_skipped: this.stats.skipped,
      frames_dropped: this.stats.dropped,
      buffered_bytes: this.ws.bufferedAmount,
      encoder_pid: this.encoder ? this.encoder.pid : null,
      last_changed_frame: this.lastChangedFrame,
      host_profile: this.profile.name,
      key_frame_pending: this.keyOnItsWay || this.needKey,
      rate_cap: this.encoder ? this.encoder.rateCap : null,
    };
  }

  /** Ends the session: stops the timers and the encoder, lets go of held keys. Safe to call twice. */
  close() {
    if (this.closed) return this.encoderGone;
    this.closed = true;
    clearTimeout(this.timer);
    clearTimeout(this.rebootTimer);
    this.link.close();
    this.host.keys.releaseAll();
    this.files.close();
    this.audio.close();
    this.chat.close();
    this.encoderGone = this.encoder ? this.encoder.close() : Promise.resolve();
    if (this.ws.readyState === this.ws.OPEN || this.ws.readyState === this.ws.CONNECTING) this.ws.close(1001, 'Session ended');
    this.streams.sessionClosed(this);
    return this.encoderGone;
  }
}

module.exports = { StreamSession, QUALITY_FPS };
