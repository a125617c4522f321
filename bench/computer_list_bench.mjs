#!/usr/bin/env node
// The computer list under large fleets, in headless Chromium against the real client and the demo
// gateway: from a keystroke in the search field to the laid-out list (p50/p95), and one full poll
// cycle (fetch through the client, parse, render, layout). Printed beside the same page showing an
// empty list (the reference) and beside a straightforward renderer (one element per row built and
// appended in turn, sorting with localeCompare) injected into the same page.
//   node bench/computer_list_bench.mjs [sizes, default 100,1000,5000] [keystroke rounds, default 10]
import { launchBrowser, newContext, startClient, startGateway } from "../tests/support/js/stack.mjs";
import { login, openConsole } from "../tests/support/js/console.mjs";

const sizes = (process.argv[2] || "100,1000,5000").split(",").map(Number);
const rounds = Number(process.argv[3] || 10);
// Typed, then erased: match counts change with every key (names, hosts and addresses).
const KEYS = ["1", "0", ".", "Backspace", "Backspace", "Backspace", "f", "i", "Backspace", "Backspace"];
const POLLS = 10;

// The renderer as one would first write it: elements made and appended one row at a time, and
// locale comparison through String.prototype.localeCompare on every compare.
function installStraightforwardRenderer() {
  const compare = (a, b) => String(a).localeCompare(String(b));
  // Every row laid out, as without the style sheet's skipping of rows out of view.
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

function percentile(sorted, p) {
  if (!sorted.length) return NaN;
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

async function measure(page) {
  // Keystroke: from the key event's time stamp to the list laid out after the page's own handler.
  await page.evaluate(() => {
    const input = document.getElementById("compSearch");
    window.__keyTimes = [];
    input.addEventListener("keydown", (e) => { window.__keyAt = e.timeStamp; });
    input.addEventListener("input", () => {
      void document.getElementById("orvaComputerList").offsetHeight;
      window.__keyTimes.push(performance.now() - window.__keyAt);
    });
  });
  await page.focus("#compSearch");
  for (let r = 0; r < rounds; r++) for (const key of KEYS) await page.keyboard.press(key);
  const keys = (await page.evaluate(() => window.__keyTimes)).sort((a, b) => a - b);

  const polls = [];
  for (let i = 0; i < POLLS; i++) {
    polls.push(await page.evaluate(async () => {
      const start = performance.now();
      await loadComputers();
      void document.getElementById("orvaComputerList").offsetHeight;
      return performance.now() - start;
    }));
  }
  polls.sort((a, b) => a - b);
  return { keyP50: percentile(keys, 50), keyP95: percentile(keys, 95), pollP50: percentile(polls, 50), samples: keys.length };
}

async function main() {
  const gateway = await startGateway();
  const client = await startClient(gateway.url);
  const browser = await launchBrowser();
  const rows = [];
  try {
    for (const size of [0, ...sizes]) {
      for (const variant of size === 0 ? ["current"] : ["straightforward", "current"]) {
        gateway.control.seedFleet(size);
        const context = await newContext(browser);
        // The refresh timer is stopped and the console channel cut: only measured loads run.
        // (A fake clock would stop performance.now() as well.)
        await context.routeWebSocket(/\/api\/v1\/ws\/console$/, () => {});
        const page = await openConsole(context, client.url);
        await login(page);
        await page.evaluate(() => clearInterval(refreshTimer));
        if (variant === "straightforward") await page.evaluate(installStraightforwardRenderer);
        await page.evaluate(() => loadComputers());
        const shown = await page.evaluate(() => document.querySelectorAll("#orvaComputerList .st-computer-row").length);
        if (shown !== size) throw new Error(`expected ${size} rows, the page shows ${shown}`);
        rows.push({ size, variant, ...(await measure(page)) });
        await context.close();
      }
    }
  } finally {
    await browser.close();
    await client.stop();
    await gateway.close();
  }
  const fmt = (n) => n.toFixed(1).padStart(9);
  console.log("computers  renderer         keystroke p50   p95 (ms)   poll cycle p50 (ms)   samples");
  for (const r of rows) {
    const label = r.size === 0 ? "0 (empty)" : String(r.size);
    console.log(`${label.padEnd(10)} ${r.variant.padEnd(16)} ${fmt(r.keyP50)} ${fmt(r.keyP95)}    ${fmt(r.pollP50)}             ${r.samples}`);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
