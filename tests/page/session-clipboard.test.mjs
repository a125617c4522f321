// The session's text clipboard both ways against the real client, the demo host and Chromium:
// silent pushes at open, on timer ticks, on focus and after a press; text from the host on the
// workstation's clipboard and not sent back; the policy switch; the "📋 Clipboard" dialog; the
// host's replies and their toasts; the window copy handler; text too large for one message. Text
// from the host is taken on each host profile (a lean host leaves out an empty clipboard's text,
// and copies with its own command key). The page clock is paused, so the one-second timer ticks
// only when a test runs it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { toastTexts, waitForToast } from "../support/js/console.mjs";
import { HOST_PROFILES, LEAN_MAC, forEachHostProfile } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { newContext } from "../support/js/stack.mjs";
import { CLIPBOARD_PERMISSIONS, answerPrompt, liveSession, pageClipboard, setPageClipboard, waitForDialog, waitForPageClipboard } from "../support/js/live-session.mjs";

const stack = useSessionStack();

const SYNC_TITLE = "Bidirectional Clipboard Sync";
const SYNC_MESSAGE = "Leave BLANK and click Confirm to PULL clipboard from remote PC, or paste/type text below to PUSH to remote PC clipboard:";
const SYNCED_LOCAL = "📋 Synced remote clipboard to your local clipboard";
const SYNCED_REMOTE = "Synced text to remote clipboard!";

const isClipboardSet = (m) => m.type === "clipboard_set";
const clipboardSet = (text, silent) => ({ type: "clipboard_set", text, silent });
const clipboardTraffic = (m) => m.type === "clipboard_set" || m.type === "clipboard_get";

// A session to a computer running the host profile `host` (standard on Windows when not given)
// whose host clipboard holds `hostText` when it opens.
async function clipboardSession(t, { hostText = "", beforeConnect, host = HOST_PROFILES[0], ...options } = {}) {
  return liveSession(t, stack, {
    ...options,
    host,
    async beforeConnect(page, streamer) {
      await stack.gateway.control.setRemoteClipboard(streamer.id, { text: hostText });
      if (beforeConnect) await beforeConnect(page);
    }
  });
}

async function hostClipboard(streamerId) {
  return (await stack.gateway.control.remoteClipboard(streamerId)).text;
}

async function clearToasts(page) {
  await page.evaluate(() => { document.getElementById("toastContainer").textContent = ""; });
}

// Dispatches a copy event at `target` (the body when not given): what it put on the clipboard
// and whether the page took it over.
function dispatchCopy(page, target = null) {
  return page.evaluate((selector) => {
    const data = new DataTransfer();
    const event = new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true });
    (selector ? document.querySelector(selector) : document.body).dispatchEvent(event);
    return { text: data.getData("text/plain"), prevented: event.defaultPrevented };
  }, target);
}

