#!/usr/bin/env node
// The recording player in headless Chromium against the real client and the demo gateway, on a
// 300-frame 1280x720 recording at 1x, 2x and 4x: frames drawn, achieved frame rate against the
// nominal one, and the jitter of the intervals between draws (|interval - period|, p50/p95/max).
// Reference, in the same page: the same JPEGs decoded and drawn back to back in a bare loop (the
// most this machine's Chromium can draw), and already decoded pictures drawn by a bare interval
// timer at the 4x period (the timer's own jitter).
//   node bench/recording_player_bench.mjs [rounds, default 1]
import { launchBrowser, newContext, startClient, startGateway } from "../tests/support/js/stack.mjs";
import { login, openConsole } from "../tests/support/js/console.mjs";

const rounds = Number(process.argv[2] || 1);
const FRAMES = 300;
const SPEEDS = [1, 2, 4];

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Before the page's scripts: the time of every draw on the player's canvas, and the most decodes
// running at once.
function instrument() {
  window.__draws = [];
  window.__decodes = { running: 0, max: 0 };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const result = draw.apply(this, args);
    if (this.canvas.id === "playbackCanvas") window.__draws.push(performance.now());
    return result;
  };
  const decode = window.createImageBitmap;
  window.createImageBitmap = function (...args) {
    const counter = window.__decodes;
    counter.running++;
    counter.max = Math.max(counter.max, counter.running);
    return decode.apply(this, args).finally(() => { counter.running--; });
  };
}

function summarise(draws, periodMs) {
  const intervals = [];
  for (let i = 1; i < draws.length; i++) intervals.push(draws[i] - draws[i - 1]);
  const jitter = intervals.map((d) => Math.abs(d - periodMs)).sort((a, b) => a - b);
  const span = draws.at(-1) - draws[0];
  return {
    drawn: draws.length,
    fps: ((draws.length - 1) / span) * 1000,
    p50: percentile(jitter, 50),
    p95: percentile(jitter, 95),
    max: jitter.at(-1)
  };
}

async function playAt(page, sessionId, speed) {
  await page.evaluate(() => { window.__draws = []; window.__decodes.max = 0; });
  // The speed select lives in the closed player; set it as its change handler does.
  await page.evaluate((s) => setPlaybackSpeed(String(s)), speed);
  await page.locator("#sessionTableBody tr").filter({ hasText: `${sessionId.slice(0, 8)}...` }).locator("button", { hasText: "▶ Play" }).click();
  // The closed player still shows the end of the last run: wait for this one to open first.
  await page.waitForFunction(() => document.getElementById("playbackModal").classList.contains("active"));
  await page.waitForFunction((n) => document.getElementById("playbackTimeTag").textContent.startsWith(`${n} / ${n}`) &&
    document.getElementById("btnPlayPause").textContent === "▶ Play", FRAMES, { timeout: 120000, polling: 200 });
  const { draws, maxDecodes } = await page.evaluate(() => ({ draws: window.__draws.slice(), maxDecodes: window.__decodes.max }));
  await page.click("#btnClosePlayback");
  return { ...summarise(draws, 40 / speed), maxDecodes };
}

// The same JPEGs decoded and drawn one after the other, as fast as they go.
async function bareLoop(page, sessionId) {
  return page.evaluate(async (id) => {
    const res = await fetch(`/api/v1/sessions/recording?id=${encodeURIComponent(id)}`, { headers: { Authorization: `Bearer ${authToken}` } });
    const { frames } = await res.json();
    const canvas = document.createElement("canvas");
    canvas.width = 1280;
    canvas.height = 720;
    const g = canvas.getContext("2d");
    const blobs = frames.map((f) => {
      const bin = atob(f.d);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      return new Blob([bytes], { type: "image/jpeg" });
    });
    const times = [];
    const start = performance.now();
    for (const blob of blobs) {
      const t0 = performance.now();
      const bitmap = await createImageBitmap(blob);
      g.drawImage(bitmap, 0, 0, 1280, 720);
      bitmap.close();
      times.push(performance.now() - t0);
    }
    const total = performance.now() - start;
    times.sort((a, b) => a - b);
    return { fps: (blobs.length / total) * 1000, p50: times[Math.floor(times.length / 2)], p95: times[Math.ceil(times.length * 0.95) - 1] };
  }, sessionId);
}

