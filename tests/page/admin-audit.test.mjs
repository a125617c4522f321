// The audit tab in Chromium against the real client and the demo gateway: the trail in the
// user's locale, its JSON export into the Downloads folder, the SIEM form, and hostile text from
// the gateway in the audit and session tables, which must stay text.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { CLOCK_PAUSE, toastTexts, waitForToast } from "../support/js/console.mjs";
import { adminTab, answerConfirm, gatewayApi, isModalOpen, openAdminTab, sessionRow, tableTexts, waitForSessions } from "../support/js/admin.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

const blanks = (text) => text.replace(/\s+/gu, " ");

// Waits until the audit table shows as many rows as the gateway's trail has.
async function waitForAuditRows(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll("#auditTableBody tr").length === n, count);
}

test("the audit trail in the gateway's order, times in the user's locale, every value as text", async (t) => {
  gateway.control.reset();
  gateway.control.addAuditEntry({ user_email: "zoë@example.com", action: "FILE_PULL", target: "東京-WS ➔ Downloads", ip_address: "10.20.5.9", details: "report 2026 • 3 files" });
  gateway.control.addAuditEntry({ timestamp: null, user_email: 7, action: null, target: true, details: { nested: 1 } });
  const api = await gatewayApi(gateway);
  const { page } = await adminTab(t, browser, client.url, "audit", { contextOptions: { locale: "en-GB", timezoneId: "America/New_York" } });
  // The trail as it is once the page has logged in (a login is an entry of its own).
  const { body: trail } = await api.get("/api/v1/audit-logs");
  await page.click("#btnAuditRefresh");
  await waitForAuditRows(page, trail.length);

  const expected = trail.map((e) => [
    e.timestamp ? new Date(e.timestamp).toLocaleString("en-GB", { timeZone: "America/New_York" }) : "N/A",
    e.user_email === undefined || e.user_email === null ? "" : String(e.user_email),
    e.action === undefined || e.action === null ? "" : String(e.action),
    e.target === undefined || e.target === null ? "" : String(e.target),
    e.ip_address === undefined || e.ip_address === null ? "" : String(e.ip_address),
    e.details === undefined || e.details === null ? "" : String(e.details)
  ].map(blanks));
  assert.deepEqual((await tableTexts(page, "auditTableBody")).map((cells) => cells.map(blanks)), expected);
  // The entries added above: missing and non-text values, and text beyond ASCII.
  assert.ok(expected.some((cells) => JSON.stringify(cells) === JSON.stringify(["N/A", "7", "", "true", "", "[object Object]"])));
  assert.ok(expected.some((cells) => JSON.stringify(cells.slice(1)) === JSON.stringify(["zoë@example.com", "FILE_PULL", "東京-WS ➔ Downloads", "10.20.5.9", "report 2026 • 3 files"])));

  const looks = await page.$eval("#auditTableBody tr:first-child", (row) => {
    const style = (el) => getComputedStyle(el);
    return {
      action: style(row.querySelector(".audit-action")).color,
      target: style(row.cells[3]).fontWeight,
      ip: style(row.cells[4]).fontFamily
    };
  });
  assert.equal(looks.action, "rgb(196, 181, 253)");
  assert.equal(looks.target, "700");
  assert.match(looks.ip, /JetBrains Mono|monospace/);
  await page.screenshot({ path: path.join(resultsDir, "admin-audit.png") });

  await t.test("an empty trail leaves no rows; a failed load keeps them", async () => {
    gateway.control.failNext({ path: "/api/v1/audit-logs", method: "GET", status: 500, body: { error: "locked" } });
    const logged = page.waitForEvent("console", (msg) => msg.type() === "error" && msg.text().startsWith("Load audit logs error:"));
    await page.click("#btnAuditRefresh");
    await logged;
    assert.equal((await tableTexts(page, "auditTableBody")).length, trail.length);
    for (const body of [[], null]) {
      gateway.control.failNext({ path: "/api/v1/audit-logs", method: "GET", status: 200, body });
      await page.click("#btnAuditRefresh");
      await waitForAuditRows(page, 0);
      await page.click("#btnAuditRefresh");
      await page.waitForFunction(() => document.querySelectorAll("#auditTableBody tr").length > 0);
    }
  });
});