test("workstation text reaches the host silently: at open, on a tick only when changed, on focus, after a press", async (t) => {
  const s = await clipboardSession(t, { clipboardText: "alpha at open" });
  const remote = () => hostClipboard(s.streamer.id);
  await t.test("at open, after the opening requests", async () => {
    const got = await s.since(0, 1, isClipboardSet);
    assert.deepEqual(got, [clipboardSet("alpha at open", true)]);
    const types = s.log().map((m) => m.type);
    assert.ok(types.indexOf("clipboard_get") < types.indexOf("clipboard_set"), types.join());
    assert.equal(await remote(), "alpha at open");
  });
  await t.test("a tick with the same text sends nothing", async () => {
    const from = s.mark();
    await s.page.clock.runFor(1000);
    assert.deepEqual(await s.upToNow(from, isClipboardSet), []);
  });
  const pushes = [
    ["the next tick after a change", "beta from a tick", () => s.page.clock.runFor(1000)],
    ["the window gaining focus", "gamma on focus", () => s.page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")))],
    ["a press on the remote picture", "delta after a press", async () => { await s.page.click("#desktopCanvas"); await s.page.clock.runFor(1); }]
  ];
  for (const [name, text, trigger] of pushes) {
    await t.test(name, async () => {
      await setPageClipboard(s.page, text);
      const from = s.mark();
      await trigger();
      assert.deepEqual(await s.since(from, 1, isClipboardSet), [clipboardSet(text, true)]);
      assert.deepEqual(await s.upToNow(from, isClipboardSet), [clipboardSet(text, true)], "sent once");
      assert.equal(await remote(), text);
    });
  }
  await t.test("a press in view-only mode pushes nothing", async () => {
    await s.page.click("#btnViewOnly");
    await setPageClipboard(s.page, "epsilon in view-only");
    const from = s.mark();
    await s.page.click("#desktopCanvas");
    await s.page.clock.runFor(1);
    assert.deepEqual(await s.upToNow(from), []);
    await s.page.click("#btnViewOnly");
  });
});

test("the clipboard policy switch: unchecked stops automatic pushes, the button still pushes", async (t) => {
  const cases = [
    { name: "switch absent", policy: null, automatic: true },
    { name: "switch present and checked", policy: true, automatic: true },
    { name: "switch present and unchecked", policy: false, automatic: false }
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const s = await clipboardSession(t, {
        clipboardText: "policy text",
        // The gateway's rule says the same, so that the console's first load of the rules, which
        // may land after the switch is set below, leaves it as the case has it.
        prepare: () => { stack.gateway.state.policies[0].allow_clipboard = c.policy !== false; },
        // The policies screen's switch, set without saving (or taken away, or made when the
        // page has none).
        beforeConnect: (page) => page.evaluate((checked) => {
          let box = document.getElementById("polClipboard");
          if (checked === null) {
            if (box) box.remove();
            return;
          }
          if (!box) {
            box = document.createElement("input");
            box.type = "checkbox";
            box.id = "polClipboard";
            document.body.appendChild(box);
          }
          box.checked = checked;
        }, c.policy)
      });
      // Open, tick, focus and press all try to push.
      await s.page.clock.runFor(1000);
      await s.page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
      await s.page.click("#desktopCanvas");
      await s.page.clock.runFor(1);
      const automatic = await s.upToNow(0, isClipboardSet);
      assert.deepEqual(automatic, c.automatic ? [clipboardSet("policy text", true)] : []);
      if (c.automatic) return;

      const from = s.mark();
      await s.page.click("text=📋 Clipboard");
      assert.deepEqual(await s.since(from, 2, clipboardTraffic), [clipboardSet("policy text", false), { type: "clipboard_get" }]);
      await waitForToast(s.page, SYNCED_REMOTE);
      assert.equal(await hostClipboard(s.streamer.id), "policy text");
    });
  }
});

test("host text lands on the workstation's clipboard, silently at open, and is not pushed back", (t) => forEachHostProfile(t, async (t, host) => {
  const s = await clipboardSession(t, { host, hostText: "text copied on the host" });
  await waitForPageClipboard(s.page, "text copied on the host");
  await s.page.clock.runFor(2000);
  await s.page.evaluate(() => window.dispatchEvent(new FocusEvent("focus")));
  assert.deepEqual(await s.upToNow(0, isClipboardSet), []);
  assert.deepEqual(await toastTexts(s.page), [], "the first reply of a channel is silent");

  await t.test("a copy in the session window hands out the synced text; in a text field it is left alone", async () => {
    assert.deepEqual(await dispatchCopy(s.page), { text: "text copied on the host", prevented: true });
    assert.deepEqual(await dispatchCopy(s.page, "#chatInputText"), { text: "", prevented: false });
  });

  await t.test("Ctrl+C on the host: its notepad text arrives, with a toast", async () => {
    await s.page.keyboard.type("notes");
    await s.page.keyboard.down("Control");
    await s.page.keyboard.press("KeyC");
    await s.page.keyboard.up("Control");
    await s.page.clock.runFor(180);
    await waitForToast(s.page, SYNCED_LOCAL);
    const hostText = await hostClipboard(s.streamer.id);
    assert.ok(hostText.endsWith("notes"), hostText);
    await waitForPageClipboard(s.page, hostText);
    const from = s.mark();
    await s.page.clock.runFor(1000);
    assert.deepEqual(await s.upToNow(from, isClipboardSet), []);
  });

  await t.test("pulled when the host's clipboard is empty: the user is told so, and the clipboard stays", async () => {
    await stack.gateway.control.setRemoteClipboard(s.streamer.id, { text: "" });
    await clearToasts(s.page);
    const before = await pageClipboard(s.page);
    await s.page.click("text=📋 Clipboard");
    await waitForDialog(s.page, SYNC_TITLE);
    await answerPrompt(s.page, "");
    await waitForToast(s.page, "Remote clipboard is empty");
    assert.deepEqual(await toastTexts(s.page), ["✓ Reading remote clipboard...", "✓ Remote clipboard is empty"]);
    assert.equal(await pageClipboard(s.page), before);
  });
}, [...HOST_PROFILES, LEAN_MAC]));

