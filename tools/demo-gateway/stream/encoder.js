'use strict';
// A real encoder: Debian's ffmpeg as a child process, fed I420 pictures through a pipe (as a
// live Matroska stream) and answering with one coded picture per input picture (as AVI chunks).
//   h264: libx264, ultrafast, zero latency, Annex B with an access unit delimiter first and
//         SPS/PPS in front of every IDR; the SPS declares no reordering (bitstream restriction,
//         max_num_reorder_frames 0), which x264 writes whenever B-frames are off.
//         With `reorder`: High profile (CABAC, 8x8 transform) with two B-frames between
//         references, so pictures leave in decode order (matched back by h264-order.js).
//         With `rateCap` (a slow link): intra refresh instead of periodic IDRs and a VBV cap
//         below the link's rate with a buffer of about one frame, so no picture overruns it.
//   hevc: libx265, ultrafast, zero latency, Annex B with VPS/SPS/PPS in front of every IDR.
//   jpeg: ffmpeg's mjpeg, one JFIF image per picture.
// A key frame on request, without restarting the process: input timestamps count pictures in
// milliseconds plus an offset, and the offset grows by one for a picture that must be a key
// frame; the encoder's key frame expression compares the offset with that of the last forced
// key frame. (The output container then holds one empty filler chunk per request.)

const { spawn } = require('node:child_process');
const { streamHeader, pictureHeader } = require('./mkv-writer');
const { AviReader } = require('./avi-reader');
const { isKeyAccessUnit } = require('./annexb');
const { PresentationOrder } = require('./h264-order');

const FFMPEG = process.env.ORVA_FFMPEG || 'ffmpeg';
const KEY_EXPR = 'expr:gt(round(t*1000)-n,if(isnan(prev_forced_t),0,round(prev_forced_t*1000)-prev_forced_n))';
// Pictures are painted in BT.601 limited range; the streams say so, so decoders convert back
// to the same RGB values.
const COLOUR = ['-colorspace', 'smpte170m', '-color_primaries', 'smpte170m', '-color_trc', 'smpte170m', '-color_range', 'tv'];
const JPEG_QSCALE = 5;
const B_FRAMES = 2;
// Under a slow link the encoder aims below the link's rate, leaving room for the rest of the
// channel (JSON, sound) and for the rate control's overshoot.
const LINK_SHARE = 0.8;

const H264_REORDER = `bframes=${B_FRAMES}:b-adapt=0:b-pyramid=none:rc-lookahead=0:sync-lookahead=0:threads=1:cabac=1:8x8dct=1`;

/** x264 settings for a link of `bytesPerSecond`: a VBV cap below it and a buffer of one frame. */
function slowLinkRateCap(bytesPerSecond, fps) {
  const kbps = Math.max(1, Math.round((bytesPerSecond * LINK_SHARE * 8) / 1000));
  return { vbv_maxrate_kbps: kbps, vbv_bufsize_kbits: Math.max(1, Math.round(kbps / fps)) };
}

function h264Params(fps, { reorder, rateCap }) {
  const params = ['repeat-headers=1', 'aud=1', 'scenecut=0', `fps=${fps}`];
  if (reorder) params.push(H264_REORDER);
  if (rateCap) params.push('intra-refresh=1', `keyint=${fps}`, `vbv-maxrate=${rateCap.vbv_maxrate_kbps}`, `vbv-bufsize=${rateCap.vbv_bufsize_kbits}`);
  else params.push('keyint=infinite');
  return params.join(':');
}

const CODEC_ARGS = {
  h264: (fps, options) => ['-c:v', 'libx264', '-preset', 'ultrafast', ...(options.reorder ? ['-profile:v', 'high'] : ['-tune', 'zerolatency']),
    '-forced-idr', '1', '-pix_fmt', 'yuv420p', '-x264-params', h264Params(fps, options), ...COLOUR, '-force_key_frames', KEY_EXPR],
  // One frame thread: x265 picks one per few cores, and each holds a picture back until later
  // ones arrive, so on a machine of many cores a still screen's last pictures never came out.
  hevc: (fps) => ['-c:v', 'libx265', '-preset', 'ultrafast', '-tune', 'zerolatency', '-forced-idr', '1', '-pix_fmt', 'yuv420p',
    '-x265-params', `repeat-headers=1:aud=1:keyint=-1:open-gop=0:scenecut=0:frame-threads=1:fps=${fps}:info=0:log-level=error`, ...COLOUR, '-force_key_frames', KEY_EXPR],
  // A fixed quantiser through qmin/qmax: ffmpeg's -q:v (qscale mode) holds each picture back
  // until the next one arrives.
  jpeg: () => ['-c:v', 'mjpeg', '-pix_fmt', 'yuvj420p', '-qmin', String(JPEG_QSCALE), '-qmax', String(JPEG_QSCALE)],
};

