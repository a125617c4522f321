// The session's chat drawer against the real client, the demo host (which echoes each message
// and has its user answer) and Chromium: sending, bubbles on each side (with the host's time, or
// none from a host that sends none), values shown as text, a closed channel, and a screenshot of
// the drawer.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { HOST_PROFILES, forEachHostProfile, waitForHost } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { liveSession } from "../support/js/live-session.mjs";

const stack = useSessionStack();

const OWN_SENDER = "Technician (Administrator)";
const REMOTE_USER = "Dana (demo-host)";
const NOTICE = "Chat session initiated. Messages are encrypted and transmitted directly over the ORVA relay tunnel.";

// A session to a computer running the host profile `host` (standard when not given).
function chatSession(t, host = HOST_PROFILES[0]) {
  return liveSession(t, stack, { clock: false, clipboard: false, host });
}

// Every bubble as the user sees it: side, sender, time, text, and where it sits in the list.
function bubbles(page) {
  return page.evaluate(() => {
    const list = document.getElementById("chatMessagesContainer").getBoundingClientRect();
    return [...document.querySelectorAll("#chatMessagesContainer .chat-bubble")].map((el) => {
      const box = el.getBoundingClientRect();
      const style = getComputedStyle(el);
      return {
        sender: el.querySelector(".chat-bubble-sender").textContent,
        time: el.querySelector(".chat-bubble-time").textContent,
        text: el.querySelector(".chat-bubble-text").textContent,
        markup: el.querySelectorAll("b, i, img, script").length,
        background: style.backgroundColor,
        border: `${style.borderLeftWidth} ${style.borderLeftColor}`,
        gapLeft: Math.round(box.left - list.left),
        gapRight: Math.round(list.right - box.right),
        widthShare: box.width / list.width
      };
    });
  });
}

async function waitForBubbles(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll("#chatMessagesContainer .chat-bubble").length >= n, count);
  return bubbles(page);
}

const chatLog = (s) => stack.gateway.control.chatLog(s.sessionId);

test("the drawer: opens over the file drawer with the focus in its field, starts with the notice, closes", async (t) => {
  const s = await chatSession(t);
  await s.page.evaluate(() => document.getElementById("fileDrawer").classList.add("open"));
  await s.page.click("text=💬 Chat");
  assert.deepEqual(await s.page.evaluate(() => ({
    chat: document.getElementById("chatDrawer").classList.contains("open"),
    files: document.getElementById("fileDrawer").classList.contains("open"),
    focus: document.activeElement.id,
    notice: document.querySelector("#chatMessagesContainer .chat-notice").textContent,
    placeholder: document.getElementById("chatInputText").placeholder,
    title: document.querySelector("#chatDrawer .chat-title").textContent
  })), { chat: true, files: false, focus: "chatInputText", notice: NOTICE, placeholder: "Type message to host...", title: "💬 In-Session Remote Chat" });
  // Once slid in, the drawer lies along the right edge of the session window, which has not
  // been scrolled sideways to reach the field.
  await s.page.waitForFunction(() => {
    const drawer = document.getElementById("chatDrawer").getBoundingClientRect();
    const box = document.querySelector("#remoteModal .session-box").getBoundingClientRect();
    return Math.abs(drawer.right - (box.right - 1)) <= 1.5;
  });
  assert.deepEqual(await s.page.evaluate(() => [...document.querySelectorAll("#remoteModal *")].filter((el) => el.scrollLeft !== 0).map((el) => el.id || el.className)), []);
  const from = s.mark();
  await s.page.keyboard.type("typed here");
  assert.deepEqual(await s.upToNow(from), [], "keys in the chat field stay in the page");
  await s.page.click("#chatDrawer >> text=✕ Close");
  assert.equal(await s.page.evaluate(() => document.getElementById("chatDrawer").classList.contains("open")), false);
});

