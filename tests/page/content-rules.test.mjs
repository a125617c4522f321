// The console's content rules as a browser applies them: what the page itself may not do is
// covered where each screen is tested (and every page test fails on a refusal); here, what other
// pages may not do with the console.
import { test } from "node:test";
import assert from "node:assert/strict";
import { newContext, startStaticPage } from "../support/js/stack.mjs";
import { waitUntil } from "../support/js/wait-until.mjs";
import { browser, client, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

test("another local page cannot show the console in a frame", async (t) => {
  const other = await startStaticPage(`<!DOCTYPE html><title>other</title><iframe id="framed" src="${client.url}/"></iframe>`);
  t.after(() => other.close());
  const context = await newContext(browser);
  t.after(() => context.close());
  const page = await context.newPage();
  const refusals = [];
  page.on("console", (message) => { if (/frame-ancestors/.test(message.text())) refusals.push(message.text()); });
  await page.goto(other.url);
  await waitUntil(() => refusals.length > 0, { what: "the browser to refuse the frame" });
  // Whatever the frame shows instead, it is not the console.
  const framed = page.frames().find((frame) => frame !== page.mainFrame());
  const shown = await framed.evaluate(() => ({ title: document.title, login: !!document.getElementById("loginModal") })).catch(() => null);
  assert.notDeepEqual(shown, { title: "ORVA Gateway — Enterprise On-Premise Remote Desktop", login: true });
  assert.match(refusals[0], /frame-ancestors 'none'/);
});
