'use strict';
// The synthetic desktop of one remote monitor: a flat background in the monitor's colour, a
// notepad that shows typed keys and chords, a button that toggles on click, a list that the
// wheel scrolls, a marker where the last click landed, the pointer, the privacy banner while
// the host's screen is blanked, and a lock screen. The picture is kept between frames and only
// the parts that change are repainted: `base` holds everything but the pointer, `frame` is what
// the encoder gets (base + pointer + frame counter).

const { Raster } = require('../media/raster');
const { YuvFrame } = require('./yuv-frame');

const MONITORS = [
  { width: 1280, height: 720, background: [0, 90, 160], name: 'PRIMARY' },
  { width: 1920, height: 1080, background: [0, 130, 70], name: 'SECOND' },
  { width: 1024, height: 768, background: [150, 60, 0], name: 'THIRD' },
];
const STAMP_BLOCK = 16;
const STAMP_BITS = 32;
const FONT_SCALE = 2;
const CHAR_W = 6 * FONT_SCALE;
const LINE_H = 10 * FONT_SCALE;
const TEXT_LIMIT = 4000;
const MODIFIERS = { Control: 'CTRL', Alt: 'ALT', Shift: 'SHIFT', Meta: 'META', AltGraph: 'ALTGR' };
const BUTTON_COLOURS = [[220, 40, 40], [240, 200, 0], [200, 60, 220], [40, 200, 200], [255, 140, 0]];
const CURSOR_W = 12;
const CURSOR_H = 19;
const WINDOW = { frame: [246, 247, 249], title: [40, 44, 52], text: [30, 34, 40] };

function monitorLook(index) {
  const m = MONITORS[index % MONITORS.length];
  return { ...m, name: index < MONITORS.length ? m.name : `DISPLAY ${index + 1}` };
}

const intersects = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

function windowRaster(w, h, title, accent) {
  const r = new Raster(w, h);
  r.fillRect(0, 0, w, h, WINDOW.frame);
  r.fillRect(0, 0, w, 24, accent);
  r.text(8, 5, title, [255, 255, 255], 2);
  return r;
}

class Desktop {
  /**
   * @param {number} index monitor index (0-based)
   * @param {object} host shared host state: {hostname, banner(), keys: {text, lastChord, held}}
   */
  constructor(index, host) {
    const look = monitorLook(index);
    this.index = index;
    this.host = host;
    this.width = look.width;
    this.height = look.height;
    this.background = look.background;
    this.name = look.name;
    this.base = new YuvFrame(this.width, this.height);
    this.frame = new YuvFrame(this.width, this.height);
    const W = this.width;
    const H = this.height;
    this.accent = [Math.min(255, this.background[0] + 60), Math.min(255, this.background[1] + 60), Math.min(255, this.background[2] + 60)];
    this.notepad = { x: 40, y: 60, w: Math.round(W * 0.42 / 2) * 2, h: Math.round(H * 0.36 / 2) * 2 };
    this.list = { x: Math.round(W * 0.52 / 2) * 2, y: 60, w: Math.round(W * 0.3 / 2) * 2, h: Math.round(H * 0.36 / 2) * 2 };
    this.button = { x: 40, y: this.notepad.y + this.notepad.h + 30, w: 240, h: 56 };
    this.banner = { x: Math.round(W * 0.1), y: Math.round(H * 0.12), w: Math.round(W * 0.8), h: Math.round(H * 0.3) };
    this.motionBox = { x: W - 260, y: 24, w: 240, h: 24 };
    this.cursor = { x: Math.round(W * 0.75), y: Math.round(H * 0.3) };
    this.marker = null;
    this.buttonOn = false;
    this.scroll = 0;
    this.motion = -1;
    this.dirty = true;
    this.layers = null;
    this.repaintAll();
  }

  // --- layers ----------------------------------------------------------------------------

  renderNotepad() {
    const { w, h } = this.notepad;
    const r = windowRaster(w, h, `NOTEPAD - ${this.name} - TYPE HERE`, this.accent);
    const keys = this.host.keys;
    const cols = Math.max(1, Math.floor((w - 20) / CHAR_W));
    const rows = Math.max(1, Math.floor((h - 90) / LINE_H));
    const lines = [];
    for (const line of keys.text.split('\n')) {
      if (line === '') lines.push('');
      for (let i = 0; i < line.length; i += cols) lines.push(line.slice(i, i + cols));
    }
    lines.slice(-rows).forEach((line, k) => r.text(10, 34 + k * LINE_H, line, WINDOW.text, FONT_SCALE));
    r.fillRect(0, h - 52, w, 2, [200, 204, 210]);
    r.text(10, h - 44, `LAST CHORD: ${keys.lastChord || '-'}`, [180, 20, 20], FONT_SCALE);
    r.text(10, h - 22, `HELD: ${[...keys.held.values()].join(' ') || '-'}`, WINDOW.title, FONT_SCALE);
    return r;
  }

