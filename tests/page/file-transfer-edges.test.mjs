// File transfers of a remote session at their edges: an empty file dropped on the picture, names
// with spaces, quotes and non-ASCII letters both ways, names and paths with markup from the
// remote computer, a remote error in the middle of an upload and one about something else, the
// channel closing under an upload, the local bridge failing under a download, a download that
// stops part-way, and a whole file whose size is not what its message says. Against the real
// client, the demo host and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, readdir, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { toastTexts, waitForToast } from "../support/js/console.mjs";
import { connect, hostMessages, inputCount, waitForHost } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { browseRemote, fileSession, paneNames, paneRow, sha256, waitForHud } from "../support/js/file-transfer.mjs";
import { waitUntil } from "../support/js/wait-until.mjs";

const stack = useSessionStack();

const writeChunks = (m) => m.type === "file_write_chunk";
// Files a download writes under a temporary name until its last byte is there.
const partialFiles = async (folder) => (await readdir(folder)).filter((name) => name.endsWith(".part"));

// Drops page-made files (name -> byte values) on an element, as a drag from the desktop would.
async function dropFiles(page, selector, files, { enterOnly = false } = {}) {
  await page.evaluate(({ selector, files, enterOnly }) => {
    const dt = new DataTransfer();
    for (const [name, bytes] of files) dt.items.add(new File([new Uint8Array(bytes)], name));
    const el = document.querySelector(selector);
    const types = enterOnly ? ["dragenter", "dragover"] : ["dragover", "drop"];
    for (const type of types) el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
  }, { selector, files, enterOnly });
}

test("an empty file dropped on the picture goes as one final chunk and is pasted there", async (t) => {
  const { page, sessionId, remote } = await fileSession(t, stack);
  const mark = inputCount(stack.gateway, sessionId);
  await dropFiles(page, "#remoteViewport", [], { enterOnly: true });
  assert.equal(await page.isVisible("#fileDropOverlay"), true);
  assert.equal((await page.textContent("#fileDropOverlay")).trim(), "Drop File(s) to Send & Paste to Remote Computer");
  await dropFiles(page, "#remoteViewport", [["empty.txt", []]]);
  assert.equal(await page.isVisible("#fileDropOverlay"), false);
  const done = await waitForHud(page, "✅ Upload Complete");
  assert.equal(done.stats, "0 B / 0 B (100%)");
  const [chunk, ...more] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  assert.deepEqual(more, []);
  assert.deepEqual({ ...chunk, transfer_id: undefined }, {
    type: "file_write_chunk", transfer_id: undefined, path: "/home/demo/empty.txt", filename: "empty.txt", offset: 0,
    total_size: 0, append: false, eof: true, set_clipboard: true, auto_paste: true, content_b64_length: 0
  });
  assert.match(chunk.transfer_id, /^up_\d+_[0-9a-z]{6}$/);
  assert.equal((await stat(path.join(remote.root, "home/demo/empty.txt"))).size, 0);
});

test("a name with spaces, quotes and non-ASCII letters travels both ways intact", async (t) => {
  const { page, sessionId, remote } = await fileSession(t, stack);
  const name = `it's "quoted" & spaced — Größe 名前.txt`;
  const bytes = [...Buffer.from("first line\nzweite Zeile ü\n\0\xff")];
  const mark = inputCount(stack.gateway, sessionId);
  await dropFiles(page, "#remotePane", [[name, bytes]]);
  await waitForHud(page, "✅ Upload Complete");
  const [chunk] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  assert.deepEqual([chunk.path, chunk.filename, chunk.set_clipboard, chunk.auto_paste], [`/home/demo/${name}`, name, true, false]);
  assert.deepEqual([...await readFile(path.join(remote.root, "home/demo", name))], bytes);

  // Listed by the host's confirmation, then pulled back into the local pane's folder.
  const row = await paneRow(page, "remote", name);
  await row.locator(".fd-row-btn").click();
  const toast = await waitForToast(page, "✅ Pulled");
  assert.equal(toast.text, `✓ ✅ Pulled ${name} (${bytes.length} B) → ${path.join(stack.client.home, name)}`);
  assert.deepEqual([...await readFile(path.join(stack.client.home, name))], bytes);
  await paneRow(page, "local", name);
});