test("export: the trail as two-space JSON in UTF-8, saved into the Downloads folder under a name in milliseconds", async (t) => {
  gateway.control.reset();
  gateway.control.addAuditEntry({ user_email: "zoë@example.com", action: "NOTE", target: "東京 ✓", details: "<b>kept</b> & \"quoted\"" });
  const api = await gatewayApi(gateway);
  const { page } = await adminTab(t, browser, client.url, "audit", { clock: true });
  const { body: trail } = await api.get("/api/v1/audit-logs");
  const browserDownloads = [];
  page.on("download", (d) => browserDownloads.push(d));

  const names = [`orva_gateway_syslog_${CLOCK_PAUSE}.json`, `orva_gateway_syslog_${CLOCK_PAUSE + 7}.json`];
  for (const [i, name] of names.entries()) {
    if (i > 0) await page.clock.runFor(7);
    const saved = path.join(client.downloads, name);
    await page.click("#btnExportSyslog");
    const toast = await waitForToast(page, `✅ Saved to ${saved}`);
    assert.equal(toast.error, false);
    assert.equal(await readFile(saved, "utf8"), JSON.stringify(trail, null, 2));
  }
  assert.equal(new Date(CLOCK_PAUSE).getUTCSeconds(), new Date(CLOCK_PAUSE + 7).getUTCSeconds(), "both within one second");
  assert.deepEqual((await readdir(client.downloads)).filter((f) => f.startsWith("orva_gateway_syslog_")).sort(), names.sort());

  await t.test("a failed request saves nothing and says nothing", async () => {
    await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
    for (const [status, body] of [[500, { error: "locked" }], [200, "not json"]]) {
      gateway.control.failNext({ path: "/api/v1/audit-logs", method: "GET", status, body });
      const logged = page.waitForEvent("console", (msg) => msg.type() === "error" && msg.text().startsWith("Export audit logs error:"));
      await page.click("#btnExportSyslog");
      await logged;
    }
    assert.equal((await readdir(client.downloads)).filter((f) => f.startsWith("orva_gateway_syslog_")).length, 2);
    assert.deepEqual(await toastTexts(page), []);
  });
  assert.equal(browserDownloads.length, 0);
});

test("SIEM form: initial values, says it forwards nothing, sends nothing, keeps its values until a reload", async (t) => {
  // The clock stands still, so the periodic refresh sends nothing while the form is used.
  const { page } = await adminTab(t, browser, client.url, "audit", { clock: true });
  const read = () => page.evaluate(() => ({
    host: document.getElementById("syslogHost").value,
    port: document.getElementById("syslogPort").value,
    protocol: document.getElementById("syslogProtocol").value,
    enabled: document.getElementById("syslogEnabled").checked
  }));
  await page.click("#btnSiemForwarding");
  assert.equal(await isModalOpen(page, "modalSyslogConfig"), true);
  assert.deepEqual(await read(), { host: "127.0.0.1", port: "514", protocol: "udp", enabled: true });
  assert.deepEqual(await page.$$eval("#syslogProtocol option", (os) => os.map((o) => [o.value, o.textContent])),
    [["udp", "UDP (RFC 3164 Standard)"], ["tcp", "TCP (RFC 5424 Structured)"]]);
  assert.notEqual(await page.getAttribute("#syslogHost", "placeholder"), "");
  assert.equal(await page.isVisible("#siemNotWired"), true);
  assert.match(await page.textContent("#siemNotWired"), /no audit events are forwarded/);

  const requests = [];
  page.on("request", (req) => requests.push(req.url()));
  await page.fill("#syslogHost", "siem.corp.example");
  await page.fill("#syslogPort", "6514");
  await page.selectOption("#syslogProtocol", "tcp");
  await page.click("#syslogEnabled");
  await page.click("#btnSyslogSave");
  const toast = await waitForToast(page, "SIEM settings for siem.corp.example");
  assert.deepEqual([toast.text, toast.error], ["✓ SIEM settings for siem.corp.example kept in this window only: the gateway does not forward audit events yet", false]);
  assert.equal(await isModalOpen(page, "modalSyslogConfig"), false);
  assert.deepEqual(requests, []);

  await page.click("#btnSiemForwarding");
  assert.deepEqual(await read(), { host: "siem.corp.example", port: "6514", protocol: "tcp", enabled: false });
  await page.click("#btnSyslogCancel");
  assert.equal(await isModalOpen(page, "modalSyslogConfig"), false);

  await page.reload();
  await page.waitForFunction(() => document.readyState === "complete");
  assert.deepEqual(await read(), { host: "127.0.0.1", port: "514", protocol: "udp", enabled: true });
});

