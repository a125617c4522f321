// Uploads whose acknowledgements do not come in time: after 20 s the upload goes on, and it is
// reported complete only when every chunk was acknowledged (late ones count) or the host's stored
// size is the size sent; and the host's confirmations, which speak for the upload they name, or
// without a name or size for the acknowledged bytes only. On both host profiles where the host's
// confirmation (a lean host's names neither path nor size) decides the outcome. Against the real
// client, the demo host and Chromium, with the page's clock under the test's control.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFile, stat } from "node:fs/promises";
import { HOST_PROFILES, connect, forEachHostProfile, hostMessages, inputCount } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { fileSession, remoteDiskPath, remotePath, sha256, waitForHud } from "../support/js/file-transfer.mjs";

const stack = useSessionStack();

const writeChunks = (m) => m.type === "file_write_chunk";

// Every toast shown from now on, kept past its 4 s life (the clock jumps 5 s at a time here).
async function keepToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    const show = window.showToast;
    window.showToast = function (message, type) {
      window.__toasts.push((type === "error" ? "⚠️ " : "✓ ") + message);
      return show.apply(this, arguments);
    };
  });
}

const shownToasts = (page) => page.evaluate(() => window.__toasts.slice());

// Moves the page clock on in 5 s steps until the progress panel shows one of the titles.
async function runClockUntilHud(page, titles) {
  for (let step = 0; step < 20; step++) {
    const title = await page.evaluate(() => document.getElementById("transferProgressTitle").textContent);
    if (titles.includes(title)) return title;
    await page.clock.runFor(5000);
  }
  throw new Error(`the upload never ended (titles ${titles.join(", ")})`);
}

// `lean` holds what differs on a lean host, whose confirmation names no size: a chunk never
// acknowledged leaves the upload unconfirmed, whatever the host stored. A case without it ends
// alike on both, and runs on the standard host only.
const CASES = [
  {
    name: "the first acknowledgement is dropped (chunk written): the upload goes on and ends whole",
    acks: { mode: "drop", count: 1 }, size: 3 * 524288 - 11, title: "✅ Upload Complete", stored: "whole",
    lean: { title: "❌ Upload Failed", toast: "⚠️ Upload failed: the remote computer did not confirm the stored file" }
  },
  {
    name: "the first chunk is lost (neither written nor acknowledged): the host's size gives the failure away",
    acks: { mode: "lose", count: 1 }, size: 3 * 524288 - 11, title: "❌ Upload Failed",
    toast: "⚠️ Upload failed: the remote file has 1048565 of 1572853 bytes", stored: 2 * 524288 - 11,
    lean: { toast: "⚠️ Upload failed: the remote computer did not confirm the stored file" }
  },
  {
    name: "the only chunk is lost: without the host's confirmation the upload fails",
    acks: { mode: "lose", count: 1 }, size: 1000, title: "❌ Upload Failed",
    toast: "⚠️ Upload failed: the remote computer did not confirm the stored file", stored: "none"
  }
];