test("markup in remote names and paths stays text, and the rows act on the exact paths", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  const evilFile = { name: `<img src=x onerror="window.__pwned='name'">.txt`, path: `/srv/"><svg onload="window.__pwned='path'">/a'b.txt`, is_dir: false, size: 1536 };
  const evilDir = { name: "<b>bold</b>", path: "/srv/<script>window.__pwned='dir'</script>", is_dir: true, size: 0 };
  stack.gateway.control.sendToSession(sessionId, {
    type: "file_list_resp", current_path: "/srv/<i>x</i>", parent_path: "/srv", entries: [evilFile, evilDir, { name: "zz.txt", path: "/srv/zz.txt", is_dir: false }]
  });
  await page.waitForFunction(() => document.getElementById("remoteCurrentPath").value === "/srv/<i>x</i>");
  assert.deepEqual(await paneNames(page, "remote"), [evilDir.name, evilFile.name, "zz.txt"]);
  const markup = await page.$$eval("#remoteFileList img, #remoteFileList svg, #remoteFileList script, #remoteFileList b, #remoteFileList i", (els) => els.length);
  assert.equal(markup, 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await (await paneRow(page, "remote", evilFile.name)).locator(".fd-row-size").textContent(), "1.5 KB");

  const mark = inputCount(stack.gateway, sessionId);
  await (await paneRow(page, "remote", evilFile.name)).locator(".fd-row-btn").click();
  await (await paneRow(page, "remote", evilDir.name)).click();
  const sent = await hostMessages(stack.gateway, sessionId, { from: mark, count: 2, keep: (m) => m.type === "file_read" || m.type === "file_list" });
  assert.deepEqual(sent.slice(0, 2), [
    { type: "file_read", path: evilFile.path, set_clipboard: false },
    { type: "file_list", path: evilDir.path }
  ]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test("a remote error in the middle of an upload fails it with the host's message", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  stack.gateway.control.fileErrorAfter({ chunks: 2, message: "Remote disk full" });
  await page.setInputFiles("#fileUploadInput", { name: "three-chunks.bin", mimeType: "application/octet-stream", buffer: Buffer.alloc(3 * 524288 - 7, 0x5a) });
  const mark = inputCount(stack.gateway, sessionId);
  await page.click("button:has-text('⬆ Upload')");
  const failed = await waitForHud(page, "❌ Upload Failed");
  assert.equal(failed.stats, "1 MB / 1.5 MB (67%)");
  assert.equal((await waitForToast(page, "Upload failed: ")).text, "⚠️ Upload failed: Remote disk full");
  assert.equal((await waitForToast(page, "File Error: ")).text, "⚠️ File Error: Remote disk full");
  const chunks = await hostMessages(stack.gateway, sessionId, { from: mark, count: 3, keep: writeChunks });
  assert.deepEqual(chunks.map((c) => [c.offset, c.eof]), [[0, false], [524288, false], [1048576, true]]);
  assert.equal(await page.evaluate(() => activeChunkWaiters.size), 0);
});

test("a channel that closes under an upload fails it", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  // Acknowledgements held long enough that the channel goes while one is awaited.
  stack.gateway.control.fileAcks({ mode: "delay", delayMs: 60000 });
  await page.setInputFiles("#fileUploadInput", { name: "cut-off.bin", mimeType: "application/octet-stream", buffer: Buffer.alloc(2 * 524288, 1) });
  const mark = inputCount(stack.gateway, sessionId);
  await page.click("button:has-text('⬆ Upload')");
  await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  await page.click("#btnDisconnectSession");
  const toast = await waitForToast(page, "Upload failed: ");
  assert.equal(toast.text, "⚠️ Upload failed: Connection closed during file transfer");
  await waitForHud(page, "❌ Upload Failed");
  // Nothing more is sent, and a new upload without a channel is refused at once.
  assert.equal(gatewayChunks(sessionId, mark), 1);
  await page.evaluate(() => uploadFileInChunks(new File(["x"], "late.txt")));
  await waitForToast(page, "Remote session not connected");
});