// Texts that would run script or change the page if they went in as markup or into script text.
const HOSTILE = [
  ["element with a handler", `<img src=x onerror="window.__pwned='img'">`],
  ["closing the cell and row", `</td></tr><tr><td><svg onload="window.__pwned='svg'">`],
  ["script element", `<script>window.__pwned='script'</script>`],
  ["attribute break-out", `" autofocus onfocus="window.__pwned='attr'" x="`],
  ["break-out of an inline handler's string", `');window.__pwned='handler';//`],
  ["entities stay as typed", "&lt;b&gt;bold&lt;/b&gt; &amp; &#39;"],
  ["javascript URL", "javascript:window.__pwned='url'"],
  ["template syntax", "${window.__pwned='tpl'}{{constructor.constructor('window.__pwned=1')()}}"]
];

test("hostile text from the gateway stays text in the audit and session tables, and row actions carry it as data", async (t) => {
  gateway.control.reset();
  for (const [, text] of HOSTILE) {
    gateway.control.addAuditEntry({ timestamp: text, user_email: text, action: text, target: text, ip_address: text, details: text });
    gateway.control.addSession({ id: text, status: text, user_email: text, streamer_name: text, relay_addr: text, started_at: text, recording: { frames: 1 } });
  }
  const { page, pageErrors } = await adminTab(t, browser, client.url, "audit");
  await page.waitForFunction((n) => document.querySelectorAll("#auditTableBody tr").length >= n, HOSTILE.length);
  const audit = await tableTexts(page, "auditTableBody");
  await openAdminTab(page, "sessions");
  await waitForSessions(page, HOSTILE.map(([, text]) => text));

  for (const [name, text] of HOSTILE) {
    await t.test(name, async () => {
      assert.equal(audit.filter((cells) => JSON.stringify(cells) === JSON.stringify([text, text, text, text, text, text])).length, 1);
      const cells = await sessionRow(page, text).locator("td").allTextContents();
      assert.deepEqual(cells.slice(0, 6), [text.toUpperCase(), text, text, text, text, "0 B"]);
      assert.equal(cells[6], `${text.slice(0, 8)}...▶ Play🗑 Delete`);
    });
  }
  const injected = await page.$$eval("#auditTableBody, #sessionTableBody", (bodies) => bodies.map((b) => b.querySelectorAll("img, svg, script, [onerror], [onload], [onfocus]").length));
  assert.deepEqual(injected, [0, 0]);

  await t.test("row actions send the id URL-encoded and show it as text", async () => {
    const [, text] = HOSTILE[0];
    const sent = [];
    page.on("request", (req) => {
      const url = new URL(req.url());
      if (url.pathname.startsWith("/api/v1/sessions/recording")) sent.push([req.method(), url.pathname, url.searchParams.get("id"), /[<>"\s]/.test(url.search)]);
    });
    await sessionRow(page, text).locator("button", { hasText: "▶ Play" }).click();
    await page.waitForFunction(() => document.getElementById("playbackModal").classList.contains("active"));
    assert.equal(await page.textContent("#playbackTitle"), `▶ Session Recording: ${text.slice(0, 8)}... (1 frames)`);
    await page.click("#btnDeletePlaybackRec");
    assert.equal((await answerConfirm(page, true)).message, `Are you sure you want to permanently delete the recording for session ${text.slice(0, 8)}...?`);
    await waitForToast(page, "🗑 Session recording permanently deleted");
    // The id arrives whole, and nothing of it is left unencoded in the query.
    assert.deepEqual(sent, [["GET", "/api/v1/sessions/recording", text, false], ["POST", "/api/v1/sessions/recording/delete", text, false]]);
  });

  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(pageErrors, []);
});
