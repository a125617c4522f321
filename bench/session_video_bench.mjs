#!/usr/bin/env node
// The remote session's picture in both engines the console runs in: headless Chromium (driven by
// playwright-core) and the real window (the client's WebKitGTK web view under Xvfb, driven by
// WebKitWebDriver), against the real client and the demo gateway, with the demo desktop moving so
// that every frame changes, at quality "ultra" (60 fps):
//   - frames drawn per second, beside the frames the host sent;
//   - latency from the host's send to the draw, p50 and p95: every frame carries its number
//     painted into its top-left corner; the page reads it back right after each draw (on the
//     main thread or inside the worker that draws) and notes the time; the host notes when it
//     sent each frame (both on the machine's clock; the page's offset is measured);
//   - the page's CPU per frame drawn: its main thread (Chromium: the page's task time; WebKit:
//     the web process's main thread from /proc, which also paints the page), the whole renderer
//     or web process (decoders, workers, compositing), and in WebKit the UI process;
//   - how long the main thread keeps other work waiting: a MessageChannel ping every 20 ms,
//     delay p50 and p95;
//   - input: real pointer moves over the picture (Chromium: the browser's input pipeline;
//     WebKit: WebDriver actions through GTK), from the event's time stamp to its "mouse_move"
//     leaving on the socket, p50 and p95;
//   - recovery after a damaged frame (p50/p95 over 20) and the slow link (a throttle at a tenth
//     of the H.264 stream's bandwidth, then lifted), for H.264 at 1080p.
// Each engine's session is printed beside that engine's bare-decoder reference, measured in the
// same run: the same host stream through the same client proxy, decoded by a page with no session
// code (its own relay socket, VideoDecoder on the main thread, createImageBitmap for JPEG).
//   node bench/session_video_bench.mjs [seconds per figure, default 8] [errors, default 20]
//        [codecs, default h264,hevc,jpeg] [engines, default chromium,webkit] [sizes, default 1080p,720p]
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import { readFileSync, readdirSync } from "node:fs";
import os from "node:os";
import { DEMO_PASSWORD, launchBrowser, newContext, startClient, startGateway } from "../tests/support/js/stack.mjs";
import { login, openConsole } from "../tests/support/js/console.mjs";
import { startWindowSession } from "../tests/support/js/webdriver.mjs";
import { instrumentPage } from "../tests/support/js/canvas-draws.mjs";
import { loginInWindow } from "../tests/support/js/window-console.mjs";
import { processesNamed } from "../tests/support/js/processes.mjs";

const SECONDS = Number(process.argv[2] || 8);
// ORVA_BENCH_VIDEO_ON_MAIN=1: the session page decodes and draws on its main thread, as it does
// where a worker cannot draw, to compare the two paths.
const VIDEO_ON_MAIN_THREAD = process.env.ORVA_BENCH_VIDEO_ON_MAIN === "1";
const ERRORS = Number(process.argv[3] || 20);
const CODECS = (process.argv[4] || "h264,hevc,jpeg").split(",");
const ENGINES = (process.argv[5] || "chromium,webkit").split(",");
const SIZES = (process.argv[6] || "1080p,720p").split(",").map((name) => ({
  "1080p": { name, monitor: 1, width: 1920, height: 1080 },
  "720p": { name, monitor: 0, width: 1280, height: 720 }
})[name]);
const QUALITY = "ultra";
const FULL_FPS = 60;
const WARMUP_MS = 2000;
const SLOW_SECONDS = 6;
const AFTER_LIFT_MS = 3000;
const FULL_RATE_WINDOW_MS = 500;
const RECOVERY_LIMIT_MS = 2000;
const POLL_MS = 20;
// The slow link: a tenth of the stream's rate, but not below 128 kbit/s, under which a 1080p key
// frame of the demo desktop (about 7 kB) takes longer than half a second on its own.
const SLOW_LINK_FLOOR = 16000;
const POINTER_MOVES = 120;

const nodeNow = () => performance.timeOrigin + performance.now();
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The demo host runs in this process: every hardware video frame it hands to a socket is noted
// here (time, key frame or not, size), beside the host's own frame stamps.
const hostSends = [];
{
  const { WebSocket } = createRequire(new URL("../tools/demo-gateway/main.js", import.meta.url))("ws");
  const send = WebSocket.prototype.send;
  WebSocket.prototype.send = function (data, ...rest) {
    if (Buffer.isBuffer(data) && data.length > 12 && data[0] === 0x4f) hostSends.push({ at: nodeNow(), key: (data[2] & 1) === 1, bytes: data.length });
    return send.call(this, data, ...rest);
  };
}
const takeHostSends = () => hostSends.splice(0);

