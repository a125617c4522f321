#!/usr/bin/env node
// The recording player in both engines the console runs in: headless Chromium (playwright-core)
// and the real window (the client's WebKitGTK web view under Xvfb, through WebKitWebDriver),
// against the real client and the demo gateway, on a 300-frame 1280x720 recording (12 s at 1x).
// Per engine and speed (1x, 2x, 4x):
//   - hold: from the player's start ("⏸ Pause") to the start of its clock (the first frame is held
//     while the player's window opens); duration: from the clock's start to the player's end
//     ("▶ Play"), against 12 s / speed;
//   - frames drawn (distinct) of the 300, and draws out of order (a frame at or before the one
//     drawn before it; each picture's index is read back from the 16 blocks in its top left);
//   - jitter: between two draws, |interval - frames advanced x period|, p50 and p95;
//   - scrubbing while stopped: from the slider's input event to the draw of that frame, p50/p95
//     over 20 positions.
// Reference, in the same page: the same JPEGs decoded and drawn back to back in a bare loop (the
// most this engine can decode), and decoded pictures drawn by a bare 10 ms interval timer (the
// timer's own jitter).
//   node bench/recording_player_bench.mjs [rounds, default 1] [engines, default chromium,webkit]
import { mkdir, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { repoRoot, startGateway } from "../tests/support/js/stack.mjs";
import { gatewayApi } from "../tests/support/js/admin.mjs";
import { openConsoleIn } from "../tests/support/js/console-engines.mjs";

const rounds = Number(process.argv[2] || 1);
const ENGINES = (process.argv[3] || "chromium,webkit").split(",");
const FRAMES = 300;
const SPEEDS = [1, 2, 4];
const SCRUBS = 20;
const PLAY_LIMIT_MS = 120000;
// ORVA_BENCH_TRACE=1: after each run, the frames not drawn and why (see traceDrops).
const TRACE = process.env.ORVA_BENCH_TRACE === "1";
// A picture of each engine's player at the end of its first run.
const shotsDir = path.join(repoRoot, "test-results", "bench");

function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

// Runs in the page before the player opens: every picture drawn on the player's canvas is noted
// with its time and the frame index read from its top left corner (through a small canvas of its
// own, so that the player's canvas is not read back); the play button's text changes are timed.
function instrumentPlayer() {
  if (window.__player) return;
  const probe = Object.assign(document.createElement("canvas"), { width: 256, height: 16 }).getContext("2d", { willReadFrequently: true });
  const player = { draws: [], buttons: [], onDraw: null };
  window.__player = player;
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const result = draw.apply(this, args);
    if (this.canvas.id === "playbackCanvas") {
      const at = performance.now();
      const source = args[0];
      draw.call(probe, source, 0, 0, 256 * source.width / 1280, 16 * source.height / 720, 0, 0, 256, 16);
      const px = probe.getImageData(0, 0, 256, 16).data;
      let index = 0;
      for (let bit = 0; bit < 16; bit++) index = index * 2 + (px[(8 * 256 + bit * 16 + 8) * 4] > 127 ? 1 : 0);
      player.draws.push({ at, index });
      if (player.onDraw) player.onDraw(index, at);
    }
    return result;
  };
  const button = document.getElementById("btnPlayPause");
  new MutationObserver(() => player.buttons.push({ at: performance.now(), text: button.textContent }))
    .observe(button, { childList: true, characterData: true, subtree: true });
}

