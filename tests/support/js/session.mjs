// Steps of a remote session for the page tests: a logged-in console in its own context, a session
// started the way the computer list starts it, what the demo host received, and canvas pixels.
import { newContext, pageErrorsOf } from "./stack.mjs";
import { login, openConsole } from "./console.mjs";
import { instrumentPage } from "./canvas-draws.mjs";
import { waitUntil } from "./wait-until.mjs";

export const MONITOR_COLOURS = [[0, 90, 160], [0, 130, 70], [150, 60, 0]];
export const MONITOR_SIZES = [[1280, 720], [1920, 1080], [1024, 768]];

export const RELAY_LABEL = "🔵 Relay: Connected";
export const FALLBACK_LABEL = "🔵 Falling back to Relay...";
export const directLabel = (port) => `🟢 Direct P2P (127.0.0.1:${port})`;

// Records in the page every stream-channel WebSocket it creates and every text the channel
// state tag shows, from the start of each load.
async function watchSessionChannels(context) {
  // Every picture drawn, with its frame number: the first one is window.__benchDraws[0].
  await context.addInitScript(instrumentPage, { responsiveness: false });
  await context.addInitScript(() => {
    window.__sockets = [];
    const NativeWebSocket = window.WebSocket;
    window.WebSocket = class extends NativeWebSocket {
      constructor(url, protocols) {
        super(url, protocols);
        if (!String(url).includes("/ws/console")) window.__sockets.push(String(url));
      }
    };
    // The frame counter that the demo host paints into the top-left corner of every frame.
    window.__frameNumber = () => window.__shownFrameNumber();
    window.__latencyTexts = [];
    document.addEventListener("DOMContentLoaded", () => {
      const tag = document.getElementById("modalLatency");
      if (!tag) return;
      new MutationObserver(() => window.__latencyTexts.push(tag.textContent)).observe(tag, { childList: true, characterData: true, subtree: true });
    });
  });
}

// A fresh context with a logged-in console. Options: `clock` installs a paused page clock;
// `contextOptions` go to the browser context; `prepare(context)` runs before the page opens.
export async function sessionConsole(t, stack, { clock = false, contextOptions = {}, url, prepare } = {}) {
  const context = await newContext(stack.browser, contextOptions);
  t.after(() => context.close());
  if (prepare) await prepare(context);
  await watchSessionChannels(context);
  if (clock) await context.clock.install({ time: Date.parse("2026-03-02T09:00:00Z") });
  const page = await openConsole(context, url || stack.client.url);
  const errors = pageErrorsOf(context);
  if (clock) await page.clock.pauseAt(Date.parse("2026-03-02T09:01:00Z"));
  await login(page);
  return { context, page, errors };
}

export function onlineStreamer(gateway, predicate = () => true) {
  const streamer = gateway.state.streamers.find((s) => s.status === "online" && predicate(s));
  if (!streamer) throw new Error("no online demo computer matches");
  return streamer;
}

// The demo host's two ways of speaking the session protocol, as the page tests meet them:
// "standard", what the page was written against, and "lean", which sends only what the protocol
// requires (every JSON message in a binary frame, optional keys left out, relay only) and writes
// paths and takes its command key the way its platform does. A test whose subject the profile
// changes runs once per row; `home` and `separator` are how the host writes its paths,
// `commandKey` the modifier of its copy and paste chords.
const CONTROL_KEY = { key: "Control", code: "ControlLeft" };
export const HOST_PROFILES = [
  { name: "standard", profile: "standard", platform: "windows", home: "/home/demo", separator: "/", commandKey: CONTROL_KEY },
  { name: "lean Windows", profile: "lean", platform: "windows", home: "C:\\Users\\demo", separator: "\\", commandKey: CONTROL_KEY }
];
// A lean Mac, for what its paths or its command key (⌘) change.
export const LEAN_MAC = { name: "lean Mac", profile: "lean", platform: "darwin", home: "/Users/demo", separator: "/", commandKey: { key: "Meta", code: "MetaLeft" } };

// The online demo computer of the row's platform, running the row's profile in the sessions
// started from now on (the gateway's reset() puts every computer back on "standard").
export function hostComputer(gateway, host) {
  const streamer = onlineStreamer(gateway, (s) => s.platform === host.platform);
  gateway.control.setHostProfile(streamer.id, host.profile);
  return streamer;
}