test("📋 Clipboard: a changed text is pushed and pulled; otherwise the dialog pulls on an empty answer and pushes a text", async (t) => {
  const s = await clipboardSession(t, { hostText: "host side" });
  await waitForPageClipboard(s.page, "host side");

  await t.test("cancel sends nothing", async () => {
    const from = s.mark();
    await s.page.click("text=📋 Clipboard");
    assert.deepEqual(await waitForDialog(s.page, SYNC_TITLE), { message: SYNC_MESSAGE, value: "host side" });
    await answerPrompt(s.page, null);
    assert.deepEqual(await s.upToNow(from, clipboardTraffic), []);
  });

  await t.test("empty answer pulls", async () => {
    await stack.gateway.control.setRemoteClipboard(s.streamer.id, { text: "newer host text" });
    await clearToasts(s.page);
    const from = s.mark();
    await s.page.click("text=📋 Clipboard");
    await waitForDialog(s.page, SYNC_TITLE);
    await answerPrompt(s.page, "");
    assert.deepEqual(await s.since(from, 1, clipboardTraffic), [{ type: "clipboard_get" }]);
    await waitForToast(s.page, "Reading remote clipboard...");
    await waitForToast(s.page, SYNCED_LOCAL);
    await waitForPageClipboard(s.page, "newer host text");
  });

  await t.test("a text answer pushes it, not silently, and the host acknowledges", async () => {
    await clearToasts(s.page);
    const from = s.mark();
    await s.page.click("text=📋 Clipboard");
    assert.equal((await waitForDialog(s.page, SYNC_TITLE)).value, "newer host text");
    await answerPrompt(s.page, "typed into the sync dialog");
    assert.deepEqual(await s.since(from, 1, clipboardTraffic), [clipboardSet("typed into the sync dialog", false)]);
    await waitForToast(s.page, SYNCED_REMOTE);
    assert.equal(await hostClipboard(s.streamer.id), "typed into the sync dialog");
  });

  await t.test("a changed workstation text is pushed and the host's read back, without a dialog", async () => {
    await setPageClipboard(s.page, "fresh workstation text");
    await clearToasts(s.page);
    const from = s.mark();
    await s.page.click("text=📋 Clipboard");
    assert.deepEqual(await s.since(from, 2, clipboardTraffic), [clipboardSet("fresh workstation text", false), { type: "clipboard_get" }]);
    await waitForToast(s.page, SYNCED_REMOTE);
    assert.equal(await s.page.evaluate(() => document.getElementById("modalOrvaDialog").classList.contains("active")), false);
    assert.equal(await pageClipboard(s.page), "fresh workstation text");
  });
});

test("host replies: empty or silent ones show nothing, the rest a toast; markup stays text", async (t) => {
  const s = await clipboardSession(t);
  const cases = [
    { name: "silent and empty", msg: { type: "clipboard_resp", text: "", silent: true }, toasts: [] },
    { name: "silent without text", msg: { type: "clipboard_resp", silent: true }, toasts: [] },
    { name: "not silent and empty", msg: { type: "clipboard_resp", text: "", silent: false }, toasts: ["✓ Remote clipboard is empty"] },
    { name: "not silent without text or flag", msg: { type: "clipboard_resp" }, toasts: ["✓ Remote clipboard is empty"] },
    { name: "silent text", msg: { type: "clipboard_resp", text: "quiet text", silent: true }, clipboard: "quiet text", toasts: [] },
    { name: "text with markup", msg: { type: "clipboard_resp", text: "<img src=x onerror=alert(1)>", silent: false }, clipboard: "<img src=x onerror=alert(1)>", toasts: [`✓ ${SYNCED_LOCAL}`] },
    { name: "an acknowledgement", msg: { type: "clipboard_set_resp" }, toasts: [`✓ ${SYNCED_REMOTE}`] }
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await setPageClipboard(s.page, "before");
      await clearToasts(s.page);
      stack.gateway.control.sendToSession(s.sessionId, c.msg);
      // A later message that always shows a toast: the case's own effect is in by then.
      stack.gateway.control.sendToSession(s.sessionId, { type: "clipboard_resp", text: "", silent: false });
      if (c.clipboard) await waitForPageClipboard(s.page, c.clipboard);
      await s.page.waitForFunction((n) => document.querySelectorAll("#toastContainer .toast").length >= n, c.toasts.length + 1);
      const toasts = await toastTexts(s.page);
      assert.deepEqual(toasts.filter((text, i) => i !== toasts.lastIndexOf("✓ Remote clipboard is empty")), c.toasts);
      if (!c.clipboard) assert.equal(await pageClipboard(s.page), "before");
    });
  }
  assert.deepEqual(s.errors, []);
});

