// Large uploads of a remote session, bit-exact by SHA-256: a file chosen in the drawer's file
// input and a workstation file sent from the local pane. Against the real client (its bridge),
// the demo host and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { resultsDir, tempDir } from "../support/js/stack.mjs";
import { LONG, SIZE, fileSession, mibPerSecond, paneRow, remoteDisk, sha256File, slowPage, waitForHud, writeRandomFile } from "../support/js/large-files.mjs";

const stack = useSessionStack();

test("64 MiB up: a chosen file object and a workstation file arrive bit-exact", LONG, async (t) => {
  const { page, remote } = await fileSession(t, stack);
  slowPage(page);
  const scratch = await tempDir("orva-upload-");
  const chosen = path.join(scratch, "chosen-64m.bin");
  const chosenHash = await writeRandomFile(chosen, SIZE);

  await page.setInputFiles("#fileUploadInput", chosen);
  let started = Date.now();
  await page.click("button:has-text('⬆ Upload')");
  // The drawer in both panes while the transfer runs.
  await page.waitForFunction(() => parseFloat(document.getElementById("transferProgressBar").style.width) >= 25, null, LONG);
  await mkdir(resultsDir, { recursive: true });
  await page.screenshot({ path: path.join(resultsDir, "file-drawer-transfer.png") });
  const done = await waitForHud(page, "✅ Upload Complete", LONG);
  t.diagnostic(`file object up: ${mibPerSecond(Date.now() - started)} MiB/s`);
  assert.equal(done.stats, "64 MB / 64 MB (100%)");
  assert.equal(done.bar, "100%");
  assert.match(done.speed, /^\d+\.\d MB\/s$/);
  assert.equal(await page.inputValue("#fileUploadInput"), "", "the input is cleared");
  assert.equal(await sha256File(remoteDisk(remote, "home/demo/chosen-64m.bin")), chosenHash);

  const local = path.join(stack.client.home, "workstation-64m.bin");
  const localHash = await writeRandomFile(local, SIZE);
  await page.click("#localPane button[title='Refresh']");
  const row = await paneRow(page, "local", "workstation-64m.bin");
  started = Date.now();
  await row.locator("button:has-text('⬆ Send →')").click();
  await waitForHud(page, "✅ Sent to Remote", LONG);
  t.diagnostic(`workstation file up: ${mibPerSecond(Date.now() - started)} MiB/s`);
  assert.equal(await sha256File(remoteDisk(remote, "home/demo/workstation-64m.bin")), localHash);
  // The remote pane is listed again once the host confirms the file.
  await paneRow(page, "remote", "workstation-64m.bin");
});
