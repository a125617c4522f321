// The file drawer of a console opened in a plain browser, without the desktop client's local
// bridge: one remote pane, uploads of files of the page, and downloads that end as the browser's
// own. The page is the real client's, served beside the demo gateway.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { waitForToast } from "../support/js/console.mjs";
import { startGatewayServedPage } from "../support/js/computers.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { browseRemote, fileSession, paneRow, sha256, waitForHud } from "../support/js/file-transfer.mjs";

let served;
const stack = useSessionStack(async ({ client, gateway }) => {
  const html = await (await fetch(client.url + "/")).text();
  served = await startGatewayServedPage(html, gateway.url);
});
after(async () => {
  await served?.close();
});

// The remote Downloads folder of a fresh demo computer holds nothing.
async function browseRemoteEmpty(page) {
  await browseRemote(page, "~/Downloads", "/home/demo/Downloads");
  assert.equal(await page.textContent("#remoteFileList .fd-empty"), "Empty directory");
}

test("without the bridge the drawer has one pane and a download ends as a browser download of its name", async (t) => {
  const { page, remote } = await fileSession(t, stack, { url: served.url });
  assert.equal(await page.evaluate(() => hasLocalBridge), false);
  assert.equal(await page.textContent("#fileDrawerTitle"), "📁 Remote File Manager");
  assert.equal(await page.isVisible("#localPane"), false);
  await browseRemoteEmpty(page);

  const content = Buffer.alloc(524288 + 4096);
  for (let i = 0; i < content.length; i++) content[i] = (i * 13 + (i >> 11)) & 0xff;
  await writeFile(path.join(remote.root, "home/demo/Documents/two chunks.bin"), content);
  await browseRemote(page, "~/Documents", "/home/demo/Documents");
  const button = (await paneRow(page, "remote", "two chunks.bin")).locator(".fd-row-btn");
  assert.deepEqual([await button.textContent(), await button.getAttribute("title")], ["⬇", "Download File"]);
  const downloading = page.waitForEvent("download");
  await button.click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), "two chunks.bin");
  assert.equal(sha256(await readFile(await download.path())), sha256(content));
  await waitForToast(page, "Downloaded two chunks.bin (516 KB)");
  await waitForHud(page, "✅ Download Complete");

  // A page file still goes up.
  await page.setInputFiles("#fileUploadInput", { name: "from the browser.txt", mimeType: "text/plain", buffer: Buffer.from("plain page\n") });
  await page.click("button:has-text('⬆ Upload')");
  await waitForHud(page, "✅ Upload Complete");
  assert.equal(await readFile(path.join(remote.root, "home/demo/Documents/from the browser.txt"), "utf8"), "plain page\n");
});
