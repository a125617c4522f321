#!/usr/bin/env node
// The computer list under large fleets, against the real client and the demo gateway, in both
// engines the console runs in: headless Chromium (playwright-core) and the real window (the
// client's WebKitGTK web view under Xvfb, driven by WebKitWebDriver). For each engine and size:
//   - keystroke in the search field -> laid-out list, p50/p95: from the key event's time stamp to
//     a forced layout of the list right after the page's own input handler;
//   - one full poll cycle (fetch through the client, parse, render, layout), median, and of it the
//     page's own part: from the reply's body read to the laid-out list (parse, the row cache,
//     sort, filter, draw); the rest is the transfer (request, the gateway, the client's proxy,
//     the engine's network stack); and the same again for polls that each find 1 % of the
//     computers changed (a new heartbeat time), as a live fleet's replies do;
//   - memory at that size once the list is shown: Chromium's JS heap in use (CDP, after a
//     collection); WebKit has no JS heap figure for the page, so the web process's resident
//     memory (VmRSS) is given instead.
// Printed beside the same page showing an empty list (the reference) and beside a straightforward
// renderer (one element per row built and appended in turn, sorting with localeCompare) injected
// into the same page, measured in the same run. The straightforward renderer gets fewer rounds of
// keys and polls (each takes seconds at the large sizes).
//   node bench/computer_list_bench.mjs [sizes, default 1000,10000,50000] [keystroke rounds, default 10]
//        [engines, default chromium,webkit] [sizes with the straightforward reference, default all]
import { launchBrowser, newContext, startClient, startGateway } from "../tests/support/js/stack.mjs";
import { login, openConsole } from "../tests/support/js/console.mjs";
import { startLoggedInWindow } from "../tests/support/js/window-console.mjs";
import { processesNamed, residentBytes } from "../tests/support/js/processes.mjs";
import { readFileSync } from "node:fs";

const sizes = (process.argv[2] || "1000,10000,50000").split(",").map(Number);
const rounds = Number(process.argv[3] || 10);
const ENGINES = (process.argv[4] || "chromium,webkit").split(",");
const STRAIGHTFORWARD_ROUNDS = Math.min(rounds, 2);
const REFERENCE_SIZES = process.argv[5] ? process.argv[5].split(",").map(Number) : sizes;
// Typed, then erased: match counts change with every key (names, hosts and addresses).
const KEYS = ["1", "0", ".", "Backspace", "Backspace", "Backspace", "f", "i", "Backspace", "Backspace"];
const POLLS = 10;
const STRAIGHTFORWARD_POLLS = 3;
// Of the computers, the share whose heartbeat changes before each poll of the second kind.
const CHANGED_SHARE = 0.01;
// WebDriver's key values for keys that are not characters.
const WEBDRIVER_KEYS = { Backspace: "\uE003" };

// The renderer as one would first write it: elements made and appended one row at a time, and
// locale comparison through String.prototype.localeCompare on every compare. Runs in the page.
function installStraightforwardRenderer() {
  const compare = (a, b) => String(a).localeCompare(String(b));
  // Every row laid out, as without any skipping of rows out of view.
  const style = document.createElement("style");
  style.textContent = ".st-computer-row { content-visibility: visible !important; }";
  document.head.appendChild(style);
  window.renderComputers = function () {
    const controls = readComputerControls();
    const counts = computerCountTexts(cachedStreamers);
    document.getElementById("stGroupCountLabel").textContent = counts.banner;
    document.getElementById("statusFooterComputers").textContent = counts.footer;
    const passesFilter = platformFilterOf(controls.filter);
    shownComputers = sortComputers(cachedStreamers, controls.sort, compare).filter((s) => matchesComputerSearch(s, controls.search) && passesFilter(s));
    const container = document.getElementById("orvaComputerList");
    container.innerHTML = "";
    if (!shownComputers.length) {
      container.innerHTML = EMPTY_COMPUTER_VIEW;
      return;
    }
    shownComputers.forEach((s, i) => {
      const holder = document.createElement("div");
      holder.innerHTML = computerRowHtml(s, "orvaBenchOption-" + i, s.id === selectedComputerId);
      container.appendChild(holder.firstChild);
    });
  };
}

