'use strict';
// Session recordings as the gateway serves them: a list of {t, d} frames, `t` in milliseconds
// from the start of the session and `d` one JPEG image in standard base64, encoded by ffmpeg.
// The frames show a painted desktop of the recorded computer's platform with a moving window
// and pointer, and the frame's index as 16 blocks of 16x16 px in the top left corner (y 0..15,
// x 0..255, bit 15 first, white = 1), so that a viewer's test can tell which frame is shown.

const { Raster } = require('./raster');
const { encodeJpegs } = require('./jpeg');
const { platformClass } = require('../agent/platform');

const FRAME_COUNT = 40;
const FRAME_INTERVAL_MS = 250;
const JPEG_QUALITY = 70;
// Frames painted before they go to one encoder process: bounds the raw pixels held at once
// (a 1280x720 frame is 2.7 MB) for long recordings.
const ENCODE_BATCH = 24;
const COUNTER_BITS = 16;
const COUNTER_BLOCK = 16;

const THEMES = {
  mac: { top: [58, 76, 160], bottom: [176, 92, 150], accent: [0, 115, 230] },
  windows: { top: [0, 84, 166], bottom: [0, 38, 92], accent: [0, 120, 212] },
  linux: { top: [60, 32, 74], bottom: [190, 84, 40], accent: [233, 84, 32] },
};

function clockText(ms) {
  const d = new Date(ms);
  return [d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

function paintCounter(raster, index) {
  for (let bit = 0; bit < COUNTER_BITS; bit++) {
    const on = (index >> (COUNTER_BITS - 1 - bit)) & 1;
    raster.fillRect(bit * COUNTER_BLOCK, 0, COUNTER_BLOCK, COUNTER_BLOCK, on ? [255, 255, 255] : [0, 0, 0]);
  }
}

function paintFrame(raster, scene, index) {
  const { width: w, height: h } = raster;
  const kind = platformClass(scene.platform);
  const theme = THEMES[kind];
  const t = scene.times[index];
  const count = scene.times.length;
  const clock = clockText(scene.startedAtMs + t);
  raster.verticalGradient(theme.top, theme.bottom);

  // Platform chrome: Windows taskbar, macOS menu bar and dock, GNOME top bar.
  if (kind === 'windows') {
    raster.fillRect(0, h - 28, w, 28, [28, 30, 38]);
    raster.fillRect(8, h - 22, 16, 16, theme.accent);
    raster.text(w - 60, h - 18, clock, [235, 235, 235]);
  } else if (kind === 'mac') {
    raster.fillRect(0, 0, w, 18, [236, 236, 240]);
    raster.text(10, 6, 'FINDER  FILE  EDIT  VIEW', [30, 30, 30]);
    raster.text(w - 60, 6, clock, [30, 30, 30]);
    const dockW = Math.min(w - 40, 260);
    raster.fillRect((w - dockW) / 2, h - 34, dockW, 28, [220, 220, 228]);
    for (let k = 0; k < 7; k++) raster.fillRect((w - dockW) / 2 + 10 + k * 36, h - 30, 20, 20, [60 + k * 25, 120, 220 - k * 20]);
  } else {
    raster.fillRect(0, 0, w, 20, [24, 24, 24]);
    raster.text(10, 7, 'ACTIVITIES', [230, 230, 230]);
    raster.text(w / 2 - 24, 7, clock, [230, 230, 230]);
  }

  // An application window that drifts a little from frame to frame.
  const winW = Math.round(w * 0.62);
  const winH = Math.round(h * 0.56);
  const wx = Math.round((w - winW) / 2 + Math.sin(index / 7) * w * 0.08);
  const wy = Math.round((h - winH) / 2 + Math.cos(index / 9) * h * 0.05);
  raster.fillRect(wx + 4, wy + 4, winW, winH, [0, 0, 0]);
  raster.fillRect(wx, wy, winW, winH, [246, 247, 249]);
  raster.fillRect(wx, wy, winW, 20, theme.accent);
  raster.text(wx + 8, wy + 7, scene.title, [255, 255, 255]);
  const lines = scene.lines;
  for (let k = 0; k < lines.length; k++) {
    const shown = k < (index % (lines.length + 4)) ? lines[k] : '';
    raster.text(wx + 10, wy + 32 + k * 12, shown, [40, 44, 52]);
  }
  const barY = wy + winH - 24;
  raster.fillRect(wx + 10, barY, winW - 20, 10, [214, 218, 224]);
  raster.fillRect(wx + 10, barY, Math.round((winW - 20) * (index + 1) / count), 10, theme.accent);

  // The pointer travels a loop across the screen.
  const px = Math.round(w / 2 + Math.cos(index / 5) * w * 0.3);
  const py = Math.round(h / 2 + Math.sin(index / 4) * h * 0.25);
  raster.pointer(px, py);
  paintCounter(raster, index);
}

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

/** The frame times of a recording: `frames` frames `intervalMs` apart from 0. */
function evenTimes(frames = FRAME_COUNT, intervalMs = FRAME_INTERVAL_MS) {
  return Array.from({ length: frames }, (_, i) => i * intervalMs);
}

async function paintAndEncode({ platform, title, startedAtMs, sizes, lines, times }) {
  const count = times.length;
  const encoded = [];
  let batch = [];
  const flush = async () => {
    if (batch.length) encoded.push(...(await encodeJpegs(batch, JPEG_QUALITY)));
    batch = [];
  };
  for (let i = 0; i < count; i++) {
    const [w, h] = sizes[Math.min(sizes.length - 1, Math.floor((i * sizes.length) / count))];
    if (batch.length && (batch.length === ENCODE_BATCH || batch[0].width !== w || batch[0].height !== h)) await flush();
    const raster = new Raster(w, h);
    paintFrame(raster, { platform, title, startedAtMs, lines, times }, i);
    batch.push(raster);
    await nextTurn();
  }
  await flush();
  return encoded.map((jpeg, i) => ({ t: times[i], d: jpeg.toString('base64') }));
}

// Painted recordings by what they show, shared by every gateway of the process (tests,
// benchmarks), so that a given recording is painted once. The oldest go beyond the limit.
const painted = new Map();
const PAINTED_LIMIT = 8;

/**
 * Renders the frames of one recording. `sizes` holds one [width, height], or two when the
 * remote screen changed resolution halfway through the session; `times` are the frames' times
 * in milliseconds (40 frames 250 ms apart by default). Yields to the event loop between frames,
 * so that the server keeps answering while a recording is painted.
 */
function renderRecording({ platform, title, startedAtMs, sizes = [[640, 360]], lines = [], times = evenTimes() }) {
  const scene = { platform: platform || '', title: String(title), startedAtMs, sizes, lines, times };
  const key = JSON.stringify(scene);
  let frames = painted.get(key);
  if (!frames) {
    frames = paintAndEncode(scene);
    painted.set(key, frames);
    if (painted.size > PAINTED_LIMIT) painted.delete(painted.keys().next().value);
    frames.catch(() => painted.delete(key));
  }
  return frames;
}

module.exports = { renderRecording, evenTimes, FRAME_COUNT, FRAME_INTERVAL_MS, COUNTER_BITS, COUNTER_BLOCK };
