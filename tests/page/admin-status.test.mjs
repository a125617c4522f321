// The status tab in Chromium against the real client and the demo gateway: counters and the
// status bar, the STUN counter and probe, a failed or refused status load, and the sessions card.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { loginVisible, waitForToast } from "../support/js/console.mjs";
import { adminTab, gatewayApi } from "../support/js/admin.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

function shown(page) {
  return page.evaluate(() => {
    const text = (id) => document.getElementById(id).textContent;
    return {
      online: text("statusOnlineHosts"),
      sessions: text("statusActiveSessions"),
      db: text("statusDbSize"),
      footer: text("statusFooterComputers"),
      label: text("headerGatewayLabel"),
      stun: text("stunStatsBadge"),
      latency: text("stunLatencyCell")
    };
  });
}

// Refreshes through the tab's button and waits until that load has ended (the page's own
// function runs; the test only learns when its promise settles).
async function refresh(page) {
  const done = await page.evaluate(() => {
    if (window.__statusLoads === undefined) {
      const load = window.loadSystemStatus;
      window.__statusLoads = 0;
      window.loadSystemStatus = function () {
        return Promise.resolve(load.apply(this, arguments)).finally(() => { window.__statusLoads++; });
      };
    }
    return window.__statusLoads;
  });
  await page.click("#btnStatusRefresh");
  await page.waitForFunction((n) => window.__statusLoads > n, done);
}

const STATUS = { online_computers: 3, total_computers: 7, active_sessions: 2, database_size_kb: 4096, server_ip: "10.20.0.5", server_port: 9080, stun_requests: 17, last_stun_client: "198.51.100.7:40000" };

test("cards, services and the status bar follow the gateway's status", async (t) => {
  gateway.control.reset();
  const { page } = await adminTab(t, browser, client.url, "status", { clock: true });
  const host = new URL(gateway.url).host;
  const reply = (await (await gatewayApi(gateway)).get("/api/v1/system/status")).body;
  await refresh(page);
  assert.deepEqual(await shown(page), {
    online: "5 / 8", sessions: "1", db: `${reply.database_size_kb} KB`, footer: "5 Online / 8 Computers", label: host,
    stun: "(1284 STUN bindings • Last: 198.51.100.23:50311)", latency: "Direct Peer-to-Peer"
  });
  assert.deepEqual((await page.$$eval("#tab-status .services-table tbody tr", (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)))).map((r) => r.slice(0, 4).map((c) => c.trim())), [
    ["ORVA Web Console", "HTTP / 9080", "Online", "< 1 ms"],
    ["TCP Relay Multiplexer", "TCP / 7080", "Active", "High Bandwidth (AES / TLS Ready)"],
    ["RFC 5389 STUN Server", "UDP / 3478 (0.0.0.0)", "Listening", "Direct Peer-to-Peer"],
    ["Signaling & Heartbeat Hub", "WebSocket /wss", "Synchronized", "Real-time Push"]
  ]);
  await page.screenshot({ path: path.join(resultsDir, "admin-status.png") });

  const cases = [
    // name, status reply, what changes
    ["another status", STATUS, { online: "3 / 7", sessions: "2", db: "4096 KB", footer: "3 Online / 7 Computers", stun: "(17 STUN bindings • Last: 198.51.100.7:40000)" }],
    ["one computer: singular", { ...STATUS, online_computers: 1, total_computers: 1 }, { online: "1 / 1", footer: "1 Online / 1 Computer" }],
    ["none: plural", { ...STATUS, online_computers: 0, total_computers: 0 }, { online: "0 / 0", footer: "0 Online / 0 Computers" }],
    ["two: plural", { ...STATUS, online_computers: 0, total_computers: 2 }, { online: "0 / 2", footer: "0 Online / 2 Computers" }],
    ["no STUN counter: the counter stays", { ...STATUS, stun_requests: undefined, last_stun_client: "198.51.100.99:1" }, {}],
    ["STUN counter 0 without a last client", { ...STATUS, stun_requests: 0, last_stun_client: "" }, { stun: "(0 STUN bindings)" }],
    ["STUN counter as text is no counter", { ...STATUS, stun_requests: "5" }, {}]
  ];
  let expected = await shown(page);
  for (const [name, body, changes] of cases) {
    await t.test(name, async () => {
      gateway.control.failNext({ path: "/api/v1/system/status", method: "GET", status: 200, body: JSON.parse(JSON.stringify(body)) });
      await refresh(page);
      expected = { ...expected, online: "3 / 7", sessions: "2", db: "4096 KB", footer: "3 Online / 7 Computers", ...changes };
      assert.deepEqual(await shown(page), expected);
    });
  }

  await t.test("a stopped STUN listener: the status has no counter, which stays as it was", async () => {
    gateway.control.setStunListener(false);
    t.after(() => gateway.control.setStunListener(true));
    await refresh(page);
    assert.equal((await shown(page)).stun, expected.stun);
  });
});