// Runs in the page: notes the time of each keystroke in the search field up to the laid-out list.
function instrumentSearch() {
  const input = document.getElementById("compSearch");
  window.__keyTimes = [];
  input.addEventListener("keydown", (e) => { window.__keyAt = e.timeStamp; });
  input.addEventListener("input", () => {
    void document.getElementById("orvaComputerList").offsetHeight;
    window.__keyTimes.push(performance.now() - window.__keyAt);
  });
  input.focus();
}

// Runs in the page: one load of the list as the refresh timer does it, to the laid-out list. The
// reply's body is read as text before it is parsed, so that the time of its arrival is known.
async function onePoll() {
  const json = Response.prototype.json;
  let bodyRead = NaN;
  Response.prototype.json = async function () {
    const text = await this.text();
    bodyRead = performance.now();
    return JSON.parse(text);
  };
  try {
    const start = performance.now();
    await loadComputers();
    void document.getElementById("orvaComputerList").offsetHeight;
    const end = performance.now();
    return { total: end - start, page: end - bodyRead };
  } finally {
    Response.prototype.json = json;
  }
}

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// Chromium: a fresh page per measurement, keys through the browser's input pipeline.
class ChromiumEngine {
  name = "Chromium";

  async start({ client }) {
    this.client = client;
    this.browser = await launchBrowser();
  }

  async open() {
    const context = await newContext(this.browser);
    // The console channel is cut: only measured loads run.
    await context.routeWebSocket(/\/api\/v1\/ws\/console$/, () => {});
    const page = await openConsole(context, this.client.url);
    await login(page);
    const cdp = await context.newCDPSession(page);
    return {
      evaluate: (fn, ...args) => page.evaluate(fn, ...args),
      press: (key) => page.keyboard.press(key),
      async memory() {
        await cdp.send("HeapProfiler.collectGarbage");
        return { label: "JS heap", bytes: (await cdp.send("Runtime.getHeapUsage")).usedSize };
      },
      close: () => context.close()
    };
  }

  async stop() {
    if (this.browser) await this.browser.close();
  }
}

// WebKit: the client's own window per measurement, keys as WebDriver actions through GTK.
class WebKitEngine {
  name = "WebKit window";

  async start({ gateway }) {
    this.gateway = gateway;
  }

  async open() {
    const win = await startLoggedInWindow(this.gateway.url);
    return {
      evaluate: (fn, ...args) => win.run(fn, ...args),
      press: (key) => {
        const value = WEBDRIVER_KEYS[key] || key;
        return win.actions([{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value }, { type: "keyUp", value }] }]);
      },
      async memory() {
        const bytes = processesNamed(win.processGroup, "WebKitWebProces").reduce((sum, pid) => sum + residentBytes(pid), 0);
        return { label: "web process RSS", bytes };
      },
      close: () => win.close()
    };
  }

  async stop() {}
}

// Gives 1 % of the fleet, spread over it and other ones each round, a new heartbeat time.
function changeHeartbeats(gateway, round) {
  const fleet = gateway.state.streamers;
  const step = Math.max(1, Math.round(1 / CHANGED_SHARE));
  const at = new Date(Date.UTC(2027, 0, 1, 0, 0, round)).toISOString();
  for (let i = round % step; i < fleet.length; i += step) gateway.control.updateStreamer(fleet[i].id, { last_heartbeat_at: at });
}

