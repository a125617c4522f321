'use strict';
// Baseline JPEG encoder (sequential DCT, standard Huffman tables, YCbCr 4:2:0) for RGB pixel
// buffers. Small enough to live here, so the recordings are real JPEG images without a package.

const ZIGZAG = [
  0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
  12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
  35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
  58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
];

// Quantisation tables of the JPEG standard (Annex K.1), natural order.
const LUMA_QUANT = [
  16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
  14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
  18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
  49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
];
const CHROMA_QUANT = [
  17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
];

// Huffman tables of the JPEG standard (Annex K.3): code counts per length 1..16, then symbols.
const DC_LUMA = { bits: [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0], vals: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] };
const DC_CHROMA = { bits: [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0], vals: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11] };
const AC_LUMA = {
  bits: [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d],
  vals: [
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
  ],
};
const AC_CHROMA = {
  bits: [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77],
  vals: [
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
  ],
};

// Canonical Huffman codes: symbol -> [code, length].
function buildCodes(spec) {
  const codes = new Array(256);
  let code = 0;
  let k = 0;
  for (let len = 1; len <= 16; len++) {
    for (let i = 0; i < spec.bits[len - 1]; i++) codes[spec.vals[k++]] = [code++, len];
    code <<= 1;
  }
  return codes;
}

const CODES = {
  dcLuma: buildCodes(DC_LUMA),
  acLuma: buildCodes(AC_LUMA),
  dcChroma: buildCodes(DC_CHROMA),
  acChroma: buildCodes(AC_CHROMA),
};

// DCT basis: dct[u * 8 + x] = C(u) / 2 * cos((2x + 1) u pi / 16), so F = D f D^T.
const DCT = new Float64Array(64);
for (let u = 0; u < 8; u++) {
  for (let x = 0; x < 8; x++) {
    DCT[u * 8 + x] = (u === 0 ? Math.SQRT1_2 : 1) / 2 * Math.cos(((2 * x + 1) * u * Math.PI) / 16);
  }
}

function scaleQuant(base, quality) {
  const q = Math.min(100, Math.max(1, Math.round(quality)));
  const scale = q < 50 ? 5000 / q : 200 - 2 * q;
  return base.map((v) => Math.min(255, Math.max(1, Math.floor((v * scale + 50) / 100))));
}

class ByteSink {
  constructor(capacity) {
    this.buf = Buffer.alloc(capacity);
    this.len = 0;
  }
  byte(b) {
    if (this.len === this.buf.length) {
      const bigger = Buffer.alloc(this.buf.length * 2);
      this.buf.copy(bigger, 0, 0, this.len);
      this.buf = bigger;
    }
    this.buf[this.len++] = b;
  }
  bytes(list) {
    for (const b of list) this.byte(b);
  }
  word(w) {
    this.byte((w >> 8) & 0xff);
    this.byte(w & 0xff);
  }
  result() {
    return this.buf.subarray(0, this.len);
  }
}

// Entropy-coded segment writer: MSB first, 0xFF followed by a stuffed 0x00.
class BitWriter {
  constructor(sink) {
    this.sink = sink;
    this.acc = 0;
    this.count = 0;
  }
  write(code, length) {
    for (let i = length - 1; i >= 0; i--) {
      this.acc = (this.acc << 1) | ((code >> i) & 1);
      if (++this.count === 8) {
        this.sink.byte(this.acc);
        if (this.acc === 0xff) this.sink.byte(0);
        this.acc = 0;
        this.count = 0;
      }
    }
  }
  flush() {
    if (this.count > 0) this.write((1 << (8 - this.count)) - 1, 8 - this.count);
  }
}

function magnitude(v) {
  let a = v < 0 ? -v : v;
  let size = 0;
  while (a > 0) {
    size++;
    a >>= 1;
  }
  return size;
}

const tmp = new Float64Array(64);
const coef = new Float64Array(64);

// Transforms, quantises and codes one 8x8 block of level-shifted samples; returns its DC value.
function encodeBlock(bits, block, quant, prevDc, dcCodes, acCodes) {
  for (let u = 0; u < 8; u++) {
    for (let x = 0; x < 8; x++) {
      let s = 0;
      for (let y = 0; y < 8; y++) s += DCT[u * 8 + y] * block[y * 8 + x];
      tmp[u * 8 + x] = s;
    }
  }
  for (let u = 0; u < 8; u++) {
    for (let v = 0; v < 8; v++) {
      let s = 0;
      for (let x = 0; x < 8; x++) s += tmp[u * 8 + x] * DCT[v * 8 + x];
      coef[u * 8 + v] = Math.round(s / quant[u * 8 + v]);
    }
  }
  const dc = coef[0];
  const diff = dc - prevDc;
  const dcSize = magnitude(diff);
  bits.write(dcCodes[dcSize][0], dcCodes[dcSize][1]);
  if (dcSize) bits.write(diff < 0 ? diff + (1 << dcSize) - 1 : diff, dcSize);

  let run = 0;
  for (let k = 1; k < 64; k++) {
    const v = coef[ZIGZAG[k]];
    if (v === 0) {
      run++;
      continue;
    }
    while (run > 15) {
      bits.write(acCodes[0xf0][0], acCodes[0xf0][1]);
      run -= 16;
    }
    const size = magnitude(v);
    const sym = (run << 4) | size;
    bits.write(acCodes[sym][0], acCodes[sym][1]);
    bits.write(v < 0 ? v + (1 << size) - 1 : v, size);
    run = 0;
  }
  if (run > 0) bits.write(acCodes[0][0], acCodes[0][1]);
  return dc;
}

