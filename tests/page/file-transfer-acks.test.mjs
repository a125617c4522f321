// Uploads whose acknowledgements do not come: after 20 s the upload goes on, and it is reported
// complete only when the host's stored size is the size sent; and the host's confirmations, which
// speak for the upload they name, or without a name or size for the acknowledged bytes. Against
// the real client, the demo host and Chromium, with the page's clock under the test's control.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { readFile, stat } from "node:fs/promises";
import path from "node:path";
import { hostMessages, inputCount, startSessionStack } from "./support/session.mjs";
import { fileSession, sha256, waitForHud } from "./support/file-transfer.mjs";

let stack;

before(async () => {
  stack = await startSessionStack();
});

after(async () => {
  await stack?.stop();
});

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

const CASES = [
  {
    name: "the first acknowledgement is dropped (chunk written): the upload goes on and ends whole",
    acks: { mode: "drop", count: 1 }, size: 3 * 524288 - 11, title: "✅ Upload Complete", stored: "whole"
  },
  {
    name: "the first chunk is lost (neither written nor acknowledged): the host's size gives the failure away",
    acks: { mode: "lose", count: 1 }, size: 3 * 524288 - 11, title: "❌ Upload Failed",
    toast: "⚠️ Upload failed: the remote file has 1048565 of 1572853 bytes", stored: 2 * 524288 - 11
  },
  {
    name: "the only chunk is lost: without the host's confirmation the upload fails",
    acks: { mode: "lose", count: 1 }, size: 1000, title: "❌ Upload Failed",
    toast: "⚠️ Upload failed: the remote computer did not confirm the stored file", stored: "none"
  }
];

for (const c of CASES) {
  test(c.name, async (t) => {
    const { page, sessionId, remote } = await fileSession(t, stack, { clock: true });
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
    assert.equal(await runClockUntilHud(page, ["✅ Upload Complete", "❌ Upload Failed"]), c.title);

    const chunks = stack.gateway.control.inputLog(sessionId).slice(mark).filter(writeChunks);
    assert.deepEqual(chunks.map((m) => m.offset), Array.from({ length: Math.ceil(c.size / 524288) }, (_, i) => i * 524288));
    const onDisk = path.join(remote.root, "home/demo", name);
    if (c.stored === "whole") {
      assert.equal(sha256(await readFile(onDisk)), sha256(content));
      assert.ok((await shownToasts(page)).includes(`✓ ✅ File transferred (1.5 MB) → /home/demo/${name}`));
    } else {
      const toasts = await shownToasts(page);
      assert.ok(toasts.includes(c.toast), toasts.join(" | "));
      if (c.stored === "none") await assert.rejects(stat(onDisk));
      else assert.equal((await stat(onDisk)).size, c.stored);
      assert.ok(!toasts.some((text) => text.includes("✅")), "no success is told");
    }
  });
}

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
