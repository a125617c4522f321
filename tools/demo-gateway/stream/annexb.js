'use strict';
// Walks the NAL units of an Annex B byte stream (start codes 00 00 01 or 00 00 00 01).

/** Yields {type byte offset, start, end} for each NAL unit; `start` is the header byte. */
function* nalUnits(buf) {
  let i = 0;
  let start = -1;
  const n = buf.length;
  while (i + 2 < n) {
    if (buf[i] === 0 && buf[i + 1] === 0 && buf[i + 2] === 1) {
      if (start >= 0) yield { start, end: trimZeros(buf, start, i) };
      i += 3;
      start = i;
    } else {
      i += 1;
    }
  }
  if (start >= 0 && start < n) yield { start, end: n };
}

// The zero byte of a 4-byte start code belongs to the next unit's start code, not to this unit.
function trimZeros(buf, start, end) {
  while (end > start && buf[end - 1] === 0) end -= 1;
  return end;
}

const h264Type = (buf, nal) => buf[nal.start] & 0x1f;
const hevcType = (buf, nal) => (buf[nal.start] >> 1) & 0x3f;

/** Whether an access unit starts a decodable sequence: an H.264 IDR, or an HEVC IRAP picture. */
function isKeyAccessUnit(codec, buf) {
  for (const nal of nalUnits(buf)) {
    if (codec === 'hevc') {
      const type = hevcType(buf, nal);
      if (type >= 16 && type <= 21) return true;
    } else if (h264Type(buf, nal) === 5) {
      return true;
    }
  }
  return false;
}

/** The NAL unit types of an access unit, in order. */
function nalTypes(codec, buf) {
  const types = [];
  for (const nal of nalUnits(buf)) types.push(codec === 'hevc' ? hevcType(buf, nal) : h264Type(buf, nal));
  return types;
}

module.exports = { nalUnits, isKeyAccessUnit, nalTypes };