for (const c of CASES) {
  test(c.name, (t) => forEachHostProfile(t, async (t, host) => {
    const expected = { ...c, ...(host.profile === "lean" ? c.lean : {}) };
    const { page, sessionId, remote } = await fileSession(t, stack, { host, clock: true });
    const name = `acks-${CASES.indexOf(c)}.bin`;
    const content = Buffer.alloc(c.size);
    for (let i = 0; i < content.length; i++) content[i] = (i * 31 + 7) & 0xff;
    await keepToasts(page);
    stack.gateway.control.fileAcks(c.acks);
    await page.setInputFiles("#fileUploadInput", { name, mimeType: "application/octet-stream", buffer: content });
    const mark = inputCount(stack.gateway, sessionId);
    await page.click("button:has-text('⬆ Upload')");
    // The first chunk is at the host and its acknowledgement is not coming.
    await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
    assert.equal(await runClockUntilHud(page, ["✅ Upload Complete", "❌ Upload Failed"]), expected.title);

    const chunks = stack.gateway.control.inputLog(sessionId).slice(mark).filter(writeChunks);
    assert.deepEqual(chunks.map((m) => m.offset), Array.from({ length: Math.ceil(c.size / 524288) }, (_, i) => i * 524288));
    const onDisk = remoteDiskPath(remote, remotePath(host, name));
    const toasts = await shownToasts(page);
    if (c.stored === "whole") assert.equal(sha256(await readFile(onDisk)), sha256(content));
    else if (c.stored === "none") await assert.rejects(stat(onDisk));
    else assert.equal((await stat(onDisk)).size, c.stored);
    if (expected.title === "✅ Upload Complete") {
      assert.ok(toasts.includes(`✓ ✅ File transferred (1.5 MB) → ${remotePath(host, name)}`), toasts.join(" | "));
    } else {
      assert.ok(toasts.includes(expected.toast), toasts.join(" | "));
      assert.ok(!toasts.some((text) => text.includes("✅")), "no success is told");
    }
  }, c.lean ? HOST_PROFILES : HOST_PROFILES.slice(0, 1)));
}

test("acknowledgements that come after their time-out still count, also on a host that confirms without a size", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, sessionId, streamer, remote } = await fileSession(t, stack, { host, clock: true });
  await keepToasts(page);
  // The host stores each chunk at once and answers it (acknowledgement, and confirmation after
  // the last) some real seconds later; the page's paused clock passes each time-out before.
  stack.gateway.control.fileAcks({ mode: "delay", delayMs: 5000 });
  const name = "late acks.bin";
  const content = Buffer.alloc(524288 + 1000);
  for (let i = 0; i < content.length; i++) content[i] = (i * 17 + 3) & 0xff;
  await page.setInputFiles("#fileUploadInput", { name, mimeType: "application/octet-stream", buffer: content });
  const mark = inputCount(stack.gateway, sessionId);
  await page.click("button:has-text('⬆ Upload')");
  const hostWrite = (id) => stack.gateway.control.fileTransfers()[streamer.id].writes.find((w) => w.transfer_id === id);
  for (let count = 1; count <= 2; count++) {
    const chunk = (await hostMessages(stack.gateway, sessionId, { from: mark, count, keep: writeChunks }))[count - 1];
    await page.clock.runFor(20000);
    assert.equal(hostWrite(chunk.transfer_id).acks_sent, 0, `the page's time-out of chunk ${count} came before its acknowledgement`);
  }
  // The acknowledgements and the confirmation arrive now; the page's clock stands still.
  const title = await page.waitForFunction(() => {
    const shown = document.getElementById("transferProgressTitle").textContent;
    return shown === "✅ Upload Complete" || shown === "❌ Upload Failed" ? shown : null;
  });
  const toasts = await shownToasts(page);
  assert.equal(await title.jsonValue(), "✅ Upload Complete", toasts.join(" | "));
  const told = host.profile === "lean" ? "✓ ✅ File transferred" : `✓ ✅ File transferred (513 KB) → ${remotePath(host, name)}`;
  assert.ok(toasts.includes(told), toasts.join(" | "));
  assert.equal(sha256(await readFile(remoteDiskPath(remote, remotePath(host, name)))), sha256(content));
}));

// The host's confirmation (file_write_resp) may name the stored file and its size, or neither:
// it speaks only for the upload it names, and without a size only the acknowledged bytes count.
const RESP_CASES = [
  {
    name: "a confirmation of another folder's file of the same name is not this upload's",
    // Stored and confirmed by the host; its acknowledgement never comes.
    acks: { mode: "drop", count: 1 }, waitForHostConfirmation: true,
    inject: (chunk) => [{ type: "file_write_resp", path: `/srv/share/${chunk.filename}`, size: 1 }],
    title: "✅ Upload Complete"
  },
  {
    name: "a confirmation without a size does not vouch for a chunk never acknowledged",
    acks: { mode: "lose" },
    inject: (chunk) => [{ type: "file_write_resp", path: chunk.path }],
    title: "❌ Upload Failed", toast: "⚠️ Upload failed: the remote computer did not confirm the stored file"
  },
  {
    name: "neither path nor size, every chunk acknowledged: complete",
    acks: { mode: "lose" },
    inject: (chunk) => [{ type: "file_write_chunk_ack", transfer_id: chunk.transfer_id, offset: chunk.total_size }, { type: "file_write_resp" }],
    title: "✅ Upload Complete"
  },
  {
    name: "neither path nor size, the acknowledgement missing: failed",
    acks: { mode: "lose" },
    inject: () => [{ type: "file_write_resp" }],
    title: "❌ Upload Failed", toast: "⚠️ Upload failed: the remote computer did not confirm the stored file"
  }
];

