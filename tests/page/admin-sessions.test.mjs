// The sessions tab in Chromium against the real client and the demo gateway: the ledger's
// columns in the user's locale, sessions with and without recordings, deleting one recording or
// all of them, and the ledger's empty and failed loads.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { waitForToast } from "../support/js/console.mjs";
import { adminTab, answerConfirm, gatewayApi, sessionRow, tableTexts, waitForSessions } from "../support/js/admin.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

const STARTED = "2026-03-02T09:15:30Z";

function addSession(fields) {
  return gateway.control.addSession(fields).id;
}

async function ledgerOn(t, options) {
  const tab = await adminTab(t, browser, client.url, "sessions", options);
  return tab;
}

// A cell's text with every kind of blank as one space: locales differ in the blanks they put
// between date, time and day period.
const blanks = (text) => text.replace(/\s+/gu, " ");

test("ledger rows: badge, operator, computer, relay, local start time, data sum and the recording's actions", async (t) => {
  gateway.control.reset();
  const ids = {
    recorded: addSession({ status: "ended", user_email: "ops@example.com", streamer_name: "Finance-WS-07", relay_addr: "10.20.0.5:7080", started_at: STARTED, bytes_sent: 1000000, bytes_recv: 48576, recording: { frames: 1 } }),
    noStatus: addSession({ status: null, user_email: "a@example.com", streamer_name: "Lab", relay_addr: "10.20.0.6:7080", started_at: null, bytes_sent: null, bytes_recv: null }),
    odd: addSession({ status: "failed", user_email: "b@example.com", streamer_name: "Kiosk", relay_addr: "", started_at: "yesterday", bytes_sent: 1023, bytes_recv: 0 }),
    // Time stamps without a zone are the gateway's UTC.
    noZone: addSession({ status: "ended", user_email: "c@example.com", streamer_name: "Lab", relay_addr: "10.20.0.7:7080", started_at: "2026-03-02T09:15:30", bytes_sent: 0, bytes_recv: 0 }),
    sqlite: addSession({ status: "ended", user_email: "d@example.com", streamer_name: "Lab", relay_addr: "10.20.0.8:7080", started_at: "2026-03-02 09:15:30", bytes_sent: 0, bytes_recv: 0 })
  };
  const { page } = await ledgerOn(t, { contextOptions: { locale: "de-DE", timezoneId: "Asia/Tokyo" } });
  await waitForSessions(page, Object.values(ids));

  const cases = [
    // name, id, cells without the action cell, badge class, actions
    ["ended, recorded, in the user's locale and time zone", ids.recorded,
      ["ENDED", "ops@example.com", "Finance-WS-07", "10.20.0.5:7080", "2.3.2026, 18:15:30", "1 MB"], "badge-offline", ["▶ Play", "🗑 Delete"]],
    ["no status, no start, no byte counts, no recording", ids.noStatus,
      ["ENDED", "a@example.com", "Lab", "10.20.0.6:7080", "N/A", "0 B"], "badge-offline", ["No Recording"]],
    ["another status in capitals; a start that is not a date as it came", ids.odd,
      ["FAILED", "b@example.com", "Kiosk", "", "yesterday", "1023 B"], "badge-offline", ["No Recording"]],
    ["a start without a zone is UTC", ids.noZone,
      ["ENDED", "c@example.com", "Lab", "10.20.0.7:7080", "2.3.2026, 18:15:30", "0 B"], "badge-offline", ["No Recording"]],
    ["a start in SQLite's form is UTC", ids.sqlite,
      ["ENDED", "d@example.com", "Lab", "10.20.0.8:7080", "2.3.2026, 18:15:30", "0 B"], "badge-offline", ["No Recording"]]
  ];
  for (const [name, id, cells, badge, actions] of cases) {
    await t.test(name, async () => {
      const row = sessionRow(page, id);
      const texts = await row.locator("td").allTextContents();
      assert.deepEqual(texts.slice(0, 6).map(blanks), cells);
      assert.match(await row.locator(".badge").getAttribute("class"), new RegExp(`\\b${badge}\\b`));
      assert.equal(await row.locator(".telemetry-tag").textContent(), `${id.slice(0, 8)}...`);
      const shown = await row.locator("td").nth(6).locator("button, .admin-dim").allTextContents();
      assert.deepEqual(shown, actions);
      if (actions.length === 2) assert.equal(await row.locator("button", { hasText: "🗑 Delete" }).getAttribute("title"), "Delete Session Recording");
    });
  }
  // The seeded live session: its badge is the green one.
  const live = sessionRow(page, "9b2e4c71-0d3a-4f58-a6e2-71c9d4b08f3e");
  assert.deepEqual([await live.locator(".badge").textContent(), await live.locator(".badge").getAttribute("class")], ["ACTIVE", "badge badge-online"]);
  // Operators are bold.
  assert.equal(await sessionRow(page, ids.recorded).locator("td").nth(1).evaluate((el) => getComputedStyle(el).fontWeight), "700");
  await page.screenshot({ path: path.join(resultsDir, "admin-sessions.png") });
});

