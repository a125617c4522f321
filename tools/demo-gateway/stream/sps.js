'use strict';
// Rewrites H.264 sequence parameter sets without their VUI bitstream restriction, that is
// without the promise that no picture is reordered (max_num_reorder_frames 0). A decoder that
// is not told so may hold pictures back before output; the benchmark compares the two.

const { nalUnits } = require('./annexb');

const HIGH_PROFILES = new Set([100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135]);

function unescape(bytes) {
  const out = [];
  for (let i = 0; i < bytes.length; i++) {
    if (i >= 2 && bytes[i] === 3 && bytes[i - 1] === 0 && bytes[i - 2] === 0 && out.length >= 2 && out.at(-1) === 0 && out.at(-2) === 0) continue;
    out.push(bytes[i]);
  }
  return out;
}

function escape(bytes) {
  const out = [];
  let zeros = 0;
  for (const b of bytes) {
    if (zeros >= 2 && b <= 3) {
      out.push(3);
      zeros = 0;
    }
    out.push(b);
    zeros = b === 0 ? zeros + 1 : 0;
  }
  return out;
}

class Bits {
  constructor(bytes) {
    this.bytes = bytes;
    this.pos = 0;
  }
  u(n) {
    let v = 0;
    for (let i = 0; i < n; i++) {
      const byte = this.bytes[this.pos >> 3];
      if (byte === undefined) throw new RangeError('SPS ends early');
      v = v * 2 + ((byte >> (7 - (this.pos & 7))) & 1);
      this.pos += 1;
    }
    return v;
  }
  ue() {
    let zeros = 0;
    while (this.u(1) === 0) zeros += 1;
    return zeros ? 2 ** zeros - 1 + this.u(zeros) : 0;
  }
}

/** Bit position of bitstream_restriction_flag in an SPS body (after the NAL header), or -1. */
function restrictionFlagPosition(rbsp) {
  const b = new Bits(rbsp);
  const profile = b.u(8);
  b.u(16); // constraint flags, level
  b.ue(); // sps id
  if (HIGH_PROFILES.has(profile)) {
    if (b.ue() === 3) b.u(1);
    b.ue();
    b.ue();
    b.u(1);
    if (b.u(1)) return -1; // scaling matrices: not written by this host's encoder
  }
  b.ue(); // log2_max_frame_num
  const pocType = b.ue();
  if (pocType === 0) b.ue();
  else if (pocType === 1) {
    b.u(1);
    b.ue();
    b.ue();
    for (let n = b.ue(); n > 0; n--) b.ue();
  }
  b.ue(); // max_num_ref_frames
  b.u(1);
  b.ue();
  b.ue();
  if (!b.u(1)) b.u(1);
  b.u(1);
  if (b.u(1)) for (let k = 0; k < 4; k++) b.ue();
  if (!b.u(1)) return -1; // no VUI
  if (b.u(1) && b.u(8) === 255) b.u(32);
  if (b.u(1)) b.u(1);
  if (b.u(1)) {
    b.u(4);
    if (b.u(1)) b.u(24);
  }
  if (b.u(1)) {
    b.ue();
    b.ue();
  }
  if (b.u(1)) b.u(65);
  const nalHrd = b.u(1);
  if (nalHrd) return -1; // HRD parameters: not written without VBV settings
  const vclHrd = b.u(1);
  if (vclHrd) return -1;
  b.u(1); // pic_struct_present_flag
  return b.pos;
}

function rewriteSps(nal) {
  const rbsp = unescape(nal.subarray(1));
  const at = restrictionFlagPosition(rbsp);
  if (at < 0 || ((rbsp[at >> 3] >> (7 - (at & 7))) & 1) === 0) return nal;
  const bits = [];
  for (let i = 0; i < at; i++) bits.push((rbsp[i >> 3] >> (7 - (i & 7))) & 1);
  bits.push(0, 1); // no bitstream restriction; rbsp stop bit
  while (bits.length % 8) bits.push(0);
  const bytes = [];
  for (let i = 0; i < bits.length; i += 8) bytes.push(bits.slice(i, i + 8).reduce((v, bit) => v * 2 + bit, 0));
  return Buffer.from([nal[0], ...escape(bytes)]);
}

/** The access unit with each SPS rewritten without its bitstream restriction. */
function withoutReorderDeclaration(au) {
  const parts = [];
  let changed = false;
  for (const nal of nalUnits(au)) {
    const body = au.subarray(nal.start, nal.end);
    const out = (body[0] & 0x1f) === 7 ? rewriteSps(body) : body;
    if (out !== body) changed = true;
    parts.push(Buffer.from([0, 0, 0, 1]), out);
  }
  return changed ? Buffer.concat(parts) : au;
}

module.exports = { withoutReorderDeclaration, unescape, Bits, HIGH_PROFILES };