// For ORVA_BENCH_TRACE: notes the clock's starts, each tick (time, position before and after),
// each decode (frame, start, when its picture came) and each draw by the player.
function tracePlayer() {
  const trace = { clocks: [], ticks: [], decodes: [], shows: [] };
  const installed = window.__trace;
  window.__trace = trace;
  if (installed) return;
  let decoding = null;
  const wrap = (name, around) => { const inner = window[name]; window[name] = around(inner); };
  wrap("startPlayback", (inner) => function (...args) { inner(...args); window.__trace.clocks.push({ idx: playbackClockIdx, at: playbackClockAt, period: playbackPeriodMs() }); });
  wrap("playbackTick", (inner) => function () {
    const at = performance.now();
    const from = playbackIdx;
    inner();
    window.__trace.ticks.push({ at, from, to: playbackIdx, estimate: playbackDecodeMs });
  });
  wrap("decodePlaybackFrame", (inner) => function (index) { decoding = { index, start: performance.now(), end: NaN, estimate: playbackDecodeMs }; window.__trace.decodes.push(decoding); return inner(index); });
  wrap("createImageBitmap", (inner) => function (...args) {
    const d = decoding;
    decoding = null;
    const p = inner.apply(this, args);
    if (d) p.then(() => { d.end = performance.now(); }, () => { d.end = performance.now(); });
    return p;
  });
  wrap("showDecodedFrame", (inner) => function (index, entry) { window.__trace.shows.push({ index, at: performance.now() }); return inner(index, entry); });
}

function takeTrace() {
  return window.__trace;
}

// Each frame not drawn, with the reason: never decoded (decode started at which estimate), its
// picture came after its slot ended, or it came in time but no tick showed it (the ticks around).
function traceDrops(trace, drawnSet) {
  const clock = trace.clocks[trace.clocks.length - 1];
  const lines = [];
  for (let i = 0; i < FRAMES; i++) {
    if (drawnSet.has(i)) continue;
    const slotStart = clock.at + (i - clock.idx) * clock.period;
    const ds = trace.decodes.filter((d) => d.index === i);
    const tickIn = trace.ticks.filter((t) => t.from < i && t.to >= i).map((t) => `tick ${(t.at - slotStart).toFixed(1)} ${t.from}->${t.to} est ${t.estimate.toFixed(1)}`);
    const dec = ds.map((d) => `decode ${(d.start - slotStart).toFixed(1)}..${(d.end - slotStart).toFixed(1)} est ${d.estimate.toFixed(1)}`);
    lines.push(`    frame ${i} (slot ${(slotStart - clock.at).toFixed(0)} ms): ${dec.join("; ") || "never decoded"}; ${tickIn.join("; ") || "no tick reached it"}`);
  }
  return lines.join("\n");
}

// Opens the recording at a speed, as the ledger's "▶ Play" does, and notes the opening time.
function openAt(id, speed) {
  window.__player.draws = [];
  window.__player.buttons = [];
  setPlaybackSpeed(String(speed));
  watchSessionRecording(id);
}

function playedOut(frames) {
  const modal = document.getElementById("playbackModal");
  return modal.classList.contains("active") && document.getElementById("btnPlayPause").textContent === "▶ Play" &&
    document.getElementById("playbackTimeTag").textContent.startsWith(`${frames} / ${frames}`);
}

function takePlayer() {
  const { draws, buttons } = window.__player;
  return { draws: draws.slice(), buttons: buttons.slice(), clockAt: playbackClockAt };
}

// Jumps while stopped to each position as the slider's input does; from the event to the draw
// of that frame (2 s at most: a miss).
async function scrubTimes(positions) {
  const player = window.__player;
  const slider = document.getElementById("playbackScrubber");
  const times = [];
  let missed = 0;
  for (const position of positions) {
    const shown = new Promise((resolve) => {
      const limit = setTimeout(() => resolve(null), 2000);
      player.onDraw = (index, at) => { if (index === position) { clearTimeout(limit); resolve(at); } };
    });
    const t0 = performance.now();
    slider.value = String(position);
    slider.dispatchEvent(new Event("input", { bubbles: true }));
    const at = await shown;
    player.onDraw = null;
    if (at === null) missed++;
    else times.push(at - t0);
    // A pause as between two moves of a hand.
    await new Promise((resolve) => setTimeout(resolve, 60));
  }
  closePlaybackModal();
  return { times, missed };
}

