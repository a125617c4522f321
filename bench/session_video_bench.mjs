#!/usr/bin/env node
// The remote session's picture at 1920x1080 (the demo desktop's monitor 2, quality "ultra" =
// 60 fps, a moving block so that every frame changes), in headless Chromium against the real
// client and the demo gateway, for JPEG and H.264:
//   - frames drawn per second;
//   - latency from the host's send to the canvas draw, p50 and p95: every frame carries its
//     number painted into its top-left corner; a wrapper around the 2D context's drawImage reads
//     it back from the canvas right after each draw and notes the time; the host notes when it
//     sent each frame (both on the machine's clock; the page's offset is measured);
//   - the page's CPU per frame: the renderer process's CPU time (all its threads, decoders
//     included, from the browser's process list) and its main thread's task time (the page's
//     Performance metrics), divided by the frames drawn;
//   - recovery after a damaged frame (p50/p95 over 20): from the damaged frame's send to the
//     next frame drawn after it;
//   - the slow link: a throttle at a tenth of the H.264 stream's measured bandwidth (fps and p95
//     latency while throttled) and the time back to full rate once it is lifted.
// Printed beside the reference in the same run: the same host stream, through the same client
// proxy, decoded bare by a page with no session code (its own relay socket, VideoDecoder for
// H.264, createImageBitmap for JPEG, the newest JPEG superseding one still waiting).
//   node bench/session_video_bench.mjs [seconds per measurement, default 8] [errors, default 20] [codecs, default jpeg,h264]
import { execFileSync } from "node:child_process";
import { createRequire } from "node:module";
import os from "node:os";
import { launchBrowser, newContext, startClient, startGateway } from "../tests/page/support/stack.mjs";
import { login, openConsole } from "../tests/page/support/console.mjs";

const SECONDS = Number(process.argv[2] || 8);
const ERRORS = Number(process.argv[3] || 20);
const CODECS = (process.argv[4] || "jpeg,h264").split(",");
const MONITOR = 1;
const WIDTH = 1920;
const HEIGHT = 1080;
const QUALITY = "ultra";
const FULL_FPS = 60;
const WARMUP_MS = 2000;
const SLOW_SECONDS = 6;
const AFTER_LIFT_MS = 3000;
const FULL_RATE_WINDOW_MS = 500;
const RECOVERY_LIMIT_MS = 2000;
const POLL_MS = 20;

const nodeNow = () => performance.timeOrigin + performance.now();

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
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function percentile(values, p) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil((p / 100) * sorted.length) - 1))];
}

// In every page from its start: each draw onto the canvas "desktopCanvas" at least 512x16 px is
// followed by a read of the frame number from its top-left row (32 blocks of 16x16 px, bit 31
// first, white = 1) and the time on the machine's clock, kept as [number, time, width] triples.
function recordDraws() {
  const draws = [];
  window.__benchDraws = draws;
  const drawImage = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function () {
    const result = drawImage.apply(this, arguments);
    const canvas = this.canvas;
    if (canvas.id === "desktopCanvas" && canvas.width >= 512 && canvas.height >= 16) {
      const data = this.getImageData(0, 0, 512, 16).data;
      let value = 0;
      for (let bit = 0; bit < 32; bit++) {
        const i = (8 * 512 + bit * 16 + 8) * 4;
        value = value * 2 + (data[i] + data[i + 1] + data[i + 2] > 384 ? 1 : 0);
      }
      draws.push(value, performance.timeOrigin + performance.now(), canvas.width);
    }
    return result;
  };
}

