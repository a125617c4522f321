#!/usr/bin/env node
// The computer list under large fleets, against the real client and the demo gateway, in both
// engines the console runs in: headless Chromium (playwright-core) and the real window (the
// client's WebKitGTK web view under Xvfb, driven by WebKitWebDriver). For each engine and size:
//   - keystroke in the search field -> laid-out list, p50/p95: from the key event's time stamp to
//     a forced layout of the list right after the page's own input handler;
//   - one full poll cycle (fetch through the client, parse, render, layout), median;
//   - memory at that size once the list is shown: Chromium's JS heap in use (CDP, after a
//     collection); WebKit has no JS heap figure for the page, so the web process's resident
//     memory (VmRSS) is given instead.
// Printed beside the same page showing an empty list (the reference) and beside a straightforward
// renderer (one element per row built and appended in turn, sorting with localeCompare) injected
// into the same page, measured in the same run. The straightforward renderer gets fewer rounds of
// keys (its keystrokes take seconds at the large sizes).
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
    shownComputers = filterComputers(sortComputers(cachedStreamers, controls.sort, compare), controls.search, controls.filter);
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

// Runs in the page: one load of the list as the refresh timer does it, to the laid-out list.
async function onePoll() {
  const start = performance.now();
  await loadComputers();
  void document.getElementById("orvaComputerList").offsetHeight;
  return performance.now() - start;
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

async function measure(page, keyRounds) {
  await page.evaluate(instrumentSearch);
  for (let r = 0; r < keyRounds; r++) for (const key of KEYS) await page.press(key);
  const keys = (await page.evaluate(() => window.__keyTimes)).sort((a, b) => a - b);
  if (keys.length !== keyRounds * KEYS.length) throw new Error(`${keys.length} keystrokes seen of ${keyRounds * KEYS.length}`);
  const polls = [];
  for (let i = 0; i < POLLS; i++) polls.push(await page.evaluate(onePoll));
  polls.sort((a, b) => a - b);
  return { keyP50: percentile(keys, 50), keyP95: percentile(keys, 95), pollP50: percentile(polls, 50), samples: keys.length };
}

async function measureEngine(engine, gateway, rows) {
  for (const size of [0, ...sizes]) {
    for (const variant of size === 0 || !REFERENCE_SIZES.includes(size) ? ["current"] : ["straightforward", "current"]) {
      // The window waits for a first row at log-in, so the empty fleet comes after it.
      gateway.control.seedFleet(Math.max(size, 1));
      const page = await engine.open();
      try {
        await page.evaluate(() => clearInterval(refreshTimer));
        if (variant === "straightforward") await page.evaluate(installStraightforwardRenderer);
        gateway.control.seedFleet(size);
        await page.evaluate(() => loadComputers());
        const shown = await page.evaluate(() => shownComputers.length);
        if (shown !== size) throw new Error(`expected ${size} computers, the page shows ${shown}`);
        const memory = await page.memory();
        const keyRounds = variant === "straightforward" ? STRAIGHTFORWARD_ROUNDS : rounds;
        const row = { engine: engine.name, size, variant, memory, ...(await measure(page, keyRounds)) };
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
  console.log("engine          computers  renderer         keystroke p50   p95 (ms)   poll p50 (ms)  samples   memory");
  for (const r of rows) console.log(formatRow(r));
}

function formatRow(r) {
  const fmt = (n) => (Number.isFinite(n) ? n.toFixed(1) : "-").padStart(9);
  const mib = (m) => (Number.isFinite(m.bytes) ? (m.bytes / 1048576).toFixed(1) + " MiB " + m.label : "-");
  const label = r.size === 0 ? "0 (empty)" : String(r.size);
  return `${r.engine.padEnd(15)} ${label.padEnd(10)} ${r.variant.padEnd(16)} ${fmt(r.keyP50)} ${fmt(r.keyP95)}    ${fmt(r.pollP50)}       ${String(r.samples).padStart(5)}   ${mib(r.memory)}`;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
