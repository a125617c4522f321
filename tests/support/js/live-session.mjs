// A running remote session for the clipboard, audio, chat and shortcut tests: a logged-in
// console with (or without) clipboard access, a session to a demo computer of the given platform
// past its opening messages, and helpers over what the demo host received.
import { waitUntil } from "./wait-until.mjs";
import { connect, hostComputer, hostMessages, inputCount, onlineStreamer, sessionConsole } from "./session.mjs";

export const CLIPBOARD_PERMISSIONS = ["clipboard-read", "clipboard-write"];

// Options: `platform` of the demo computer, or `host`, a row of HOST_PROFILES whose platform and
// profile the computer takes; `clipboard` grants clipboard access and sets the
// (browser-wide) clipboard to `clipboardText` before the session opens; `clock` pauses the page
// clock (the one-second clipboard timer then ticks only when the test runs it);
// `beforeConnect(page, streamer)` runs in the logged-in console before the connect.
export async function liveSession(t, stack, { platform = "windows", host = null, clipboard = true, clipboardText = "", clock = true, beforeConnect, prepare } = {}) {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  const contextOptions = { permissions: clipboard ? CLIPBOARD_PERMISSIONS : [] };
  const { context, page, errors } = await sessionConsole(t, stack, { clock, contextOptions, prepare });
  const streamer = host ? hostComputer(stack.gateway, host) : onlineStreamer(stack.gateway, (s) => s.platform === platform);
  // The Mac test of the chord reads the remote platform from the computer list.
  await page.waitForFunction((id) => Array.isArray(cachedStreamers) && cachedStreamers.some((s) => s.id === id), streamer.id);
  if (clipboard) await setPageClipboard(page, clipboardText);
  if (beforeConnect) await beforeConnect(page, streamer);
  const reply = await connect(page, streamer);
  const sessionId = reply.session_id;
  // The last message of the opening sequence.
  await hostMessages(stack.gateway, sessionId, { keep: (m) => m.type === "set_codec" });
  const log = () => stack.gateway.control.inputLog(sessionId);
  return {
    context, page, errors, streamer, sessionId, log,
    mark: () => inputCount(stack.gateway, sessionId),
    // The messages from index `from` on that pass `keep`, once there are `count` of them.
    since: (from, count, keep = () => true) => hostMessages(stack.gateway, sessionId, { from, count, keep }),
    // Everything that passes `keep` from index `from` up to a marker sent now: what the page sent
    // before the marker is in the log once the marker is.
    async upToNow(from, keep = () => true) {
      const marker = `marker-${Math.random()}`;
      await page.evaluate((m) => sendInput(activeStreamWS, { type: "request_idr", marker: m }), marker);
      await hostMessages(stack.gateway, sessionId, { from, count: 1, keep: (m) => m.marker === marker });
      const all = log().slice(from);
      return all.slice(0, all.findIndex((m) => m.marker === marker)).filter(keep);
    }
  };
}

export async function setPageClipboard(page, text) {
  await page.evaluate((value) => navigator.clipboard.writeText(value), text);
}

export async function pageClipboard(page) {
  return page.evaluate(() => navigator.clipboard.readText());
}

const CLIPBOARD_WAIT_MS = 10000;

// Waits until the (browser-wide) clipboard holds `text`, read through `page`.
export async function waitForPageClipboard(page, text) {
  let now;
  await waitUntil(async () => (now = await pageClipboard(page)) === text, {
    what: `the clipboard to hold ${JSON.stringify(text)}`, timeoutMs: CLIPBOARD_WAIT_MS, describe: () => `it holds ${JSON.stringify(now)}`
  });
}

export async function waitForDialog(page, title) {
  await page.waitForFunction((wanted) => document.getElementById("modalOrvaDialog").classList.contains("active")
    && document.getElementById("orvaDialogTitle").textContent === wanted, title);
  return page.evaluate(() => ({
    message: document.getElementById("orvaDialogMessage").textContent,
    value: document.getElementById("orvaDialogInput").value
  }));
}

// Answers the shown prompt with `text` (OK) or cancels it (`text` null).
export async function answerPrompt(page, text) {
  if (text === null) {
    await page.click("#orvaDialogCancelBtn");
  } else {
    await page.fill("#orvaDialogInput", text);
    await page.click("#orvaDialogOkBtn");
  }
  await page.waitForFunction(() => !document.getElementById("modalOrvaDialog").classList.contains("active"));
}