test("deleting one recording: asks first, reports the gateway's answer, reloads the ledger", async (t) => {
  gateway.control.reset();
  const id = addSession({ user_email: "del@example.com", recording: { frames: 1 } });
  const { page } = await ledgerOn(t);
  await waitForSessions(page, [id]);
  const row = sessionRow(page, id);
  const deleteButton = row.locator("button", { hasText: "🗑 Delete" });

  await deleteButton.click();
  assert.deepEqual(await answerConfirm(page, false), {
    title: "Delete Session Recording",
    message: `Are you sure you want to permanently delete the recording for session ${id.slice(0, 8)}...?`
  });
  assert.notEqual((await (await gatewayApi(gateway)).get("/api/v1/sessions")).body.find((s) => s.id === id).recording_path, "");

  const failures = [
    // name, injected reply, toast
    ["the gateway's error text", { status: 500, body: { error: "Recording store is read-only" } }, "⚠️ Recording store is read-only"],
    ["no error text", { status: 409, body: { success: false } }, "⚠️ Failed to delete recording"],
    ["a reply that is not JSON", { status: 502, body: "Bad Gateway" }, "⚠️ Failed to delete recording"]
  ];
  for (const [name, reply, toast] of failures) {
    await t.test(name, async () => {
      gateway.control.failNext({ path: "/api/v1/sessions/recording/delete", method: "POST", ...reply });
      await deleteButton.click();
      await answerConfirm(page, true);
      const shown = await waitForToast(page, toast.slice(3));
      assert.deepEqual([shown.text, shown.error], [toast, true]);
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
    });
  }

  await t.test("a network failure", async () => {
    await page.route("**/api/v1/sessions/recording/delete*", (route) => route.abort("connectionreset"));
    await deleteButton.click();
    await answerConfirm(page, true);
    const shown = await waitForToast(page, "Error deleting recording: ");
    assert.equal(shown.error, true);
    await page.unroute("**/api/v1/sessions/recording/delete*");
  });

  await t.test("success", async () => {
    const sent = [];
    page.on("request", (req) => { if (req.url().includes("/recording/delete")) sent.push([req.method(), new URL(req.url()).search]); });
    await deleteButton.click();
    await answerConfirm(page, true);
    const shown = await waitForToast(page, "🗑 Session recording permanently deleted");
    assert.equal(shown.error, false);
    await page.waitForFunction((tag) => {
      const row = [...document.querySelectorAll("#sessionTableBody tr")].find((r) => r.querySelector(".telemetry-tag")?.textContent === tag);
      return row && row.cells[6].querySelector(".admin-dim")?.textContent === "No Recording";
    }, `${id.slice(0, 8)}...`);
    assert.deepEqual(sent, [["POST", `?id=${id}`]]);
  });
});

test("deleting all recordings: the count removed, 0 when the reply has none, and failures", async (t) => {
  gateway.control.reset();
  const { page } = await ledgerOn(t);
  await waitForSessions(page, ["c41f7a09-5e62-4b1d-8f3a-2d9e6b70c154"]);
  const cases = [
    // name, injected reply (none: the gateway's own), toast, error
    ["refused", { status: 403, body: { error: "Retention lock active" } }, "⚠️ Retention lock active", true],
    ["refused without a text", { status: 500, body: "oops" }, "⚠️ Failed to delete recordings", true],
    ["a reply without a count reads 0", { status: 200, body: { success: true } }, "✓ 🗑 Deleted all session recordings (0 file(s) removed)", false],
    ["a reply that is not JSON reads 0", { status: 200, body: "done" }, "✓ 🗑 Deleted all session recordings (0 file(s) removed)", false],
    ["the three seeded recordings", null, "✓ 🗑 Deleted all session recordings (3 file(s) removed)", false]
  ];
  await page.click("#btnDeleteAllRecordings");
  assert.deepEqual(await answerConfirm(page, false), {
    title: "Delete All Session Recordings",
    message: "Are you sure you want to permanently delete ALL saved session recordings from the Gateway?"
  });
  for (const [name, reply, toast, error] of cases) {
    await t.test(name, async () => {
      if (reply) gateway.control.failNext({ path: "/api/v1/sessions/recording/delete?id=all", method: "POST", ...reply });
      await page.click("#btnDeleteAllRecordings");
      await answerConfirm(page, true);
      const shown = await waitForToast(page, toast.slice(2));
      assert.deepEqual([shown.text, shown.error], [toast, error]);
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
    });
  }
  await page.waitForFunction(() => !document.querySelector("#sessionTableBody button"));
  const actions = (await tableTexts(page, "sessionTableBody")).map((cells) => cells[6].replace(/^\S+\.\.\./, ""));
  assert.deepEqual([...new Set(actions)], ["No Recording"]);
});

test("an empty or null ledger says so; a failed load keeps the rows and goes to the developer console", async (t) => {
  gateway.control.reset();
  const { page, consoleErrors } = await ledgerOn(t);
  await waitForSessions(page, ["c41f7a09-5e62-4b1d-8f3a-2d9e6b70c154"]);
  const before = await tableTexts(page, "sessionTableBody");
  await t.test("failed loads", async () => {
    for (const [status, body] of [[500, { error: "database locked" }], [200, "not json"], [200, { sessions: [] }]]) {
      gateway.control.failNext({ path: "/api/v1/sessions", method: "GET", status, body });
      const logged = page.waitForEvent("console", (msg) => msg.type() === "error" && msg.text().startsWith("Load sessions error:"));
      await page.click("#btnSessionsRefresh");
      await logged;
      assert.deepEqual(await tableTexts(page, "sessionTableBody"), before, JSON.stringify(body));
    }
    assert.equal(consoleErrors.filter((e) => e.startsWith("Load sessions error:")).length, 3);
  });
  for (const [name, body] of [["empty list", []], ["JSON null", null]]) {
    await t.test(name, async () => {
      gateway.control.failNext({ path: "/api/v1/sessions", method: "GET", status: 200, body });
      await page.click("#btnSessionsRefresh");
      await page.waitForFunction(() => document.querySelectorAll("#sessionTableBody tr").length === 1);
      assert.deepEqual(await tableTexts(page, "sessionTableBody"), [["No active or recent sessions recorded."]]);
      await page.click("#btnSessionsRefresh");
      await waitForSessions(page, ["c41f7a09-5e62-4b1d-8f3a-2d9e6b70c154"]);
    });
  }
});
