// Moving files between the drawer's panes and onto the picture: rows dragged from one pane to the
// other or onto the session picture, a selected row copied and pasted with Ctrl+C and Ctrl+V, and
// the remote pane's folders: up to the top and down again on each host profile, in Windows form,
// and each computer's own. Against the real client (its bridge), the demo host and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, stat, writeFile } from "node:fs/promises";
import path from "node:path";
import { waitForToast } from "../support/js/console.mjs";
import { connect, forEachHostProfile, hostMessages, inputCount, onlineStreamer } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { browseRemote, fileSession, nextRemoteListing, paneRow, remoteDiskPath, remotePath, waitForHud } from "../support/js/file-transfer.mjs";

const stack = useSessionStack();

const writeChunks = (m) => m.type === "file_write_chunk";

// Drags the named row of one pane and drops it on an element, the way the browser would: the
// row's own dragstart fills the drag data. Answers the drag's types and data.
async function dragRow(page, side, name, targetSelector) {
  const row = await paneRow(page, side, name);
  return row.evaluate((el, target) => {
    const dt = new DataTransfer();
    el.dispatchEvent(new DragEvent("dragstart", { bubbles: true, cancelable: true, dataTransfer: dt }));
    const carried = Object.fromEntries([...dt.types].map((type) => [type, dt.getData(type)]));
    const drop = document.querySelector(target);
    for (const type of ["dragenter", "dragover", "drop"]) drop.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    return { carried };
  }, targetSelector);
}

async function localFile(page, name, text) {
  await writeFile(path.join(stack.client.home, name), text);
  await page.click("#localPane button[title='Refresh']");
  await paneRow(page, "local", name);
}

test("a local row dropped on the remote pane or on the picture is sent, and pasted only from the picture", (t) => forEachHostProfile(t, async (t, host) => {
  const cases = [
    // target, drop label, auto_paste
    ["#remotePane", "⬆ Drag & Drop to Remote Folder...", false],
    ["#remoteViewport", "📥 Dropping File to Remote...", true]
  ];
  const { page, sessionId, remote } = await fileSession(t, stack, { host });
  for (const [target, label, autoPaste] of cases) {
    await t.test(target, async () => {
      const name = `dragged up ${target.slice(1)}.txt`;
      const text = `sent by a drop on ${target}\n`;
      await localFile(page, name, text);
      await page.evaluate(() => {
        window.__titles = [];
        const update = window.updateTransferProgressHUD;
        window.updateTransferProgressHUD = function (title) { window.__titles.push(title); return update.apply(this, arguments); };
      });
      const mark = inputCount(stack.gateway, sessionId);
      const drag = await dragRow(page, "local", name, target);
      const localPath = path.join(stack.client.home, name);
      assert.deepEqual(drag, {
        carried: { "application/x-orva-local-file": JSON.stringify({ path: localPath, name, size: Buffer.byteLength(text) }) }
      });
      await waitForHud(page, "✅ Sent to Remote");
      assert.equal((await page.evaluate(() => window.__titles))[0], label);
      const [chunk] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
      assert.deepEqual([chunk.path, chunk.set_clipboard, chunk.auto_paste, chunk.eof], [remotePath(host, name), true, autoPaste, true]);
      assert.match(chunk.transfer_id, /^loc_\d+_[0-9a-z]{6}$/);
      assert.equal(await readFile(remoteDiskPath(remote, remotePath(host, name)), "utf8"), text);
      assert.equal(await page.isVisible("#fileDropOverlay"), false);
    });
  }
}));

