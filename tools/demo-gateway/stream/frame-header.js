'use strict';
// The 12-byte header in front of every hardware video frame on the stream channel:
// magic "O", codec, flags (bit 0: key frame), encoder tier, width, height (16-bit) and pts in
// milliseconds (32-bit), all big-endian, followed by one Annex B access unit.

const HEADER_BYTES = 12;
const MAGIC = 0x4f;
const CODEC_BYTE = { h264: 0x01, hevc: 0x02 };
const FLAG_KEY = 0x01;
// Tier byte as the page labels it: 1 "HW GPU", 2 "Native", anything else "WebCodecs". The demo
// host encodes in software with x264/x265 in its own process, which is what "Native" means here.
const TIER_NATIVE = 2;

function frameHeader({ codec, key, tier = TIER_NATIVE, width, height, pts }) {
  const header = Buffer.alloc(HEADER_BYTES);
  header[0] = MAGIC;
  header[1] = CODEC_BYTE[codec] ?? CODEC_BYTE.h264;
  header[2] = key ? FLAG_KEY : 0;
  header[3] = tier;
  header.writeUInt16BE(width, 4);
  header.writeUInt16BE(height, 6);
  header.writeUInt32BE(pts >>> 0, 8);
  return header;
}

/** The header fields of a received hardware frame, or null when the message is not one. */
function parseFrameHeader(buf) {
  if (buf.length <= HEADER_BYTES || buf[0] !== MAGIC) return null;
  return {
    codec: buf[1] === CODEC_BYTE.hevc ? 'hevc' : 'h264',
    key: (buf[2] & FLAG_KEY) !== 0,
    tier: buf[3],
    width: buf.readUInt16BE(4),
    height: buf.readUInt16BE(6),
    pts: buf.readUInt32BE(8),
    payload: buf.subarray(HEADER_BYTES),
  };
}

module.exports = { frameHeader, parseFrameHeader, HEADER_BYTES, TIER_NATIVE };
