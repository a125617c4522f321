'use strict';
// Which picture an H.264 access unit is. An encoder with B-frames sends pictures in decode
// order, not in the order they were painted; the picture order count in each slice header
// tells the display position since the last IDR (x264 counts two per picture). Reading the
// sequence parameter set and the first slice header is enough to match every access unit to
// the picture it was made from.

const { nalUnits } = require('./annexb');
const { unescape, Bits, HIGH_PROFILES } = require('./sps');

const SLICE_TYPES = ['P', 'B', 'I', 'SP', 'SI'];

/** The SPS fields a slice header depends on. */
function readSps(nal) {
  const b = new Bits(unescape(nal.subarray(1)));
  const profile = b.u(8);
  b.u(16);
  b.ue();
  let separateColourPlane = false;
  if (HIGH_PROFILES.has(profile)) {
    if (b.ue() === 3) separateColourPlane = b.u(1) === 1;
    b.ue();
    b.ue();
    b.u(1);
    if (b.u(1)) return null; // scaling matrices: not written by this host's encoder
  }
  const log2MaxFrameNum = b.ue() + 4;
  const pocType = b.ue();
  let log2MaxPocLsb = 0;
  if (pocType === 0) log2MaxPocLsb = b.ue() + 4;
  else if (pocType === 1) {
    b.u(1);
    b.ue();
    b.ue();
    for (let n = b.ue(); n > 0; n--) b.ue();
  }
  b.ue();
  b.u(1);
  b.ue();
  b.ue();
  const frameMbsOnly = b.u(1) === 1;
  return { profile, separateColourPlane, log2MaxFrameNum, pocType, log2MaxPocLsb, frameMbsOnly };
}

/** {sliceType, idr, pocLsb} of a slice NAL unit, by the SPS in force. */
function readSliceHeader(nal, sps) {
  const b = new Bits(unescape(nal.subarray(1, 64)));
  const idr = (nal[0] & 0x1f) === 5;
  b.ue(); // first_mb_in_slice
  const sliceType = SLICE_TYPES[b.ue() % 5];
  b.ue(); // pic_parameter_set_id
  if (sps.separateColourPlane) b.u(2);
  b.u(sps.log2MaxFrameNum);
  if (!sps.frameMbsOnly && b.u(1)) b.u(1);
  if (idr) b.ue();
  const pocLsb = sps.pocType === 0 ? b.u(sps.log2MaxPocLsb) : null;
  return { sliceType, idr, pocLsb };
}

/** The slice types ("I", "P", "B" …) of each access unit of a stream, in order. */
function sliceTypes(accessUnits) {
  let sps = null;
  return accessUnits.map((au) => {
    const types = [];
    for (const { start, end } of nalUnits(au)) {
      const nal = au.subarray(start, end);
      const type = nal[0] & 0x1f;
      if (type === 7) sps = readSps(nal) || sps;
      else if ((type === 1 || type === 5) && sps) types.push(readSliceHeader(nal, sps).sliceType);
    }
    return types;
  });
}

/**
 * Matches the access units of one encoder, as they come out, to the pictures that went in.
 * `take(au, pending)` picks, from the pictures still inside the encoder (in the order they went
 * in, each {index}), the one this access unit was made from.
 */
class PresentationOrder {
  constructor() {
    this.sps = null;
    this.idrIndex = 0; // input index of the last IDR picture
  }

  take(au, pending) {
    let slice = null;
    for (const { start, end } of nalUnits(au)) {
      const nal = au.subarray(start, end);
      const type = nal[0] & 0x1f;
      if (type === 7) this.sps = readSps(nal) || this.sps;
      else if ((type === 1 || type === 5) && this.sps) {
        slice = readSliceHeader(nal, this.sps);
        break;
      }
    }
    if (!slice || slice.pocLsb === null || pending.length === 0) return 0;
    // Everything painted before an IDR has left the encoder before it.
    if (slice.idr) {
      this.idrIndex = pending[0].index;
      return 0;
    }
    const wrap = 2 ** this.sps.log2MaxPocLsb;
    const found = pending.findIndex((p) => ((p.index - this.idrIndex) * 2) % wrap === slice.pocLsb);
    return found < 0 ? 0 : found;
  }
}

module.exports = { PresentationOrder, sliceTypes, readSps, readSliceHeader };