test("a workstation file the bridge cannot read fails its upload with the bridge's text, and sends nothing", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  const missing = path.join(stack.client.home, "gone.bin");
  // The bridge's own answer to the chunk read, asked from the page's thread.
  const told = await page.evaluate((p) => fetch("/api/local/read?path=" + encodeURIComponent(p) + "&offset=0&length=524288").then((r) => r.json()), missing);
  assert.equal(typeof told.error, "string");
  const mark = inputCount(stack.gateway, sessionId);
  assert.equal(await page.evaluate((p) => uploadLocalFileToRemote(p, "gone.bin"), missing), false);
  assert.equal((await waitForToast(page, "Transfer error: ")).text, `⚠️ Transfer error: ${told.error}`);
  await waitForHud(page, "❌ Upload Failed");
  assert.equal(gatewayChunks(sessionId, mark), 0);
});

const gatewayChunks = (sessionId, from) => stack.gateway.control.inputLog(sessionId).slice(from).filter(writeChunks).length;

test("a bridge write that fails after data went to disk fails the download; on the first chunk the browser takes it", async (t) => {
  const { page, remote } = await fileSession(t, stack);
  const content = Buffer.alloc(3 * 524288 - 100);
  for (let i = 0; i < content.length; i++) content[i] = (i * 7 + (i >> 9)) & 0xff;
  await writeFile(path.join(remote.root, "home/demo/Documents/three.bin"), content);
  await browseRemote(page, "~/Documents", "/home/demo/Documents");

  // The second bridge write fails: answered with an error, or the request itself fails.
  const failures = [
    ["answered 500", (route) => route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "disk quota exceeded" }) }), "disk quota exceeded"],
    ["request fails", (route) => route.abort("failed"), "Failed to fetch"]
  ];
  const writes = [];
  for (const [name, fail, reason] of failures) {
    await t.test(name, async () => {
      writes.length = 0;
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      await page.route("**/api/local/write", async (route) => {
        const body = route.request().postDataJSON();
        writes.push({ offset: body.offset, append: body.append, set_clipboard: body.set_clipboard });
        if (writes.length === 2) await fail(route);
        else await route.continue();
      });
      await (await paneRow(page, "remote", "three.bin")).locator(".fd-row-btn").click();
      const toast = await waitForToast(page, "Download failed: ");
      assert.deepEqual(toast, { text: `⚠️ Download failed: three.bin: ${reason}`, error: true, html: toast.html });
      const failed = await waitForHud(page, "❌ Download Failed");
      assert.equal(failed.stats, "512 KB / 1.5 MB (33%)");
      // The third chunk's write may have been under way beside the second (each lands at its own
      // offset), but no success is told.
      await page.waitForFunction(() => incomingFileTransfers.size === 0);
      assert.deepEqual(writes.slice(0, 2), [{ offset: 0, append: false, set_clipboard: false }, { offset: 524288, append: true, set_clipboard: false }]);
      assert.deepEqual(writes.slice(2), writes.length > 2 ? [{ offset: 1048576, append: true, set_clipboard: false }] : []);
      assert.ok(!(await toastTexts(page)).some((text) => text.includes("✅")));
      // Nothing half-written is left, under its own name or a temporary one.
      await waitForHost(() => partialFiles(stack.client.home), (left) => left.length === 0, "no partial file left");
      await assert.rejects(stat(path.join(stack.client.home, "three.bin")));
      await page.unroute("**/api/local/write");
    });
  }

  // A failure on the first chunk: nothing is on disk, the browser downloads the whole file.
  writes.length = 0;
  await page.route("**/api/local/write", (route) => {
    writes.push(route.request().postDataJSON().offset);
    return route.fulfill({ status: 500, contentType: "application/json", body: JSON.stringify({ error: "read-only folder" }) });
  });
  const downloading = page.waitForEvent("download");
  await (await paneRow(page, "remote", "three.bin")).locator(".fd-row-btn").click();
  const download = await downloading;
  assert.equal(download.suggestedFilename(), "three.bin");
  assert.equal(sha256(await readFile(await download.path())), sha256(content));
  await waitForToast(page, "Downloaded three.bin (1.5 MB)");
  await waitForHud(page, "✅ Download Complete");
  assert.deepEqual(writes, [0]);
});

