'use strict';
// Session recordings as the gateway serves them: a list of {t, d} frames, `t` in milliseconds
// from the start of the session and `d` one JPEG image in standard base64, encoded by ffmpeg.
// The frames show a painted desktop of the recorded computer's platform with a moving window
// and pointer.

const { Raster } = require('./raster');
const { encodeJpegs } = require('./jpeg');
const { platformClass } = require('../agent/platform');

const FRAME_COUNT = 40;
const FRAME_INTERVAL_MS = 250;
const JPEG_QUALITY = 70;

const THEMES = {
  mac: { top: [58, 76, 160], bottom: [176, 92, 150], accent: [0, 115, 230] },
  windows: { top: [0, 84, 166], bottom: [0, 38, 92], accent: [0, 120, 212] },
  linux: { top: [60, 32, 74], bottom: [190, 84, 40], accent: [233, 84, 32] },
};

function clockText(ms) {
  const d = new Date(ms);
  return [d.getUTCHours(), d.getUTCMinutes(), d.getUTCSeconds()].map((n) => String(n).padStart(2, '0')).join(':');
}

function paintFrame(raster, scene, index) {
  const { width: w, height: h } = raster;
  const kind = platformClass(scene.platform);
  const theme = THEMES[kind];
  const t = index * FRAME_INTERVAL_MS;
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
  raster.fillRect(wx + 10, barY, Math.round((winW - 20) * (index + 1) / FRAME_COUNT), 10, theme.accent);

  // The pointer travels a loop across the screen.
  const px = Math.round(w / 2 + Math.cos(index / 5) * w * 0.3);
  const py = Math.round(h / 2 + Math.sin(index / 4) * h * 0.25);
  raster.pointer(px, py);
}

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

/**
 * Renders the frames of one recording. `sizes` holds one [width, height], or two when the
 * remote screen changed resolution halfway through the session. Yields to the event loop between
 * frames, so that the server keeps answering while a recording is painted.
 */
async function renderRecording({ platform, title, startedAtMs, sizes = [[640, 360]], lines = [] }) {
  const runs = []; // consecutive frames of one size, encoded by one encoder process
  for (let i = 0; i < FRAME_COUNT; i++) {
    const [w, h] = sizes[Math.min(sizes.length - 1, Math.floor((i * sizes.length) / FRAME_COUNT))];
    const raster = new Raster(w, h);
    paintFrame(raster, { platform, title, startedAtMs, lines }, i);
    const last = runs.at(-1);
    if (last && last[0].width === w && last[0].height === h) last.push(raster);
    else runs.push([raster]);
    await nextTurn();
  }
  const encoded = (await Promise.all(runs.map((run) => encodeJpegs(run, JPEG_QUALITY)))).flat();
  return encoded.map((jpeg, i) => ({ t: i * FRAME_INTERVAL_MS, d: jpeg.toString('base64') }));
}

module.exports = { renderRecording, FRAME_COUNT, FRAME_INTERVAL_MS };
