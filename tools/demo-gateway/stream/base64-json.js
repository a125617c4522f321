'use strict';
// JSON messages that carry file content as one base64 string ("content_b64": a file chunk),
// written and read straight between bytes and frames. Half a megabyte of base64 as one V8
// string costs more than everything else done with a chunk: making the string (a large-object
// allocation, its pages touched for the first time), JSON.stringify or JSON.parse scanning and
// copying it, and the base64 conversion. Here the content goes through 48 KiB slices whose
// strings stay small and short-lived, and JSON handles only the rest of the message.

// Bytes per slice: a multiple of 3, so that every slice but the last encodes without padding;
// 64 Ki characters of base64 each.
const SLICE_BYTES = 49152;
const SLICE_CHARS = (SLICE_BYTES / 3) * 4;
const { isAscii } = require('node:buffer');

const QUOTE = 0x22;
const EQUALS = 0x3d;
// What `parseMessage` decoded of a message's base64 key: {bytes, textLength}.
const DECODED = Symbol('decoded base64 content');

/**
 * A text frame of the JSON object `head` with one more key, `key`, last, holding `bytes` as
 * base64 text. The frame is the message's UTF-8 bytes, as JSON.stringify of the whole would give.
 */
function jsonWithBase64(head, key, bytes) {
  const headText = JSON.stringify(head);
  const open = `${headText.length > 2 ? `${headText.slice(0, -1)},` : '{'}${JSON.stringify(key)}:"`;
  const openBytes = Buffer.byteLength(open);
  const frame = Buffer.allocUnsafe(openBytes + 4 * Math.ceil(bytes.length / 3) + 2);
  let at = frame.write(open, 0);
  for (let from = 0; from < bytes.length; from += SLICE_BYTES) {
    at += frame.latin1Write(bytes.base64Slice(from, Math.min(bytes.length, from + SLICE_BYTES)), at);
  }
  frame.latin1Write('"}', at);
  return frame;
}

/** The bytes of strict base64 text (padded, nothing outside the alphabet), else null. */
function decodeStrict(frame, start, end) {
  const length = end - start;
  if (length % 4 !== 0) return null;
  let padding = 0;
  if (length > 0 && frame[end - 1] === EQUALS) padding = frame[end - 2] === EQUALS ? 2 : 1;
  const out = Buffer.allocUnsafe((length / 4) * 3 - padding);
  let at = 0;
  for (let from = start; from < end; from += SLICE_CHARS) {
    const to = Math.min(end, from + SLICE_CHARS);
    const written = out.base64Write(frame.latin1Slice(from, to), at);
    // A character outside the alphabet (a space, a backslash, "=" before the end) is skipped by
    // the decoder, so its slice comes out short: the text then takes the ordinary way.
    if (written !== ((to - from) / 4) * 3 - (to === end ? padding : 0)) return null;
    at += written;
  }
  return out;
}

// What stands in the content's place while the rest of a frame is parsed (a NUL, as JSON text).
const CUT_OUT = '\u0000';
const CUT_OUT_JSON = '\\u0000';

/**
 * Parses one JSON message from the bytes of a frame (UTF-8, or pure ASCII read byte for byte).
 * When the object's own key `key` holds a long base64 string, that string is decoded straight
 * from the frame: the message then has the bytes under DECODED, and its `key` reads as the same
 * text, made only if something asks for it. Anything else is parsed as JSON.parse parses it.
 */
function parseMessage(frame, key = 'content_b64') {
  const ascii = isAscii(frame);
  const marker = `${JSON.stringify(key)}:"`;
  const at = frame.length > SLICE_CHARS ? frame.indexOf(marker) : -1;
  if (at >= 0) {
    const start = at + marker.length;
    const end = frame.indexOf(QUOTE, start);
    const bytes = end > 0 ? decodeStrict(frame, start, end) : null;
    if (bytes) {
      // The content's place holds a NUL, which base64 never has: an own key that reads as it
      // afterwards is the place cut out, not an empty value written elsewhere in the frame.
      const rest = frame.latin1Slice(0, start) + CUT_OUT_JSON + frame.latin1Slice(end);
      let message = null;
      try {
        message = JSON.parse(ascii ? rest : Buffer.from(rest, 'latin1').toString('utf8'));
      } catch {
        message = null;
      }
      // The marker found may have been no key of this object (inside a nested one, or a
      // repeated key that the last one overrides): then the content read here is not the
      // message's, and the whole frame is parsed as it is.
      if (message && typeof message === 'object' && !Array.isArray(message) && message[key] === CUT_OUT) {
        let text = null;
        Object.defineProperty(message, DECODED, { value: { bytes, textLength: end - start } });
        Object.defineProperty(message, key, { enumerable: true, configurable: true, get: () => (text ??= frame.latin1Slice(start, end)) });
        return message;
      }
    }
  }
  // Pure ASCII is copied byte for byte into the string instead of going through the UTF-8
  // decoder, several times slower on half a megabyte.
  return JSON.parse(frame.toString(ascii ? 'latin1' : 'utf8'));
}

/** Whether a message read by `parseMessage` has its base64 key decoded already. */
function hasDecoded(message) {
  return Object.hasOwn(message, DECODED);
}

/** The decoded bytes of a message's base64 key (empty when it has none). */
function base64Bytes(message, key = 'content_b64') {
  return hasDecoded(message) ? message[DECODED].bytes : Buffer.from(message[key] || '', 'base64');
}

/** The length of a message's base64 text, without making the text. */
function base64Length(message, key = 'content_b64') {
  return hasDecoded(message) ? message[DECODED].textLength : message[key].length;
}

module.exports = { jsonWithBase64, parseMessage, base64Bytes, base64Length, hasDecoded };