// Already decoded pictures drawn by a bare interval timer at the 4x period: the timer's floor.
async function bareTimer(page, sessionId) {
  return page.evaluate(async (id) => {
    const res = await fetch(`/api/v1/sessions/recording?id=${encodeURIComponent(id)}`, { headers: { Authorization: `Bearer ${authToken}` } });
    const { frames } = await res.json();
    const bitmaps = await Promise.all(frames.slice(0, 60).map((f) => fetch(`data:image/jpeg;base64,${f.d}`).then((r) => r.blob()).then((b) => createImageBitmap(b))));
    const canvas = document.createElement("canvas");
    canvas.width = 1280;
    canvas.height = 720;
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
  }, sessionId);
}

const f1 = (n) => (Number.isFinite(n) ? n.toFixed(1) : "-");
const f2 = (n) => (Number.isFinite(n) ? n.toFixed(2) : "-");

const gateway = await startGateway();
const client = await startClient(gateway.url);
const browser = await launchBrowser();
try {
  const { id } = gateway.control.addSession({ user_email: "bench@example.com", recording: { frames: FRAMES, interval_ms: 40, width: 1280, height: 720 } });
  process.stderr.write("painting the recording (300 frames, 1280x720, once per process)...\n");
  const painted = Date.now();
  const context = await newContext(browser);
  await context.addInitScript(instrument);
  const page = await openConsole(context, client.url);
  await login(page);
  // Fetch once so the painting is not part of the first measurement.
  await page.evaluate(async (sid) => {
    await fetch(`/api/v1/sessions/recording?id=${encodeURIComponent(sid)}`, { headers: { Authorization: `Bearer ${authToken}` } });
  }, id);
  process.stderr.write(`recording ready after ${((Date.now() - painted) / 1000).toFixed(1)} s\n`);
  await page.click("#btnToolbarAdminConsole");
  await page.click("#navTabs .tab-btn[data-tab='sessions']");
  await page.waitForFunction((tag) => [...document.querySelectorAll("#sessionTableBody .telemetry-tag")].some((el) => el.textContent === tag), `${id.slice(0, 8)}...`);

  const rows = [];
  for (let r = 0; r < rounds; r++) {
    for (const speed of SPEEDS) rows.push({ name: `player ${speed}x`, nominal: 25 * speed, ...(await playAt(page, id, speed)) });
    const timer = summarise(await bareTimer(page, id), 10);
    rows.push({ name: "bare 10 ms timer, decoded", nominal: 100, ...timer, maxDecodes: NaN });
    const loop = await bareLoop(page, id);
    rows.push({ name: "bare decode+draw loop", nominal: NaN, drawn: FRAMES, fps: loop.fps, p50: NaN, p95: NaN, max: NaN, maxDecodes: 1, note: `per frame p50 ${f2(loop.p50)} ms, p95 ${f2(loop.p95)} ms` });
  }

  console.log(`Recording player, ${FRAMES} frames of 1280x720 JPEG, headless Chromium (${browser.version()})`);
  console.log("case                        nominal fps  achieved fps  drawn  jitter p50 ms  p95 ms  max ms  decodes at once");
  for (const row of rows) {
    console.log(
      row.name.padEnd(28) + f1(row.nominal).padStart(11) + f1(row.fps).padStart(14) + String(row.drawn).padStart(7) +
      f2(row.p50).padStart(15) + f2(row.p95).padStart(8) + f2(row.max).padStart(8) + (Number.isFinite(row.maxDecodes) ? String(row.maxDecodes) : "-").padStart(17) +
      (row.note ? `   ${row.note}` : "")
    );
  }
  await context.close();
} finally {
  await browser.close();
  await client.stop();
  await gateway.close();
}
