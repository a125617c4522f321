// The computer list in Chromium against the real client and the demo gateway: search, filters and
// sorts, counts, selection, host actions, hostile values, keyboard and screen-reader names.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { newContext, resultsDir } from "../support/js/stack.mjs";
import { CLOCK_PAUSE, CLOCK_START, login, messagesOnceArrived, openConsole, waitForToast } from "../support/js/console.mjs";
import { readList, rowOf, setFleet, startGatewayServedPage, waitForNames } from "../support/js/computers.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";
import { axeViolations, failingText } from "../support/js/accessibility.mjs";

useConsoleStack();

// Six computers whose order under each sort tells the rules apart: locale-aware names (a before
// B, Ä beside A), addresses as text, missing keys, platforms without a class of their own.
const MIXED = [
  { id: "zeta", name: "Zeta-Mac", hostname: "zeta.local", status: "online", platform: "darwin", internal_ip: "10.0.0.9", public_ip: null },
  { id: "alpha", name: "alpha-win", hostname: "ALPHA", status: "online", platform: "windows", internal_ip: "10.0.0.10", public_ip: null },
  { id: "beta", name: "Beta-Build", hostname: "beta", status: "offline", platform: "linux", internal_ip: "10.1.2.3", public_ip: null },
  { id: "kiosk", name: "kiosk-bsd", hostname: "kiosk.lobby", status: "online", platform: "freebsd", internal_ip: null, public_ip: null },
  { id: "arger", name: "Ärger-PC", hostname: "aerger", status: "offline", platform: "", internal_ip: "10.0.0.100", public_ip: "10.1.9.9" },
  { id: "scanner", name: "Warehouse-Scanner", status: "offline", platform: "", hostname: null, internal_ip: null, os_version: null,
    memory_usage: null, mac_addr: null, public_ip: null, last_heartbeat_at: null }
];

async function consoleOn(t, { clock = false, blockChannel = false, url = client.url } = {}) {
  const context = await newContext(browser);
  t.after(() => context.close());
  if (clock) await context.clock.install({ time: CLOCK_START });
  // Without the console channel only the page's own timers reload the list.
  if (blockChannel) await context.routeWebSocket(/\/api\/v1\/ws\/console$/, () => {});
  const page = await openConsole(context, url);
  await login(page);
  if (clock) await page.clock.pauseAt(CLOCK_PAUSE);
  return page;
}

async function setControls(page, { search = "", filter = "all", sort = "status" }) {
  await page.selectOption("#stPlatformFilter", filter);
  await page.selectOption("#stSortSelect", sort);
  await page.fill("#compSearch", search);
}

test("search, platform filter and sort, with counts over the whole list", async (t) => {
  setFleet(gateway, MIXED);
  const page = await consoleOn(t);
  await waitForNames(page, ["alpha-win", "kiosk-bsd", "Zeta-Mac", "Ärger-PC", "Beta-Build", "Warehouse-Scanner"]);

  const cases = [
    // name, controls, names shown
    ["online first, by name", {}, ["alpha-win", "kiosk-bsd", "Zeta-Mac", "Ärger-PC", "Beta-Build", "Warehouse-Scanner"]],
    ["by name, locale-aware", { sort: "name" }, ["alpha-win", "Ärger-PC", "Beta-Build", "kiosk-bsd", "Warehouse-Scanner", "Zeta-Mac"]],
    ["by IP as text, missing first in gateway order", { sort: "ip" }, ["kiosk-bsd", "Warehouse-Scanner", "alpha-win", "Ärger-PC", "Zeta-Mac", "Beta-Build"]],
    ["online only", { filter: "online" }, ["alpha-win", "kiosk-bsd", "Zeta-Mac"]],
    ["macOS: darwin", { filter: "mac" }, ["Zeta-Mac"]],
    ["Windows PCs: never darwin", { filter: "windows" }, ["alpha-win"]],
    ["Linux hosts: not freebsd, not empty", { filter: "linux" }, ["Beta-Build"]],
    ["search by LAN or WAN address", { search: "10.1" }, ["Ärger-PC", "Beta-Build"]],
    ["search in capitals finds the platform", { search: "LINUX" }, ["Beta-Build"]],
    ["search by host name", { search: "lobby" }, ["kiosk-bsd"]],
    ["search with filter", { search: "10.0.0", filter: "online", sort: "ip" }, ["alpha-win", "Zeta-Mac"]],
    ["search is not trimmed", { search: " zeta" }, []],
    ["search does not look at the label", { search: "desktop" }, []]
  ];
  for (const [name, controls, names] of cases) {
    await t.test(name, async () => {
      await setControls(page, controls);
      const list = await readList(page);
      assert.deepEqual(list.names, names);
      // Every second row shown is tinted, counted in the order shown.
      const tints = await page.$$eval("#orvaComputerList .st-computer-row", (rows) => rows.map((r) => getComputedStyle(r).backgroundColor));
      assert.deepEqual(tints, names.map((n, i) => (i % 2 ? "rgb(250, 251, 252)" : "rgb(255, 255, 255)")).map((c, i) => (list.selected === names[i] ? tints[i] : c)));
      assert.equal(list.banner, "3 Online / 6 Total");
      assert.equal(list.footer, "3 Online / 6 Computers");
      if (!names.length) {
        assert.match(list.empty, /No computers found in this view/);
        assert.match(list.empty, /Install or launch the ORVA Streamer agent on a Mac, Windows, or Linux machine to see it appear live\./);
      }
    });
  }
});