test("a remote row dropped on the local pane is pulled into its folder, with the drawer closed into Downloads; folders do not drag", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, sessionId, remote } = await fileSession(t, stack, { host });
  const notes = remotePath(host, "Documents", "notes with spaces.md");
  await browseRemote(page, "~/Documents", remotePath(host, "Documents"));
  assert.equal(await (await paneRow(page, "remote", "report.txt")).getAttribute("draggable"), "true");
  const mark = inputCount(stack.gateway, sessionId);
  const drag = await dragRow(page, "remote", "notes with spaces.md", "#localPane");
  assert.deepEqual(Object.keys(drag.carried), ["application/x-orva-remote-file"]);
  assert.deepEqual(JSON.parse(drag.carried["application/x-orva-remote-file"]).path, notes);
  const pulledPath = path.join(stack.client.home, "notes with spaces.md");
  const toast = await waitForToast(page, "✅ Pulled notes with spaces.md");
  assert.equal(toast.text, `✓ ✅ Pulled notes with spaces.md (${(await stat(pulledPath)).size} B) → ${pulledPath}`);
  assert.equal(await readFile(pulledPath, "utf8"), await readFile(remoteDiskPath(remote, notes), "utf8"));
  const reads = await hostMessages(stack.gateway, sessionId, { from: mark, keep: (m) => m.type === "file_read" });
  assert.deepEqual(reads, [{ type: "file_read", path: notes, set_clipboard: false }]);
  await paneRow(page, "local", "notes with spaces.md");

  // Folder rows carry nothing to drag.
  await browseRemote(page, "~", host.home);
  const folder = page.locator("#remoteFileList .fd-row.fd-dir").first();
  assert.equal(await folder.getAttribute("draggable"), null);

  // With the drawer closed a file asked for goes to Downloads.
  const budget = remotePath(host, "Documents", "budget.csv");
  await page.click("#fileDrawer button[aria-label='Close file drawer']");
  await page.evaluate((file) => downloadRemoteFile(file), budget);
  const saved = path.join(stack.client.downloads, "budget.csv");
  const size = (await stat(remoteDiskPath(remote, budget))).size;
  assert.equal((await waitForToast(page, "✅ Downloaded budget.csv")).text, `✓ ✅ Downloaded budget.csv (${size} B) → ${saved}`);
  assert.equal(await readFile(saved, "utf8"), await readFile(remoteDiskPath(remote, budget), "utf8"));
}));

// The folders around each host's home, as its listings name them: going up from the home (the
// top is its own parent), then down from the top by clicking rows. A lean Windows computer's top
// level lists its drives, and is a drive root's parent.
const WALKS = {
  standard: {
    up: [["/home", ["demo"]], ["/", ["home", "srv"]], ["/", ["home", "srv"]]],
    down: [["srv", "/srv", ["share"]], ["share", "/srv/share", ["README.txt 36 B"]]]
  },
  "lean Windows": {
    up: [["C:\\Users", ["demo"]], ["C:\\", ["Users"]], ["\\", ["C:", "D:"]], ["\\", ["C:", "D:"]]],
    down: [["D:", "D:\\", ["Share"]], ["Share", "D:\\Share", ["README.txt 36 B"]]]
  }
};