test("Cancel on the progress panel stops the running upload or download", async (t) => {
  const { page, sessionId, remote } = await fileSession(t, stack);
  assert.equal(await page.isDisabled("#transferProgressCancel"), true);

  // An upload waiting for an acknowledgement.
  stack.gateway.control.fileAcks({ mode: "delay", delayMs: 60000 });
  await page.setInputFiles("#fileUploadInput", { name: "cancelled-up.bin", mimeType: "application/octet-stream", buffer: Buffer.alloc(3 * 524288, 2) });
  const mark = inputCount(stack.gateway, sessionId);
  await page.click("button:has-text('⬆ Upload')");
  await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  await page.click("#transferProgressCancel");
  assert.equal((await waitForToast(page, "Upload failed: ")).text, "⚠️ Upload failed: Cancelled by user");
  assert.equal((await waitForHud(page, "❌ Upload Failed")).stats, "0 B / 1.5 MB (0%)");
  assert.equal(gatewayChunks(sessionId, mark), 1);
  assert.equal(await page.isDisabled("#transferProgressCancel"), true);
  stack.gateway.control.fileAcks({ mode: "normal" });

  // A download whose second bridge write is held until the cancel.
  await writeFile(path.join(remote.root, "home/demo/cancelled-down.bin"), Buffer.alloc(3 * 524288, 3));
  await page.click("#remotePane button[title='Refresh']");
  const writes = [];
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route("**/api/local/write", async (route) => {
    writes.push(route.request().postDataJSON().offset);
    if (writes.length === 2) await held;
    await route.continue();
  });
  await (await paneRow(page, "remote", "cancelled-down.bin")).locator(".fd-row-btn").click();
  await page.waitForFunction(() => !document.getElementById("transferProgressCancel").disabled && document.getElementById("transferProgressTitle").textContent === "⬇ Downloading from Remote...");
  await waitUntil(() => writes.length >= 2, { what: "the second chunk's write" });
  await page.click("#transferProgressCancel");
  release();
  assert.equal((await waitForToast(page, "Download cancelled: ")).text, "⚠️ Download cancelled: cancelled-down.bin");
  await waitForHud(page, "⏹ Download Cancelled");
  await page.waitForFunction(() => incomingFileTransfers.size === 0);
  // The third chunk's write may have gone beside the held second one.
  assert.deepEqual(writes.slice(0, 2), [0, 524288]);
  assert.deepEqual(writes.slice(2), writes.length > 2 ? [1048576] : []);
  // What was written is removed, the held write too, and nothing appears under the file's name.
  await waitForHost(() => partialFiles(stack.client.home), (left) => left.length === 0, "no partial file left");
  await assert.rejects(stat(path.join(stack.client.home, "cancelled-down.bin")));
});