test("rows: icon glyph, labels, pills and the defaults of a bare record", async (t) => {
  setFleet(gateway, MIXED);
  const page = await consoleOn(t);
  await waitForNames(page, ["alpha-win", "kiosk-bsd", "Zeta-Mac", "Ärger-PC", "Beta-Build", "Warehouse-Scanner"]);
  const rows = await page.$$eval("#orvaComputerList .st-computer-row", (els) => els.map((row) => ({
    name: row.querySelector(".st-row-name").textContent,
    // A lettered glyph is drawn from its symbol in the list's markup.
    glyph: row.querySelector("svg use") ? document.querySelector(row.querySelector("svg use").getAttribute("href")).textContent
      : `${row.querySelectorAll("svg rect").length - 1} squares`,
    dot: row.querySelector("svg circle").getAttribute("fill"),
    sub: row.querySelector(".st-row-sub").textContent,
    pills: [...row.querySelectorAll(".st-pill")].map((p) => p.textContent),
    cls: row.className
  })));
  const byName = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.equal(byName["Zeta-Mac"].glyph, "Mac");
  assert.equal(byName["alpha-win"].glyph, "4 squares");
  assert.equal(byName["kiosk-bsd"].glyph, "LNX");
  assert.equal(byName["Ärger-PC"].glyph, "LNX");
  assert.equal(byName["Zeta-Mac"].dot, "#16a34a");
  assert.equal(byName["Beta-Build"].dot, "#9ca3af");
  assert.match(byName["Zeta-Mac"].sub, /^zeta\.local • DARWIN \(macOS .*\) • LAN: 10\.0\.0\.9:7081$/);
  assert.match(byName["Ärger-PC"].sub, /^aerger • DESKTOP \(.*\) • LAN: 10\.0\.0\.100:7081 • STUN WAN: 10\.1\.9\.9$/);
  assert.equal(byName["Warehouse-Scanner"].sub, "Warehouse-Scanner • DESKTOP (64-bit) • LAN: 127.0.0.1:7081");
  assert.deepEqual(byName["Warehouse-Scanner"].pills, ["Offline", "1 Display"]);
  assert.deepEqual(byName["alpha-win"].pills, ["Online", "1 Display"]);
  assert.match(byName["alpha-win"].cls, /\bonline\b/);
  assert.match(byName["Beta-Build"].cls, /\boffline\b/);

  await rowOf(page, "Warehouse-Scanner").locator(".st-row-summary").click();
  const list = await readList(page);
  assert.equal(list.selected, "Warehouse-Scanner");
  assert.deepEqual(list.facts, [
    ["Computer:", "Warehouse-Scanner (Warehouse-Scanner)"],
    ["OS / Arch:", "DESKTOP • x86_64/ARM64"],
    ["Local P2P Endpoint:", "127.0.0.1:7081"],
    ["STUN Reflexive IP:", "Direct LAN / Relay"],
    ["Memory / Displays:", "Active • 1 Monitor(s)"],
    ["Last Heartbeat:", "N/A"]
  ]);
  // Offline: Wake instead of Connect; the online-only actions dimmed; Delete always.
  const labels = await page.locator("#orvaComputerDetail .st-action-label").allTextContents();
  assert.deepEqual(labels, ["Wake (WoL)", "File Transfer", "Chat", "Terminal", "TaskMgr", "Update", "Delete"]);
  assert.deepEqual(list.buttons.map(([, disabled]) => disabled), [false, true, true, true, true, true, false]);

  await rowOf(page, "alpha-win").locator(".st-row-summary").click();
  const online = await readList(page);
  assert.deepEqual(online.buttons.map(([, disabled, title]) => [disabled, title]), [
    [false, "Connect Remote Desktop (or double-click row)"],
    [false, "Open Dual-Pane File Transfer (Local ↔ Remote)"],
    [false, "Start Live Chat with Remote User"],
    [false, "1-to-1 Remote Terminal / PowerShell / Bash"],
    [false, "System Inventory, Task Manager, Services & Installed Apps"],
    [false, "OTA Update Streamer Binary & Restart Agent"],
    [false, "Remove Computer from Gateway"]
  ]);
  assert.equal(await rowOf(page, "alpha-win").locator(".st-row-arrow").textContent(), "▴");
  assert.equal(await rowOf(page, "Zeta-Mac").locator(".st-row-arrow").textContent(), "▾");
  await page.screenshot({ path: path.join(resultsDir, "computer-list-selected.png") });
});

test("counts: the singular Computer, and an empty or null reply shows the empty view", async (t) => {
  const cases = [
    ["one online computer", () => setFleet(gateway, [MIXED[0]]), "1 Online / 1 Total", "1 Online / 1 Computer", ["Zeta-Mac"]],
    ["one offline computer", () => setFleet(gateway, [MIXED[2]]), "0 Online / 1 Total", "0 Online / 1 Computer", ["Beta-Build"]],
    ["no computers", () => setFleet(gateway, []), "0 Online / 0 Total", "0 Online / 0 Computers", []],
    // The status load writes the status bar's count too (whichever answers last shows), so it
    // gets the same empty fleet.
    ["JSON null", () => {
      setFleet(gateway, [MIXED[0]]);
      gateway.control.failNext({ path: "/api/v1/streamers", method: "GET", status: 200, body: null, times: 100 });
      gateway.control.failNext({ path: "/api/v1/system/status", method: "GET", status: 200, body: { online_computers: 0, total_computers: 0 }, times: 100 });
    },
      "0 Online / 0 Total", "0 Online / 0 Computers", []]
  ];
  for (const [name, arrange, banner, footer, names] of cases) {
    await t.test(name, async (tt) => {
      arrange();
      tt.after(() => gateway.control.reset());
      const page = await consoleOn(tt, { clock: true });
      // Both loads of the console (list and status) write the status bar's count: the list is
      // read once both figures are the ones wanted, not as soon as the banner is.
      await page.waitForFunction(({ b, f }) => document.getElementById("stGroupCountLabel").textContent === b
        && document.getElementById("statusFooterComputers").textContent === f
        && !document.querySelector(".st-list-placeholder"), { b: banner, f: footer });
      const list = await readList(page);
      assert.deepEqual([list.banner, list.footer, list.names], [banner, footer, names]);
      if (!names.length) {
        assert.match(list.empty, /🖥️\s*No computers found in this view/);
        // The empty view's button is in a group, not in a list box, which holds options only.
        assert.equal(await page.getAttribute("#orvaComputerList", "role"), "group");
        // axe waits on timers, which the paused clock holds.
        await page.clock.resume();
        assert.equal(failingText(await axeViolations(page, "#tab-computers")), "");
        if (name === "no computers") await page.screenshot({ path: path.join(resultsDir, "computer-list-empty.png") });
        await page.click(".st-empty-btn");
        assert.equal(await page.evaluate(() => document.getElementById("tab-enroll").style.display), "block");
      }
    });
  }
});