// The same JPEGs decoded and drawn one after the other, as fast as they go.
async function bareLoop(id) {
  const res = await fetch(`/api/v1/sessions/recording?id=${encodeURIComponent(id)}`, { headers: { Authorization: `Bearer ${authToken}` } });
  const { frames } = await res.json();
  const canvas = Object.assign(document.createElement("canvas"), { width: 1280, height: 720 });
  const g = canvas.getContext("2d");
  const times = [];
  const start = performance.now();
  for (const frame of frames) {
    const t0 = performance.now();
    const bitmap = await createImageBitmap(new Blob([base64ToBytes(frame.d)], { type: "image/jpeg" }));
    g.drawImage(bitmap, 0, 0, 1280, 720);
    bitmap.close();
    times.push(performance.now() - t0);
  }
  const total = performance.now() - start;
  times.sort((a, b) => a - b);
  return { fps: (frames.length / total) * 1000, p50: times[Math.floor(times.length / 2)], p95: times[Math.ceil(times.length * 0.95) - 1] };
}

// Decoded pictures drawn by a bare 10 ms interval timer: the timer's floor.
async function bareTimer(id) {
  const res = await fetch(`/api/v1/sessions/recording?id=${encodeURIComponent(id)}`, { headers: { Authorization: `Bearer ${authToken}` } });
  const { frames } = await res.json();
  const bitmaps = [];
  for (const frame of frames.slice(0, 30)) bitmaps.push(await createImageBitmap(new Blob([base64ToBytes(frame.d)], { type: "image/jpeg" })));
  const canvas = Object.assign(document.createElement("canvas"), { width: 1280, height: 720 });
  const g = canvas.getContext("2d");
  const draws = [];
  await new Promise((resolve) => {
    let i = 0;
    const timer = setInterval(() => {
      g.drawImage(bitmaps[i % bitmaps.length], 0, 0, 1280, 720);
      draws.push(performance.now());
      if (++i === 300) { clearInterval(timer); resolve(); }
    }, 10);
  });
  bitmaps.forEach((b) => b.close());
  return draws;
}

// The figures of one run from its draws and button changes.
function summarise({ draws, buttons, clockAt }, speed) {
  const period = 40 / speed;
  const started = buttons.find((b) => b.text === "⏸ Pause");
  const ended = buttons.find((b) => b.text === "▶ Play" && started && b.at > started.at);
  const jitter = [];
  let outOfOrder = 0;
  for (let i = 1; i < draws.length; i++) {
    const advanced = draws[i].index - draws[i - 1].index;
    if (advanced <= 0) outOfOrder++;
    else jitter.push(Math.abs(draws[i].at - draws[i - 1].at - advanced * period));
  }
  // From the start of the clock, which holds the first frame while the player's window opens.
  const duration = started && ended ? ended.at - clockAt : NaN;
  return {
    duration,
    hold: started ? clockAt - started.at : NaN,
    nominal: (FRAMES * 40) / speed,
    drawn: new Set(draws.map((d) => d.index)).size,
    outOfOrder,
    p50: percentile(jitter, 50),
    p95: percentile(jitter, 95)
  };
}