function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}


// The reference: a page with no session code. It logs in and asks for a session through the
// client's proxy, opens the relay channel itself, sends the same set-up messages the session
// path sends, and draws every picture onto a canvas of the same name on its main thread.
const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>bare decoder</title>
<style>html,body{margin:0;height:100%;background:#000}canvas{display:block;width:100%;height:100%;object-fit:contain}</style>
</head><body><canvas id="desktopCanvas" width="1280" height="720"></canvas><script>
window.bare = { bytes: 0, errors: 0, resets: 0, decodeMs: [], idrRequests: 0 };
function codecStringOf(b, codecId) {
  if (codecId === 2) return "hev1.1.6.L120.90";
  for (let i = 0; i + 7 < b.length; i++) {
    if (b[i] === 0 && b[i + 1] === 0 && b[i + 2] === 1 && (b[i + 3] & 0x1f) === 7) {
      const h = (v) => v.toString(16).toUpperCase().padStart(2, "0");
      return "avc1." + h(b[i + 4]) + h(b[i + 5]) + h(b[i + 6]);
    }
  }
  return "avc1.42E028";
}
async function startBare(login, streamerId, codec, quality, display) {
  const post = async (path, body, token) => {
    const headers = { "Content-Type": "application/json" };
    if (token) headers.Authorization = "Bearer " + token;
    const res = await fetch(path, { method: "POST", headers, body: JSON.stringify(body) });
    if (!res.ok) throw new Error(path + ": " + res.status);
    return res.json();
  };
  const { token } = await post("/api/v1/auth/login", login);
  const session = await post("/api/v1/sessions/connect", { streamer_id: streamerId }, token);
  const canvas = document.getElementById("desktopCanvas");
  const ctx = canvas.getContext("2d", { alpha: false });
  const draw = (source, w, h) => {
    if (canvas.width !== w || canvas.height !== h) { canvas.width = w; canvas.height = h; }
    ctx.drawImage(source, 0, 0, w, h);
  };
  const ws = new WebSocket("ws://" + location.host + "/api/v1/ws/stream?ticket=" + encodeURIComponent(session.ticket));
  ws.binaryType = "arraybuffer";
  window.bareSocket = ws;
  let decoder = null, waitingForKey = true, codecString = "";
  const submitted = new Map();
  const requestKey = () => { bare.idrRequests++; ws.send(JSON.stringify({ type: "request_idr" })); };
  const reset = () => {
    if (decoder && decoder.state !== "closed") decoder.close();
    decoder = null; waitingForKey = true; bare.resets++;
    requestKey();
  };
  const newDecoder = (codec) => {
    const d = new VideoDecoder({
      output: (picture) => {
        const t = submitted.get(picture.timestamp);
        if (t !== undefined) { bare.decodeMs.push(performance.now() - t); submitted.delete(picture.timestamp); }
        if (d !== decoder) { picture.close(); return; }
        draw(picture, picture.displayWidth, picture.displayHeight);
        picture.close();
      },
      error: () => { if (d === decoder) { bare.errors++; reset(); } }
    });
    d.configure({ codec, optimizeForLatency: true });
    codecString = codec;
    return d;
  };
  let pendingImage = null, imageBusy = false;
  const drawImages = async () => {
    imageBusy = true;
    while (pendingImage) {
      const bytes = pendingImage;
      pendingImage = null;
      try {
        const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/jpeg" }));
        draw(bitmap, bitmap.width, bitmap.height);
        bitmap.close();
      } catch (e) { /* not a picture */ }
    }
    imageBusy = false;
  };
  ws.onmessage = (event) => {
    if (typeof event.data === "string") return;
    const b = new Uint8Array(event.data);
    bare.bytes += b.length;
    if (b[0] === 0x7b) return;
    if (b[0] === 0x4f && b.length > 12) {
      const key = (b[2] & 1) === 1;
      const pts = b[8] * 0x1000000 + ((b[9] << 16) | (b[10] << 8) | b[11]);
      const payload = b.subarray(12);
      if (key) {
        const codec = codecStringOf(payload, b[1]);
        if (!decoder || decoder.state === "closed" || codec !== codecString) {
          if (decoder && decoder.state !== "closed") decoder.close();
          decoder = newDecoder(codec);
        }
        waitingForKey = false;
      }
      if (waitingForKey || !decoder) return;
      try {
        submitted.set(pts * 1000, performance.now());
        decoder.decode(new EncodedVideoChunk({ type: key ? "key" : "delta", timestamp: pts * 1000, data: payload }));
      } catch (e) { reset(); }
      return;
    }
    pendingImage = b;
    if (!imageBusy) drawImages();
  };
  await new Promise((resolve, reject) => { ws.onopen = resolve; ws.onerror = () => reject(new Error("relay channel failed")); });
  for (const m of [{ type: "set_codec", codec }, { type: "set_quality", quality }, { type: "switch_display", display_index: display }]) ws.send(JSON.stringify(m));
  return session.session_id;
}
</script></body></html>`;

// Starts a console session the way the computer list does, then asks for the bench's rate and monitor.
async function startConsoleSession({ id, name, displays, codec, quality, monitor, onMainThread }) {
  if (onMainThread && !videoWorker) videoWorkerUsable = false;
  document.getElementById("codecSelect").value = codec;
  await connectToComputer(id, name, displays);
  const deadline = performance.now() + 10000;
  while (!(activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN)) {
    if (performance.now() > deadline) throw new Error("the session's channel did not open");
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  sendInput(activeStreamWS, { type: "set_quality", quality });
  sendInput(activeStreamWS, { type: "switch_display", display_index: monitor });
  return activeSession.session_id;
}

// Where the picture sits on screen, for the pointer moves.
function canvasBox() {
  const r = document.getElementById("desktopCanvas").getBoundingClientRect();
  return { x: r.left, y: r.top, width: r.width, height: r.height };
}

function takePageFigures() {
  const scriptMs = window.__benchScriptMs;
  window.__benchScriptMs = 0;
  return { draws: window.__benchDraws.splice(0), pings: window.__benchPings.splice(0), input: window.__benchInput.splice(0), scriptMs };
}

// ---- Engines: each opens a page for a path and reports its CPU and feeds it real input. ----

class ChromiumEngine {
  static async start() {
    const engine = new ChromiumEngine();
    engine.browser = await launchBrowser();
    engine.browserSession = await engine.browser.newBrowserCDPSession();
    return engine;
  }

  get name() { return "Chromium"; }

  async open(kind, { client }) {
    const context = await newContext(this.browser);
    await context.addInitScript(instrumentPage, {});
    let page;
    if (kind === "session") {
      page = await openConsole(context, client.url);
      await login(page);
    } else {
      // Written into a document of the client's own origin, so that its channel goes through
      // the same proxy and the browser treats it as a loopback page like the console.
      page = await context.newPage();
      await page.goto(client.url + "/__bench/bare-decoder");
      await page.setContent(BARE_PAGE);
    }
    const pageSession = await context.newCDPSession(page);
    await pageSession.send("Performance.enable");
    const browserSession = this.browserSession;
    return {
      evaluate: (fn, ...args) => page.evaluate(({ source, args }) => (0, eval)(`(${source})`)(...args), { source: String(fn), args }),
      async cpu() {
        const { metrics } = await pageSession.send("Performance.getMetrics");
        const { processInfo } = await browserSession.send("SystemInfo.getProcessInfo");
        const sum = (type) => processInfo.filter((p) => p.type === type).reduce((s, p) => s + p.cpuTime, 0);
        return { main: metrics.find((m) => m.name === "TaskDuration").value, all: sum("renderer"), other: sum("GPU") };
      },
      async movePointer(box, moves) {
        for (let i = 0; i < moves; i++) {
          await page.mouse.move(box.x + box.width * (0.2 + 0.6 * ((i * 37) % 100) / 100), box.y + box.height * (0.3 + 0.4 * ((i * 53) % 100) / 100));
          await pause(15);
        }
      },
      close: () => context.close()
    };
  }

  async stop() {
    await this.browser.close();
  }
}

// CPU seconds of one process's threads, from /proc: the main thread, all of them, and by
// thread name (threads of one name summed).
function processCpu(pid) {
  let main = 0;
  let all = 0;
  const byName = {};
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    let stat;
    try { stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8"); } catch { continue; }
    const name = tid === String(pid) ? "(main)" : stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    const seconds = (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS;
    all += seconds;
    byName[name] = (byName[name] || 0) + seconds;
    if (tid === String(pid)) main = seconds;
  }
  return { main, all, byName };
}
const CLOCK_TICKS = Number(execFileSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).trim()) || 100;

class WebKitEngine {
  static async start() {
    return new WebKitEngine();
  }

  get name() { return "WebKit window"; }

  async open(kind, { gateway }) {
    const win = await startWindowSession(gateway.url);
    try {
      await loginInWindow(win);
      if (kind === "bare") {
        await win.navigate(new URL("/__bench/bare-decoder", await win.run(() => location.href)).href);
        await win.run((html) => { document.open(); document.write(html); document.close(); }, BARE_PAGE);
        await win.waitFor(() => typeof window.startBare === "function");
      }
      await win.run(instrumentPage, {});
    } catch (err) {
      await win.close();
      throw err;
    }
    const webProcess = () => processesNamed(win.processGroup, "WebKitWebProces")[0];
    const uiProcess = () => processesNamed(win.processGroup, "orva-client")[0];
    return {
      evaluate: (fn, ...args) => win.run(fn, ...args),
      async cpu() {
        const web = processCpu(webProcess());
        const ui = processCpu(uiProcess());
        return { main: web.main, all: web.all, other: ui.all, threads: web.byName };
      },
      async movePointer(box, moves) {
        const actions = [];
        for (let i = 0; i < moves; i++) {
          actions.push({ type: "pointerMove", origin: "viewport", duration: 0,
            x: Math.round(box.x + box.width * (0.2 + 0.6 * ((i * 37) % 100) / 100)),
            y: Math.round(box.y + box.height * (0.3 + 0.4 * ((i * 53) % 100) / 100)) });
          actions.push({ type: "pause", duration: 15 });
        }
        await win.actions([{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }]);
      },
      close: () => win.close()
    };
  }

  async stop() {}
}

// ---- One way of showing the stream (the console's session or the bare page) in one engine. ----

class VideoPath {
  static async open(engine, kind, { gateway, client, streamer, codec, size }) {
    gateway.control.reset();
    gateway.control.setDirectMode("off"); // both paths on the relay channel through the client
    gateway.control.setMotion(true);
    const path = new VideoPath();
    Object.assign(path, { engine, kind, gateway, size });
    path.page = await engine.open(kind, { gateway, client });
    const loginBody = { email: "admin", password: DEMO_PASSWORD };
    path.sessionId = kind === "session"
      ? await path.page.evaluate(startConsoleSession, { id: streamer.id, name: streamer.name, displays: streamer.displays, codec, quality: QUALITY, monitor: size.monitor, onMainThread: VIDEO_ON_MAIN_THREAD })
      : await path.page.evaluate((l, id, c, q, d) => window.startBare(l, id, c, q, d), loginBody, streamer.id, codec, QUALITY, size.monitor);
    const deadline = Date.now() + 20000;
    for (;;) {
      const draws = (await path.page.evaluate(() => window.__benchDraws.slice(-90))).filter((_, i) => i % 3 === 2);
      if (draws.length >= 3 && draws[draws.length - 1] === size.width) break;
      if (Date.now() > deadline) {
        const seen = await path.page.evaluate(() => ({ draws: window.__benchDraws.length / 3, width: window.__benchDraws[window.__benchDraws.length - 1], res: (document.getElementById("modalRes") || {}).textContent }));
        await path.close();
        throw new Error(`${engine.name} ${kind} ${codec} ${size.name}: no ${size.width}-wide pictures drawn within 20 s (${JSON.stringify(seen)})`);
      }
      await pause(100);
    }
    await pause(WARMUP_MS);
    path.codecTag = await path.page.evaluate(() => (document.getElementById("modalCodec") || {}).textContent || "");
    return path;
  }

  // The page's clock minus the bench's, from the round trip with the smallest spread.
  async clockOffset() {
    let best = null;
    for (let i = 0; i < 10; i++) {
      const before = nodeNow();
      const pageAt = await this.page.evaluate(() => performance.timeOrigin + performance.now());
      const after = nodeNow();
      if (!best || after - before < best.spread) best = { spread: after - before, offset: pageAt - (before + after) / 2 };
    }
    return best.offset;
  }

  async takeFigures() {
    const figures = await this.page.evaluate(takePageFigures);
    const offset = await this.clockOffset();
    const draws = [];
    for (let i = 0; i < figures.draws.length; i += 3) {
      if (figures.draws[i + 2] === this.size.width) draws.push({ frame: figures.draws[i], at: figures.draws[i + 1] - offset });
    }
    return { draws, pings: figures.pings, input: figures.input, scriptMs: figures.scriptMs };
  }

  async takeDraws() {
    return (await this.takeFigures()).draws;
  }

  latencies(draws) {
    const sent = new Map(this.gateway.control.frameStamps(this.sessionId).map((s) => [s.frame, s.sent_at_ms]));
    return draws.filter((d) => sent.has(d.frame)).map((d) => d.at - sent.get(d.frame));
  }

  hostSent() {
    const live = this.gateway.control.sessionsLive().find((s) => s.session_id === this.sessionId);
    return live ? live.frames_sent : 0;
  }

  keyRequests() {
    return this.gateway.control.inputLog(this.sessionId).filter((m) => m.type === "request_idr").length;
  }

  // Frames drawn per second, latency, CPU and responsiveness over `seconds` of streaming; with
  // `pointer`, real pointer moves over the picture during the second half.
  async measure(seconds, { pointer = false } = {}) {
    await this.takeFigures();
    const sent0 = this.hostSent();
    const keys0 = this.keyRequests();
    const cpu0 = await this.page.cpu();
    const machine0 = machineCpu();
    const t0 = nodeNow();
    if (pointer) {
      await pause((seconds * 1000) / 2);
      const box = await this.page.evaluate(canvasBox);
      await this.page.movePointer(box, POINTER_MOVES);
    }
    const left = seconds * 1000 - (nodeNow() - t0);
    if (left > 0) await pause(left);
    const cpu1 = await this.page.cpu();
    const machine1 = machineCpu();
    const elapsed = (nodeNow() - t0) / 1000;
    const sent = this.hostSent() - sent0;
    const keys = this.keyRequests() - keys0;
    const { draws, pings, input, scriptMs } = await this.takeFigures();
    const lat = this.latencies(draws);
    const n = Math.max(1, draws.length);
    return {
      fps: draws.length / elapsed,
      busyPct: (100 * (machine1.busy - machine0.busy)) / Math.max(1, machine1.total - machine0.total),
      hostFps: sent / elapsed,
      keys,
      p50: percentile(lat, 50),
      p95: percentile(lat, 95),
      mainMs: ((cpu1.main - cpu0.main) * 1000) / n,
      scriptMs: scriptMs / n,
      allMs: ((cpu1.all - cpu0.all) * 1000) / n,
      otherMs: ((cpu1.other - cpu0.other) * 1000) / n,
      threads: cpu1.threads && Object.fromEntries(Object.entries(cpu1.threads)
        .map(([name, seconds]) => [name, ((seconds - (cpu0.threads[name] || 0)) * 1000) / n]).filter(([, ms]) => ms >= 0.05)),
      pingP50: percentile(pings, 50),
      pingP95: percentile(pings, 95),
      inputP50: percentile(input, 50),
      inputP95: percentile(input, 95),
      inputCount: input.length,
      frames: draws.length
    };
  }

  // The first frame the host sent after `at` as a key frame, from its stamps and the sends noted.
  firstKeyFrameAfter(at, sends) {
    const keySends = sends.filter((x) => x.key && x.at > at);
    if (!keySends.length) return null;
    return this.gateway.control.frameStamps(this.sessionId).find((s) => s.sent_at_ms >= keySends[0].at) || null;
  }

  // From each damaged frame's send to the draw of the first key frame sent after it (pictures
  // drawn in between were decoded from a damaged reference, and are counted).
  async recovery(errors) {
    const times = [];
    let missed = 0;
    let damagedShown = 0;
    const keys0 = this.keyRequests();
    for (let k = 0; k < errors; k++) {
      await this.takeDraws();
      takeHostSends();
      const calledAt = nodeNow();
      this.gateway.control.corruptNextFrames(1);
      let damaged = null;
      let key = null;
      let recovered = null;
      const sends = [];
      const deadline = Date.now() + RECOVERY_LIMIT_MS;
      const seen = [];
      while (!recovered && Date.now() < deadline) {
        await pause(POLL_MS);
        sends.push(...takeHostSends());
        if (!damaged) damaged = this.gateway.control.frameStamps(this.sessionId).find((s) => s.sent_at_ms > calledAt) || null;
        if (damaged && !key) key = this.firstKeyFrameAfter(damaged.sent_at_ms, sends);
        seen.push(...(await this.takeDraws()));
        if (key) recovered = seen.find((d) => d.frame >= key.frame) || null;
      }
      if (damaged) damagedShown += seen.filter((d) => d.frame > damaged.frame && (!key || d.frame < key.frame)).length;
      if (recovered) times.push(recovered.at - damaged.sent_at_ms);
      else missed++;
      await pause(300);
    }
    return { p50: percentile(times, 50), p95: percentile(times, 95), max: Math.max(...times), missed, damagedShown, keys: this.keyRequests() - keys0 };
  }

  // fps and p95 latency at a tenth of the bandwidth; then the time from lifting the throttle
  // to the start of a half second drawn at 90 % of the full rate or more.
  async slowLink(bytesPerSecond, fullFps) {
    const keys0 = this.keyRequests();
    takeHostSends();
    this.gateway.control.throttle(bytesPerSecond);
    await pause(1000);
    const throttled = await this.measure(SLOW_SECONDS);
    const keySends = takeHostSends().filter((x) => x.key);
    await this.takeDraws();
    const liftedAt = nodeNow();
    this.gateway.control.throttle(null);
    await pause(AFTER_LIFT_MS);
    const draws = (await this.takeDraws()).filter((d) => d.at >= liftedAt);
    const need = 0.9 * fullFps * (FULL_RATE_WINDOW_MS / 1000);
    let back = NaN;
    for (let i = 0; i < draws.length; i++) {
      const inWindow = draws.filter((d) => d.at >= draws[i].at && d.at < draws[i].at + FULL_RATE_WINDOW_MS).length;
      if (draws[i].at + FULL_RATE_WINDOW_MS <= liftedAt + AFTER_LIFT_MS && inWindow >= need) {
        back = draws[i].at - liftedAt;
        break;
      }
    }
    return {
      fps: throttled.fps, hostFps: throttled.hostFps, p95: throttled.p95, backMs: back,
      keySends: keySends.length, largestKey: Math.max(0, ...keySends.map((x) => x.bytes)), keysAll: this.keyRequests() - keys0
    };
  }

  async streamBytesPerSecond(seconds) {
    const before = await this.page.evaluate(() => (window.bare ? window.bare.bytes : 0));
    const t0 = nodeNow();
    await pause(seconds * 1000);
    const after = await this.page.evaluate(() => (window.bare ? window.bare.bytes : 0));
    return ((after - before) * 1000) / (nodeNow() - t0);
  }

  async close() {
    await this.page.close();
  }
}

// The whole machine's busy and total CPU time, from /proc/stat (idle and I/O wait are not busy).
function machineCpu() {
  const fields = readFileSync("/proc/stat", "utf8").split("\n")[0].trim().split(/\s+/).slice(1).map(Number);
  const total = fields.reduce((a, b) => a + b, 0);
  return { busy: total - fields[3] - fields[4], total };
}

function uptimeLine() {
  try {
    return execFileSync("uptime", { encoding: "utf8" }).trim();
  } catch {
    return `load average: ${os.loadavg().map((v) => v.toFixed(2)).join(" ")}`;
  }
}

async function measureEngine(engine, { gateway, client, streamer }, results, loads) {
  for (const size of SIZES) {
    for (const codec of CODECS) {
      for (const kind of ["session", "bare"]) {
        const key = `${engine.name}|${size.name}|${codec}|${kind}`;
        let path;
        try {
          path = await VideoPath.open(engine, kind, { gateway, client, streamer, codec, size });
        } catch (err) {
          results[key] = { failed: String(err.message || err).split("\n")[0] };
          console.error(`  ${key}: ${results[key].failed}`);
          continue;
        }
        try {
          const figures = await path.measure(SECONDS, { pointer: kind === "session" });
          figures.codecTag = path.codecTag;
          results[key] = figures;
          console.error(`  ${key}: ${figures.fps.toFixed(1)} fps (host ${figures.hostFps.toFixed(1)}), p95 ${figures.p95.toFixed(0)} ms, main ${figures.mainMs.toFixed(2)} ms/frame`);
          if (codec === "h264" && size.name === "1080p") {
            if (kind === "bare") results[`${engine.name}|bandwidth`] = await path.streamBytesPerSecond(3);
            results[`${engine.name}|recovery|${kind}`] = await path.recovery(ERRORS);
            loads.push(uptimeLine());
            results[`${engine.name}|slowpending|${kind}`] = true;
          }
        } finally {
          await path.close();
        }
      }
    }
  }
  // The slow link needs the stream's bandwidth, known once the bare page has run.
  const bandwidth = results[`${engine.name}|bandwidth`];
  if (!bandwidth || !SIZES.some((s) => s.name === "1080p") || !CODECS.includes("h264")) return;
  results.bandwidth = bandwidth;
  results.throttle = results.throttle || Math.max(SLOW_LINK_FLOOR, Math.round(bandwidth / 10));
  const size = SIZES.find((s) => s.name === "1080p");
  for (const kind of ["session", "bare"]) {
    const path = await VideoPath.open(engine, kind, { gateway, client, streamer, codec: "h264", size });
    try {
      const full = results[`${engine.name}|1080p|h264|${kind}`];
      results[`${engine.name}|slow|${kind}`] = await path.slowLink(results.throttle, full.fps);
    } finally {
      await path.close();
    }
  }
}

async function main() {
  const gateway = await startGateway();
  const client = await startClient(gateway.url);
  const results = {};
  const loads = [uptimeLine()];
  const engines = [];
  try {
    const streamer = gateway.state.streamers.find((s) => s.status === "online" && (s.displays || 1) > 1);
    if (!streamer) throw new Error("no online demo computer with a second monitor");
    for (const name of ENGINES) {
      const engine = name === "webkit" ? await WebKitEngine.start() : await ChromiumEngine.start();
      engines.push(engine);
      console.error(`${engine.name}:`);
      await measureEngine(engine, { gateway, client, streamer }, results, loads);
      loads.push(uptimeLine());
    }
  } finally {
    for (const engine of engines) await engine.stop().catch(() => {});
    await client.stop();
    await gateway.close();
  }
  printTable(results, loads, engines.map((e) => e.name));
}

function printTable(r, loads, engineNames) {
  const f = (v, digits = 1) => (Number.isFinite(v) ? v.toFixed(digits) : "-");
  const width = 12;
  const row = (label, cells, note = "") =>
    console.log(`${label.padEnd(40)}${cells.map((c) => String(c ?? "").padStart(width)).join("")}   ${note}`);
  console.log(`Remote-session video, quality "${QUALITY}" (${FULL_FPS} fps), moving desktop, ${SECONDS} s per figure, relay channel through the client`);
  console.log("latency = host send -> draw (frame number read back after each draw); CPU per frame drawn");
  for (const l of loads) console.log(`  ${l}`);
  const header = [];
  for (const e of engineNames) header.push(`${e.slice(0, 8)} sess`, `${e.slice(0, 8)} bare`);
  row("", header);
  const pair = (fn) => engineNames.flatMap((e) => [fn(e, "session"), fn(e, "bare")]);
  for (const size of SIZES) {
    for (const codec of CODECS) {
      const m = (e, kind) => r[`${e}|${size.name}|${codec}|${kind}`] || {};
      const name = `${{ h264: "H.264", hevc: "HEVC", jpeg: "JPEG" }[codec]} ${size.name}`;
      const failed = pair((e, k) => m(e, k).failed);
      if (failed.some(Boolean)) row(`${name} not measured`, pair((e, k) => (m(e, k).failed ? "failed" : "")));
      row(`${name} frames drawn /s`, pair((e, k) => f(m(e, k).fps)));
      row("  host frames sent /s", pair((e, k) => f(m(e, k).hostFps)));
      row(`  machine CPU busy (% of ${os.cpus().length} cores)`, pair((e, k) => f(m(e, k).busyPct, 0)), "the demo host encodes on the same cores");
      row("  drawn / bare drawn", pair((e, k) => (k === "session" ? f(m(e, "session").fps / m(e, "bare").fps, 2) : "")), "goal >= 0.95");
      row("  latency p50 (ms)", pair((e, k) => f(m(e, k).p50)));
      row("  latency p95 (ms)", pair((e, k) => f(m(e, k).p95)), "goal <= bare + 16.7");
      row("  main thread / frame (ms)", pair((e, k) => f(m(e, k).mainMs, 2)), "goal <= 2");
      row("  socket message handlers / frame (ms)", pair((e, k) => f(m(e, k).scriptMs, 2)));
      row("  renderer or web process / frame (ms)", pair((e, k) => f(m(e, k).allMs, 2)));
      row("  GPU or UI process / frame (ms)", pair((e, k) => f(m(e, k).otherMs, 2)));
      row("  main-thread ping delay p50/p95 (ms)", pair((e, k) => `${f(m(e, k).pingP50)}/${f(m(e, k).pingP95)}`));
      row("  pointer -> socket p50/p95 (ms)", pair((e, k) => (k === "session" ? `${f(m(e, k).inputP50)}/${f(m(e, k).inputP95)}` : "")), "goal p95 <= 4");
      row("  key frames asked for", pair((e, k) => f(m(e, k).keys, 0)));
      row("  codec tag", pair((e, k) => (k === "session" ? String(m(e, k).codecTag || "").replace(/^\S+\s/, "").slice(0, width - 1) : "")));
    }
  }
  if (!engineNames.some((e) => r[`${e}|recovery|session`])) return;
  const rec = (e, kind) => r[`${e}|recovery|${kind}`] || {};
  row(`H.264 1080p recovery p50 (ms, ${ERRORS} errors)`, pair((e, k) => f(rec(e, k).p50)));
  row("  recovery p95 (ms)", pair((e, k) => f(rec(e, k).p95)), "goal <= 175 (Chromium before)");
  row("  recovery max (ms)", pair((e, k) => f(rec(e, k).max)));
  row(`  not back within ${RECOVERY_LIMIT_MS / 1000} s`, pair((e, k) => rec(e, k).missed));
  row("  pictures from a damaged reference", pair((e, k) => rec(e, k).damagedShown));
  row("  key frames asked for", pair((e, k) => rec(e, k).keys));
  const slow = (e, kind) => r[`${e}|slow|${kind}`] || {};
  row(`stream at full rate (kB/s, bare page)`, [f(r.bandwidth / 1000, 1)]);
  row(`slow link at ${f(r.throttle / 1000, 1)} kB/s: drawn /s`, pair((e, k) => f(slow(e, k).fps)), "goal >= 6 (Chromium before)");
  row("  host frames sent /s", pair((e, k) => f(slow(e, k).hostFps)));
  row("  latency p95 (ms)", pair((e, k) => f(slow(e, k).p95)), "goal <= 36 (Chromium before)");
  row("  key frames asked for (whole throttle)", pair((e, k) => f(slow(e, k).keysAll, 0)));
  row("  key frames sent (largest, kB)", pair((e, k) => `${slow(e, k).keySends ?? "-"} (${f(slow(e, k).largestKey / 1000)})`));
  row("lifted: back to full rate (ms)", pair((e, k) => f(slow(e, k).backMs)));
  for (const e of engineNames) {
    for (const kind of ["session", "bare"]) {
      const m = r[`${e}|1080p|h264|${kind}`];
      if (!m || !m.threads) continue;
      const split = Object.entries(m.threads).sort((a, b) => b[1] - a[1]).map(([name, ms]) => `${name} ${ms.toFixed(2)}`).join(", ");
      console.log(`  ${e} ${kind}, H.264 1080p, web process CPU per frame by thread (ms): ${split}`);
    }
  }
  console.log("  Main thread: Chromium's page task time; WebKit's web-process main thread from /proc (it also paints the page).");
  console.log("  Socket message handlers: the page's own script time in its sockets' message handlers (video routing included).");
  console.log("  Renderer or web process: every thread of it (decoders, workers, compositing); GPU or UI process: Chromium's");
  console.log("  GPU process, or the client's own process that shows the WebKit window.");
  console.log("  Pointer -> socket: real pointer moves over the picture during the second half of each session figure.");
  console.log("  Back to full rate: from lifting the throttle to the start of a 500 ms window drawn at >= 90 % of the unthrottled rate.");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