// A status reply the gateway computed before a change, that reaches the page after the list has
// shown the change, must not put the older count back into the status bar.
test("the status bar keeps the newest count when an older status reply answers last", async (t) => {
  setFleet(gateway, [MIXED[0]]);
  t.after(() => gateway.control.reset());
  const page = await consoleOn(t, { clock: true });
  await page.waitForFunction(() => document.getElementById("statusFooterComputers").textContent === "1 Online / 1 Computer");

  // The next status load: its reply is fetched at once (one computer) and handed over later.
  let fetched;
  const replyFetched = new Promise((resolve) => { fetched = resolve; });
  let release;
  const released = new Promise((resolve) => { release = resolve; });
  await page.route("**/api/v1/system/status", async (route) => {
    const reply = await route.fetch();
    fetched();
    await released;
    await route.fulfill({ response: reply });
  }, { times: 1 });
  await page.evaluate(() => { window.__olderStatusLoad = loadSystemStatus(); });
  await replyFetched;

  // A second computer: the console channel makes the page load the list and the status again.
  gateway.control.addStreamer(MIXED[1]);
  // The status tab's card shows the newer status reply once it is handled.
  await page.waitForFunction(() => document.getElementById("stGroupCountLabel").textContent === "2 Online / 2 Total"
    && document.getElementById("statusOnlineHosts").textContent === "2 / 2"
    && document.getElementById("statusFooterComputers").textContent === "2 Online / 2 Computers");
  release();
  await page.evaluate(() => window.__olderStatusLoad);
  assert.equal(await page.textContent("#statusFooterComputers"), "2 Online / 2 Computers");
});

test("a failed load leaves the list as it was and says why on the developer console", async (t) => {
  setFleet(gateway, MIXED.slice(0, 2));
  const page = await consoleOn(t, { clock: true });
  await waitForNames(page, ["alpha-win", "Zeta-Mac"]);
  const errors = [];
  page.on("console", (msg) => { if (msg.type() === "error") errors.push(msg.text()); });
  const bodies = [[500, { error: "database locked" }], [200, "not json"], [200, { error: "not a list" }]];
  for (const [i, [status, body]] of bodies.entries()) {
    gateway.control.failNext({ path: "/api/v1/streamers", method: "GET", status, body });
    await page.evaluate(() => loadComputers());
    assert.equal(await messagesOnceArrived(errors, "Load computers error:", i + 1), i + 1);
  }
  assert.deepEqual((await readList(page)).names, ["alpha-win", "Zeta-Mac"]);
});

test("selection: first online at start, kept across reloads and after its computer is gone", async (t) => {
  // The first computer in the gateway's order is offline: the first online one is selected.
  setFleet(gateway, [MIXED[2], MIXED[1], MIXED[0]]);
  const page = await consoleOn(t);
  await page.waitForFunction(() => document.querySelector(".st-computer-row.selected"));
  assert.equal((await readList(page)).selected, "alpha-win");

  await rowOf(page, "Beta-Build").locator(".st-row-summary").click();
  await rowOf(page, "Beta-Build").locator(".st-row-summary").click();
  assert.equal((await readList(page)).selected, "Beta-Build", "clicking the selected row keeps it open");
  // Clicks in the detail bar do not re-render: the element stays the same.
  await page.evaluate(() => { window.__bar = document.querySelector(".st-detail-bar"); });
  await page.click(".st-detail-bar .st-fact-value");
  assert.equal(await page.evaluate(() => window.__bar === document.querySelector(".st-detail-bar")), true);

  // Reloads from the console channel and the poll keep the selection.
  gateway.control.toggleStreamer("zeta");
  await page.waitForFunction(() => document.querySelectorAll("#orvaComputerList .st-computer-row.online").length === 1);
  assert.equal((await readList(page)).selected, "Beta-Build");

  // Deleted through the gateway: no row is open and the toolbar acts on the first online computer.
  gateway.control.removeStreamer("beta");
  await waitForNames(page, ["alpha-win", "Zeta-Mac"]);
  assert.equal((await readList(page)).selected, null);
  assert.equal(await page.evaluate(() => selectedComputerId), "beta");
  await page.click("#btnToolbarTerminal");
  await page.waitForFunction(() => document.getElementById("modalRemoteManage").classList.contains("active"));
  assert.equal(await page.textContent("#manageModalTitle"), "Endpoint Management — alpha-win");
  assert.equal(await page.evaluate(() => activeManageStreamerId), "alpha");
});

test("with no computer online the first one is selected and Connect wakes it", async (t) => {
  setFleet(gateway, [{ ...MIXED[4], mac_addr: null }, { ...MIXED[2], mac_addr: "00:11:22:33:44:55" }]);
  const page = await consoleOn(t);
  await page.waitForFunction(() => document.querySelector(".st-computer-row.selected"));
  assert.equal((await readList(page)).selected, "Ärger-PC");
  // The selected computer has no MAC address: the prompt asks for one.
  await page.click("#btnToolbarConnect");
  await page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
  assert.equal(await page.textContent("#orvaDialogTitle"), "Wake-on-LAN — Ärger-PC");
});

// Requests the page sent to a path, as {url, body}.
function recordRequests(page, pathname) {
  const seen = [];
  page.on("request", (req) => {
    if (new URL(req.url()).pathname === pathname) seen.push({ url: req.url(), body: req.postData() });
  });
  return seen;
}

async function answerDialog(page, { ok, text }) {
  await page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
  const shown = { title: await page.textContent("#orvaDialogTitle"), message: await page.textContent("#orvaDialogMessage"), value: await page.inputValue("#orvaDialogInput") };
  if (text !== undefined) await page.fill("#orvaDialogInput", text);
  await page.click(ok ? "#orvaDialogOkBtn" : "#orvaDialogCancelBtn");
  return shown;
}

test("wake-on-LAN: cancel sends nothing, an empty answer is sent empty, a known MAC is not asked", async (t) => {
  setFleet(gateway, [MIXED[5], { ...MIXED[2], mac_addr: "00:11:22:33:44:55" }]);
  const page = await consoleOn(t);
  const wakes = recordRequests(page, "/api/v1/streamers/wake");
  await page.waitForFunction(() => document.querySelector(".st-computer-row.selected"));

  await rowOf(page, "Warehouse-Scanner").locator(".st-row-summary").dblclick();
  const prompt = await answerDialog(page, { ok: false });
  assert.deepEqual(prompt, {
    title: "Wake-on-LAN — Warehouse-Scanner",
    message: "Enter MAC Address for Warehouse-Scanner (or leave default to broadcast magic packet on LAN):",
    value: "FF:FF:FF:FF:FF:FF"
  });
  await page.evaluate(() => fetch("/api/v1/health"));
  assert.deepEqual(wakes, []);

  await rowOf(page, "Warehouse-Scanner").locator(".st-row-summary").click();
  await page.click(".st-detail-bar .st-action-wake");
  await answerDialog(page, { ok: true, text: "   " });
  const toast = await waitForToast(page, "Warehouse-Scanner");
  assert.equal(toast.error, false);
  assert.deepEqual(JSON.parse(wakes[0].body), { streamer_id: "scanner", mac_addr: "" });

  await rowOf(page, "Beta-Build").locator(".st-row-summary").click();
  await page.click(".st-detail-bar .st-action-wake");
  await waitForToast(page, "Magic packet sent to Beta-Build");
  assert.deepEqual(JSON.parse(wakes[1].body), { streamer_id: "beta", mac_addr: "00:11:22:33:44:55" });

  gateway.control.failNext({ path: "/api/v1/streamers/wake", status: 400, body: { error: "Invalid MAC address" } });
  await page.evaluate(() => wakeComputer("beta", "Beta-Build", "zz"));
  assert.equal((await waitForToast(page, "Wake-on-LAN failed:")).text, "⚠️ Wake-on-LAN failed: Invalid MAC address");
});