async function measure(page, keyRounds, pollRounds, gateway) {
  await page.evaluate(instrumentSearch);
  for (let r = 0; r < keyRounds; r++) for (const key of KEYS) await page.press(key);
  const keys = (await page.evaluate(() => window.__keyTimes)).sort((a, b) => a - b);
  if (keys.length !== keyRounds * KEYS.length) throw new Error(`${keys.length} keystrokes seen of ${keyRounds * KEYS.length}`);
  const polls = [];
  for (let i = 0; i < pollRounds; i++) polls.push(await page.evaluate(onePoll));
  const changedPolls = [];
  for (let i = 0; i < pollRounds; i++) {
    changeHeartbeats(gateway, i + 1);
    changedPolls.push(await page.evaluate(onePoll));
  }
  const median = (values) => percentile(values.sort((a, b) => a - b), 50);
  return {
    keyP50: percentile(keys, 50),
    keyP95: percentile(keys, 95),
    pollP50: median(polls.map((p) => p.total)),
    pollPageP50: median(polls.map((p) => p.page)),
    changedPollP50: median(changedPolls.map((p) => p.total)),
    changedPollPageP50: median(changedPolls.map((p) => p.page)),
    samples: keys.length
  };
}

async function measureEngine(engine, gateway, rows) {
  for (const size of [0, ...sizes]) {
    for (const variant of size === 0 || !REFERENCE_SIZES.includes(size) ? ["current"] : ["straightforward", "current"]) {
      // The window waits for a first row at log-in, so the empty fleet comes after it.
      gateway.control.seedFleet(Math.max(size, 1));
      const page = await engine.open();
      try {
        // Only measured loads run: no refresh timer, and no loads on the console channel's news
        // of the changes the benchmark makes.
        await page.evaluate(() => {
          clearInterval(refreshTimer);
          if (consoleSocket) consoleSocket.close();
        });
        if (variant === "straightforward") await page.evaluate(installStraightforwardRenderer);
        gateway.control.seedFleet(size);
        await page.evaluate(() => loadComputers());
        const shown = await page.evaluate(() => shownComputers.length);
        if (shown !== size) throw new Error(`expected ${size} computers, the page shows ${shown}`);
        const memory = await page.memory();
        const straightforward = variant === "straightforward";
        const keyRounds = straightforward ? STRAIGHTFORWARD_ROUNDS : rounds;
        const pollRounds = straightforward ? STRAIGHTFORWARD_POLLS : POLLS;
        const row = { engine: engine.name, size, variant, memory, ...(await measure(page, keyRounds, pollRounds, gateway)) };
        rows.push(row);
        console.error(formatRow(row));
      } finally {
        await page.close();
      }
    }
  }
}

const loadNow = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];

async function main() {
  const gateway = await startGateway();
  const client = await startClient(gateway.url);
  const rows = [];
  const loads = [loadNow()];
  try {
    for (const name of ENGINES) {
      const engine = name === "webkit" ? new WebKitEngine() : new ChromiumEngine();
      try {
        await engine.start({ gateway, client });
        await measureEngine(engine, gateway, rows);
      } finally {
        await engine.stop();
      }
      loads.push(loadNow());
    }
  } finally {
    await client.stop();
    await gateway.close();
  }
  console.log(`load average (1 min) at the start and after each engine: ${loads.join(", ")}`);
  console.log("Polls: median of the whole cycle / of it the page's part (ms); first with nothing changed, then with 1 % of the computers changed.");
  console.log("engine          computers  renderer         keystroke p50   p95 (ms)   poll, same    page   poll, 1 % new   page   samples   memory");
  for (const r of rows) console.log(formatRow(r));
}

function formatRow(r) {
  const fmt = (n) => (Number.isFinite(n) ? n.toFixed(1) : "-").padStart(9);
  const mib = (m) => (Number.isFinite(m.bytes) ? (m.bytes / 1048576).toFixed(1) + " MiB " + m.label : "-");
  const label = r.size === 0 ? "0 (empty)" : String(r.size);
  return `${r.engine.padEnd(15)} ${label.padEnd(10)} ${r.variant.padEnd(16)} ${fmt(r.keyP50)} ${fmt(r.keyP95)}    ${fmt(r.pollP50)} ${fmt(r.pollPageP50)}    ${fmt(r.changedPollP50)} ${fmt(r.changedPollPageP50)}   ${String(r.samples).padStart(5)}   ${mib(r.memory)}`;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
