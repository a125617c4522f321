// Files copied on the remote computer come to the workstation's Downloads folder and clipboard:
// the first file of the host's clipboard, once per path and size, never one above 500 MiB, never
// one the page itself uploaded there, and never in place of a file in Downloads; and files copied
// on the workstation go up once. On both host profiles where the host's paths or its confirmation
// of an upload matter. Against the real client (its bridge), the demo host and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, rm, truncate, writeFile } from "node:fs/promises";
import path from "node:path";
import { toastTexts, waitForToast } from "../support/js/console.mjs";
import { connect, forEachHostProfile, hostMessages, inputCount, sessionConsole, waitForHost } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { fileSession, remoteDiskPath, remotePath, waitForHud } from "../support/js/file-transfer.mjs";

const stack = useSessionStack();

// The workstation's Downloads folder emptied, so that a pull of a run before does not stand
// beside this run's (a clipboard pull never replaces a file there).
const emptyDownloads = () => rm(stack.client.downloads, { recursive: true, force: true });

test("the host's clipboard file is pulled once into Downloads; one above 500 MiB is not pulled", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, sessionId, streamer, remote } = await fileSession(t, stack, { host, drawer: false });
  await emptyDownloads();
  const inDocs = (name) => remotePath(host, "Documents", name);
  const docs = remoteDiskPath(remote, remotePath(host, "Documents"));
  // A sparse file: its size is past the limit, its blocks are never allocated.
  await writeFile(path.join(docs, "huge.iso"), "");
  await truncate(path.join(docs, "huge.iso"), 600 * 1024 * 1024);
  await writeFile(path.join(docs, "copied.txt"), "copied on the remote computer\n");
  await writeFile(path.join(docs, "marker.txt"), "after everything else\n");
  const askHost = () => page.evaluate(() => sendInput(activeStreamWS, { type: "clipboard_files_get" }));
  const mark = inputCount(stack.gateway, sessionId);

  // The same file reported twice.
  await stack.gateway.control.setRemoteClipboard(streamer.id, { files: [inDocs("copied.txt")] });
  await askHost();
  await askHost();
  const toast = await waitForToast(page, "📋 Remote file");
  assert.equal(toast.text, "✓ 📋 Remote file \"copied.txt\" (30 B) synced to local clipboard & Downloads!");
  await waitForHud(page, "📋 Ready to Paste Locally (Cmd+V / Ctrl+V)");
  assert.equal(await readFile(path.join(stack.client.downloads, "copied.txt"), "utf8"), "copied on the remote computer\n");

  // Too large, then a last small file whose pull shows that every answer before it was handled.
  await stack.gateway.control.setRemoteClipboard(streamer.id, { files: [inDocs("huge.iso"), inDocs("marker.txt")] });
  await askHost();
  await stack.gateway.control.setRemoteClipboard(streamer.id, { files: [inDocs("marker.txt")] });
  await askHost();
  await waitForToast(page, "📋 Remote file \"marker.txt\"");
  const reads = await hostMessages(stack.gateway, sessionId, { from: mark, count: 2, keep: (m) => m.type === "file_read" });
  assert.deepEqual(reads, [
    { type: "file_read", path: inDocs("copied.txt"), set_clipboard: true },
    { type: "file_read", path: inDocs("marker.txt"), set_clipboard: true }
  ]);
  assert.equal(await readFile(path.join(stack.client.downloads, "marker.txt"), "utf8"), "after everything else\n");
}));

test("with the drawer open on a local folder, a clipboard file still goes to Downloads", async (t) => {
  const { page, streamer, remote } = await fileSession(t, stack);
  await writeFile(path.join(remote.root, "home/demo/Downloads/while-open.txt"), "drawer open\n");
  await stack.gateway.control.setRemoteClipboard(streamer.id, { files: ["/home/demo/Downloads/while-open.txt"] });
  await page.evaluate(() => sendInput(activeStreamWS, { type: "clipboard_files_get" }));
  await waitForToast(page, "📋 Remote file \"while-open.txt\"");
  assert.equal(await readFile(path.join(stack.client.downloads, "while-open.txt"), "utf8"), "drawer open\n");
});

// The test client runs without a display, so its bridge cannot read an OS clipboard here: the
// clipboard's answer is given by the test, while the files themselves are read by the real bridge.
test("Ctrl+V with files copied on the workstation sends them once; pressed again it pastes as usual", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, sessionId, remote } = await fileSession(t, stack, { host, drawer: false });
  const files = [["first copied.txt", "one\n"], ["second copied.txt", "two two\n"]];
  for (const [name, text] of files) await writeFile(path.join(stack.client.home, name), text);
  await page.route("**/api/local/clipboard-files", (route) => route.fulfill({
    status: 200,
    contentType: "application/json",
    body: JSON.stringify({ files: [
      ...files.map(([name, text]) => ({ path: path.join(stack.client.home, name), name, size: Buffer.byteLength(text) })),
      { path: stack.client.home, name: "home", size: 0, is_dir: true }
    ] })
  }));
  await page.click("#remoteViewport");
  const mark = inputCount(stack.gateway, sessionId);
  await page.keyboard.press("Control+v");
  const chunks = await hostMessages(stack.gateway, sessionId, { from: mark, count: 2, keep: (m) => m.type === "file_write_chunk" });
  // The drawer never listed a folder in this page: the files go to the home the host names.
  assert.deepEqual(chunks.map((m) => [m.path, m.set_clipboard, m.auto_paste]), files.map(([name]) => [remotePath(host, name), true, true]));
  await waitForHud(page, "✅ Sent to Remote");
  for (const [name, text] of files) assert.equal(await readFile(remoteDiskPath(remote, remotePath(host, name)), "utf8"), text);
  assert.ok(!stack.gateway.control.inputLog(sessionId).slice(mark).some((m) => m.type === "paste_text" || (m.type === "key_down" && m.key === "v")));

  // The same files again: the key goes on to the text paste or the host's paste chord.
  const again = inputCount(stack.gateway, sessionId);
  await page.keyboard.press("Control+v");
  await hostMessages(stack.gateway, sessionId, { from: again, keep: (m) => m.type === "paste_text" || (m.type === "key_down" && m.key === "v") });
  assert.ok(!stack.gateway.control.inputLog(sessionId).slice(again).some((m) => m.type === "file_write_chunk"));
}));