test("update one agent: confirm texts, then one reload 5500 ms later", async (t) => {
  setFleet(gateway, [MIXED[0]]);
  const page = await consoleOn(t, { clock: true, blockChannel: true });
  await waitForNames(page, ["Zeta-Mac"]);
  // Only the update's own reload may load the list: the 4000 ms refresh is stopped.
  await page.evaluate(() => clearInterval(refreshTimer));
  const loads = recordRequests(page, "/api/v1/streamers");
  await page.click(".st-detail-bar .st-action-update");
  const confirm = await answerDialog(page, { ok: true });
  assert.deepEqual(confirm, {
    title: "OTA Update — Zeta-Mac",
    message: 'Update ORVA Streamer agent on "Zeta-Mac"?\n\nThis will automatically download the latest binary from the Gateway, install it, and restart the background service/LaunchAgent.',
    value: ""
  });
  await waitForToast(page, "⬆️ OTA Update triggered on Zeta-Mac! Agent will restart and reconnect in ~5 seconds.");
  const before = loads.length;
  await page.clock.runFor(5499);
  await page.evaluate(() => fetch("/api/v1/health"));
  assert.equal(loads.length, before);
  const reload = page.waitForRequest((req) => new URL(req.url()).pathname === "/api/v1/streamers");
  await page.clock.runFor(1);
  await reload;
  assert.equal(loads.length, before + 1);
});

test("update failures", async (t) => {
  setFleet(gateway, [MIXED[0]]);
  const page = await consoleOn(t, { clock: true, blockChannel: true });
  await waitForNames(page, ["Zeta-Mac"]);
  const cases = [
    ["gateway error", { status: 500, body: { error: "Disk full" } }, "⚠️ Update failed: Disk full"],
    ["no error text", { status: 409, body: {} }, "⚠️ Update failed: Agent offline"],
    ["reply not JSON", { status: 502, body: "Bad Gateway" }, "⚠️ Update failed: Agent offline"]
  ];
  for (const [name, failure, text] of cases) {
    await t.test(name, async () => {
      gateway.control.failNext({ path: "/api/v1/streamers/update?id=zeta", ...failure });
      const shown = page.evaluate(() => updateComputer("zeta", "Zeta-Mac"));
      await answerDialog(page, { ok: true });
      await shown;
      assert.equal((await waitForToast(page, text)).error, true);
    });
  }
  await t.test("network failure: the message alone", async () => {
    await page.route("**/api/v1/streamers/update*", (route) => route.abort("connectionrefused"), { times: 1 });
    const shown = page.evaluate(() => updateComputer("zeta", "Zeta-Mac"));
    await answerDialog(page, { ok: true });
    await shown;
    assert.equal((await waitForToast(page, "Failed to fetch")).text, "⚠️ Failed to fetch");
  });
});

test("update all: the count, or all when the gateway gives none", async (t) => {
  setFleet(gateway, MIXED);
  const page = await consoleOn(t, { clock: true, blockChannel: true });
  await waitForNames(page, ["alpha-win", "kiosk-bsd", "Zeta-Mac", "Ärger-PC", "Beta-Build", "Warehouse-Scanner"]);
  const cases = [
    ["counted by the gateway", null, "⬆️ OTA Update dispatched to 3 online computer(s)!"],
    ["a count of 0", { status: 200, body: { updated_count: 0 } }, "⬆️ OTA Update dispatched to all online computer(s)!"],
    ["no count", { status: 200, body: "ok" }, "⬆️ OTA Update dispatched to all online computer(s)!"],
    ["refused", { status: 403, body: { error: "Admins only" } }, "⚠️ Failed to dispatch update"]
  ];
  for (const [name, failure, text] of cases) {
    await t.test(name, async () => {
      if (failure) gateway.control.failNext({ path: "/api/v1/streamers/update?id=all", ...failure });
      await page.click("#btnToolbarAdminConsole");
      await page.click("#btnUpdateAllStreamers");
      const confirm = await answerDialog(page, { ok: true });
      assert.equal(confirm.title, "OTA Update All Online Streamers");
      assert.equal(confirm.message, "Update ORVA Streamer agent on ALL online computers?\n\nAll online Windows, macOS, and Linux streamers will pull the latest binary from this Gateway and restart automatically.");
      await waitForToast(page, text);
      await page.click("#btnToolbarAdminConsole");
    });
  }
});

test("delete: asks first, removes on the gateway and reloads; a refusal is reported", async (t) => {
  setFleet(gateway, MIXED.slice(0, 3));
  const page = await consoleOn(t, { blockChannel: true });
  await waitForNames(page, ["alpha-win", "Zeta-Mac", "Beta-Build"]);
  const deletes = recordRequests(page, "/api/v1/streamers/delete");
  await rowOf(page, "Beta-Build").locator(".st-row-summary").click();
  await page.click(".st-detail-bar .st-action-delete");
  const asked = await answerDialog(page, { ok: false });
  assert.deepEqual([asked.title, asked.message], ["Delete Computer", "Are you sure you want to unenroll and delete this computer from the Gateway?"]);
  await page.click(".st-detail-bar .st-action-delete");
  await answerDialog(page, { ok: true });
  await waitForToast(page, "Computer successfully deleted");
  await waitForNames(page, ["alpha-win", "Zeta-Mac"]);
  assert.deepEqual(deletes.map((d) => new URL(d.url).search), ["?id=beta"]);

  await page.evaluate(() => { window.__deleted = deleteComputer("gone"); });
  await answerDialog(page, { ok: true });
  assert.equal((await waitForToast(page, "Failed to delete computer")).text, "⚠️ Failed to delete computer: Computer not found");
});