test("sending: the echo shows on the right, the host user's answer on the left; markup stays text", (t) => forEachHostProfile(t, async (t, host) => {
  const s = await chatSession(t, host);
  // The time a bubble shows: the host's own, as it sent it; a lean host sends none, and the
  // bubble shows none.
  const shownTime = (logged) => (host.profile === "lean" ? "" : logged.timestamp);
  await s.page.click("text=💬 Chat");

  await t.test("Enter sends the trimmed text as the technician and clears the field", async () => {
    await s.page.fill("#chatInputText", "   hello, is the printer on?   ");
    await s.page.press("#chatInputText", "Enter");
    await waitForHost(() => chatLog(s), (log) => log.length >= 1, "the chat message");
    assert.deepEqual(chatLog(s)[0], { direction: "in", sender: OWN_SENDER, text: "hello, is the printer on?" });
    assert.equal(await s.page.inputValue("#chatInputText"), "");
    const [own, remote] = await waitForBubbles(s.page, 2);
    const [, echo, answer] = chatLog(s);
    assert.deepEqual([own.sender, own.time, own.text], [OWN_SENDER, shownTime(echo), "hello, is the printer on?"]);
    assert.deepEqual([remote.sender, remote.time, remote.text], [REMOTE_USER, shownTime(answer), answer.text]);
    // Own side: dark slate, primary border, at the right; the host's: navy, green border, at the left.
    assert.deepEqual([own.background, own.border], ["rgb(30, 41, 59)", "3px rgb(124, 92, 255)"]);
    assert.deepEqual([remote.background, remote.border], ["rgb(15, 23, 42)", "3px rgb(16, 185, 129)"]);
    assert.ok(own.gapRight < own.gapLeft, JSON.stringify(own));
    assert.ok(remote.gapLeft < remote.gapRight, JSON.stringify(remote));
  });

  await t.test("the Send button; empty or blank input sends nothing", async () => {
    for (const text of ["", "    "]) {
      await s.page.fill("#chatInputText", text);
      await s.page.click("#chatDrawer >> text=Send");
    }
    await s.page.fill("#chatInputText", "file is in Downloads");
    await s.page.click("#chatDrawer >> text=Send");
    await waitForHost(() => chatLog(s), (log) => log.length >= 6, "the second exchange");
    assert.deepEqual(chatLog(s).filter((m) => m.direction === "in").map((m) => m.text), ["hello, is the printer on?", "file is in Downloads"]);
    await waitForBubbles(s.page, 4);
  });

  await t.test("values from the host are shown literally; a long word breaks; no sender shows nothing", async () => {
    const before = (await bubbles(s.page)).length;
    const long = "x".repeat(300);
    stack.gateway.control.sendToSession(s.sessionId, { type: "chat_msg_resp", text: "no sender here" });
    stack.gateway.control.sendToSession(s.sessionId, { type: "chat_msg_resp", sender: "<b>Eve</b>", text: "<img src=x onerror=\"window.__pwned=1\"> & <script>window.__pwned=2</script>", timestamp: "<i>09:41</i>" });
    stack.gateway.control.sendToSession(s.sessionId, { type: "chat_msg_resp", sender: "Technician (other desk)", text: long });
    const all = await waitForBubbles(s.page, before + 2);
    assert.equal(all.length, before + 2);
    const [markup, wide] = all.slice(before);
    assert.deepEqual([markup.sender, markup.time, markup.text, markup.markup], ["<b>Eve</b>", "<i>09:41</i>", "<img src=x onerror=\"window.__pwned=1\"> & <script>window.__pwned=2</script>", 0]);
    assert.equal(await s.page.evaluate(() => window.__pwned), undefined);
    assert.equal(wide.text, long);
    assert.ok(wide.widthShare <= 0.9 + 1e-6, `a bubble is at most 90% of the list: ${wide.widthShare}`);
    assert.ok(wide.gapRight < wide.gapLeft, "a sender beginning with Technician is the user's side");
    // The list follows the newest bubble.
    assert.equal(await s.page.evaluate(() => {
      const list = document.getElementById("chatMessagesContainer");
      return Math.abs(list.scrollTop + list.clientHeight - list.scrollHeight) <= 1;
    }), true);
  });

  await mkdir(resultsDir, { recursive: true });
  await s.page.locator("#chatDrawer").screenshot({ path: path.join(resultsDir, `session-chat-${host.profile}.png`) });
  assert.deepEqual(s.errors, []);
}));

test("a closed channel sends nothing and keeps the text in the field", async (t) => {
  const s = await chatSession(t);
  await s.page.click("text=💬 Chat");
  await s.page.evaluate(() => activeStreamWS.close());
  await s.page.waitForFunction(() => document.getElementById("modalLatency").textContent === "Disconnected");
  await s.page.fill("#chatInputText", "are you still there?");
  await s.page.press("#chatInputText", "Enter");
  await s.page.click("#chatDrawer >> text=Send");
  assert.equal(await s.page.inputValue("#chatInputText"), "are you still there?");
  assert.deepEqual(chatLog(s), []);
  assert.deepEqual(await bubbles(s.page), []);
});

test("the history stays across sessions until the page is reloaded", async (t) => {
  const s = await chatSession(t);
  await s.page.click("text=💬 Chat");
  await s.page.fill("#chatInputText", "first session");
  await s.page.press("#chatInputText", "Enter");
  await waitForBubbles(s.page, 2);
  await s.page.click("text=✕ Disconnect");
  assert.equal(await s.page.evaluate(() => document.getElementById("chatDrawer").classList.contains("open")), false);
  await s.page.evaluate(({ id, name }) => connectToComputer(id, name, 1), { id: s.streamer.id, name: s.streamer.name });
  await s.page.click("text=💬 Chat");
  assert.deepEqual((await bubbles(s.page)).map((b) => b.text), ["first session", "OK, thanks!"]);
});