test("the remote pane: a folder's files, an upload into it, an empty folder, up to the top and down again", (t) => forEachHostProfile(t, async (t, host) => {
  const walk = WALKS[host.name];
  const { page, sessionId, remote } = await fileSession(t, stack, { host });
  const clickRow = (name) => () => page.locator("#remoteFileList .fd-row", { has: page.locator(".fd-row-name", { hasText: name }) }).first().click();
  const up = () => page.click("#remotePane button[title='Parent folder']");

  // Files show their name and size; nothing else of an entry is needed.
  const documents = remotePath(host, "Documents");
  const fileRows = async (names) => Promise.all(names.map(async (name) => `${name} ${(await stat(remoteDiskPath(remote, remotePath(host, "Documents", name)))).size} B`));
  assert.deepEqual(await nextRemoteListing(page, clickRow("Documents")), {
    folder: documents, rows: await fileRows(["budget.csv", "notes with spaces.md", "report.txt"])
  });

  // An upload goes into the folder shown, and the pane lists it once the host confirms it.
  const mark = inputCount(stack.gateway, sessionId);
  await page.setInputFiles("#fileUploadInput", { name: "uploaded here.txt", mimeType: "text/plain", buffer: Buffer.from("into the folder shown\n") });
  const relisted = await nextRemoteListing(page, () => page.click("button:has-text('⬆ Upload')"));
  await waitForHud(page, "✅ Upload Complete");
  assert.deepEqual(relisted, { folder: documents, rows: await fileRows(["budget.csv", "notes with spaces.md", "report.txt", "uploaded here.txt"]) });
  const [chunk] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  assert.equal(chunk.path, remotePath(host, "Documents", "uploaded here.txt"));
  assert.equal(await readFile(remoteDiskPath(remote, chunk.path), "utf8"), "into the folder shown\n");

  assert.deepEqual(await nextRemoteListing(page, up), { folder: host.home, rows: ["Documents", "Downloads", "Pictures"] });
  assert.deepEqual(await nextRemoteListing(page, clickRow("Downloads")), { folder: remotePath(host, "Downloads"), rows: ["Empty directory"] });
  assert.equal((await nextRemoteListing(page, up)).folder, host.home);

  for (const [folder, rows] of walk.up) assert.deepEqual(await nextRemoteListing(page, up), { folder, rows });
  for (const [row, folder, rows] of walk.down) assert.deepEqual(await nextRemoteListing(page, clickRow(row)), { folder, rows });
  // A row's folder is asked for as the host named it.
  const asked = stack.gateway.control.inputLog(sessionId).slice(mark).filter((m) => m.type === "file_list").map((m) => m.path);
  assert.deepEqual(asked.slice(-walk.down.length), walk.down.map(([, folder]) => folder));
}));

// What the host received from `from` on besides what always goes with keys: the modifier's own
// key events, key-ups (still forwarded for keys taken by a shortcut) and clipboard pushes.
const beyondKeys = (gateway, sessionId, from) => gateway.control.inputLog(sessionId).slice(from)
  .filter((m) => m.type !== "clipboard_set" && m.type !== "key_up" && !(m.type === "key_down" && m.key === "Control"));

test("Ctrl+C and Ctrl+V on a selected row move it across, and nothing else goes to the host", async (t) => {
  const { page, sessionId, remote } = await fileSession(t, stack);

  // A remote row comes down into the local pane's folder.
  await browseRemote(page, "~/Documents", "/home/demo/Documents");
  await (await paneRow(page, "remote", "budget.csv")).click();
  let mark = inputCount(stack.gateway, sessionId);
  await page.keyboard.press("Control+c");
  const copied = await waitForToast(page, "📋 Copied");
  assert.equal(copied.text, "✓ 📋 Copied remote file \"budget.csv\" — press Cmd+V / Ctrl+V to transfer");
  await page.keyboard.press("Control+v");
  await waitForToast(page, "✅ Pulled budget.csv");
  assert.match(await readFile(path.join(stack.client.home, "budget.csv"), "utf8"), /^item,quarter,amount\n/);
  await hostMessages(stack.gateway, sessionId, { from: mark, keep: (m) => m.type === "file_read" });
  assert.deepEqual(beyondKeys(stack.gateway, sessionId, mark), [{ type: "file_read", path: "/home/demo/Documents/budget.csv", set_clipboard: false }]);

  // A local row goes up to the remote folder, put on the host's clipboard but not pasted.
  await localFile(page, "from-here.txt", "local row pasted\n");
  await (await paneRow(page, "local", "from-here.txt")).click();
  mark = inputCount(stack.gateway, sessionId);
  await page.keyboard.press("Control+c");
  await waitForToast(page, "📋 Copied local file \"from-here.txt\"");
  await page.keyboard.press("Control+v");
  await waitForHud(page, "✅ Sent to Remote");
  assert.equal(await readFile(path.join(remote.root, "home/demo/Documents/from-here.txt"), "utf8"), "local row pasted\n");
  // Besides the chunk, only the remote pane's listing again once the host confirmed the file.
  const sent = beyondKeys(stack.gateway, sessionId, mark).filter((m) => !(m.type === "file_list" && m.path === "/home/demo/Documents"));
  assert.deepEqual(sent.map((m) => [m.type, m.path, m.set_clipboard, m.auto_paste]), [["file_write_chunk", "/home/demo/Documents/from-here.txt", true, false]]);

  // One C is one paste: a second V, and a V without a C first on the newly selected row, leave
  // the key to the session's paste.
  const sessionPaste = (m) => m.type === "paste_text" || (m.type === "key_down" && m.key === "v");
  for (const reselect of [false, true]) {
    if (reselect) await (await paneRow(page, "local", "from-here.txt")).click();
    mark = inputCount(stack.gateway, sessionId);
    await page.keyboard.press("Control+v");
    const taken = await hostMessages(stack.gateway, sessionId, { from: mark, keep: (m) => sessionPaste(m) || writeChunks(m) });
    assert.ok(sessionPaste(taken[0]), JSON.stringify(taken[0]));
  }
  assert.equal(stack.gateway.control.inputLog(sessionId).filter(writeChunks).length, 1, "the copied row went up once");
});