  renderList() {
    const { w, h } = this.list;
    const r = windowRaster(w, h, 'SCROLL LIST', this.accent);
    const rows = Math.floor((h - 30) / LINE_H);
    const first = Math.floor(this.scroll / LINE_H);
    for (let k = 0; k < rows; k++) {
      const item = first + k + 1;
      if (item % 2 === 0) r.fillRect(0, 28 + k * LINE_H, w, LINE_H, [232, 236, 242]);
      r.text(10, 31 + k * LINE_H, `ITEM ${item}`, WINDOW.text, FONT_SCALE);
    }
    return r;
  }

  renderButton() {
    const { w, h } = this.button;
    const r = new Raster(w, h);
    r.fillRect(0, 0, w, h, this.buttonOn ? [20, 170, 60] : [70, 74, 84]);
    r.text(16, 20, this.buttonOn ? 'BUTTON: ON' : 'BUTTON: OFF', [255, 255, 255], FONT_SCALE);
    return r;
  }

  renderBanner() {
    const { w, h } = this.banner;
    const b = this.host.banner();
    const r = new Raster(w, h);
    r.fillRect(0, 0, w, h, parseColour(b.bg_color, [0, 0, 0]));
    const fg = parseColour(b.text_color, [255, 255, 255]);
    r.text(20, 16, 'HOST SCREEN BLANKED - PRIVACY BANNER SHOWN:', fg, 1);
    r.text(20, Math.round(h * 0.35), b.custom_text || '', fg, 3);
    r.text(20, Math.round(h * 0.65), b.sub_text || '', fg, 2);
    return r;
  }

  renderLock() {
    const r = new Raster(this.width, this.height);
    r.fillRect(0, 0, this.width, this.height, [18, 22, 34]);
    r.text(Math.round(this.width / 2 - 150), Math.round(this.height / 2 - 40), 'LOCKED', [255, 255, 255], 8);
    r.text(Math.round(this.width / 2 - 200), Math.round(this.height / 2 + 40), `${this.host.hostname} - CLICK OR PRESS A KEY`, [190, 200, 220], 2);
    return r;
  }

  /** The rectangles painted over the background, bottom to top. */
  layerList() {
    const list = [
      { rect: this.notepad, draw: () => this.renderNotepad(), key: 'notepad' },
      { rect: this.list, draw: () => this.renderList(), key: 'list' },
      { rect: this.button, draw: () => this.renderButton(), key: 'button' },
    ];
    if (this.marker) list.push({ rect: this.marker, fill: this.marker.colour, key: 'marker' });
    if (this.motion >= 0) {
      const m = this.motionBox;
      list.push({ rect: m, fill: [20, 20, 20], key: 'motion-bg' });
      list.push({ rect: { x: m.x + (this.motion % (m.w - 24)), y: m.y, w: 24, h: m.h }, fill: [255, 210, 0], key: 'motion' });
    }
    if (this.host.blanked) list.push({ rect: this.banner, draw: () => this.renderBanner(), key: 'banner' });
    if (this.host.locked) list.push({ rect: { x: 0, y: 0, w: this.width, h: this.height }, draw: () => this.renderLock(), key: 'lock' });
    return list;
  }

  /** Repaints one rectangle of the base picture from the layers, then the frame over it. */
  damage(rect, changed = []) {
    this.base.fillRect(rect.x, rect.y, rect.w, rect.h, this.background);
    for (const layer of this.layers) {
      if (!intersects(layer.rect, rect)) continue;
      if (layer.fill) {
        const x = Math.max(rect.x, layer.rect.x);
        const y = Math.max(rect.y, layer.rect.y);
        this.base.fillRect(x, y, Math.min(rect.x + rect.w, layer.rect.x + layer.rect.w) - x, Math.min(rect.y + rect.h, layer.rect.y + layer.rect.h) - y, layer.fill);
      } else {
        if (!layer.raster || changed.includes(layer.key)) layer.raster = layer.draw();
        this.base.drawRaster(layer.raster, layer.rect.x, layer.rect.y, rect);
      }
    }
    this.frame.copyRect(this.base, rect.x, rect.y, rect.w, rect.h);
    if (intersects(this.cursorRect(), rect)) this.drawCursor();
    this.dirty = true;
  }

  /** Rebuilds the layer list (keeping rendered rasters that did not change) and repaints `rect`. */
  relayer(rect, changed) {
    const old = new Map((this.layers || []).map((l) => [l.key, l]));
    this.layers = this.layerList();
    for (const l of this.layers) if (!changed.includes(l.key) && old.get(l.key)?.raster) l.raster = old.get(l.key).raster;
    this.damage(rect, changed);
  }

  repaintAll() {
    this.layers = null;
    this.relayer({ x: 0, y: 0, w: this.width, h: this.height }, []);
  }

  // --- pointer ---------------------------------------------------------------------------

