'use strict';
// The outgoing side of a stream channel for video. Video is never queued: the host asks
// `backedUp()` before it encodes a picture and skips the picture while the socket still holds
// more than a small amount, so the delay between painting and arrival stays bounded. A
// throttle emulates a slow link on loopback: each picture is handed to the socket when the
// emulated link would have delivered its last byte, and the link counts as backed up until then.

const BUFFER_BOUND = 128 * 1024;

class VideoLink {
  /** @param {import('ws').WebSocket} ws @param {() => number|null} rate bytes per second, null = unlimited */
  constructor(ws, rate) {
    this.ws = ws;
    this.rate = rate;
    this.busyUntil = 0;
    this.timers = new Set();
  }

  backedUp() {
    if (this.ws.bufferedAmount > BUFFER_BOUND) return true;
    return this.rate() != null && this.busyUntil > performance.now();
  }

  /** Sends one picture; `onSent` runs when it is handed to the socket. */
  send(buf, onSent) {
    const rate = this.rate();
    if (rate == null) {
      this.ws.send(buf);
      onSent();
      return;
    }
    const now = performance.now();
    this.busyUntil = Math.max(now, this.busyUntil) + (buf.length / rate) * 1000;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      if (this.ws.readyState !== this.ws.OPEN) return;
      this.ws.send(buf);
      onSent();
    }, Math.max(0, this.busyUntil - now));
    this.timers.add(timer);
  }

  close() {
    for (const t of this.timers) clearTimeout(t);
    this.timers.clear();
  }
}

module.exports = { VideoLink, BUFFER_BOUND };
