'use strict';
// A picture in I420 (planar Y, then U and V at half resolution), BT.601 limited range: the
// format the encoders take, painted directly so that no colour conversion runs per frame.

/** BT.601 limited-range Y, U, V of an RGB colour. */
function rgbToYuv([r, g, b]) {
  return [
    Math.round(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255),
    Math.round(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255),
    Math.round(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255),
  ];
}

class YuvFrame {
  constructor(width, height) {
    if (width % 2 || height % 2) throw new RangeError('I420 pictures need even sizes');
    this.width = width;
    this.height = height;
    this.data = Buffer.alloc((width * height * 3) / 2);
    this.y = this.data.subarray(0, width * height);
    this.u = this.data.subarray(width * height, (width * height * 5) / 4);
    this.v = this.data.subarray((width * height * 5) / 4);
  }

  /** The rectangle clipped to the picture and widened to even edges, or null when empty. */
  clip(x, y, w, h) {
    const x0 = Math.max(0, Math.floor(x / 2) * 2);
    const y0 = Math.max(0, Math.floor(y / 2) * 2);
    const x1 = Math.min(this.width, Math.ceil((x + w) / 2) * 2);
    const y1 = Math.min(this.height, Math.ceil((y + h) / 2) * 2);
    return x1 > x0 && y1 > y0 ? { x0, y0, x1, y1 } : null;
  }

  fillRect(x, y, w, h, rgb) {
    const c = this.clip(Math.round(x), Math.round(y), Math.round(w), Math.round(h));
    if (!c) return;
    const [Y, U, V] = rgbToYuv(rgb);
    const { width } = this;
    for (let row = c.y0; row < c.y1; row++) this.y.fill(Y, row * width + c.x0, row * width + c.x1);
    const cw = width / 2;
    for (let row = c.y0 / 2; row < c.y1 / 2; row++) {
      this.u.fill(U, row * cw + c.x0 / 2, row * cw + c.x1 / 2);
      this.v.fill(V, row * cw + c.x0 / 2, row * cw + c.x1 / 2);
    }
  }

  /** Copies a rectangle from another picture of the same size. */
  copyRect(src, x, y, w, h) {
    const c = this.clip(x, y, w, h);
    if (!c) return;
    const { width } = this;
    for (let row = c.y0; row < c.y1; row++) src.y.copy(this.y, row * width + c.x0, row * width + c.x0, row * width + c.x1);
    const cw = width / 2;
    for (let row = c.y0 / 2; row < c.y1 / 2; row++) {
      src.u.copy(this.u, row * cw + c.x0 / 2, row * cw + c.x0 / 2, row * cw + c.x1 / 2);
      src.v.copy(this.v, row * cw + c.x0 / 2, row * cw + c.x0 / 2, row * cw + c.x1 / 2);
    }
  }

  /**
   * Draws an RGB raster (media/raster.js) with its top left corner at (dx, dy), limited to the
   * clip rectangle when one is given. Chroma takes the top left pixel of each 2x2 block.
   */
  drawRaster(raster, dx, dy, clip = null) {
    let c = this.clip(dx, dy, raster.width, raster.height);
    if (c && clip) {
      const k = this.clip(clip.x, clip.y, clip.w, clip.h);
      c = k && { x0: Math.max(c.x0, k.x0), y0: Math.max(c.y0, k.y0), x1: Math.min(c.x1, k.x1), y1: Math.min(c.y1, k.y1) };
      if (c && (c.x1 <= c.x0 || c.y1 <= c.y0)) c = null;
    }
    if (!c) return;
    const { width } = this;
    const src = raster.data;
    const rw = raster.width;
    const cw = width / 2;
    for (let row = c.y0; row < c.y1; row++) {
      const sy = row - dy;
      if (sy < 0 || sy >= raster.height) continue;
      const chromaRow = row % 2 === 0;
      for (let col = c.x0; col < c.x1; col++) {
        const sx = col - dx;
        if (sx < 0 || sx >= rw) continue;
        const i = (sy * rw + sx) * 3;
        const r = src[i];
        const g = src[i + 1];
        const b = src[i + 2];
        this.y[row * width + col] = (16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255 + 0.5) | 0;
        if (chromaRow && col % 2 === 0) {
          const j = (row / 2) * cw + col / 2;
          this.u[j] = (128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255 + 0.5) | 0;
          this.v[j] = (128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255 + 0.5) | 0;
        }
      }
    }
  }
}

module.exports = { YuvFrame, rgbToYuv };