function writeHuffmanTable(sink, tableClass, id, spec) {
  sink.byte((tableClass << 4) | id);
  sink.bytes(spec.bits);
  sink.bytes(spec.vals);
}

/**
 * Encodes an RGB image (3 bytes per pixel, rows top to bottom) as a baseline JFIF JPEG.
 * @param {{width: number, height: number, data: Uint8Array}} image
 * @param {number} quality 1..100, as in the IJG tools
 * @returns {Buffer}
 */
function encodeJpeg(image, quality = 75) {
  const { width, height, data } = image;
  if (!Number.isInteger(width) || !Number.isInteger(height) || width < 1 || height < 1 || width > 65535 || height > 65535) {
    throw new RangeError('image size out of range');
  }
  if (data.length < width * height * 3) throw new RangeError('pixel buffer too small');
  const lumaQuant = scaleQuant(LUMA_QUANT, quality);
  const chromaQuant = scaleQuant(CHROMA_QUANT, quality);

  const sink = new ByteSink(4096 + width * height);
  sink.bytes([0xff, 0xd8]); // SOI
  sink.bytes([0xff, 0xe0]); // APP0 JFIF 1.01, no density unit, 1:1
  sink.word(16);
  sink.bytes([0x4a, 0x46, 0x49, 0x46, 0x00, 1, 1, 0, 0, 1, 0, 1, 0, 0]);
  sink.bytes([0xff, 0xdb]); // DQT, both tables in zigzag order
  sink.word(2 + 2 * 65);
  sink.byte(0);
  for (let k = 0; k < 64; k++) sink.byte(lumaQuant[ZIGZAG[k]]);
  sink.byte(1);
  for (let k = 0; k < 64; k++) sink.byte(chromaQuant[ZIGZAG[k]]);
  sink.bytes([0xff, 0xc0]); // SOF0: Y sampled 2x2, Cb and Cr 1x1
  sink.word(17);
  sink.byte(8);
  sink.word(height);
  sink.word(width);
  sink.bytes([3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  sink.bytes([0xff, 0xc4]); // DHT
  const tables = [DC_LUMA, AC_LUMA, DC_CHROMA, AC_CHROMA];
  sink.word(2 + tables.reduce((n, t) => n + 17 + t.vals.length, 0));
  writeHuffmanTable(sink, 0, 0, DC_LUMA);
  writeHuffmanTable(sink, 1, 0, AC_LUMA);
  writeHuffmanTable(sink, 0, 1, DC_CHROMA);
  writeHuffmanTable(sink, 1, 1, AC_CHROMA);
  sink.bytes([0xff, 0xda]); // SOS
  sink.word(12);
  sink.bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]);

  const bits = new BitWriter(sink);
  const yBlock = new Float64Array(64);
  const cbBlock = new Float64Array(64);
  const crBlock = new Float64Array(64);
  let dcY = 0;
  let dcCb = 0;
  let dcCr = 0;

  // Pixels past the right and bottom edges repeat the last column and row.
  const sample = (x, y, out) => {
    const px = x < width ? x : width - 1;
    const py = y < height ? y : height - 1;
    const i = (py * width + px) * 3;
    out[0] = data[i];
    out[1] = data[i + 1];
    out[2] = data[i + 2];
  };
  const rgb = [0, 0, 0];

  for (let my = 0; my < height; my += 16) {
    for (let mx = 0; mx < width; mx += 16) {
      cbBlock.fill(0);
      crBlock.fill(0);
      for (let by = 0; by < 2; by++) {
        for (let bx = 0; bx < 2; bx++) {
          for (let y = 0; y < 8; y++) {
            for (let x = 0; x < 8; x++) {
              const px = mx + bx * 8 + x;
              const py = my + by * 8 + y;
              sample(px, py, rgb);
              const [r, g, b] = rgb;
              yBlock[y * 8 + x] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
              const ci = (by * 4 + (y >> 1)) * 8 + bx * 4 + (x >> 1);
              cbBlock[ci] += (-0.168736 * r - 0.331264 * g + 0.5 * b) / 4;
              crBlock[ci] += (0.5 * r - 0.418688 * g - 0.081312 * b) / 4;
            }
          }
          dcY = encodeBlock(bits, yBlock, lumaQuant, dcY, CODES.dcLuma, CODES.acLuma);
        }
      }
      dcCb = encodeBlock(bits, cbBlock, chromaQuant, dcCb, CODES.dcChroma, CODES.acChroma);
      dcCr = encodeBlock(bits, crBlock, chromaQuant, dcCr, CODES.dcChroma, CODES.acChroma);
    }
  }
  bits.flush();
  sink.bytes([0xff, 0xd9]); // EOI
  return Buffer.from(sink.result());
}

module.exports = { encodeJpeg };