test("the local pane: an empty folder, a folder that does not exist, and back up", async (t) => {
  const { page } = await fileSession(t, stack);
  const empty = path.join(stack.client.home, "nothing here");
  await mkdir(empty, { recursive: true });
  await page.fill("#localCurrentPath", empty);
  await page.press("#localCurrentPath", "Enter");
  await page.waitForFunction(() => document.querySelector("#localFileList .fd-empty")?.textContent === "Empty local directory");

  await page.fill("#localCurrentPath", path.join(stack.client.home, "missing"));
  await page.press("#localCurrentPath", "Enter");
  const toast = await waitForToast(page, "Local folder error: ");
  assert.equal(toast.error, true);
  // The pane stays on the folder it showed.
  assert.equal(await page.evaluate(() => localCurrentPath), empty);

  await page.click("#localPane button[title='Parent folder']");
  await page.waitForFunction((home) => document.getElementById("localCurrentPath").value === home, stack.client.home);
  await (await paneRow(page, "local", "nothing here")).click();
  await page.waitForFunction((folder) => document.getElementById("localCurrentPath").value === folder, empty);
});

test("a folder row opens with Enter in either pane, the focus stays in the pane, and the key stays on the page", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  // The pane that holds the focus, and the folder row's name or the button's title there.
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    const pane = el.closest(".fd-pane");
    return `${pane ? pane.id : "outside the panes"}: ${el.matches(".fd-row") ? el.querySelector(".fd-row-name").textContent : el.title}`;
  });

  // The remote pane: Enter on a focused folder opens it. The session takes the keys of its window,
  // but not this one: it does not reach the remote computer.
  const mark = inputCount(stack.gateway, sessionId);
  await (await paneRow(page, "remote", "Documents")).focus();
  assert.equal((await nextRemoteListing(page, () => page.keyboard.press("Enter"))).folder, "/home/demo/Documents");
  // Documents holds files only: the focus goes to the pane's way back up.
  assert.equal(await focused(), "remotePane: Parent folder");
  // A listing asked for after the key: everything the page sent before it has arrived by then.
  await nextRemoteListing(page, () => page.click("#remotePane button[title='Parent folder']"));
  const keys = stack.gateway.control.inputLog(sessionId).slice(mark).filter((m) => m.type === "key_down");
  assert.deepEqual(keys, []);

  // With the keys on the page (after Escape), Tab from the pane's refresh button reaches its first
  // folder.
  await page.keyboard.press("Escape");
  await page.focus("#remotePane button[aria-label='Refresh remote folder']");
  await page.keyboard.press("Tab");
  assert.equal(await focused(), "remotePane: Documents");

  // The local pane: a folder, and the folder inside it, opened with Enter one after the other.
  const outer = path.join(stack.client.home, "opened by keyboard");
  await mkdir(path.join(outer, "inner"), { recursive: true });
  await page.click("#localPane button[title='Refresh']");
  await (await paneRow(page, "local", "opened by keyboard")).focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction((folder) => document.getElementById("localCurrentPath").value === folder, outer);
  assert.equal(await focused(), "localPane: inner");
  await page.keyboard.press("Enter");
  await page.waitForFunction((folder) => document.getElementById("localCurrentPath").value === folder, path.join(outer, "inner"));
  assert.equal(await focused(), "localPane: Parent folder");
});