// Values that would run script or break out of an attribute if they were put in as markup.
const HOSTILE = [
  ["img onerror", `<img src=x onerror="window.__pwned='img'">`],
  ["attribute break-out", `"><svg onload="window.__pwned='svg'">`],
  ["single quotes", `' onmouseover='window.__pwned=1' x='`],
  ["script end tag", `</script><script>window.__pwned='script'</script>`],
  ["entity stays literal", "&lt;b&gt;bold&lt;/b&gt; & co"],
  ["template and backslash", "${window.__pwned=1}\\u003c`"]
];

test("hostile names and values render as text and travel as data", async (t) => {
  const records = HOSTILE.map(([, value], i) => ({
    id: `h${i}"'<>&${value}`.slice(0, 120), name: value, hostname: value, platform: `<b>win</b>${i}`, os_version: value,
    internal_ip: value, public_ip: value, mac_addr: null, status: i % 2 ? "offline" : "online"
  }));
  setFleet(gateway, records);
  const page = await consoleOn(t, { blockChannel: true });
  await page.waitForFunction((n) => document.querySelectorAll("#orvaComputerList .st-computer-row").length === n, records.length);

  for (const [i, [name, value]] of HOSTILE.entries()) {
    await t.test(name, async () => {
      const row = page.locator("#orvaComputerList .st-computer-row").nth(await page.evaluate((id) => shownComputers.findIndex((s) => s.id === id), records[i].id));
      await row.locator(".st-row-summary").click();
      await row.locator(".st-row-summary").hover();
      const shown = await row.evaluate((el) => {
        const bar = document.getElementById("orvaComputerDetail");
        const made = "img, script, b, svg svg, [onerror], [onload], [onmouseover]";
        return {
          name: el.querySelector(".st-row-name").textContent,
          sub: el.querySelector(".st-row-sub").textContent,
          label: el.querySelector(".st-row-summary").getAttribute("aria-label"),
          computer: bar.querySelector(".st-fact-value").textContent,
          elements: el.querySelectorAll(made).length + bar.querySelectorAll(made).length
        };
      });
      assert.equal(shown.name, value);
      assert.equal(shown.sub, `${value} • <B>WIN</B>${i} (${value}) • LAN: ${value}:7081 • STUN WAN: ${value}`);
      assert.equal(shown.label, `${value}, ${i % 2 ? "offline" : "online"}, ${shown.sub}, 1 Display, Windows`);
      assert.equal(shown.computer, `${value} (${value})`);
      assert.equal(shown.elements, 0);

      const deletes = recordRequests(page, "/api/v1/streamers/delete");
      await page.locator("#orvaComputerDetail .st-action-delete").click();
      await answerDialog(page, { ok: false });
      assert.deepEqual(deletes, []);
    });
  }
  // The Delete button hands over the row's own id, whatever it holds.
  const deleted = page.waitForRequest((req) => req.url().includes("/api/v1/streamers/delete"));
  await page.locator("#orvaComputerDetail .st-action-delete").click();
  await answerDialog(page, { ok: true });
  const selectedId = await page.evaluate(() => selectedComputerId);
  assert.equal(new URL((await deleted).url()).searchParams.get("id"), selectedId);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test("functions of screens that are missing give an error toast, and the registry warns once", async (t) => {
  setFleet(gateway, [MIXED[0]]);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForNames(page, ["Zeta-Mac"]);
  const warnings = [];
  page.on("console", (msg) => { if (msg.type() === "warning") warnings.push(msg.text()); });
  await page.evaluate(() => { window.connectToComputer = undefined; window.toggleFileDrawer = undefined; });
  for (const button of ["#btnToolbarConnect", "#btnToolbarFileTransfer"]) await page.click(button);
  await page.click(".st-detail-bar .st-action-chat");
  const toasts = await page.$$eval("#toastContainer .toast-error", (els) => els.map((e) => e.textContent));
  assert.deepEqual(toasts, Array(3).fill("⚠️ Remote desktop sessions are not available in this console."));
  // A second warning would have been logged before the next one arrives: the page logs in order.
  await page.evaluate(() => { runPageAction("noScreenDefinesThis"); runPageAction("noScreenDefinesThis", 1); });
  await messagesOnceArrived(warnings, "Page action not defined by any screen: noScreenDefinesThis", 1);
  assert.deepEqual(warnings.filter((w) => w.includes("connectToComputer")), ["Page action not defined by any screen: connectToComputer"]);
  await page.evaluate(() => console.warn("end of the registry's warnings"));
  await messagesOnceArrived(warnings, "end of the registry's warnings", 1);
  assert.deepEqual(warnings.filter((w) => w.includes("noScreenDefinesThis")), ["Page action not defined by any screen: noScreenDefinesThis"]);
});

test("toolbar texts with no computer, and an offline one", async (t) => {
  setFleet(gateway, []);
  const page = await consoleOn(t, { blockChannel: true });
  await page.waitForSelector(".st-empty-view");
  const cases = [
    ["#btnToolbarConnect", "⚠️ No computer enrolled yet. Click 'Add Computer' to deploy Streamer."],
    ["#btnToolbarFileTransfer", "⚠️ Select an online computer first to start File Transfer."],
    ["#btnToolbarTerminal", "⚠️ Select an online computer first to open Terminal / Ops."]
  ];
  for (const [button, text] of cases) {
    await page.click(button);
    await waitForToast(page, text);
  }
  setFleet(gateway, [MIXED[2]]);
  await page.evaluate(() => loadComputers());
  await waitForNames(page, ["Beta-Build"]);
  for (const button of ["#btnToolbarFileTransfer", "#btnToolbarTerminal"]) {
    await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
    await page.click(button);
    assert.equal((await waitForToast(page, "offline")).text, "⚠️ Beta-Build is currently offline.");
  }
});

test("keyboard: one tab stop, arrows, Home and End, Enter, and / for search; names for screen readers", async (t) => {
  setFleet(gateway, MIXED);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForNames(page, ["alpha-win", "kiosk-bsd", "Zeta-Mac", "Ärger-PC", "Beta-Build", "Warehouse-Scanner"]);
  await page.evaluate(() => { window.connectToComputer = function () { window.__connected = [...arguments]; }; });

  await page.focus("#btnRefreshComputers");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "orvaComputerList");
  assert.equal(await page.locator("#orvaComputerList [tabindex]").count(), 0, "rows are no tab stops of their own");

  // What a screen reader announces for each row: its text as shown, then the class of its OS.
  const ANNOUNCED = {
    "alpha-win": "alpha-win, online, ALPHA • WINDOWS (Windows 11 Pro 23H2 (22631)) • LAN: 10.0.0.10:7081, 1 Display, Windows",
    "kiosk-bsd": "kiosk-bsd, online, kiosk.lobby • FREEBSD (Linux (x86_64)) • LAN: 127.0.0.1:7081, 1 Display, Linux",
    "Zeta-Mac": "Zeta-Mac, online, zeta.local • DARWIN (macOS 14.5 Sonoma (arm64)) • LAN: 10.0.0.9:7081, 1 Display, macOS",
    "Ärger-PC": "Ärger-PC, offline, aerger • DESKTOP (Linux (x86_64)) • LAN: 10.0.0.100:7081 • STUN WAN: 10.1.9.9, 1 Display, Linux",
    "Beta-Build": "Beta-Build, offline, beta • LINUX (Ubuntu 24.04 LTS (x86_64)) • LAN: 10.1.2.3:7081, 1 Display, Linux",
    "Warehouse-Scanner": "Warehouse-Scanner, offline, Warehouse-Scanner • DESKTOP (64-bit) • LAN: 127.0.0.1:7081, 1 Display, Linux"
  };
  const selectedAfter = async (key) => {
    await page.keyboard.press(key);
    return page.evaluate(() => {
      const list = document.getElementById("orvaComputerList");
      const active = document.getElementById(list.getAttribute("aria-activedescendant"));
      return [document.querySelector(".st-computer-row.selected .st-row-name").textContent, active.getAttribute("aria-label"), document.activeElement === list];
    });
  };
  // The first load selected the first online computer in the gateway's order.
  assert.deepEqual(await selectedAfter("ArrowUp"), ["kiosk-bsd", ANNOUNCED["kiosk-bsd"], true]);
  assert.deepEqual(await selectedAfter("End"), ["Warehouse-Scanner", ANNOUNCED["Warehouse-Scanner"], true]);
  assert.deepEqual(await selectedAfter("ArrowDown"), ["Warehouse-Scanner", ANNOUNCED["Warehouse-Scanner"], true]);
  assert.deepEqual(await selectedAfter("ArrowUp"), ["Beta-Build", ANNOUNCED["Beta-Build"], true]);
  assert.deepEqual(await selectedAfter("Home"), ["alpha-win", ANNOUNCED["alpha-win"], true]);
  assert.deepEqual(await selectedAfter("ArrowDown"), ["kiosk-bsd", ANNOUNCED["kiosk-bsd"], true]);
  assert.deepEqual(await selectedAfter("ArrowDown"), ["Zeta-Mac", ANNOUNCED["Zeta-Mac"], true]);

  await page.keyboard.press("Enter");
  assert.deepEqual(await page.evaluate(() => window.__connected), ["zeta", "Zeta-Mac", 1]);

  // The list box holds options only; the detail bar with its buttons is beside it, drawn over the
  // room its row keeps under the summary.
  const listbox = page.getByRole("listbox", { name: "Enrolled computers" });
  assert.equal(await listbox.getByRole("option", { name: ANNOUNCED["Zeta-Mac"], exact: true, selected: true }).count(), 1);
  assert.equal(await listbox.getByRole("option", { name: ANNOUNCED["Ärger-PC"], exact: true, selected: false }).count(), 1);
  assert.doesNotMatch(await listbox.ariaSnapshot(), /group|button/);
  const barSnapshot = await page.locator("#orvaComputerDetail").ariaSnapshot();
  assert.match(barSnapshot, /^- group "Actions for Zeta-Mac":\n[^\n]*Computer: Zeta-Mac \(zeta\.local\)[^\n]*\n *- button "Connect"\n/);
  const [bar, room] = await page.evaluate(() => [document.querySelector("#orvaComputerDetail .st-detail-bar"),
    document.querySelector(".st-computer-row.selected .st-detail-room")].map((el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.width, r.height]; }));
  assert.deepEqual(bar, room);

  // Tab leaves the list for the detail bar's buttons, not for the next row; Shift+Tab comes back.
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate(() => document.activeElement.closest(".st-detail-bar") !== null), true);
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => document.activeElement.id), "orvaComputerList");

  // "/" from anywhere but a text field goes to the search field, and types there as usual.
  await page.focus("#orvaComputerList");
  await page.keyboard.press("/");
  assert.equal(await page.evaluate(() => document.activeElement.id), "compSearch");
  await page.keyboard.type("10.1/");
  assert.equal(await page.inputValue("#compSearch"), "10.1/");
  await page.fill("#compSearch", "");

  // Enter on an offline row wakes it (here: asks for the MAC address).
  await page.focus("#orvaComputerList");
  await page.keyboard.press("End");
  await page.keyboard.press("Enter");
  assert.equal((await answerDialog(page, { ok: false })).title, "Wake-on-LAN — Warehouse-Scanner");
});

