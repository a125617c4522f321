'use strict';
// A minimal live Matroska stream of uncompressed I420 pictures, the input format of the encoder
// process. Matroska carries a timestamp per picture, and the encoder is told to make a picture
// a key frame when its timestamp jumps ahead by a whole "epoch": that is how the host asks a
// running encoder for an IDR without restarting it (see encoder.js).

const UNKNOWN_SIZE = Buffer.from([0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff]);

function idBytes(id) {
  let hex = id.toString(16);
  if (hex.length % 2) hex = `0${hex}`;
  return Buffer.from(hex, 'hex');
}

function sizeBytes(n) {
  const b = Buffer.alloc(8);
  b[0] = 0x01;
  b.writeUIntBE(Math.floor(n / 2 ** 32), 1, 3);
  b.writeUInt32BE(n % 2 ** 32, 4);
  return b;
}

function uintBytes(n) {
  if (n === 0) return Buffer.from([0]);
  const bytes = [];
  let v = n;
  while (v > 0) {
    bytes.unshift(v % 256);
    v = Math.floor(v / 256);
  }
  return Buffer.from(bytes);
}

const element = (id, payload) => Buffer.concat([idBytes(id), sizeBytes(payload.length), payload]);
const uint = (id, n) => element(id, uintBytes(n));
const text = (id, s) => element(id, Buffer.from(s, 'latin1'));

/** EBML header, an open-ended segment, and one video track of width x height I420 pictures. */
function streamHeader(width, height) {
  const ebml = element(0x1a45dfa3, Buffer.concat([
    uint(0x4286, 1), uint(0x42f7, 1), uint(0x42f2, 4), uint(0x42f3, 8),
    text(0x4282, 'matroska'), uint(0x4287, 4), uint(0x4285, 2),
  ]));
  const info = element(0x1549a966, Buffer.concat([uint(0x2ad7b1, 1000000), text(0x4d80, 'orva-demo'), text(0x5741, 'orva-demo')]));
  const video = element(0xe0, Buffer.concat([uint(0xb0, width), uint(0xba, height), text(0x2eb524, 'I420')]));
  const track = element(0xae, Buffer.concat([uint(0xd7, 1), uint(0x73c5, 1), uint(0x83, 1), text(0x86, 'V_UNCOMPRESSED'), video]));
  return Buffer.concat([ebml, idBytes(0x18538067), UNKNOWN_SIZE, info, element(0x1654ae6b, track)]);
}

/**
 * One picture as its own cluster, so that its timestamp (milliseconds) is absolute and any
 * jump is allowed. Returns the bytes to write before the picture data.
 */
function pictureHeader(timestampMs, pictureBytes) {
  const cluster = Buffer.concat([idBytes(0x1f43b675), UNKNOWN_SIZE, uint(0xe7, timestampMs)]);
  const block = Buffer.from([0x81, 0x00, 0x00, 0x80]); // track 1, relative time 0, key
  return Buffer.concat([cluster, Buffer.from([0xa3]), sizeBytes(block.length + pictureBytes), block]);
}

module.exports = { streamHeader, pictureHeader };