test("a file name from the remote computer cannot lead out of the folder it is saved to", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  const text = Buffer.from("pushed by the host\n");
  const cases = [
    // message, where it lands, toast
    [{ type: "file_read_resp", filename: "../../whole.txt", content_b64: text.toString("base64"), size: text.length },
      path.join(stack.client.home, "whole.txt"), `✅ Pulled whole.txt (19 B) → ${path.join(stack.client.home, "whole.txt")}`],
    [{ type: "file_read_chunk", transfer_id: "dl_crafted", filename: "..\\..\\chunked.txt", total_size: text.length, offset: 0, eof: true, set_clipboard: false, content_b64: text.toString("base64") },
      path.join(stack.client.home, "chunked.txt"), `✅ Pulled chunked.txt (19 B) → ${path.join(stack.client.home, "chunked.txt")}`],
    [{ type: "file_read_chunk", transfer_id: "dl_clip", filename: "/etc/clip.txt", total_size: text.length, offset: 0, eof: true, set_clipboard: true, content_b64: text.toString("base64") },
      path.join(stack.client.downloads, "clip.txt"), "📋 Remote file \"clip.txt\" (19 B) synced to local clipboard & Downloads!"]
  ];
  for (const [message, landed, toast] of cases) {
    stack.gateway.control.sendToSession(sessionId, message);
    await waitForToast(page, toast);
    assert.equal(await readFile(landed, "utf8"), "pushed by the host\n");
  }
});

test("a remote error about a listing or a file asked for leaves a running upload alone", async (t) => {
  const { page, sessionId, remote } = await fileSession(t, stack, { clock: true });
  const cases = [
    // name, what fails on the remote computer, its message
    // As Enter in the path field asks (the field itself is rewritten by the listings that come
    // with the upload).
    ["a folder that is not there", () => page.evaluate(() => browseDir("~/no such folder")), "⚠️ File Error: Folder not found: /home/demo/no such folder"],
    ["a file that is not there", () => page.evaluate(() => downloadRemoteFile("/home/demo/gone.txt")), "⚠️ File Error: File not found: /home/demo/gone.txt"]
  ];
  for (const [name, fail, message] of cases) {
    await t.test(name, async () => {
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      // The host stores the file and confirms it, but its acknowledgement does not come: the
      // upload waits for it while the other request fails.
      stack.gateway.control.fileAcks({ mode: "drop", count: 1 });
      const fileName = `still going ${cases.findIndex((c) => c[0] === name)}.txt`;
      await page.setInputFiles("#fileUploadInput", { name: fileName, mimeType: "text/plain", buffer: Buffer.from("upload beside a failure\n") });
      const mark = inputCount(stack.gateway, sessionId);
      await page.click("button:has-text('⬆ Upload')");
      await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
      await fail();
      assert.equal((await waitForToast(page, "File Error: ")).text, message);
      assert.equal(await page.evaluate(() => activeChunkWaiters.size), 1, "the upload still waits");
      // Past the acknowledgement's time-out the upload goes on and is confirmed by the host.
      for (let i = 0; i < 5 && (await page.evaluate(() => activeChunkWaiters.size)) > 0; i++) await page.clock.runFor(5000);
      await waitForHud(page, "✅ Upload Complete");
      assert.ok(!(await toastTexts(page)).some((text) => text.startsWith("⚠️ Upload failed")));
      assert.equal(await readFile(path.join(remote.root, "home/demo", fileName), "utf8"), "upload beside a failure\n");
    });
  }
});