// The reference: a page with no session code. It logs in and asks for a session through the
// client's proxy, opens the relay channel itself, sends the same set-up messages the session
// path sends, and draws every picture onto a canvas of the same name.
const BARE_PAGE = `<!doctype html><html><head><meta charset="utf-8"><title>bare decoder</title>
<style>html,body{margin:0;height:100%;background:#000}canvas{display:block;width:100%;height:100%;object-fit:contain}</style>
</head><body><canvas id="desktopCanvas" width="1280" height="720"></canvas><script>
window.bare = { bytes: 0, errors: 0, resets: 0, decodeMs: [], idrRequests: 0 };
function codecStringOf(b) {
  for (let i = 0; i + 7 < b.length; i++) {
    if (b[i] === 0 && b[i + 1] === 0 && b[i + 2] === 1 && (b[i + 3] & 0x1f) === 7) {
      const h = (v) => v.toString(16).toUpperCase().padStart(2, "0");
      return "avc1." + h(b[i + 4]) + h(b[i + 5]) + h(b[i + 6]);
    }
  }
  return "avc1.42E028";
}
// drawMode "canvas": every picture drawn; "none": decoded only, its frame number read from the
// picture's own luma plane; "canvas-unread": drawn, with the number read from the luma plane
// instead of the canvas (both diagnoses of where the time goes).
async function startBare(login, streamerId, codec, quality, display, drawMode) {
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
        if (drawMode === "none") { readFrameNumber(picture); return; }
        if (drawMode === "canvas-unread") {
          canvas.id = "unreadCanvas";
          draw(picture, picture.displayWidth, picture.displayHeight);
          readFrameNumber(picture);
          return;
        }
        draw(picture, picture.displayWidth, picture.displayHeight);
        picture.close();
      },
      error: () => { if (d === decoder) { bare.errors++; reset(); } }
    });
    d.configure({ codec, optimizeForLatency: true });
    codecString = codec;
    return d;
  };
  const readFrameNumber = async (picture) => {
    const rect = { x: 0, y: 0, width: 512, height: 16 };
    const luma = new Uint8Array(picture.allocationSize({ rect }));
    const width = picture.displayWidth;
    try { await picture.copyTo(luma, { rect }); } finally { picture.close(); }
    let value = 0;
    for (let bit = 0; bit < 32; bit++) value = value * 2 + (luma[8 * 512 + bit * 16 + 8] > 128 ? 1 : 0);
    window.__benchDraws.push(value, performance.timeOrigin + performance.now(), width);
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
        const codec = codecStringOf(payload);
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

// A diagnosis of the session path: the console's overlay without its blurred backdrop, which
// the compositor otherwise renders again for every new picture on the canvas above it.
const WITHOUT_BACKDROP_BLUR = ".modal-overlay { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }";

// The page's clock minus the bench's, from the round trip with the smallest spread.
async function clockOffset(page) {
  let best = null;
  for (let i = 0; i < 10; i++) {
    const before = nodeNow();
    const pageAt = await page.evaluate(() => performance.timeOrigin + performance.now());
    const after = nodeNow();
    if (!best || after - before < best.spread) best = { spread: after - before, offset: pageAt - (before + after) / 2 };
  }
  return best.offset;
}

// The renderer processes' CPU time (s) in the browser's process list, summed.
async function rendererCpu(browserSession) {
  const { processInfo } = await browserSession.send("SystemInfo.getProcessInfo");
  const sum = (type) => processInfo.filter((p) => p.type === type).reduce((s, p) => s + p.cpuTime, 0);
  return { renderer: sum("renderer"), gpu: sum("GPU") };
}

async function mainThreadTaskSeconds(pageSession) {
  const { metrics } = await pageSession.send("Performance.getMetrics");
  return metrics.find((m) => m.name === "TaskDuration").value;
}

// One way of showing the stream: the console's session, or the bare page.
class VideoPath {
  constructor({ name, page, sessionId, gateway, browserSession }) {
    Object.assign(this, { name, page, sessionId, gateway, browserSession });
  }

  static async open(kind, { browser, client, gateway, streamer, codec, browserSession }) {
    const context = await newContext(browser);
    await context.addInitScript(recordDraws);
    let page, sessionId;
    if (kind.startsWith("session")) {
      page = await openConsole(context, client.url);
      await login(page);
      if (kind === "session-noblur") await page.addStyleTag({ content: WITHOUT_BACKDROP_BLUR });
      await page.evaluate((c) => { document.getElementById("codecSelect").value = c; }, codec);
      await page.evaluate(({ id, name, displays }) => connectToComputer(id, name, displays), { id: streamer.id, name: streamer.name, displays: streamer.displays });
      sessionId = await page.evaluate(() => activeSession.session_id);
      await page.waitForFunction(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN);
      await page.evaluate(({ quality, display }) => {
        sendInput(activeStreamWS, { type: "set_quality", quality });
        sendInput(activeStreamWS, { type: "switch_display", display_index: display });
      }, { quality: QUALITY, display: MONITOR });
    } else {
      // Written into a document loaded from the client's own origin, so that its channel goes
      // through the same proxy and the browser treats it as a loopback page like the console.
      page = await context.newPage();
      await page.goto(client.url + "/__bench/bare-decoder");
      await page.setContent(BARE_PAGE);
      sessionId = await page.evaluate(([loginBody, id, c, q, d, mode]) => startBare(loginBody, id, c, q, d, mode),
        [{ email: "admin", password: "orva-page-test" }, streamer.id, codec, QUALITY, MONITOR, { "decode-only": "none", "draw-unread": "canvas-unread" }[kind] || "canvas"]);
    }
    const path = new VideoPath({ name: kind, page, sessionId, gateway, browserSession });
    path.context = context;
    path.pageSession = await context.newCDPSession(page);
    await path.pageSession.send("Performance.enable");
    await page.waitForFunction((w) => {
      const d = window.__benchDraws;
      return d.length >= 30 && d[d.length - 1] === w;
    }, WIDTH, { polling: 100, timeout: 20000 });
    await pause(WARMUP_MS);
    return path;
  }

  async takeDraws() {
    const flat = await this.page.evaluate(() => window.__benchDraws.splice(0));
    const offset = await clockOffset(this.page);
    const draws = [];
    for (let i = 0; i < flat.length; i += 3) if (flat[i + 2] === WIDTH) draws.push({ frame: flat[i], at: flat[i + 1] - offset });
    return draws;
  }

  sentTimes() {
    return new Map(this.gateway.control.frameStamps(this.sessionId).map((s) => [s.frame, s.sent_at_ms]));
  }

  latencies(draws) {
    const sent = this.sentTimes();
    return draws.filter((d) => sent.has(d.frame)).map((d) => d.at - sent.get(d.frame));
  }

  hostSent() {
    const live = this.gateway.control.sessionsLive().find((s) => s.session_id === this.sessionId);
    return live ? live.frames_sent : 0;
  }

  // Key frames the page asked for since the session started.
  keyRequests() {
    return this.gateway.control.inputLog(this.sessionId).filter((m) => m.type === "request_idr").length;
  }

  // Frames drawn per second, latency and CPU over `seconds` of streaming.
  async measure(seconds) {
    await this.takeDraws();
    const sent0 = this.hostSent();
    const keys0 = this.keyRequests();
    const cpu0 = await rendererCpu(this.browserSession);
    const task0 = await mainThreadTaskSeconds(this.pageSession);
    const t0 = nodeNow();
    await pause(seconds * 1000);
    const cpu1 = await rendererCpu(this.browserSession);
    const task1 = await mainThreadTaskSeconds(this.pageSession);
    const elapsed = (nodeNow() - t0) / 1000;
    const sent = this.hostSent() - sent0;
    const keys = this.keyRequests() - keys0;
    const draws = await this.takeDraws();
    const lat = this.latencies(draws);
    const n = Math.max(1, draws.length);
    return {
      fps: draws.length / elapsed,
      hostFps: sent / elapsed,
      keys,
      p50: percentile(lat, 50),
      p95: percentile(lat, 95),
      cpuMs: ((cpu1.renderer - cpu0.renderer) * 1000) / n,
      gpuMs: ((cpu1.gpu - cpu0.gpu) * 1000) / n,
      mainMs: ((task1 - task0) * 1000) / n,
      frames: draws.length
    };
  }

  // The first frame the host sent after `at` as a key frame, from its stamps and the sends
  // noted in `sends`.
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
    return {
      p50: percentile(times, 50), p95: percentile(times, 95), max: Math.max(...times), missed, damagedShown,
      keys: this.keyRequests() - keys0
    };
  }

  // fps and p95 latency at a tenth of the bandwidth; then the time from lifting the throttle
  // to the start of a half second drawn at 90 % of the full rate or more.
  async slowLink(bytesPerSecond, fullFps) {
    const keys0 = this.keyRequests();
    const before = takeHostSends();
    const lastKey = before.filter((x) => x.key).pop();
    this.gateway.control.throttle(bytesPerSecond);
    await pause(1000);
    const throttled = await this.measure(SLOW_SECONDS);
    const sends = takeHostSends();
    const keySends = sends.filter((x) => x.key);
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
      fps: throttled.fps, hostFps: throttled.hostFps, p95: throttled.p95, keys: throttled.keys, backMs: back,
      keySends: keySends.length, largestKey: Math.max(0, ...keySends.map((x) => x.bytes)), keysAll: this.keyRequests() - keys0,
      keyBytes: lastKey ? lastKey.bytes : NaN
    };
  }

  async stats() {
    return this.page.evaluate(() => (window.bare ? { bytes: bare.bytes, decodeMs: bare.decodeMs.splice(0), errors: bare.errors, resets: bare.resets } : null));
  }

  async close() {
    await this.context.close();
  }
}

function loadAverage() {
  return os.loadavg().map((v) => v.toFixed(2)).join(" ");
}

function uptimeLine() {
  try {
    return execFileSync("uptime", { encoding: "utf8" }).trim();
  } catch {
    return `load average: ${loadAverage()}`;
  }
}

async function main() {
  const gateway = await startGateway();
  const client = await startClient(gateway.url);
  const browser = await launchBrowser();
  const browserSession = await browser.newBrowserCDPSession();
  const results = {};
  const loads = [uptimeLine()];
  try {
    const streamer = gateway.state.streamers.find((s) => s.status === "online" && (s.displays || 1) > MONITOR);
    if (!streamer) throw new Error("no online demo computer with a second monitor");
    const open = async (kind, codec) => {
      gateway.control.reset();
      gateway.control.setDirectMode("off"); // both paths on the relay channel through the client
      gateway.control.setMotion(true);
      return VideoPath.open(kind, { browser, client, gateway, streamer, codec, browserSession });
    };

    for (const codec of CODECS) {
      for (const kind of ["session", "bare", "session-noblur", ...(codec === "h264" ? ["decode-only", "draw-unread"] : [])]) {
        const path = await open(kind, codec);
        const bytesBefore = (await path.stats())?.bytes ?? 0;
        const t0 = nodeNow();
        const m = await path.measure(SECONDS);
        const stats = await path.stats();
        if (stats) {
          m.bytesPerSecond = ((stats.bytes - bytesBefore) * 1000) / (nodeNow() - t0);
          m.decodeP50 = percentile(stats.decodeMs, 50);
          m.decodeP95 = percentile(stats.decodeMs, 95);
        }
        results[`${codec}.${kind}`] = m;
        if (codec === "h264" && (kind === "session" || kind === "bare")) {
          results[`recovery.${kind}`] = await path.recovery(ERRORS);
          results[`recoveryStats.${kind}`] = await path.stats();
          loads.push(uptimeLine());
          const bandwidth = results["h264.bare"]?.bytesPerSecond;
          if (bandwidth) {
            results.throttle = Math.max(1000, Math.round(bandwidth / 10));
            results[`slow.${kind}`] = await path.slowLink(results.throttle, results[`h264.${kind}`].fps);
          } else {
            results.pendingSlow = true;
          }
        }
        await path.close();
      }
    }
    // The H.264 bandwidth is known once the bare page has run: the session's slow link then.
    if (results.pendingSlow) {
      const path = await open("session", "h264");
      results.throttle = Math.max(1000, Math.round(results["h264.bare"].bytesPerSecond / 10));
      results["slow.session"] = await path.slowLink(results.throttle, results["h264.session"].fps);
      await path.close();
    }
    loads.push(uptimeLine());
  } finally {
    await browser.close();
    await client.stop();
    await gateway.close();
  }
  printTable(results, loads);
}

function printTable(r, loads) {
  const f = (v, digits = 1) => (Number.isFinite(v) ? v.toFixed(digits) : "-");
  const row = (label, cells, goal = "", verdict = "") =>
    console.log(`${label.padEnd(36)}${cells.map((c) => String(c ?? "").padStart(10)).join("")}   ${goal.padEnd(30)} ${verdict}`);
  const ok = (pass) => (pass ? "met" : "MISSED");
  console.log(`Remote-session video, ${WIDTH}x${HEIGHT}, quality "${QUALITY}" (${FULL_FPS} fps), moving desktop, ${SECONDS} s per figure,`);
  console.log("relay channel through the client; latency = host send -> canvas draw (frame number read back from the canvas)");
  for (const l of loads) console.log(`  ${l}`);
  row("", ["session", "bare", "no-blur*", "decode**", "unread**"], "goal (session path)");
  for (const codec of CODECS) {
    const s = r[`${codec}.session`];
    const b = r[`${codec}.bare`];
    const d = r[`${codec}.session-noblur`] || {};
    const o = r[`${codec}.decode-only`] || {};
    const u = r[`${codec}.draw-unread`] || {};
    const name = codec === "jpeg" ? "JPEG" : "H.264";
    const cells = (key, digits) => [f(s[key], digits), f(b[key], digits), f(d[key], digits), f(o[key], digits), f(u[key], digits)];
    row(`${name} frames drawn /s`, cells("fps"), codec === "h264" ? ">= 90 % of bare, >= 60" : ">= 90 % of bare",
      ok(s.fps >= 0.9 * b.fps && (codec !== "h264" || s.fps >= 0.99 * FULL_FPS)));
    row(`${name}   host frames sent /s`, cells("hostFps"));
    row(`${name} latency p50 (ms)`, cells("p50"));
    row(`${name} latency p95 (ms)`, cells("p95"), `<= bare + 16.7 (${f(b.p95 + 16.7)})`, ok(s.p95 <= b.p95 + 16.7));
    row(`${name} renderer CPU / frame (ms)`, cells("cpuMs", 2), "all renderer threads");
    row(`${name}   main thread / frame (ms)`, cells("mainMs", 2), "TaskDuration");
    row(`${name}   GPU process / frame (ms)`, cells("gpuMs", 2), "software compositing");
    row(`${name}   key frames asked for`, cells("keys", 0));
    if (b.bytesPerSecond) row(`${name} stream (kB/s, bare page)`, ["", f(b.bytesPerSecond / 1000, 1), ""]);
  }
  if (!r["recovery.session"]) return;
  const rs = r["recovery.session"];
  const rb = r["recovery.bare"];
  row(`H.264 recovery p50 (ms, ${ERRORS} errors)`, [f(rs.p50), f(rb.p50)]);
  row("H.264 recovery p95 (ms)", [f(rs.p95), f(rb.p95)], "<= 300", ok(rs.p95 <= 300 && rs.missed === 0));
  row("H.264 recovery max (ms)", [f(rs.max), f(rb.max)]);
  row(`  not back within ${RECOVERY_LIMIT_MS / 1000} s`, [rs.missed, rb.missed]);
  row("  pictures from a damaged reference", [rs.damagedShown, rb.damagedShown]);
  row("  key frames asked for", [rs.keys, rb.keys]);
  const ss = r["slow.session"] || {};
  const sb = r["slow.bare"] || {};
  row(`slow link at ${f(r.throttle / 1000, 1)} kB/s: frames drawn /s`, [f(ss.fps), f(sb.fps)], ">= 5", ok(ss.fps >= 5));
  row("  host frames sent /s", [f(ss.hostFps), f(sb.hostFps)]);
  row("  latency p95 (ms)", [f(ss.p95), f(sb.p95)], "< 1000", ok(ss.p95 < 1000));
  row("  key frames asked for (whole throttle)", [f(ss.keysAll, 0), f(sb.keysAll, 0)]);
  row("  key frames sent (largest, kB)", [`${ss.keySends ?? "-"} (${f(ss.largestKey / 1000)})`, `${sb.keySends ?? "-"} (${f(sb.largestKey / 1000)})`]);
  row("  size of a key frame before (kB)", [f(ss.keyBytes / 1000), f(sb.keyBytes / 1000)]);
  row("lifted: back to full rate (ms)", [f(ss.backMs), f(sb.backMs)], "<= 1000", ok(ss.backMs <= 1000));
  const hb = r["h264.bare"];
  const ho = r["h264.decode-only"] || {};
  row("H.264 decode() -> picture p50/p95 (ms)", ["", `${f(hb.decodeP50)}/${f(hb.decodeP95)}`, "", `${f(ho.decodeP50)}/${f(ho.decodeP95)}`], "with the no-reorder declaration");
  console.log("  without the declaration: not measured (the demo host's H.264 always declares no reordering; it has no switch).");
  console.log("  * no-blur: the session path with the console overlay's backdrop-filter switched off (a diagnosis).");
  console.log("  ** decode: the bare page decoding H.264 without drawing; unread: drawing, without reading the canvas back;");
  console.log("     in both the frame number is read from the decoded picture (diagnoses; latency then ends at decode, not draw).");
  console.log("  Back to full rate: from lifting the throttle to the start of a 500 ms window drawn at >= 90 % of the unthrottled rate.");
  console.log("  CPU: renderer = all threads of the renderer processes (browser process list), per frame drawn; both paths");
  console.log("  include the recorder's 512x16 read-back after each draw.");
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