async function measureEngine(engineName, gateway, id) {
  // Named as the window tests name theirs, so that the linter reads what it runs as page code.
  const win = await openConsoleIn(engineName, gateway.url, { limitMs: PLAY_LIMIT_MS, intervalMs: 100 });
  const rows = [];
  try {
    await win.run(instrumentPlayer);
    for (let r = 0; r < rounds; r++) {
      for (const speed of SPEEDS) {
        const load = os.loadavg()[0];
        if (TRACE) await win.run(tracePlayer);
        await win.run(openAt, id, speed);
        await win.waitFor(playedOut, FRAMES);
        const taken = await win.run(takePlayer);
        const figures = summarise(taken, speed);
        if (TRACE) {
          const trace = await win.run(takeTrace);
          await mkdir(shotsDir, { recursive: true });
          await writeFile(path.join(shotsDir, `recording-player-trace-${engineName}-${speed}x.json`), JSON.stringify({ ...trace, draws: taken.draws }));
          process.stderr.write(`  ${win.name} ${speed}x not drawn (times from the slot's start, ms):\n${traceDrops(trace, new Set(taken.draws.map((d) => d.index)))}\n`);
        }
        if (r === 0 && speed === SPEEDS[0]) {
          await mkdir(shotsDir, { recursive: true });
          await writeFile(path.join(shotsDir, `recording-player-${engineName}.png`), await win.screenshot());
        }
        // Scrubbing in the player that has just played out, to positions spread over the recording.
        const positions = Array.from({ length: SCRUBS }, (_, i) => (i * 137 + 11 * speed) % FRAMES);
        const scrub = await win.run(scrubTimes, positions);
        rows.push({ engine: win.name, speed, ...figures, scrubP50: percentile(scrub.times, 50), scrubP95: percentile(scrub.times, 95), scrubMissed: scrub.missed, load });
        process.stderr.write(`  ${win.name} ${speed}x: ${(figures.duration / 1000).toFixed(2)} s, ${figures.drawn} drawn, load ${load.toFixed(2)}\n`);
      }
    }
    const loop = await win.run(bareLoop, id);
    const timerDraws = await win.run(bareTimer, id);
    const intervals = timerDraws.slice(1).map((at, i) => Math.abs(at - timerDraws[i] - 10));
    return { rows, loop, timer: { p50: percentile(intervals, 50), p95: percentile(intervals, 95) } };
  } finally {
    await win.close();
  }
}

const f1 = (n) => (Number.isFinite(n) ? n.toFixed(1) : "-");
const f2 = (n) => (Number.isFinite(n) ? n.toFixed(2) : "-");

const gateway = await startGateway();
const results = [];
try {
  const { id } = gateway.control.addSession({ user_email: "bench@example.com", recording: { frames: FRAMES, interval_ms: 40, width: 1280, height: 720 } });
  process.stderr.write(`painting the recording (${FRAMES} frames, 1280x720, once per process)...\n`);
  const painted = Date.now();
  await (await gatewayApi(gateway)).get(`/api/v1/sessions/recording?id=${id}`);
  process.stderr.write(`recording ready after ${((Date.now() - painted) / 1000).toFixed(1)} s\n`);
  for (const name of ENGINES) results.push(await measureEngine(name, gateway, id));
} finally {
  await gateway.close();
}

console.log(`Recording player, ${FRAMES} frames of 1280x720 JPEG (12 s at 1x); load average (1 min) beside each run, ${os.cpus().length} cores`);
console.log("engine            speed  hold ms  duration s (nominal)  of nominal  drawn/total  out of order  jitter p50/p95 ms  scrub p50/p95 ms  load");
for (const { rows } of results) {
  for (const row of rows) {
    console.log(
      row.engine.slice(0, 16).padEnd(18) + `${row.speed}x`.padEnd(7) + f1(row.hold).padStart(7) + "  " +
      `${f2(row.duration / 1000)} (${f1(row.nominal / 1000)})`.padEnd(22) + `${f1((100 * row.duration) / row.nominal)} %`.padStart(10) +
      `${row.drawn}/${FRAMES}`.padStart(13) + String(row.outOfOrder).padStart(14) +
      `${f2(row.p50)}/${f2(row.p95)}`.padStart(19) + `${f1(row.scrubP50)}/${f1(row.scrubP95)}${row.scrubMissed ? ` (${row.scrubMissed} missed)` : ""}`.padStart(18) +
      f2(row.load).padStart(6)
    );
  }
}
for (const { rows, loop, timer } of results) {
  const name = rows[0] ? rows[0].engine : "";
  console.log(`${name}: bare decode+draw loop ${f1(loop.fps)} fps (per frame p50 ${f2(loop.p50)} ms, p95 ${f2(loop.p95)} ms); bare 10 ms timer jitter p50/p95 ${f2(timer.p50)}/${f2(timer.p95)} ms`);
}
