'use strict';
// JPEG images of RGB pixel buffers (3 bytes per pixel, rows top to bottom), made by ffmpeg's
// mjpeg encoder in a child process: baseline JFIF, YCbCr 4:2:0, or 4:4:4 for odd sizes, whose
// last column or row would otherwise get its colour from a half-empty chroma sample.

const { spawn, spawnSync } = require('node:child_process');

const FFMPEG = process.env.ORVA_FFMPEG || 'ffmpeg';

function checkImage({ width, height, data }) {
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 || width > 65535 || height > 65535) {
    throw new RangeError('image size out of range');
  }
  if (data.length < width * height * 3) throw new RangeError('pixel buffer too small');
}

// IJG-style quality 1..100 onto ffmpeg's quantiser scale 2 (best) .. 31.
function qscale(quality) {
  const q = Math.min(100, Math.max(1, Math.round(quality)));
  return String(Math.round(2 + ((100 - q) * 29) / 99));
}

const args = (width, height, quality) => ['-v', 'error', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', `${width}x${height}`, '-i', 'pipe:0',
  '-f', 'image2pipe', '-c:v', 'mjpeg', '-pix_fmt', width % 2 || height % 2 ? 'yuvj444p' : 'yuvj420p', '-q:v', qscale(quality), 'pipe:1'];

const pixels = ({ width, height, data }) => Buffer.from(data.buffer, data.byteOffset, width * height * 3);

/**
 * Splits concatenated JPEG images: marker segments up to the start of scan, then entropy-coded
 * data up to the first marker that is neither a stuffed 0xFF nor a restart marker (the EOI).
 */
function splitJpegs(buf) {
  const images = [];
  let at = 0;
  while (at + 4 <= buf.length && buf[at] === 0xff && buf[at + 1] === 0xd8) {
    let i = at + 2;
    while (i + 4 <= buf.length && buf[i] === 0xff && buf[i + 1] !== 0xda) i += 2 + buf.readUInt16BE(i + 2);
    if (i + 4 > buf.length) break;
    i += 2 + buf.readUInt16BE(i + 2);
    while (i + 1 < buf.length && !(buf[i] === 0xff && buf[i + 1] !== 0 && (buf[i + 1] < 0xd0 || buf[i + 1] > 0xd7))) i += 1;
    if (i + 1 >= buf.length || buf[i + 1] !== 0xd9) break;
    images.push(buf.subarray(at, i + 2));
    at = i + 2;
  }
  return images;
}

/**
 * Encodes one image and waits for it (a short-lived encoder process per call).
 * @param {{width: number, height: number, data: Uint8Array}} image
 * @param {number} quality 1..100, as in the IJG tools
 * @returns {Buffer}
 */
function encodeJpeg(image, quality = 75) {
  checkImage(image);
  const run = spawnSync(FFMPEG, args(image.width, image.height, quality), { input: pixels(image), maxBuffer: 64 * 1024 * 1024 });
  const [jpeg] = run.status === 0 ? splitJpegs(run.stdout) : [];
  if (!jpeg) throw new Error(`JPEG encoder failed: ${run.error?.message || String(run.stderr).trim()}`);
  return Buffer.from(jpeg);
}

/**
 * Encodes images of one size through a single encoder process, without blocking the server.
 * @param {{width: number, height: number, data: Uint8Array}[]} images
 * @returns {Promise<Buffer[]>}
 */
function encodeJpegs(images, quality = 75) {
  if (images.length === 0) return Promise.resolve([]);
  images.forEach(checkImage);
  const { width, height } = images[0];
  if (images.some((im) => im.width !== width || im.height !== height)) throw new RangeError('images of one call share one size');
  return new Promise((resolve, reject) => {
    const child = spawn(FFMPEG, args(width, height, quality));
    const out = [];
    let err = '';
    child.stdout.on('data', (d) => out.push(d));
    child.stderr.on('data', (d) => { err += d; });
    child.stdin.on('error', () => {}); // reported by the exit status
    child.once('error', reject);
    child.once('close', (code) => {
      const jpegs = code === 0 ? splitJpegs(Buffer.concat(out)) : [];
      if (jpegs.length !== images.length) reject(new Error(`JPEG encoder failed: ${err.trim() || `${jpegs.length} of ${images.length} images`}`));
      else resolve(jpegs.map((j) => Buffer.from(j)));
    });
    for (const im of images) child.stdin.write(pixels(im));
    child.stdin.end();
  });
}

module.exports = { encodeJpeg, encodeJpegs, splitJpegs };