test("a download that stops part-way ends as failed, and the file that stood under its name stays", async (t) => {
  const { page, streamer, remote } = await fileSession(t, stack);
  const content = Buffer.alloc(3 * 524288 - 100);
  for (let i = 0; i < content.length; i++) content[i] = (i * 11 + (i >> 10)) & 0xff;
  await writeFile(path.join(remote.root, "home/demo/Documents/stopped.bin"), content);
  await browseRemote(page, "~/Documents", "/home/demo/Documents");
  const before = "the whole file that stood here\n";

  const targets = [
    // name, bridge endpoint of the chunks, folder, drawer open
    ["into the local pane's folder", "**/api/local/write", stack.client.home, true],
    ["into Downloads", "**/api/local/save-download", stack.client.downloads, false]
  ];
  const stops = [
    ["the host reports an error after the first chunk", "Read error on the remote disk"],
    ["the channel closes after the first chunk", "Connection closed during file transfer"]
  ];
  for (const [target, endpoint, folder, drawerOpen] of targets) {
    for (const [stop, reason] of stops) {
      await t.test(`${target}: ${stop}`, async () => {
        await mkdir(folder, { recursive: true });
        await writeFile(path.join(folder, "stopped.bin"), before);
        await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
        const drawerShown = await page.evaluate(() => fileDrawerOpen());
        if (drawerShown !== drawerOpen) await page.click(drawerOpen ? "button:has-text('📁 Files')" : "#fileDrawer button[aria-label='Close file drawer']");
        // The second chunk's write is held until the stop has happened.
        let release;
        const held = new Promise((resolve) => { release = resolve; });
        let writes = 0;
        await page.route(endpoint, async (route) => {
          if (++writes === 2) await held;
          await route.continue();
        });
        const closing = reason.startsWith("Connection closed");
        if (!closing) stack.gateway.control.fileErrorAfter({ chunks: 1, message: reason });
        await page.evaluate(() => downloadRemoteFile("/home/demo/Documents/stopped.bin"));
        if (closing) {
          // The first chunk is written and the second one's write is under way.
          await waitUntil(() => writes >= 2, { what: "the second chunk's write" });
          await page.evaluate(() => activeStreamWS.close());
        }
        const toast = await waitForToast(page, "Download failed: ");
        assert.deepEqual([toast.text, toast.error], [`⚠️ Download failed: stopped.bin: ${reason}`, true]);
        await waitForHud(page, "❌ Download Failed");
        release();
        await page.waitForFunction(() => incomingFileTransfers.size === 0);
        await waitForHost(() => partialFiles(folder), (left) => left.length === 0, "no partial file left");
        assert.equal(await readFile(path.join(folder, "stopped.bin"), "utf8"), before);
        await page.unroute(endpoint);
        if (closing) {
          await connect(page, streamer);
          await page.waitForFunction(() => streamChannelOpen());
        }
      });
    }
  }

  // A download that ends whole replaces the file, through its temporary name.
  await page.evaluate(() => downloadRemoteFile("/home/demo/Documents/stopped.bin"));
  await waitForToast(page, "✅ Downloaded stopped.bin");
  assert.equal(sha256(await readFile(path.join(stack.client.downloads, "stopped.bin"))), sha256(content));
  assert.deepEqual(await partialFiles(stack.client.downloads), []);
});

test("a whole file in one message is kept only when it has the size its message names", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  const text = Buffer.from("ten bytes!");
  const cases = [
    // name, size sent, outcome
    ["more announced than sent", 20, "⚠️ Download failed: short.txt: got 10 B of 20 B"],
    ["less announced than sent", 4, "⚠️ Download failed: short.txt: got 10 B of 4 B"],
    ["no size named", undefined, `✓ ✅ Pulled short.txt (10 B) → ${path.join(stack.client.home, "short.txt")}`]
  ];
  for (const [name, size, outcome] of cases) {
    await t.test(name, async () => {
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      stack.gateway.control.sendToSession(sessionId, { type: "file_read_resp", filename: "short.txt", content_b64: text.toString("base64"), size });
      const toast = await waitForToast(page, "short.txt");
      assert.equal(toast.text, outcome);
      if (size === undefined) assert.equal(await readFile(path.join(stack.client.home, "short.txt"), "utf8"), "ten bytes!");
      else await assert.rejects(stat(path.join(stack.client.home, "short.txt")));
      assert.deepEqual(await partialFiles(stack.client.home), []);
    });
  }
});