test("in a plain browser served by the gateway the list works without the local bridge", async (t) => {
  setFleet(gateway, MIXED.slice(0, 3));
  const html = await (await fetch(client.url + "/")).text();
  const served = await startGatewayServedPage(html, gateway.url);
  t.after(() => served.close());
  const page = await consoleOn(t, { url: served.url });
  assert.equal(await page.evaluate(() => isNativeClient), false);
  await waitForNames(page, ["alpha-win", "Zeta-Mac", "Beta-Build"]);
  await page.fill("#compSearch", "zeta");
  await waitForNames(page, ["Zeta-Mac"]);
  // The console channel reaches the gateway through the same origin here only by polling.
  gateway.control.addStreamer({ id: "zz", name: "Zeta-Two", platform: "darwin" });
  await page.evaluate(() => loadComputers());
  await waitForNames(page, ["Zeta-Mac", "Zeta-Two"]);
});

// ---- Large fleets: only the rows in view are drawn ----

const LARGE_FLEET = 2000;

// The list as drawn: the options in the document with their places, the selection and the view.
function readDrawnList(page) {
  return page.evaluate(() => {
    const list = document.getElementById("orvaComputerList");
    const scroller = document.getElementById("stMainWorkspace");
    const banner = document.querySelector("#tab-computers .st-group-banner");
    const view = scroller.getBoundingClientRect();
    const options = [...list.querySelectorAll(".st-computer-row > [role=option]")];
    const selected = list.querySelector(".st-computer-row.selected");
    const active = list.getAttribute("aria-activedescendant");
    const rect = selected ? selected.getBoundingClientRect() : null;
    return {
      rows: list.querySelectorAll(".st-computer-row").length,
      listHeight: list.getBoundingClientRect().height,
      rowHeight: options.length ? options[0].parentElement.getBoundingClientRect().height : 0,
      places: options.map((o) => Number(o.getAttribute("aria-posinset"))),
      sizes: [...new Set(options.map((o) => o.getAttribute("aria-setsize")))],
      names: options.map((o) => o.querySelector(".st-row-name").textContent),
      selected: selected ? { name: selected.querySelector(".st-row-name").textContent, place: Number(selected.firstChild.getAttribute("aria-posinset")), top: rect.top } : null,
      activeIsSelected: Boolean(selected) && active === selected.firstChild.id,
      selectedInView: Boolean(rect) && rect.top >= view.top + banner.offsetHeight - 0.5 && rect.bottom <= view.bottom + 0.5,
      scrollTop: scroller.scrollTop
    };
  });
}