  cursorRect() {
    return { x: this.cursor.x - 1, y: this.cursor.y, w: CURSOR_W + 2, h: CURSOR_H + 1 };
  }

  drawCursor() {
    const { x, y } = this.cursor;
    for (let row = 0; row < CURSOR_H; row++) {
      const w = Math.min(row + 1, CURSOR_W);
      this.frame.fillRect(x - 1, y + row, w + 2, 1, [20, 20, 20]);
      if (row < CURSOR_H - 1) this.frame.fillRect(x, y + row, w, 1, [250, 250, 250]);
    }
  }

  toPixels(nx, ny) {
    const fx = Number.isFinite(nx) ? Math.min(1, Math.max(0, nx)) : 0;
    const fy = Number.isFinite(ny) ? Math.min(1, Math.max(0, ny)) : 0;
    return { x: Math.round(fx * (this.width - 1)), y: Math.round(fy * (this.height - 1)) };
  }

  moveCursor(nx, ny) {
    const to = this.toPixels(nx, ny);
    if (to.x === this.cursor.x && to.y === this.cursor.y) return;
    const old = this.cursorRect();
    this.cursor = to;
    this.frame.copyRect(this.base, old.x, old.y, old.w, old.h);
    this.drawCursor();
    this.dirty = true;
  }

  // --- actions ---------------------------------------------------------------------------

  click(button, nx, ny) {
    this.moveCursor(nx, ny);
    if (this.host.locked) return;
    const { x, y } = this.cursor;
    const before = this.marker;
    this.marker = { x: x - 8, y: y - 8, w: 16, h: 16, colour: BUTTON_COLOURS[button] || [255, 255, 255] };
    const changed = ['marker'];
    if (button === 0 && intersects({ x, y, w: 1, h: 1 }, this.button)) {
      this.buttonOn = !this.buttonOn;
      changed.push('button');
      this.relayer(this.button, changed);
    } else {
      this.relayer(this.marker, changed);
    }
    if (before) this.damage(before);
  }

  scrollBy(deltaY) {
    if (!Number.isFinite(deltaY) || deltaY === 0) return;
    this.scroll = Math.max(0, Math.min(10000, this.scroll + deltaY));
    this.relayer(this.list, ['list']);
  }

  keysChanged() {
    this.relayer(this.notepad, ['notepad']);
  }

  overlaysChanged() {
    this.relayer({ x: 0, y: 0, w: this.width, h: this.height }, ['banner', 'lock']);
  }

  /** Moves the benchmark's animation one step (a block that travels along the top right). */
  animate(step) {
    this.motion = step;
    this.relayer(this.motionBox, []);
  }

  /** Paints the frame counter: 32 blocks of 16x16 along the top left, bit 31 first, white = 1. */
  stamp(counter) {
    for (let bit = 0; bit < STAMP_BITS; bit++) {
      const on = Math.floor(counter / 2 ** (STAMP_BITS - 1 - bit)) % 2 === 1;
      this.frame.fillRect(bit * STAMP_BLOCK, 0, STAMP_BLOCK, STAMP_BLOCK, on ? [255, 255, 255] : [0, 0, 0]);
    }
  }
}

function parseColour(text, fallback) {
  const m = /^#([0-9a-f]{6})$/i.exec(String(text || ''));
  if (!m) return fallback;
  const n = parseInt(m[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** Key handling shared by all monitors of one host: typed text, the last chord, held keys. */
class Keyboard {
  constructor() {
    this.text = '';
    this.lastChord = '';
    this.held = new Map(); // code -> label
  }

  /** Applies a key_down; returns true when what the notepad shows changed. */
  down(key, code) {
    if (typeof key !== 'string' || typeof code !== 'string') return false;
    if (MODIFIERS[key]) {
      this.held.set(code, MODIFIERS[key]);
      return true;
    }
    const mods = [...new Set(this.held.values())].filter((m) => m !== 'SHIFT' || this.held.size > 1);
    if (mods.some((m) => m !== 'SHIFT')) {
      this.lastChord = [...mods, key.length === 1 ? key.toUpperCase() : key.toUpperCase()].join('+');
      return true;
    }
    if (key.length === 1) this.text += key;
    else if (key === 'Enter') this.text += '\n';
    else if (key === 'Tab') this.text += '    ';
    else if (key === 'Backspace') this.text = this.text.slice(0, -1);
    else {
      this.lastChord = key.toUpperCase();
      return true;
    }
    if (this.text.length > TEXT_LIMIT) this.text = this.text.slice(-TEXT_LIMIT);
    return true;
  }

  up(code) {
    return typeof code === 'string' && this.held.delete(code);
  }

  type(text) {
    this.text = (this.text + String(text)).slice(-TEXT_LIMIT);
  }

  /** Lets go of every held key (the channel closed while keys were down); returns their codes. */
  releaseAll() {
    const codes = [...this.held.keys()];
    this.held.clear();
    return codes;
  }
}

module.exports = { Desktop, Keyboard, monitorLook, MONITORS };