test("the host's confirmation of an upload", async (t) => {
  const { page, sessionId } = await fileSession(t, stack, { clock: true });
  await keepToasts(page);
  for (const c of RESP_CASES) {
    await t.test(c.name, async () => {
      const name = `resp-${RESP_CASES.indexOf(c)}.txt`;
      stack.gateway.control.fileAcks(c.acks);
      await page.setInputFiles("#fileUploadInput", { name, mimeType: "text/plain", buffer: Buffer.alloc(1000, 0x41) });
      const mark = inputCount(stack.gateway, sessionId);
      await page.evaluate(() => { window.__toasts.length = 0; });
      await page.click("button:has-text('⬆ Upload')");
      const [chunk] = await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
      if (c.waitForHostConfirmation) await page.waitForFunction((text) => window.__toasts.includes(text), `✓ ✅ File transferred (1000 B) → /home/demo/${name}`);
      // A host reply that always shows a toast comes last: the page has handled the others then.
      for (const message of [...c.inject(chunk), { type: "clipboard_resp", text: "", silent: false }]) stack.gateway.control.sendToSession(sessionId, message);
      await page.waitForFunction(() => window.__toasts.includes("✓ Remote clipboard is empty"));
      assert.equal(await runClockUntilHud(page, ["✅ Upload Complete", "❌ Upload Failed"]), c.title);
      const toasts = await shownToasts(page);
      if (c.toast) assert.ok(toasts.includes(c.toast), toasts.join(" | "));
      stack.gateway.control.fileAcks({ mode: "normal" });
    });
  }
});

test("a confirmation speaks for an upload of its own channel: one cut off with its channel does not take the retry's", (t) => forEachHostProfile(t, async (t, host) => {
  const { page, sessionId, streamer, remote } = await fileSession(t, stack, { host, clock: true });
  await keepToasts(page);
  const name = "retried.txt";
  const choose = () => page.setInputFiles("#fileUploadInput", { name, mimeType: "text/plain", buffer: Buffer.from("sent twice\n") });
  // The host stores the first try and holds its answers; the channel goes before they come.
  stack.gateway.control.fileAcks({ mode: "delay", count: 1, delayMs: 60000 });
  await choose();
  const mark = inputCount(stack.gateway, sessionId);
  await page.click("button:has-text('⬆ Upload')");
  await hostMessages(stack.gateway, sessionId, { from: mark, keep: writeChunks });
  await page.evaluate(() => activeStreamWS.close());
  await page.waitForFunction(() => window.__toasts.includes("⚠️ Upload failed: Connection closed during file transfer"));

  // The same computer again, and the same file: its confirmation is this upload's.
  await connect(page, streamer);
  await page.waitForFunction(() => streamChannelOpen());
  if (!(await page.evaluate(() => fileDrawerOpen()))) await page.click("button:has-text('📁 Files')");
  await choose();
  await page.click("button:has-text('⬆ Upload')");
  const told = host.profile === "lean" ? "✓ ✅ File transferred" : `✓ ✅ File transferred (11 B) → ${remotePath(host, name)}`;
  await page.waitForFunction((text) => window.__toasts.includes(text), told);
  await waitForHud(page, "✅ Upload Complete");
  assert.equal(await readFile(remoteDiskPath(remote, remotePath(host, name)), "utf8"), "sent twice\n");
}));
