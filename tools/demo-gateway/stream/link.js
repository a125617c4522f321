'use strict';
// The outgoing side of a stream channel for video. Video is never queued: the host asks
// `backedUp()` before it encodes a picture and skips the picture while the socket still holds
// more than a small amount, so the delay between painting and arrival stays bounded. A
// throttle emulates a slow link on loopback: each picture is handed to the socket when the
// emulated link would have delivered its last byte, and the link counts as backed up until then
// (the few pictures already inside the encoder then wait their turn on the link, in order).

const BUFFER_BOUND = 128 * 1024;

class VideoLink {
  /** @param {import('ws').WebSocket} ws @param {() => number|null} rate bytes per second, null = unlimited */
  constructor(ws, rate) {
    this.ws = ws;
    this.rate = rate;
    this.busyUntil = 0;
    this.queue = []; // pictures on the emulated link, in order: {buf, onSent, timer}
  }

  /** Whether to skip encoding the next picture. */
  backedUp() {
    if (this.overflowing()) return true;
    return this.rate() != null && this.busyUntil > performance.now();
  }

  /** Whether the socket itself holds too much: an encoded picture is then dropped. */
  overflowing() {
    return this.ws.bufferedAmount > BUFFER_BOUND;
  }

  /** Sends one picture; `onSent` runs when it is handed to the socket. */
  send(buf, onSent) {
    const rate = this.rate();
    if (rate == null) {
      this.flush(); // the link is fast again: what was on the slow link goes first, in order
      this.deliver(buf, onSent);
      return;
    }
    const now = performance.now();
    this.busyUntil = Math.max(now, this.busyUntil) + (buf.length / rate) * 1000;
    const item = { buf, onSent, timer: null };
    item.timer = setTimeout(() => {
      this.queue.splice(this.queue.indexOf(item), 1);
      this.deliver(buf, onSent);
    }, Math.max(0, this.busyUntil - now));
    this.queue.push(item);
  }

  deliver(buf, onSent) {
    if (this.ws.readyState !== this.ws.OPEN) return;
    this.ws.send(buf);
    onSent();
  }

  flush() {
    const pending = this.queue.splice(0);
    for (const item of pending) {
      clearTimeout(item.timer);
      this.deliver(item.buf, item.onSent);
    }
    this.busyUntil = 0;
  }

  close() {
    for (const item of this.queue.splice(0)) clearTimeout(item.timer);
  }
}

module.exports = { VideoLink, BUFFER_BOUND };