test("without clipboard access the host's text still reaches the clipboard through the copy command, else a dialog holds it", async (t) => {
  await t.test("copy command", async (t) => {
    const s = await clipboardSession(t, { clipboard: false });
    stack.gateway.control.sendToSession(s.sessionId, { type: "clipboard_resp", text: "through the copy command", silent: false });
    await waitForToast(s.page, SYNCED_LOCAL);
    // Read back through a page that may read: the clipboard is the browser's.
    const reader = await newContext(stack.browser, { permissions: CLIPBOARD_PERMISSIONS });
    t.after(() => reader.close());
    const readerPage = await reader.newPage();
    await readerPage.goto(stack.client.url);
    await waitForPageClipboard(readerPage, "through the copy command");
  });
  await t.test("no way to write: the dialog", async (t) => {
    // The copy command cannot be made to fail for real here; the page is told it did.
    const s = await clipboardSession(t, {
      clipboard: false,
      prepare: (context) => context.addInitScript(() => { document.execCommand = () => false; })
    });
    stack.gateway.control.sendToSession(s.sessionId, { type: "clipboard_resp", text: "copy me by hand", silent: false });
    assert.deepEqual(await waitForDialog(s.page, "Remote Clipboard Content"), { message: "Copy the remote clipboard text below:", value: "copy me by hand" });
    assert.deepEqual(await toastTexts(s.page), []);
  });
});

// The largest text message the page sends: the base64 of one 512 KiB file chunk, which every host
// that takes file transfers takes (the demo host closes the channel at 1 MiB).
const MESSAGE_LIMIT = 4 * Math.ceil(524288 / 3);
const messageBytes = (m) => Buffer.byteLength(JSON.stringify(m));

test("clipboard text too large for the host is cut to fit one message, and the user is told", async (t) => {
  const s = await clipboardSession(t, { clipboardText: "small at open" });
  await s.since(0, 1, isClipboardSet);
  const cases = [
    // name, text; each grows past the limit in its own way once written as JSON
    ["plain letters", "a".repeat(1500000)],
    ["control characters, six bytes each as JSON", "\u0001".repeat(300000)],
    ["quotes and backslashes, two bytes each", "\"\\".repeat(400000)],
    ["three-byte letters", "€".repeat(400000)],
    ["letters outside the BMP are not split", "x😀".repeat(200000)]
  ];
  for (const [name, text] of cases) {
    await t.test(name, async () => {
      await clearToasts(s.page);
      await setPageClipboard(s.page, text);
      const from = s.mark();
      await s.page.clock.runFor(1000);
      const [sent] = await s.since(from, 1, isClipboardSet);
      assert.equal(sent.silent, true);
      assert.ok(sent.text.length < text.length && text.startsWith(sent.text), `${sent.text.length} of ${text.length}`);
      const bytes = messageBytes({ type: "clipboard_set", text: sent.text, silent: true });
      assert.ok(bytes <= MESSAGE_LIMIT && bytes > MESSAGE_LIMIT - 12, `${bytes} bytes`);
      const toast = await waitForToast(s.page, "Text too long for the remote computer");
      assert.equal(toast.error, true);
      // The channel is still up, and the same text is not pushed (or told) again.
      await s.page.clock.runFor(1000);
      assert.equal((await s.upToNow(from, isClipboardSet)).length, 1);
      assert.equal(await s.page.evaluate(() => streamChannelOpen()), true);
    });
  }

  await t.test("⌨️ Paste types no more than fits either", async () => {
    const text = "b".repeat(1200000);
    await setPageClipboard(s.page, text);
    const from = s.mark();
    await s.page.click("text=⌨️ Paste");
    const [typed] = await s.since(from, 1, (m) => m.type === "paste_text");
    assert.ok(text.startsWith(typed.text) && messageBytes({ type: "paste_text", text: typed.text }) <= MESSAGE_LIMIT, `${typed.text.length}`);
    await waitForToast(s.page, "Text too long for the remote computer");
    await waitForToast(s.page, "Pasted clipboard into remote session");
    assert.equal(await s.page.evaluate(() => streamChannelOpen()), true);
  });
  assert.deepEqual(s.errors, []);
});
