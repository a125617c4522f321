// The transfer panel: progress painted a few times a second at most with the speed and the time
// left, and several files sent one after another under one panel that says which file of how
// many is on its way. Against the real client, the demo host and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { randomBytes } from "node:crypto";
import { readFile } from "node:fs/promises";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { sessionConsole } from "../support/js/session.mjs";
import { fileSession, remoteDisk, sha256, waitForHud } from "../support/js/large-files.mjs";

const stack = useSessionStack();

const panel = (page) => page.evaluate(() => ({
  title: document.getElementById("transferProgressTitle").textContent,
  name: document.getElementById("transferProgressName").textContent,
  stats: document.getElementById("transferProgressStats").textContent,
  speed: document.getElementById("transferProgressSpeed").textContent
}));

test("progress is painted a few times a second at most, the last of it too, with speed and time left", async (t) => {
  const { page } = await sessionConsole(t, stack, { clock: true });
  const update = (offset, total = 1048576000, title = "⬆ Uploading to Remote...") =>
    page.evaluate(([o, n, ti]) => updateTransferProgressHUD(ti, "f.bin", o, n), [offset, total, title]);

  await update(0);
  assert.deepEqual(await panel(page), { title: "⬆ Uploading to Remote...", name: "f.bin", stats: "0 B / 1000 MB (0%)", speed: "0.0 MB/s" });
  await page.clock.runFor(1000);
  await update(104857600);
  // 100 MiB in a second: 900 MiB are left, nine seconds at that speed.
  assert.deepEqual(await panel(page), { title: "⬆ Uploading to Remote...", name: "f.bin", stats: "100 MB / 1000 MB (10%)", speed: "100.0 MB/s · 0:09 left" });

  // Chunks reported within the quarter second after a paint wait for it to end; the last one is
  // then shown.
  await page.clock.runFor(100);
  await update(115343360);
  await update(125829120);
  assert.equal((await panel(page)).stats, "100 MB / 1000 MB (10%)");
  await page.clock.runFor(150);
  assert.equal((await panel(page)).stats, "120 MB / 1000 MB (12%)");

  // A new title and the end are shown at once.
  await update(136314880, 1048576000, "❌ Upload Failed");
  assert.equal((await panel(page)).title, "❌ Upload Failed");
  await update(0, 10, "⬆ Again");
  await update(10, 10, "⬆ Again");
  assert.equal((await panel(page)).stats, "10 B / 10 B (100%)");
  assert.match((await panel(page)).speed, /^\d+\.\d MB\/s$/, "no time left at the end");
});

test("several chosen files go one after another under one panel that says which file of how many", async (t) => {
  const { page, remote } = await fileSession(t, stack);
  const files = [["one.bin", randomBytes(600 * 1024)], ["two.bin", randomBytes(10)], ["three.bin", randomBytes(1100 * 1024)]];
  // Every state the panel shows, in order.
  await page.evaluate(() => {
    window.__panelStates = [];
    const note = () => {
      const state = document.getElementById("transferProgressTitle").textContent + " | " + document.getElementById("transferProgressName").textContent;
      if (window.__panelStates[window.__panelStates.length - 1] !== state) window.__panelStates.push(state);
    };
    new MutationObserver(note).observe(document.getElementById("transferProgress"), { subtree: true, childList: true, characterData: true });
  });
  await page.setInputFiles("#fileUploadInput", files.map(([name, buffer]) => ({ name, mimeType: "application/octet-stream", buffer })));
  await page.click("button:has-text('⬆ Upload')");
  const done = await waitForHud(page, "✅ Upload Complete");
  assert.equal(done.name, "three.bin (file 3 of 3)");
  for (const [name, buffer] of files) {
    assert.equal(sha256(await readFile(remoteDisk(remote, `home/demo/${name}`))), sha256(buffer), name);
  }
  const states = await page.evaluate(() => window.__panelStates);
  assert.deepEqual([...new Set(states)], [
    "⬆ Uploading File... | one.bin (file 1 of 3)",
    "⬆ Uploading File... | two.bin (file 2 of 3)",
    "⬆ Uploading File... | three.bin (file 3 of 3)",
    "✅ Upload Complete | three.bin (file 3 of 3)"
  ]);
});