// Runs `fn(t, host)` as one subtest per host profile row.
export async function forEachHostProfile(t, fn, hosts = HOST_PROFILES) {
  for (const host of hosts) await t.test(host.name, (sub) => fn(sub, host));
}

// Starts a session as the computer list does; resolves once the session window is open.
export async function connect(page, streamer) {
  await page.evaluate(({ id, name, displays }) => connectToComputer(id, name, displays), {
    id: streamer.id, name: streamer.name, displays: streamer.displays || 1
  });
  return page.evaluate(() => (activeSession ? { ...activeSession } : null));
}

export async function waitForLatency(page, text) {
  await page.waitForFunction((wanted) => document.getElementById("modalLatency").textContent === wanted, text);
}

export async function pageSockets(page) {
  return page.evaluate(() => window.__sockets.slice());
}

export async function latencyTexts(page) {
  return page.evaluate(() => window.__latencyTexts.slice());
}

// How long a wait for the host or the picture lasts before it fails: seconds on a quiet machine,
// and room for a machine loaded many times over, where a lean host's first picture took 12 s.
const HOST_WAIT_MS = 30000;

// Waits until `check(value)` holds for `read()`, polling the demo host's in-process records.
export async function waitForHost(read, check, what, timeoutMs = HOST_WAIT_MS) {
  let last;
  const found = await waitUntil(async () => {
    last = await read();
    return check(last) ? { value: last } : null;
  }, { what: `the demo host to show ${what}`, timeoutMs, describe: () => JSON.stringify(last).slice(0, 2000) });
  return found.value;
}

// The messages the host received on the session's channel from index `from` on, once there are
// at least `count` of them that pass `keep`.
export async function hostMessages(gateway, sessionId, { from = 0, count = 1, keep = () => true } = {}) {
  const read = () => gateway.control.inputLog(sessionId).slice(from).filter(keep);
  return waitForHost(read, (list) => list.length >= count, `${count} message(s)`);
}

export const inputCount = (gateway, sessionId) => gateway.control.inputLog(sessionId).length;

// The RGB of canvas pixels at fractions of its size, with its pixel size.
export async function canvasSample(page, points) {
  return page.evaluate((pts) => {
    const canvas = document.getElementById("desktopCanvas");
    const probe = document.createElement("canvas");
    probe.width = canvas.width;
    probe.height = canvas.height;
    const ctx = probe.getContext("2d", { willReadFrequently: true });
    ctx.drawImage(canvas, 0, 0);
    const colours = pts.map(([fx, fy]) => Array.from(ctx.getImageData(Math.floor(fx * canvas.width), Math.floor(fy * canvas.height), 1, 1).data.slice(0, 3)));
    return { width: canvas.width, height: canvas.height, colours };
  }, points);
}

export const closeTo = (rgb, want, tolerance = 14) => rgb.every((v, i) => Math.abs(v - want[i]) <= tolerance);

// Points in the lower right quarter of a monitor, away from its windows and the cursor.
export const BACKGROUND_POINTS = [[0.9, 0.9], [0.8, 0.95], [0.95, 0.8]];

// Waits until the canvas shows monitor `index`'s background at its size.
export async function waitForMonitorPicture(page, index, tolerance = 14) {
  const [width, height] = MONITOR_SIZES[index];
  await page.waitForFunction(({ width, height, want, points, tolerance }) => {
    const canvas = document.getElementById("desktopCanvas");
    if (canvas.width !== width || canvas.height !== height) return false;
    const probe = document.createElement("canvas");
    probe.width = width;
    probe.height = height;
    const ctx = probe.getContext("2d", { willReadFrequently: true });
    ctx.drawImage(canvas, 0, 0);
    return points.every(([fx, fy]) => {
      const rgb = ctx.getImageData(Math.floor(fx * width), Math.floor(fy * height), 1, 1).data;
      return want.every((v, i) => Math.abs(rgb[i] - v) <= tolerance);
    });
  }, { width, height, want: MONITOR_COLOURS[index], points: BACKGROUND_POINTS, tolerance }, { polling: 50, timeout: HOST_WAIT_MS });
  return canvasSample(page, BACKGROUND_POINTS);
}

export async function canvasFrameNumber(page) {
  return page.evaluate(() => window.__frameNumber());
}

// Waits until the canvas shows a frame numbered above `n`.
export async function waitForFrameBeyond(page, n) {
  await page.waitForFunction((min) => window.__frameNumber() > min, n, { polling: 50, timeout: HOST_WAIT_MS });
}