// Waits for the first load of the large fleet to be drawn.
function waitForLargeFleet(page) {
  return page.waitForFunction((n) => document.querySelector("#orvaComputerList [aria-setsize]")?.getAttribute("aria-setsize") === String(n), LARGE_FLEET);
}

// Scrolls the workspace and waits for the draw of that frame.
async function scrollListTo(page, where) {
  await page.evaluate((top) => {
    const scroller = document.getElementById("stMainWorkspace");
    scroller.scrollTop = top === "end" ? scroller.scrollHeight : top;
  }, where);
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

function consecutive(places) {
  return places.every((p, i) => i === 0 || p === places[i - 1] + 1);
}

test("a large fleet: few rows in the document, the whole height to scroll, the end drawn when scrolled to", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);

  const top = await readDrawnList(page);
  assert.ok(top.rows > 0 && top.rows < 200, `${top.rows} rows in the document`);
  assert.ok(top.listHeight >= LARGE_FLEET * top.rowHeight, `list ${top.listHeight} px for rows of ${top.rowHeight} px`);
  assert.deepEqual(top.sizes, [String(LARGE_FLEET)]);
  assert.equal(top.places[0], 1);
  assert.ok(consecutive(top.places));

  await scrollListTo(page, "end");
  const end = await readDrawnList(page);
  assert.ok(end.rows < 200, `${end.rows} rows in the document`);
  assert.equal(end.places.at(-1), LARGE_FLEET);
  assert.ok(consecutive(end.places));
  const lastName = await page.evaluate(() => shownComputers[shownComputers.length - 1].name);
  assert.equal(end.names.at(-1), lastName);
  // The last row is on screen, not only in the document.
  const lastBottom = await page.evaluate(() => [...document.querySelectorAll("#orvaComputerList .st-computer-row")].at(-1).getBoundingClientRect().bottom);
  assert.ok(lastBottom <= await page.evaluate(() => document.getElementById("stMainWorkspace").getBoundingClientRect().bottom) + 0.5);

  // A search from the end: the places and the size are those of the matches.
  const matches = gateway.state.streamers.filter((s) => s.internal_ip.startsWith("10.20.3.")).length;
  await page.fill("#compSearch", "10.20.3.");
  await scrollListTo(page, 0);
  const found = await readDrawnList(page);
  assert.deepEqual(found.sizes, [String(matches)]);
  assert.equal(found.places[0], 1);
  assert.ok(consecutive(found.places));
  assert.equal(found.rows, Math.min(found.rows, matches));
  await scrollListTo(page, "end");
  assert.equal((await readDrawnList(page)).places.at(-1), matches);
});

test("a large fleet by keyboard: Home, End, Page Up and Page Down move the selection into view", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);
  await page.focus("#orvaComputerList");

  const after = async (key) => {
    await page.keyboard.press(key);
    const list = await readDrawnList(page);
    assert.ok(list.activeIsSelected, `${key}: aria-activedescendant names the selected option`);
    assert.ok(list.selectedInView, `${key}: the selected row is in view`);
    assert.ok(list.rows < 200, `${key}: ${list.rows} rows in the document`);
    return list.selected.place;
  };
  assert.equal(await after("Home"), 1);
  const page1 = await after("PageDown");
  assert.ok(page1 > 2, `Page Down moved to ${page1}`);
  assert.equal(await after("PageDown"), 2 * page1 - 1);
  assert.equal(await after("PageUp"), page1);
  assert.equal(await after("End"), LARGE_FLEET);
  assert.equal(await after("PageDown"), LARGE_FLEET);
  assert.equal(await after("PageUp"), LARGE_FLEET - (page1 - 1));
  assert.equal(await after("ArrowUp"), LARGE_FLEET - page1);
  assert.equal(await after("Home"), 1);
  assert.equal(await after("PageUp"), 1);
  assert.equal((await readDrawnList(page)).scrollTop, 0);
});

test("a large fleet across polls: the view and the selection stay, added rows above keep the selected one in place", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);
  await scrollListTo(page, 40000);
  const middle = await readDrawnList(page);
  // Select a row in the middle of the view by a click.
  const pick = middle.names[Math.floor(middle.names.length / 2)];
  await rowOf(page, pick).locator(".st-row-summary").click();
  const chosen = await readDrawnList(page);
  assert.equal(chosen.selected.name, pick);

  await page.evaluate(() => loadComputers());
  const same = await readDrawnList(page);
  assert.deepEqual([same.scrollTop, same.selected, same.names], [chosen.scrollTop, chosen.selected, chosen.names]);

  // Three computers that sort first (online, by name) and one removed above the selection.
  for (const name of ["000-a", "000-b", "000-c"]) gateway.control.addStreamer({ name, status: "online", platform: "linux" });
  const above = await page.evaluate((place) => shownComputers[place - 10].id, chosen.selected.place);
  gateway.control.removeStreamer(above);
  await page.evaluate(() => loadComputers());
  const moved = await readDrawnList(page);
  assert.equal(moved.selected.name, pick);
  assert.equal(moved.selected.place, chosen.selected.place + 2);
  assert.ok(Math.abs(moved.selected.top - chosen.selected.top) < 1, `selected row at ${moved.selected.top}, was ${chosen.selected.top}`);
  assert.ok(moved.activeIsSelected);
});

