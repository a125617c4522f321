// Large downloads of a remote session, bit-exact by SHA-256: a remote file pulled into the local
// pane's folder and one saved into Downloads, from a host that sends its chunks in text frames
// and from one that sends them in binary frames. Against the real client (its bridge), the demo
// host and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { waitForToast } from "../support/js/console.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { HOST_PROFILES } from "../support/js/session.mjs";
import { LONG, SIZE, browseRemote, fileSession, mibPerSecond, paneRow, remoteDisk, remoteDiskPath, remotePath, sha256File, slowPage, waitForHud, writeRandomFile } from "../support/js/large-files.mjs";

const stack = useSessionStack();

test("64 MiB down: into the local pane's folder and into Downloads, bit-exact", LONG, async (t) => {
  const { page, remote } = await fileSession(t, stack);
  slowPage(page);
  const hash = await writeRandomFile(remoteDisk(remote, "home/demo/Documents/remote-64m.bin"), SIZE);
  await browseRemote(page, "~/Documents", "/home/demo/Documents");
  const row = await paneRow(page, "remote", "remote-64m.bin");
  // Chunks are posted as Blobs, whose bodies only an intercepting route would see, and a route
  // passes every byte through the driver, many times slower than the page: the page's poster is
  // watched instead, and the file's hash proves what the bridge wrote.
  await page.evaluate(() => {
    window.__writes = [];
    const post = postLocalFileChunk;
    window.postLocalFileChunk = function (address, message) {
      if (address === "/api/local/write") window.__writes.push({ offset: message.offset, append: message.append, setClipboard: message.set_clipboard });
      return post.apply(this, arguments);
    };
  });
  let started = Date.now();
  await row.locator("button:has-text('← Pull ⬇')").click();
  const toast = await waitForToast(page, "✅ Pulled remote-64m.bin");
  t.diagnostic(`down into the local folder: ${mibPerSecond(Date.now() - started)} MiB/s`);
  const destination = path.join(stack.client.home, "remote-64m.bin");
  assert.equal(toast.text, `✓ ✅ Pulled remote-64m.bin (64 MB) → ${destination}`);
  assert.equal(await sha256File(destination), hash);
  // One write per chunk in order, under a temporary name: the first truncates, the others append;
  // the complete file is then renamed and put on the clipboard.
  assert.deepEqual(await page.evaluate(() => window.__writes), Array.from({ length: SIZE / 524288 }, (_, i) => ({ offset: i * 524288, append: i > 0, setClipboard: false })));
  await waitForHud(page, "✅ Pulled to Local Folder");
  await paneRow(page, "local", "remote-64m.bin");

  // With the drawer closed the file goes to Downloads.
  await page.click("#fileDrawer button[aria-label='Close file drawer']");
  started = Date.now();
  await page.evaluate(() => downloadRemoteFile("/home/demo/Documents/remote-64m.bin"));
  const saved = await waitForToast(page, "✅ Downloaded remote-64m.bin");
  t.diagnostic(`down into Downloads: ${mibPerSecond(Date.now() - started)} MiB/s`);
  const inDownloads = path.join(stack.client.downloads, "remote-64m.bin");
  assert.equal(saved.text, `✓ ✅ Downloaded remote-64m.bin (64 MB) → ${inDownloads}`);
  assert.equal(await sha256File(inDownloads), hash);
  await waitForHud(page, "✅ Saved to Downloads");
  assert.equal(await page.evaluate(() => incomingFileTransfers.size), 0);
});

test("64 MiB down from a host that frames its JSON in binary: into Downloads, bit-exact", LONG, async (t) => {
  const host = HOST_PROFILES.find((h) => h.profile === "lean");
  const { page, remote } = await fileSession(t, stack, { host, drawer: false });
  slowPage(page);
  const file = remotePath(host, "Documents", "binary-64m.bin");
  const hash = await writeRandomFile(remoteDiskPath(remote, file), SIZE);
  const started = Date.now();
  await page.evaluate((p) => downloadRemoteFile(p), file);
  const saved = await waitForToast(page, "✅ Downloaded binary-64m.bin");
  t.diagnostic(`down into Downloads: ${mibPerSecond(Date.now() - started)} MiB/s`);
  const inDownloads = path.join(stack.client.downloads, "binary-64m.bin");
  assert.equal(saved.text, `✓ ✅ Downloaded binary-64m.bin (64 MB) → ${inDownloads}`);
  assert.equal(await sha256File(inDownloads), hash);
  assert.equal(await page.evaluate(() => incomingFileTransfers.size), 0);
});
