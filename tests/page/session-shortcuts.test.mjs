// Ctrl/Cmd+V in a remote session (the workstation's text typed by the host, or the host's own
// paste chord), paste events, view-only, and the "⌨️ Paste" button; against the real client,
// the demo gateway and Chromium, with the page clock paused so the clipboard timer ticks only
// when a test runs it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { waitForToast } from "../support/js/console.mjs";
import path from "node:path";
import { waitForHost } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { answerPrompt, liveSession, setPageClipboard, waitForDialog } from "../support/js/live-session.mjs";

const stack = useSessionStack();

const down = (key, code) => ({ type: "key_down", key, code });
const up = (key, code) => ({ type: "key_up", key, code });
const chord = (key, code) => [down(key, code), down("v", "KeyV"), up("v", "KeyV"), up(key, code)];
const pasteText = (text) => ({ type: "paste_text", text });
const notMarker = (m) => m.type !== "request_idr";

// The paste's own messages go out once the clipboard has been read, so they may come before or
// after the V and modifier key-ups; the chord itself is sent in one piece.
function splitPaste(got) {
  const at = got.findIndex((m) => m.type === "key_down" && m.code === "KeyV") - 1;
  const chordPart = at < 0 ? [] : got.slice(at, at + 4);
  const rest = at < 0 ? got : [...got.slice(0, at), ...got.slice(at + 4)];
  return {
    chord: chordPart,
    pasted: rest.filter((m) => m.type === "paste_text"),
    keys: rest.filter((m) => m.type === "key_down" || m.type === "key_up"),
    other: rest.filter((m) => !["key_down", "key_up", "paste_text"].includes(m.type))
  };
}

test("Ctrl/Cmd+V: clipboard text is typed by the host; an empty or unreadable clipboard sends the host's paste chord", async (t) => {
  const cases = [
    { name: "text on the clipboard", platform: "windows", clipboard: true, text: "Invoice 2026-0042", modifier: "Control",
      expect: { pasted: [pasteText("Invoice 2026-0042")], chord: [] } },
    { name: "text with line breaks and markup, unchanged", platform: "windows", clipboard: true, text: "line one\n<b>two</b> & \"three\"", modifier: "Control",
      expect: { pasted: [pasteText("line one\n<b>two</b> & \"three\"")], chord: [] } },
    { name: "Cmd+V with text towards a Mac", platform: "darwin", clipboard: true, text: "mac text", modifier: "Meta",
      expect: { pasted: [pasteText("mac text")], chord: [] } },
    { name: "empty clipboard towards Windows: Control chord", platform: "windows", clipboard: true, text: "", modifier: "Control",
      expect: { pasted: [], chord: chord("Control", "ControlLeft") } },
    { name: "empty clipboard towards a Mac: Meta chord", platform: "darwin", clipboard: true, text: "", modifier: "Control",
      expect: { pasted: [], chord: chord("Meta", "MetaLeft") } },
    { name: "unreadable clipboard: Control chord", platform: "windows", clipboard: false, modifier: "Control",
      expect: { pasted: [], chord: chord("Control", "ControlLeft") } }
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      const s = await liveSession(t, stack, { platform: c.platform, clipboard: c.clipboard });
      // Put on the clipboard after the open, so only the paste can carry it.
      if (c.clipboard) await setPageClipboard(s.page, c.text);
      const from = s.mark();
      await s.page.keyboard.down(c.modifier);
      await s.page.keyboard.press("KeyV");
      await s.page.keyboard.up(c.modifier);
      const mod = c.modifier === "Meta" ? ["Meta", "MetaLeft"] : ["Control", "ControlLeft"];
      // The real keys: the modifier down and up, and V's key-up; V's key-down is the paste.
      await s.since(from, 3 + c.expect.pasted.length + c.expect.chord.length, notMarker);
      const got = splitPaste(await s.upToNow(from));
      assert.deepEqual(got.pasted, c.expect.pasted);
      assert.deepEqual(got.chord, c.expect.chord);
      assert.deepEqual(got.keys, [down(...mod), up("v", "KeyV"), up(...mod)]);
      assert.deepEqual(got.other, []);
      if (c.expect.pasted.length) {
        // The pasted text counts as synced: the next timer tick does not push it as well.
        const tick = s.mark();
        await s.page.clock.runFor(1000);
        assert.deepEqual(await s.upToNow(tick), []);
      }
      assert.deepEqual(s.errors, []);
    });
  }
});

test("keys pressed while a paste reads the clipboard go out before the pasted text", async (t) => {
  const s = await liveSession(t, stack);
  await setPageClipboard(s.page, "pasted after x");
  const from = s.mark();
  // Both key-downs in one task: the paste's reads finish only after it.
  const prevented = await s.page.evaluate(() => {
    const paste = new KeyboardEvent("keydown", { key: "v", code: "KeyV", ctrlKey: true, bubbles: true, cancelable: true });
    document.body.dispatchEvent(paste);
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key: "x", code: "KeyX", bubbles: true, cancelable: true }));
    return paste.defaultPrevented;
  });
  assert.equal(prevented, true, "Ctrl+V is taken at once");
  assert.deepEqual(await s.since(from, 2, notMarker), [down("x", "KeyX"), pasteText("pasted after x")]);
});