test("the STUN probe: round-trip time to two decimals, the mapped address, counter and toast; failures", async (t) => {
  gateway.control.reset();
  const { page } = await adminTab(t, browser, client.url, "status", { clock: true });
  await refresh(page);

  await t.test("success", async () => {
    await page.click("#btnTestStun");
    const toast = await waitForToast(page, "STUN Binding OK");
    assert.deepEqual([toast.text, toast.error], ["✓ ✅ STUN Binding OK! Reflexive Address: 203.0.113.24:49152 (3.14 ms)", false]);
    const state = await shown(page);
    assert.equal(state.latency, "3.14 ms • Mapped: 203.0.113.24:49152");
    assert.equal(state.stun, "(1285 STUN bindings • Last: 203.0.113.24:49152)");
    const rtt = await page.$eval("#stunLatencyCell .stun-rtt", (el) => [getComputedStyle(el).color, getComputedStyle(el).fontFamily]);
    assert.equal(rtt[0], "rgb(16, 185, 129)");
    assert.match(rtt[1], /JetBrains Mono|monospace/);
  });

  await t.test("while the probe runs the cell says so", async () => {
    gateway.control.delayNext({ path: "/api/v1/stun/probe", method: "GET", ms: 1500 });
    await page.click("#btnTestStun");
    await page.waitForFunction(() => document.getElementById("stunLatencyCell").textContent === "Probing UDP/3478...");
    await waitForToast(page, "STUN Binding OK! Reflexive Address: 203.0.113.24:49152 (2.72 ms)");
    assert.equal((await shown(page)).latency, "2.72 ms • Mapped: 203.0.113.24:49152");
  });

  const failures = [
    // name, arrange, toast, latency cell afterwards
    ["stopped listener: the gateway's error", () => gateway.control.setStunListener(false), "⚠️ STUN Probe Failed: STUN listener is not running", "Probe Error"],
    ["refused without an error text: the status text", () => gateway.control.failNext({ path: "/api/v1/stun/probe", method: "GET", status: 503, body: {} }), "⚠️ STUN Probe Failed: Service Unavailable", "Probe Error"],
    ["a refusal whose body is not JSON: the status decides", () => gateway.control.failNext({ path: "/api/v1/stun/probe", method: "GET", status: 502, body: "<html>Bad Gateway</html>" }), "⚠️ STUN Probe Failed: Bad Gateway", "Probe Error"],
    ["a reply that is not JSON", () => gateway.control.failNext({ path: "/api/v1/stun/probe", method: "GET", status: 200, body: "pong" }), /^⚠️ STUN Probe Request Error: .*JSON/, "Probing UDP/3478..."]
  ];
  for (const [name, arrange, toast, cell] of failures) {
    await t.test(name, async () => {
      gateway.control.setStunListener(true);
      arrange();
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      await page.click("#btnTestStun");
      const shownToast = await waitForToast(page, "⚠️");
      if (typeof toast === "string") assert.equal(shownToast.text, toast);
      else assert.match(shownToast.text, toast);
      assert.equal((await shown(page)).latency, cell);
    });
  }
  gateway.control.setStunListener(true);
});

test("a failed status load keeps what is shown; a refused login logs out", async (t) => {
  gateway.control.reset();
  const { page, consoleErrors } = await adminTab(t, browser, client.url, "status", { clock: true });
  await refresh(page);
  const before = await shown(page);
  for (const [status, body] of [[500, { error: "database locked" }], [200, "not json"], [200, [1, 2]]]) {
    gateway.control.failNext({ path: "/api/v1/system/status", method: "GET", status, body });
    const logged = page.waitForEvent("console", (msg) => msg.type() === "error" && msg.text().startsWith("Failed to load status:"));
    await page.click("#btnStatusRefresh");
    await logged;
    assert.deepEqual(await shown(page), before, JSON.stringify(body));
  }
  assert.equal(consoleErrors.filter((e) => e.startsWith("Failed to load status:")).length, 3);

  // The live sessions card opens the sessions tab.
  assert.equal(await page.getAttribute("#statusSessionsCard", "title"), "Click to inspect live active sessions");
  await page.click("#statusSessionsCard");
  assert.equal(await page.evaluate(() => document.getElementById("tab-sessions").style.display), "block");

  gateway.control.revokeTokens();
  await page.evaluate(() => loadSystemStatus());
  await page.waitForFunction(() => document.getElementById("loginModal").style.display !== "none");
  assert.equal(await loginVisible(page), true);
});
