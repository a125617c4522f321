// Files crossing between the remote computer and the workstation's real X clipboard: the client
// program runs on a virtual X server of the test's own, the page in Chromium, the remote side
// is the demo host, on both host profiles where its paths or its confirmation of an upload
// matter. What the workstation's clipboard offers is read with xclip, as a file manager would ask
// for it (text/uri-list).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { launchBrowser, newContext, startClient, startGateway } from "../support/js/stack.mjs";
import { login, openConsole, waitForToast } from "../support/js/console.mjs";
import { connect, forEachHostProfile, hostComputer, onlineStreamer, waitForHost } from "../support/js/session.mjs";
import { openDrawer, paneRow, remoteDiskPath, remotePath } from "../support/js/file-transfer.mjs";
import { startXServer } from "../support/js/xserver.mjs";

let xserver;
let gateway;
let client;
let browser;

before(async () => {
  xserver = await startXServer();
  gateway = await startGateway();
  client = await startClient(gateway.url, { display: xserver.display });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await client?.stop();
  await gateway?.close();
  await xserver?.stop();
});

async function bridgedSession(t, streamer) {
  const context = await newContext(browser);
  t.after(() => context.close());
  const page = await openConsole(context, client.url);
  await login(page);
  await page.waitForFunction(() => hasLocalBridge === true);
  const reply = await connect(page, streamer);
  await page.waitForFunction(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN);
  return { page, sessionId: reply.session_id };
}

// The files the workstation's clipboard offers, as paths.
function clipboardFiles() {
  const list = xserver.xclip(["-selection", "clipboard", "-o", "-t", "text/uri-list"]);
  if (!list) return [];
  return list.split(/\r?\n/).filter((line) => line.startsWith("file://")).map((uri) => fileURLToPath(uri));
}

test("a file copied on the remote computer ends up in Downloads and on the workstation's clipboard", (t) => forEachHostProfile(t, async (t, host) => {
  await gateway.control.reset();
  const streamer = hostComputer(gateway, host);
  const remote = await gateway.control.remoteFiles(streamer.id);
  // A name of its own per host, so that neither Downloads nor the clipboard holds it before.
  const name = `copied on host – ü (${host.name}).txt`;
  const content = `copied on the remote computer at ${Date.now()}\n`;
  const copied = remotePath(host, "Documents", name);
  await writeFile(remoteDiskPath(remote, copied), content);
  await gateway.control.setRemoteClipboard(streamer.id, { files: [copied] });

  const { page } = await bridgedSession(t, streamer);

  await waitForToast(page, `📋 Remote file "${name}" (${content.length} B) synced to local clipboard & Downloads!`);
  const saved = path.join(client.downloads, name);
  const offered = await waitForHost(async () => clipboardFiles(), (files) => files.length > 0, "a file on the X clipboard");
  assert.deepEqual(offered, [saved]);
  assert.equal(await readFile(saved, "utf8"), content);
}));

test("Ctrl+V sends a file on the workstation's clipboard once; the second press pastes as usual", (t) => forEachHostProfile(t, async (t, host) => {
  await gateway.control.reset();
  const streamer = hostComputer(gateway, host);
  const remote = await gateway.control.remoteFiles(streamer.id);
  const folder = path.join(client.home, "to send");
  await mkdir(folder, { recursive: true });
  const local = path.join(folder, "quarterly 'draft'.txt");
  const content = "bytes from the workstation\n".repeat(1000);
  await writeFile(local, content);
  assert.notEqual(xserver.xclip(["-selection", "clipboard", "-i", "-t", "text/uri-list"], `${pathToFileURL(local).href}\n`), null);

  const { page, sessionId } = await bridgedSession(t, streamer);
  // No remote folder was listed: the file goes to the home the host names.
  const remoteCopy = remoteDiskPath(remote, remotePath(host, path.basename(local)));

  await page.locator("#desktopCanvas").click({ position: { x: 600, y: 500 } });
  await page.keyboard.press("Control+V");
  await waitForToast(page, "✅ File transferred");
  assert.equal(await readFile(remoteCopy, "utf8"), content);

  const isChunk = (m) => m.type === "file_write_chunk";
  const chunks = gateway.control.inputLog(sessionId).filter(isChunk);
  assert.ok(chunks.length > 0);
  assert.ok(chunks.every((m) => m.filename === path.basename(local)));
  const last = chunks[chunks.length - 1];
  assert.equal(last.eof, true);
  assert.equal(last.set_clipboard, true);
  assert.equal(last.auto_paste, true);

  // Same file, same size: no second upload. The page's own clipboard is not readable here, so
  // the host gets its paste chord instead.
  await pressPasteExpectingChord(page, sessionId);
}));

// Presses Ctrl+V and waits for the host's paste chord; nothing is uploaded meanwhile.
async function pressPasteExpectingChord(page, sessionId) {
  const from = gateway.control.inputLog(sessionId).length;
  await page.keyboard.press("Control+V");
  // The real key-ups of V and Control go out while the paste rule waits; the chord follows.
  const keys = (list) => list.filter((m) => m.type === "key_down" || m.type === "key_up").map((m) => `${m.type} ${m.code}`);
  const chordAt = (list) => list.indexOf("key_down KeyV");
  const sent = await waitForHost(async () => keys(gateway.control.inputLog(sessionId).slice(from)),
    (list) => chordAt(list) > 0 && list.length >= chordAt(list) + 3, "the paste chord");
  const at = chordAt(sent);
  assert.deepEqual(sent.slice(at - 1, at + 3), ["key_down ControlLeft", "key_down KeyV", "key_up KeyV", "key_up ControlLeft"]);
  assert.equal(gateway.control.inputLog(sessionId).slice(from).filter((m) => m.type === "file_write_chunk").length, 0);
}

test("a file pulled into the local pane's folder is on the clipboard, and the next Ctrl+V does not send it back", async (t) => {
  await gateway.control.reset();
  const streamer = onlineStreamer(gateway, (s) => s.platform === "windows");
  const { root, home } = await gateway.control.remoteFiles(streamer.id);
  const { page, sessionId } = await bridgedSession(t, streamer);
  await openDrawer(page, home);
  const cases = [
    // name, file name, how it comes
    ["pulled with its row's button", "pulled back.txt", async (name) => {
      await page.click("#remotePane button[title='Refresh']");
      await (await paneRow(page, "remote", name)).locator(".fd-row-btn").click();
    }],
    ["sent whole by the host", "sent whole.txt", (name, content) => {
      gateway.control.sendToSession(sessionId, { type: "file_read_resp", filename: name, content_b64: Buffer.from(content).toString("base64"), size: content.length });
    }]
  ];
  for (const [name, fileName, bring] of cases) {
    await t.test(name, async () => {
      const content = `${name}, at ${Date.now()}\n`;
      await writeFile(path.join(root, "home/demo", fileName), content);
      if (!(await page.evaluate(() => fileDrawerOpen()))) await page.click("button:has-text('📁 Files')");
      await bring(fileName, content);
      await waitForToast(page, `✅ Pulled ${fileName}`);
      const pulled = path.join(client.home, fileName);
      await waitForHost(async () => clipboardFiles(), (files) => files[0] === pulled, "the pulled file on the X clipboard");
      assert.equal(await readFile(pulled, "utf8"), content);
      await page.click("#fileDrawer button[aria-label='Close file drawer']");
      await page.locator("#desktopCanvas").click({ position: { x: 600, y: 500 } });
      await pressPasteExpectingChord(page, sessionId);
    });
  }
});