test("view-only: Ctrl+V and paste events send nothing", async (t) => {
  const s = await liveSession(t, stack);
  await s.page.click("#btnViewOnly");
  await setPageClipboard(s.page, "not for the host");
  const from = s.mark();
  await s.page.keyboard.down("Control");
  await s.page.keyboard.press("KeyV");
  await s.page.keyboard.up("Control");
  const prevented = await dispatchPaste(s.page, { text: "not for the host either" });
  assert.equal(prevented, false);
  assert.deepEqual(await s.upToNow(from), []);
});

// Dispatches a paste event carrying `text` and `files` ([name, content]) at `target` (the body
// when not given); resolves with whether the page suppressed its default action.
function dispatchPaste(page, { text = "", files = [], target = null } = {}) {
  return page.evaluate(({ text, files, target }) => {
    const data = new DataTransfer();
    if (text) data.setData("text/plain", text);
    for (const [name, content] of files) data.items.add(new File([content], name, { type: "text/plain" }));
    const event = new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true });
    (target ? document.querySelector(target) : document.body).dispatchEvent(event);
    return event.defaultPrevented;
  }, { text, files, target });
}

test("paste events: text is typed by the host, files go to the upload, neither asks the OS clipboard's files", async (t) => {
  const s = await liveSession(t, stack);
  // Records the calls into the file transfer screens; their own code (when present) still runs.
  await s.page.evaluate(() => {
    window.__fileCalls = [];
    for (const name of ["uploadPastedFiles", "tryPasteLocalOSClipboardFilesToRemote"]) {
      const original = window[name];
      window[name] = function (files) {
        window.__fileCalls.push([name, files ? Array.from(files, (f) => f.name) : null]);
        return typeof original === "function" ? original.apply(this, arguments) : undefined;
      };
    }
  });
  const cases = [
    { name: "text", event: { text: "pasted through the menu" }, prevented: true, pasted: [pasteText("pasted through the menu")], calls: [] },
    { name: "files (with text beside them)", event: { text: "ignored", files: [["report.txt", "report"], ["notes.txt", "notes"]] }, prevented: true, pasted: [],
      calls: [["uploadPastedFiles", ["report.txt", "notes.txt"]]], uploaded: [["report.txt", 6, true], ["notes.txt", 5, true]] },
    { name: "neither text nor files", event: {}, prevented: true, pasted: [], calls: [["tryPasteLocalOSClipboardFilesToRemote", null]] },
    { name: "into the chat field: left to the field", event: { text: "chat text", target: "#chatInputText" }, prevented: false, pasted: [], calls: [] }
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      await s.page.evaluate(() => { window.__fileCalls = []; });
      const from = s.mark();
      assert.equal(await dispatchPaste(s.page, c.event), c.prevented);
      const got = await s.upToNow(from, (m) => m.type === "paste_text" || m.type === "clipboard_set");
      assert.deepEqual(got, c.pasted);
      assert.deepEqual(await s.page.evaluate(() => window.__fileCalls), c.calls);
      if (c.uploaded) {
        // The pasted files reach the host, to be pasted there.
        const done = await waitForHost(() => (stack.gateway.control.fileTransfers()[s.streamer.id] || { writes: [] }).writes.filter((w) => w.completed),
          (list) => list.length >= c.uploaded.length, "the pasted files");
        assert.deepEqual(done.map((w) => [path.basename(w.path), w.bytes, w.auto_paste]), c.uploaded);
      }
    });
  }
});

test("⌨️ Paste types the clipboard's text, or asks for text that is typed once and kept nowhere", async (t) => {
  await t.test("clipboard text", async (t) => {
    const s = await liveSession(t, stack);
    await setPageClipboard(s.page, "clipboard line");
    const from = s.mark();
    await s.page.click("text=⌨️ Paste");
    assert.deepEqual(await s.since(from, 1, notMarker), [pasteText("clipboard line")]);
    await waitForToast(s.page, "Pasted clipboard into remote session");
  });

  const asked = [
    { name: "empty clipboard, typed answer", clipboard: true, answer: "s3cret password", sent: [pasteText("s3cret password")], toast: "Pasted text into remote session" },
    { name: "unreadable clipboard, typed answer", clipboard: false, answer: "typed by hand", sent: [pasteText("typed by hand")], toast: "Pasted text into remote session" },
    { name: "empty answer", clipboard: true, answer: "", sent: [] },
    { name: "cancelled", clipboard: true, answer: null, sent: [] }
  ];
  for (const c of asked) {
    await t.test(c.name, async (t) => {
      const s = await liveSession(t, stack, { clipboard: c.clipboard });
      const from = s.mark();
      await s.page.click("text=⌨️ Paste");
      const dialog = await waitForDialog(s.page, "Paste as Keystrokes");
      assert.deepEqual(dialog, { message: "Enter text or password to type into the remote session:", value: "" });
      await answerPrompt(s.page, c.answer);
      if (c.toast) await waitForToast(s.page, c.toast);
      // A timer tick later nothing more has gone: the typed text is not pushed to the host's
      // clipboard, and a copy in the session window does not hand it out either.
      await s.page.clock.runFor(1000);
      assert.deepEqual(await s.upToNow(from), c.sent);
      const copied = await s.page.evaluate(() => {
        const data = new DataTransfer();
        document.body.dispatchEvent(new ClipboardEvent("copy", { clipboardData: data, bubbles: true, cancelable: true }));
        return data.getData("text/plain");
      });
      if (c.answer) assert.notEqual(copied, c.answer);
    });
  }
});