// Records the type of every file message the page handles from now on.
async function recordFileMessages(page) {
  await page.evaluate(() => {
    window.__fileMessages = [];
    const handle = window.handleRemoteFileMessage;
    window.handleRemoteFileMessage = function (msg) {
      window.__fileMessages.push(msg && msg.type);
      return handle.apply(this, arguments);
    };
  });
}

// What the page sent on the session's channel up to now (a marker goes through it last).
async function sentUpToNow(page, sessionId) {
  const marker = `marker-${Math.random()}`;
  await page.evaluate((m) => sendInput(activeStreamWS, { type: "request_idr", marker: m }), marker);
  await hostMessages(stack.gateway, sessionId, { keep: (m) => m.marker === marker });
  const log = stack.gateway.control.inputLog(sessionId);
  return log.slice(0, log.findIndex((m) => m.marker === marker));
}

test("an upload put on the host's clipboard is not pulled back, and a pull never replaces a file in Downloads", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, streamer } = await fileSession(t, stack, { host });
  await emptyDownloads();
  await mkdir(stack.client.downloads, { recursive: true });
  const standing = path.join(stack.client.downloads, "report.txt");
  await writeFile(standing, "the workstation's own report\n");
  await page.setInputFiles("#fileUploadInput", { name: "report.txt", mimeType: "text/plain", buffer: Buffer.from("the uploaded report\n") });
  await page.click("button:has-text('⬆ Upload')");
  await waitForHud(page, "✅ Upload Complete");
  assert.deepEqual((await stack.gateway.control.remoteClipboard(streamer.id)).files.map((f) => f.path), [remotePath(host, "report.txt")]);

  // The next session in this page: the host's clipboard holds what the page itself sent.
  await page.click("#btnDisconnectSession");
  await recordFileMessages(page);
  const { session_id: sessionId } = await connect(page, streamer);
  await page.waitForFunction(() => window.__fileMessages.includes("clipboard_files_resp"));
  assert.deepEqual((await sentUpToNow(page, sessionId)).filter((m) => m.type === "file_read"), []);

  // A page that never saw the upload pulls the file, beside the one that stands in Downloads.
  const fresh = await sessionConsole(t, stack);
  await fresh.page.waitForFunction(() => hasLocalBridge === true);
  await connect(fresh.page, streamer);
  const toast = await waitForToast(fresh.page, "📋 Remote file");
  assert.equal(toast.text, "✓ 📋 Remote file \"report (1).txt\" (20 B) synced to local clipboard & Downloads!");
  assert.equal(await readFile(path.join(stack.client.downloads, "report (1).txt"), "utf8"), "the uploaded report\n");
  assert.equal(await readFile(standing, "utf8"), "the workstation's own report\n");
}));

test("after an upload the host refused, each next upload's confirmation is its own, and what it put on the host's clipboard stays there", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, sessionId, streamer } = await fileSession(t, stack, { host, clock: true });
  await emptyDownloads();
  const clearToasts = () => page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
  const upload = async (name) => {
    await page.setInputFiles("#fileUploadInput", { name, mimeType: "text/plain", buffer: Buffer.from(`${name}\n`) });
    await page.click("button:has-text('⬆ Upload')");
  };
  // The host answers the refused upload's only chunk with an error, and never confirms it.
  stack.gateway.control.fileErrorAfter({ chunks: 0, message: "Remote disk full" });
  await upload("refused.txt");
  await waitForToast(page, "Upload failed: Remote disk full");

  const hostWrite = (name) => stack.gateway.control.fileTransfers()[streamer.id].writes.find((w) => w.path === remotePath(host, name));
  for (const name of ["first.txt", "second.txt"]) {
    await clearToasts();
    await upload(name);
    await waitForHost(() => hostWrite(name), (w) => w?.completed && w.acks_sent === 1, `${name} stored and answered`);
    // A host reply that always shows a toast comes after the confirmation: the page has
    // handled that then.
    stack.gateway.control.sendToSession(sessionId, { type: "clipboard_resp", text: "", silent: false });
    await waitForToast(page, "Remote clipboard is empty");
    const size = Buffer.byteLength(`${name}\n`);
    const told = host.profile === "lean" ? "✓ ✅ File transferred" : `✓ ✅ File transferred (${size} B) → ${remotePath(host, name)}`;
    assert.ok((await toastTexts(page)).includes(told), (await toastTexts(page)).join(" | "));
  }

  // The host's clipboard holds the last upload, which the page does not fetch back.
  assert.deepEqual((await stack.gateway.control.remoteClipboard(streamer.id)).files.map((f) => f.path), [remotePath(host, "second.txt")]);
  await recordFileMessages(page);
  await page.evaluate(() => sendInput(activeStreamWS, { type: "clipboard_files_get" }));
  await page.waitForFunction(() => window.__fileMessages.includes("clipboard_files_resp"));
  assert.deepEqual((await sentUpToNow(page, sessionId)).filter((m) => m.type === "file_read"), []);
}));