test("a large fleet: a row far down opens with a double click and its detail bar's buttons act on it", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);
  await page.evaluate(() => { window.connectToComputer = function () { window.__connected = [...arguments]; }; });
  // Three quarters down, where the online rows end and the offline ones begin.
  const rowHeight = (await readDrawnList(page)).rowHeight;
  await scrollListTo(page, LARGE_FLEET * 0.75 * rowHeight - 200);
  const names = (state) => page.evaluate((cls) => [...document.querySelectorAll(`#orvaComputerList .st-computer-row.${cls} .st-row-name`)].map((el) => el.textContent), state);
  const online = (await names("online")).at(-1);
  const offline = (await names("offline"))[0];

  await rowOf(page, online).locator(".st-row-summary").dblclick();
  const connected = await page.evaluate(() => window.__connected);
  assert.equal(connected[1], online);

  await rowOf(page, offline).locator(".st-row-summary").click();
  await page.click("#orvaComputerDetail .st-action-delete");
  await answerDialog(page, { ok: true });
  await waitForToast(page, "Computer successfully deleted");
  assert.equal(gateway.state.streamers.some((s) => s.name === offline), false);
  assert.equal(gateway.state.streamers.length, LARGE_FLEET - 1);
});

// The row elements of the list in document order, kept in the page under `name` for comparing.
function keepDrawnRows(page, name) {
  return page.evaluate((key) => { window[key] = [...document.querySelectorAll("#orvaComputerList .st-computer-row")]; }, name);
}

test("a large fleet across polls: nothing changed keeps every row element; one changed record far down redraws its row alone", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);
  await scrollListTo(page, 60000);
  await keepDrawnRows(page, "__before");

  await page.evaluate(() => loadComputers());
  const unchanged = await page.evaluate(() => {
    const rows = [...document.querySelectorAll("#orvaComputerList .st-computer-row")];
    return { count: rows.length, same: rows.length === window.__before.length && rows.every((row, i) => row === window.__before[i]) };
  });
  assert.ok(unchanged.count > 0);
  assert.ok(unchanged.same, "the same row elements in the same order");

  // A record in the middle of the view gets another OS version, which its sub line shows.
  const { names } = await readDrawnList(page);
  const target = names[Math.floor(names.length / 2)];
  const record = gateway.state.streamers.find((s) => s.name === target);
  gateway.control.updateStreamer(record.id, { os_version: "Windows 11 Pro 24H2 (26100)" });
  await page.evaluate(() => loadComputers());
  const changed = await page.evaluate((name) => {
    const rows = [...document.querySelectorAll("#orvaComputerList .st-computer-row")];
    const index = rows.findIndex((row) => row.querySelector(".st-row-name").textContent === name);
    return {
      sub: rows[index].querySelector(".st-row-sub").textContent,
      replaced: rows[index] !== window.__before[index],
      othersKept: rows.every((row, i) => i === index || row === window.__before[i]),
      count: rows.length
    };
  }, target);
  assert.match(changed.sub, /\(Windows 11 Pro 24H2 \(26100\)\)/);
  assert.ok(changed.replaced, "the changed record's row is drawn anew");
  assert.ok(changed.othersKept, "every other row is the element it was");
  assert.equal(changed.count, unchanged.count);

  // A new name moves its computer in the sort: first of the online ones.
  gateway.control.updateStreamer(record.id, { name: "000-renamed" });
  await page.evaluate(() => loadComputers());
  assert.equal(await page.evaluate(() => shownComputers[0].name), "000-renamed");
  assert.equal((await readDrawnList(page)).names.includes(target), false);
  await scrollListTo(page, 0);
  assert.equal((await readDrawnList(page)).names[0], "000-renamed");
});

test("a large fleet: a search typed key by key and erased again, with a poll between keys, finds what the fleet holds", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);
  const matches = (search) => gateway.state.streamers.filter((s) =>
    [s.name.toLowerCase(), s.hostname.toLowerCase(), s.internal_ip, s.public_ip, s.platform.toLowerCase()].some((field) => field.includes(search))).length;
  const shown = () => page.evaluate(() => {
    const option = document.querySelector("#orvaComputerList [aria-setsize]");
    return option ? Number(option.getAttribute("aria-setsize")) : 0;
  });
  const expectShown = async (search) => assert.equal(await shown(), matches(search), `search "${search}"`);

  await page.focus("#compSearch");
  for (const key of "qa-node-00") {
    await page.keyboard.type(key);
    await expectShown(await page.inputValue("#compSearch"));
  }
  // A poll while the search stands: a computer that now matches is found, and so it stays while
  // the search grows.
  const outsider = gateway.state.streamers.find((s) => s.name.startsWith("kiosk-"));
  gateway.control.updateStreamer(outsider.id, { hostname: "QA-NODE-0099X" });
  await page.evaluate(() => loadComputers());
  await expectShown("qa-node-00");
  await page.keyboard.type("99");
  await expectShown("qa-node-0099");
  assert.ok(await page.evaluate((name) => [...document.querySelectorAll("#orvaComputerList .st-row-name")].some((el) => el.textContent === name), outsider.name));
  while (await page.inputValue("#compSearch")) {
    await page.keyboard.press("Backspace");
    await expectShown(await page.inputValue("#compSearch"));
  }
  assert.equal(await shown(), LARGE_FLEET);
});

test("a large fleet: a search draws the rows in view at once, and the margin above and below once that frame is shown", async (t) => {
  gateway.control.seedFleet(LARGE_FLEET);
  const page = await consoleOn(t, { blockChannel: true });
  await waitForLargeFleet(page);
  await scrollListTo(page, 20000);
  // The drawn rows' span against the part of the workspace below the sticky banner.
  await page.evaluate(() => {
    window.drawnSpan = () => {
      const rows = [...document.querySelectorAll("#orvaComputerList .st-computer-row")];
      const view = document.getElementById("stMainWorkspace").getBoundingClientRect();
      const banner = document.querySelector("#tab-computers .st-group-banner").getBoundingClientRect();
      return { top: rows[0].getBoundingClientRect().top, bottom: rows.at(-1).getBoundingClientRect().bottom, viewTop: banner.bottom, viewBottom: view.bottom };
    };
  });
  const now = await page.evaluate(() => {
    const input = document.getElementById("compSearch");
    input.value = "a";
    input.dispatchEvent(new Event("input", { bubbles: true }));
    return window.drawnSpan();
  });
  assert.ok(now.top <= now.viewTop && now.bottom >= now.viewBottom, `rows from ${now.top} to ${now.bottom} cover the view from ${now.viewTop} to ${now.viewBottom}`);
  assert.ok(now.bottom - now.viewBottom < now.viewBottom - now.viewTop, "the margin below is not drawn yet");

  await page.waitForFunction(() => {
    const span = window.drawnSpan();
    const height = span.viewBottom - span.viewTop;
    return span.viewTop - span.top >= height && span.bottom - span.viewBottom >= height;
  });
});