// Pastes page-made files (name -> text) into the session window, as Ctrl+V of copied files does.
async function pasteFiles(page, files) {
  await page.evaluate((list) => {
    const data = new DataTransfer();
    for (const [name, text] of list) data.items.add(new File([text], name));
    document.body.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, files);
}

test("the remote folder belongs to its computer: the next computer starts at the home its host names", async (t) => {
  const { page, streamer } = await fileSession(t, stack);
  await browseRemote(page, "~/Documents", "/home/demo/Documents");
  // A remote row copied here, and not pasted.
  await (await paneRow(page, "remote", "report.txt")).click();
  await page.keyboard.press("Control+c");
  await waitForToast(page, "📋 Copied remote file \"report.txt\"");
  await page.click("#btnDisconnectSession");

  const other = onlineStreamer(stack.gateway, (s) => s.id !== streamer.id);
  const { session_id: otherSession } = await connect(page, other);
  await page.waitForFunction(() => streamChannelOpen());
  const otherRemote = await stack.gateway.control.remoteFiles(other.id);

  // Pasted before the drawer lists anything on this computer.
  await pasteFiles(page, [["next computer.txt", "to the other computer\n"]]);
  await waitForHud(page, "✅ Upload Complete");
  const [chunk] = await hostMessages(stack.gateway, otherSession, { keep: writeChunks });
  assert.equal(chunk.path, "/home/demo/next computer.txt");
  assert.equal(await readFile(path.join(otherRemote.root, "home/demo/next computer.txt"), "utf8"), "to the other computer\n");

  // The drawer opens there too.
  await page.click("button:has-text('📁 Files')");
  await paneRow(page, "remote", "next computer.txt");
  assert.equal(await page.inputValue("#remoteCurrentPath"), "/home/demo");
  const listed = stack.gateway.control.inputLog(otherSession).filter((m) => m.type === "file_list").map((m) => m.path);
  assert.ok(!listed.includes("/home/demo/Documents"), listed.join());

  // The row copied on the other computer is not pulled from this one: Ctrl+V is the session's paste.
  const mark = inputCount(stack.gateway, otherSession);
  await page.keyboard.press("Control+v");
  const [taken] = await hostMessages(stack.gateway, otherSession, { from: mark, keep: (m) => m.type === "file_read" || m.type === "paste_text" || (m.type === "key_down" && m.key === "v") });
  assert.notEqual(taken.type, "file_read", JSON.stringify(taken));
});

test("a listing in Windows form: its parent when the host leaves it out, and uploads joined with backslashes", async (t) => {
  const { page, sessionId } = await fileSession(t, stack);
  stack.gateway.control.sendToSession(sessionId, {
    type: "file_list_resp", current_path: "C:\\Users\\demo\\Downloads",
    entries: [{ name: "setup.exe", path: "C:\\Users\\demo\\Downloads\\setup.exe", is_dir: false, size: 2048 }]
  });
  await paneRow(page, "remote", "setup.exe");
  assert.equal(await page.inputValue("#remoteCurrentPath"), "C:\\Users\\demo\\Downloads");

  const mark = inputCount(stack.gateway, sessionId);
  await page.click("#remotePane button[title='Parent folder']");
  const [up] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: (m) => m.type === "file_list" });
  assert.equal(up.path, "C:\\Users\\demo");

  // The demo host, a POSIX computer, refuses the path; what matters is the path the page sent.
  await page.setInputFiles("#fileUploadInput", { name: "win.txt", mimeType: "text/plain", buffer: Buffer.from("to a Windows folder\n") });
  await page.click("button:has-text('⬆ Upload')");
  const [chunk] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  assert.equal(chunk.path, "C:\\Users\\demo\\Downloads\\win.txt");
});