const liveProcesses = new Set();

/** Process ids of every encoder still running (for tests: none may outlive its session). */
function liveEncoderPids() {
  return [...liveProcesses].map((p) => p.pid);
}

class Encoder {
  /**
   * @param {object} options
   * @param {'h264'|'hevc'|'jpeg'} options.codec
   * @param {number} options.width even
   * @param {number} options.height even
   * @param {number} [options.fps=60] a rate-control hint; pictures are encoded as they come
   * @param {boolean} [options.reorder=false] H.264 with B-frames (High profile)
   * @param {object|null} [options.rateCap=null] H.264 for a slow link (slowLinkRateCap)
   * @param {(picture: Buffer, info: {key: boolean, meta: any}) => void} options.onPicture
   * @param {(error: Error) => void} [options.onFailure] the process failed or left early
   */
  constructor({ codec, width, height, fps = 60, reorder = false, rateCap = null, onPicture, onFailure = () => {} }) {
    if (!CODEC_ARGS[codec]) throw new Error(`unknown codec ${codec}`);
    this.codec = codec;
    this.reorder = codec === 'h264' && reorder;
    this.rateCap = codec === 'h264' ? rateCap : null;
    // Pictures the encoder holds back until later ones arrive: the B-frames and the reference
    // picture after them.
    this.reorderDepth = this.reorder ? B_FRAMES + 1 : 0;
    this.order = this.reorder ? new PresentationOrder() : null;
    this.width = width;
    this.height = height;
    this.pictureBytes = (width * height * 3) / 2;
    this.onPicture = onPicture;
    this.onFailure = onFailure;
    this.inFlight = []; // submitted pictures not yet back, in order: {index, meta}
    this.offset = 0;
    this.count = 0;
    this.closed = false;
    this.stderrTail = '';

    const args = ['-hide_banner', '-loglevel', 'error', '-probesize', '32', '-analyzeduration', '0', '-f', 'matroska', '-i', 'pipe:0',
      '-fps_mode', 'passthrough', '-r', '1000', ...CODEC_ARGS[codec](fps, { reorder: this.reorder, rateCap: this.rateCap }),
      '-flush_packets', '1', '-f', 'avi', 'pipe:1'];
    this.child = spawn(FFMPEG, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    liveProcesses.add(this.child);
    this.exited = new Promise((resolve) => this.child.once('close', resolve));
    this.child.once('close', () => liveProcesses.delete(this.child));
    this.child.once('error', (err) => this.fail(err));
    this.child.once('exit', (code, signal) => {
      if (!this.closed) this.fail(new Error(`encoder exited (${signal || code}): ${this.stderrTail.trim()}`));
    });
    this.child.stdin.on('error', () => {}); // a dead encoder is reported by its exit
    this.child.stderr.on('data', (d) => { this.stderrTail = (this.stderrTail + d.toString()).slice(-2000); });
    this.reader = new AviReader((payload) => this.deliver(payload));
    this.child.stdout.on('data', (d) => {
      this.reader.push(d);
      if (this.reader.failed) this.fail(this.reader.failed);
    });
    this.child.stdin.write(streamHeader(width, height));
  }

  get pid() {
    return this.child.pid;
  }

  get busy() {
    return this.inFlight.length;
  }

  /** Whether a submitted picture whose meta passes `test` has not come back yet. */
  holds(test) {
    return this.inFlight.some(({ meta }) => test(meta));
  }

  /** Submits one I420 picture (copied); `key` asks for a key frame; `meta` comes back with it. */
  encode(picture, { key = false, meta = null } = {}) {
    if (this.closed) return false;
    if (picture.length !== this.pictureBytes) throw new RangeError('picture size does not match the encoder');
    if (key && this.count > 0) this.offset += 1;
    const timestamp = this.offset + this.count;
    this.inFlight.push({ index: this.count, meta });
    this.count += 1;
    this.child.stdin.write(Buffer.concat([pictureHeader(timestamp, picture.length), picture]));
    return true;
  }

  deliver(payload) {
    if (this.closed) return;
    const at = this.order ? this.order.take(payload, this.inFlight) : 0;
    const [{ meta } = {}] = this.inFlight.splice(at, 1);
    const key = this.codec === 'jpeg' ? true : isKeyAccessUnit(this.codec, payload);
    this.onPicture(payload, { key, meta });
  }

  fail(err) {
    if (this.closed) return;
    this.close();
    this.onFailure(err);
  }

  /** Stops the process at once; resolves when it has gone. Safe to call twice. */
  close() {
    if (!this.closed) {
      this.closed = true;
      this.child.stdin.destroy();
      this.child.kill('SIGKILL');
    }
    return this.exited;
  }
}

module.exports = { Encoder, liveEncoderPids, slowLinkRateCap };
