// The running console: first loads, the 4000 ms refresh, the console channel and the 401 rule,
// with the page's clock under the test's control.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newContext } from "../support/js/stack.mjs";
import { CLOCK_PAUSE, CLOCK_START, callCounts, countCallsFromStart, login, openConsole } from "../support/js/console.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";
import { waitUntil } from "../support/js/wait-until.mjs";

const FIRST_LOADS = ["loadSystemStatus", "loadComputers", "loadUsers", "loadPolicies", "loadSessions", "loadAuditLogs"];

useConsoleStack();

// A console on the login window whose clock stands still until the test moves it.
async function pausedConsole(t, { counters = true, prepare } = {}) {
  const context = await newContext(browser);
  t.after(() => context.close());
  await context.clock.install({ time: CLOCK_START });
  if (counters) await countCallsFromStart(context, FIRST_LOADS);
  if (prepare) await prepare(context);
  const page = await openConsole(context, client.url);
  await page.clock.pauseAt(CLOCK_PAUSE);
  return page;
}

const counts = (entries) => Object.fromEntries(FIRST_LOADS.map((name) => [name, entries[name] || 0]));

test("after login every screen loads once, then status and computers every 4000 ms", async (t) => {
  const page = await pausedConsole(t);
  await login(page);
  assert.deepEqual(await callCounts(page), counts(Object.fromEntries(FIRST_LOADS.map((n) => [n, 1]))));

  await page.clock.runFor(3999);
  assert.deepEqual(await callCounts(page), counts(Object.fromEntries(FIRST_LOADS.map((n) => [n, 1]))));
  await page.clock.runFor(1);
  const afterOne = await callCounts(page);
  assert.deepEqual([afterOne.loadSystemStatus, afterOne.loadComputers, afterOne.loadUsers], [2, 2, 1]);
  await page.clock.runFor(4000 * 3);
  const afterFour = await callCounts(page);
  assert.deepEqual(afterFour, counts({ ...Object.fromEntries(FIRST_LOADS.map((n) => [n, 1])), loadSystemStatus: 5, loadComputers: 5 }));
});

test("a stored login starts the console without the login window", async (t) => {
  const page = await pausedConsole(t);
  await login(page);
  await page.reload();
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "none");
  assert.deepEqual(await callCounts(page), counts(Object.fromEntries(FIRST_LOADS.map((n) => [n, 1]))));
});

test("the console channel goes straight to the gateway and a computer change reloads list and status", async (t) => {
  const page = await pausedConsole(t);
  const socketPromise = page.waitForEvent("websocket", (ws) => ws.url().includes("/api/v1/ws/console"));
  await login(page);
  const socket = await socketPromise;
  const gw = new URL(gateway.url);
  assert.equal(socket.url(), `ws://${gw.host}/api/v1/ws/console`);

  const announced = socket.waitForEvent("framereceived", (frame) => String(frame.payload).includes("STREAMER_STATUS"));
  await waitForConsoleClients(1);
  gateway.control.toggleStreamer(gateway.state.streamers[0].id);
  await announced;
  await page.waitForFunction(() => window.__calls.loadComputers === 2 && window.__calls.loadSystemStatus === 2, null, { polling: 50 });
  assert.deepEqual(await callCounts(page), counts({ ...Object.fromEntries(FIRST_LOADS.map((n) => [n, 1])), loadSystemStatus: 2, loadComputers: 2 }));
});

// Waits until the gateway has accepted `n` console channels, so that no announcement is missed.
async function waitForConsoleClients(n) {
  await waitUntil(() => gateway.consoleClientCount() >= n, { what: `${n} console channels`, describe: () => `${gateway.consoleClientCount()} accepted` });
}

test("the console channel ignores other messages, and the refresh goes on after it closes", async (t) => {
  // Stands between the page and the real channel to add messages the demo gateway never sends.
  let channel, routed;
  const page = await pausedConsole(t, {
    prepare: (context) => {
      routed = new Promise((resolve) => context.routeWebSocket(/\/api\/v1\/ws\/console$/, (ws) => {
        ws.connectToServer();
        channel = ws;
        resolve();
      }));
    }
  });
  await login(page);
  await routed;
  const ignored = [
    '{"type":"SESSION_STARTED"}', "not json", "", "null", "42", '["STREAMER_STATUS"]', '{"kind":"STREAMER_STATUS"}',
    '{"type":"streamer_status"}', '{"type":"constructor"}', '{"type":"__proto__"}', '{"type":"toString"}',
    Buffer.from('{"type":"STREAMER_STATUS"}')
  ];
  for (const message of ignored) channel.send(message);
  channel.send('{"type":"STREAMER_STATUS","event":"added"}');
  await page.waitForFunction(() => window.__calls.loadComputers >= 2, null, { polling: 50 });
  const one = Object.fromEntries(FIRST_LOADS.map((n) => [n, 1]));
  assert.deepEqual(await callCounts(page), counts({ ...one, loadSystemStatus: 2, loadComputers: 2 }));

  await channel.close();
  await page.clock.runFor(4000);
  assert.deepEqual(await callCounts(page), counts({ ...one, loadSystemStatus: 3, loadComputers: 3 }));
});

test("a 401 on the refresh logs the user out", async (t) => {
  const page = await pausedConsole(t, { counters: false });
  await login(page);
  // The computer list's load applies the 401 rule (the status screen's does too, once it exists).
  assert.equal(await page.evaluate(() => typeof window.loadComputers), "function");
  await page.clock.runFor(4000);
  assert.equal(await page.evaluate(() => document.getElementById("loginModal").style.display), "none");

  gateway.control.revokeTokens();
  const reloaded = page.waitForEvent("load");
  await page.clock.runFor(4000);
  await reloaded;
  await page.waitForFunction(() => document.getElementById("loginModal").style.display === "flex");
  assert.deepEqual(await page.evaluate(() => [sessionStorage.getItem("orva_auth_token"), sessionStorage.getItem("orva_auth_user")]), [null, null]);
});
