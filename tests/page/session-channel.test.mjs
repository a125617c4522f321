// Choosing and running the stream channel of a remote session: the direct channel first, the
// relay as fallback at most once, the order of the opening messages, and the end of a session,
// against the real client, the demo gateway's relay and direct endpoint, and Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { CHROMIUM_PATH, closedPort } from "../support/js/stack.mjs";
import { waitForToast } from "../support/js/console.mjs";
import { rowOf } from "../support/js/computers.mjs";
import {
  FALLBACK_LABEL, RELAY_LABEL, connect, directLabel, hostMessages, latencyTexts, onlineStreamer, pageSockets,
  sessionConsole, waitForHost, waitForLatency, waitForMonitorPicture
} from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";

const stack = useSessionStack();

function resetHost(mode, options) {
  stack.gateway.control.reset();
  if (mode) stack.gateway.control.setDirectMode(mode, options);
}

const SLOW_DIRECT_MS = 2500;

const liveChannels = (sessionId) => stack.gateway.control.sessionsLive().filter((s) => s.session_id === sessionId).map((s) => s.channel);
const directUrlOf = (reply) => `ws://127.0.0.1:${reply.direct_port}/p2p/stream?session_id=${encodeURIComponent(reply.session_id)}`;
const relayUrlOf = (reply) => `ws://127.0.0.1:${stack.gateway.port}/api/v1/ws/stream?ticket=${encodeURIComponent(reply.ticket)}`;

test("channel selection by how the direct endpoint behaves", async (t) => {
  const cases = [
    {
      name: "direct accepts at once: the session runs on it",
      mode: "normal", channel: "direct", sockets: { direct: 1, relay: 0 },
      pageSockets: (r) => [directUrlOf(r)], label: (r) => directLabel(r.direct_port)
    },
    {
      name: "no direct endpoint named: relay only",
      mode: "off", channel: "relay", sockets: { direct: 0, relay: 1 },
      pageSockets: (r) => [relayUrlOf(r)], label: () => RELAY_LABEL
    },
    {
      name: "direct refused: one relay socket",
      mode: "refuse", channel: "relay", sockets: { direct: 0, relay: 1 },
      pageSockets: (r) => [directUrlOf(r), relayUrlOf(r)], label: () => RELAY_LABEL
    },
    {
      name: "a lean host names no direct endpoint: relay only",
      mode: "normal", profile: "lean", channel: "relay", sockets: { direct: 0, relay: 1 },
      pageSockets: (r) => [relayUrlOf(r)], label: () => RELAY_LABEL
    },
    {
      name: "direct closes before any video: falls back to the relay once",
      mode: "close-before-video", channel: "relay", sockets: { direct: 1, relay: 1 },
      pageSockets: (r) => [directUrlOf(r), relayUrlOf(r)], label: () => RELAY_LABEL, fallback: true
    }
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      resetHost(c.mode);
      const streamer = onlineStreamer(stack.gateway);
      if (c.profile) stack.gateway.control.setHostProfile(streamer.id, c.profile);
      const { page, errors } = await sessionConsole(t, stack);
      const reply = await connect(page, streamer);
      assert.equal(c.mode === "off" || c.profile === "lean", !reply.direct_host, "the connect reply names a direct endpoint unless it is off");
      await waitForLatency(page, c.label(reply));
      await waitForHost(() => liveChannels(reply.session_id), (list) => list.length === 1 && list[0] === c.channel, `a ${c.channel} channel`);
      // The picture arrives on the chosen channel.
      await waitForMonitorPicture(page, 0);
      assert.deepEqual(stack.gateway.control.streamSockets(), c.sockets);
      assert.deepEqual(await pageSockets(page), c.pageSockets(reply));
      const texts = await latencyTexts(page);
      if (reply.direct_host) assert.equal(texts[0], `Negotiating P2P (127.0.0.1:${reply.direct_port})...`);
      if (c.fallback) {
        assert.deepEqual(texts.slice(-2), [FALLBACK_LABEL, RELAY_LABEL]);
        // A second close finds the fallback spent.
        stack.gateway.control.reset();
        await waitForLatency(page, "Disconnected");
        assert.equal((await pageSockets(page)).length, 2);
      }
      const colour = await page.evaluate(() => document.getElementById("modalLatency").style.color);
      assert.equal(colour, c.channel === "direct" ? "rgb(16, 185, 129)" : "rgb(56, 189, 248)");
      assert.deepEqual(errors, []);
    });
  }
});

test("a direct channel slower than 1200 ms gives way to the relay and is never used", async (t) => {
  resetHost("slow", { delayMs: SLOW_DIRECT_MS });
  const { page } = await sessionConsole(t, stack, { clock: true });
  const reply = await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, `Negotiating P2P (127.0.0.1:${reply.direct_port})...`);
  await page.clock.runFor(1199);
  assert.deepEqual(await pageSockets(page), [directUrlOf(reply)]);
  await page.clock.runFor(1);
  await waitForLatency(page, RELAY_LABEL);
  assert.deepEqual(await pageSockets(page), [directUrlOf(reply), relayUrlOf(reply)]);
  await waitForHost(() => liveChannels(reply.session_id), (list) => list.join() === "relay", "the relay channel");
  assert.equal(stack.gateway.control.streamSockets().relay, 1);
  // Later timers change nothing: the relay is opened once per start.
  await page.clock.runFor(10000);
  assert.equal((await pageSockets(page)).length, 2);
  assert.deepEqual(liveChannels(reply.session_id), ["relay"]);
});

test("a page served over https never tries the direct channel", async (t) => {
  resetHost("normal");
  const port = new URL(stack.client.url).port;
  const httpsOrigin = `https://localhost:${port}`;
  // The browser asks for https://localhost:<port>/...; a route answers each such request with the
  // real client's reply for the same path (sent as from the client's own origin), so the console
  // runs as an https page on loopback. Chromium's local-network checks would stop that page's
  // sockets to 127.0.0.1 before the page's own rules are seen, so this browser runs without them.
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [...(process.getuid && process.getuid() === 0 ? ["--no-sandbox"] : []), "--disable-gpu", "--disable-features=LocalNetworkAccessChecks"]
  });
  t.after(() => browser.close());
  const serveClientOverHttps = (context) => context.route((url) => url.href.startsWith(httpsOrigin + "/"), async (route) => {
    const requested = new URL(route.request().url());
    const headers = { ...route.request().headers() };
    if (headers.origin) headers.origin = stack.client.url;
    delete headers.referer;
    const response = await route.fetch({ url: stack.client.url + requested.pathname + requested.search, headers });
    await route.fulfill({ response });
  });
  const { page } = await sessionConsole(t, { ...stack, browser }, { url: httpsOrigin + "/", prepare: serveClientOverHttps });
  assert.equal(await page.evaluate(() => location.protocol), "https:");
  const reply = await connect(page, onlineStreamer(stack.gateway));
  assert.ok(reply.direct_host, "the reply names a direct endpoint");
  await waitForLatency(page, RELAY_LABEL);
  assert.deepEqual(await pageSockets(page), [relayUrlOf(reply)]);
  assert.ok(!(await latencyTexts(page)).some((text) => text.startsWith("Negotiating P2P")));
  assert.deepEqual(stack.gateway.control.streamSockets(), { direct: 0, relay: 1 });
});

test("a relay that fails leaves the window open showing Disconnected, with no retry", async (t) => {
  const refusedPort = await closedPort();
  const cases = [
    { name: "relay refuses the ticket", reply: { direct_host: "" } },
    { name: "direct refused, then the relay refuses", reply: { direct_host: "127.0.0.1", direct_port: refusedPort } }
  ];
  for (const c of cases) {
    await t.test(c.name, async (t) => {
      resetHost("normal");
      const { page } = await sessionConsole(t, stack);
      const streamer = onlineStreamer(stack.gateway);
      const body = { ticket: "not-a-ticket/+=", session_id: "no-such-session", streamer_id: streamer.id, displays: 1, ...c.reply };
      stack.gateway.control.failNext({ path: "/api/v1/sessions/connect", method: "POST", status: 200, body });
      await connect(page, streamer);
      await waitForLatency(page, "Disconnected");
      const relayUrl = `ws://127.0.0.1:${stack.gateway.port}/api/v1/ws/stream?ticket=not-a-ticket%2F%2B%3D`;
      const expected = c.reply.direct_host ? [`ws://127.0.0.1:${refusedPort}/p2p/stream?session_id=no-such-session`, relayUrl] : [relayUrl];
      assert.deepEqual(await pageSockets(page), expected);
      assert.deepEqual(stack.gateway.control.streamSockets(), { direct: 0, relay: 0 });
      assert.equal(await page.evaluate(() => document.getElementById("remoteModal").classList.contains("active")), true);
    });
  }
});

test("a relay that closes after it opened shows Disconnected and is not reopened", async (t) => {
  resetHost("off");
  const { page } = await sessionConsole(t, stack);
  await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, RELAY_LABEL);
  stack.gateway.control.reset();
  await waitForLatency(page, "Disconnected");
  assert.equal((await pageSockets(page)).length, 1);
});

test("Disconnect while the direct channel is negotiating opens no relay", async (t) => {
  resetHost("slow", { delayMs: SLOW_DIRECT_MS });
  const { page } = await sessionConsole(t, stack, { clock: true });
  const reply = await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, `Negotiating P2P (127.0.0.1:${reply.direct_port})...`);
  await page.click("#btnDisconnectSession");
  await waitForToast(page, "Remote session terminated");
  await page.clock.runFor(10000);
  assert.deepEqual(await pageSockets(page), [directUrlOf(reply)]);
  assert.deepEqual(stack.gateway.control.streamSockets().relay, 0);
  assert.deepEqual(liveChannels(reply.session_id), []);
  const state = await page.evaluate(() => ({
    shown: document.getElementById("remoteModal").classList.contains("active"), socket: activeStreamWS, session: activeSession
  }));
  assert.deepEqual(state, { shown: false, socket: null, session: null });
});

test("the channel's opening messages go out in order once it is open; earlier sends are dropped", async (t) => {
  resetHost("off");
  const { page } = await sessionConsole(t, stack);
  // The codec chosen in one session is what the next channel asks for when it opens.
  await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, RELAY_LABEL);
  await page.selectOption("#codecSelect", "jpeg");
  await page.click("#btnDisconnectSession");
  // Sent in the same task as the channel's creation, before it can have opened.
  const streamer = onlineStreamer(stack.gateway);
  const { reply, early } = await page.evaluate(({ id, name }) => connectToComputer(id, name, 1).then(() => {
    const state = activeStreamWS.readyState;
    const sent = sendInput(activeStreamWS, { type: "key_down", key: "e", code: "KeyE" });
    return { reply: { ...activeSession }, early: { state, sent } };
  }), { id: streamer.id, name: streamer.name });
  assert.deepEqual(early, { state: 0, sent: false });
  const opening = await hostMessages(stack.gateway, reply.session_id, { count: 4, keep: (m) => m.type !== "clipboard_set" });
  assert.deepEqual(opening.slice(0, 4), [
    { type: "clipboard_get" },
    { type: "clipboard_files_get" },
    { type: "audio_toggle", enabled: true },
    { type: "set_codec", codec: "jpeg" }
  ]);
  assert.ok(!stack.gateway.control.inputLog(reply.session_id).some((m) => m.type === "key_down"));
});

test("a new connect ends the channel of the session before it", async (t) => {
  resetHost("off");
  const { page } = await sessionConsole(t, stack);
  const first = await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, RELAY_LABEL);
  const second = await connect(page, onlineStreamer(stack.gateway, (s) => s.id !== first.streamer_id));
  await waitForHost(() => liveChannels(first.session_id), (list) => list.length === 0, "the first channel closed");
  await waitForHost(() => liveChannels(second.session_id), (list) => list.join() === "relay", "the second channel");
  assert.equal(await page.evaluate(() => document.getElementById("modalLatency").textContent), RELAY_LABEL);
});

test("messages still arriving on a replaced socket reach nothing", async (t) => {
  resetHost("off");
  const { page } = await sessionConsole(t, stack);
  const first = await connect(page, onlineStreamer(stack.gateway));
  await waitForLatency(page, RELAY_LABEL);
  await page.evaluate(() => { window.__firstSocket = activeStreamWS; });
  await connect(page, onlineStreamer(stack.gateway, (s) => s.id !== first.streamer_id));
  await waitForLatency(page, RELAY_LABEL);
  // What the first host sent before its channel went, handed to the page after the new session
  // started: a chat line in a text frame, and the same as JSON in a binary frame.
  const shown = await page.evaluate(async () => {
    const old = window.__firstSocket;
    const chat = (text) => JSON.stringify({ type: "chat_msg_resp", sender: "Old Host", text, timestamp: "09:00:00" });
    old.dispatchEvent(new MessageEvent("message", { data: chat("late text frame") }));
    old.dispatchEvent(new MessageEvent("message", { data: new TextEncoder().encode(chat("late binary frame")).buffer }));
    // Routing is synchronous; one turn of the event loop lets any handler it started finish.
    await new Promise((resolve) => setTimeout(resolve, 0));
    return document.getElementById("chatMessagesContainer").textContent;
  });
  assert.ok(!shown.includes("late"), shown);
});

test("a channel that drops keeps the picture and offers to reconnect with the same settings", async (t) => {
  resetHost("off");
  const { page, errors } = await sessionConsole(t, stack);
  const streamer = onlineStreamer(stack.gateway, (s) => (s.displays || 1) >= 3);
  const first = await connect(page, streamer);
  await waitForLatency(page, RELAY_LABEL);
  // The user's choices in the session window.
  await page.selectOption("#codecSelect", "jpeg");
  await page.selectOption("#qualitySelect", "ultra");
  await page.selectOption("#monitorSelect", "2");
  await page.selectOption("#scaleSelect", "150");
  await waitForHost(() => liveChannels(first.session_id).length && stack.gateway.control.sessionsLive()[0], (live) => live.display_index === 2 && live.codec === "jpeg", "the host on monitor 3 in JPEG");
  await waitForMonitorPicture(page, 2);
  assert.equal(await page.isVisible("#sessionDropped"), false);

  stack.gateway.control.dropStreamChannel(first.session_id);
  await waitForLatency(page, "Disconnected");
  assert.equal(await page.isVisible("#sessionDropped"), true);
  assert.equal(await page.evaluate(() => document.getElementById("remoteModal").classList.contains("active")), true);
  await waitForMonitorPicture(page, 2); // the last picture stays

  await page.click("#btnReconnectSession");
  await waitForLatency(page, RELAY_LABEL);
  assert.equal(await page.isVisible("#sessionDropped"), false);
  const second = await page.evaluate(() => ({ ...activeSession }));
  assert.notEqual(second.session_id, first.session_id);
  assert.equal(second.streamer_id, streamer.id);
  const settings = await hostMessages(stack.gateway, second.session_id, { count: 3, keep: (m) => ["set_codec", "set_quality", "switch_display"].includes(m.type) });
  assert.deepEqual(settings, [{ type: "set_codec", codec: "jpeg" }, { type: "set_quality", quality: "ultra" }, { type: "switch_display", display_index: 2 }]);
  assert.deepEqual(await page.evaluate(() => ["codecSelect", "qualitySelect", "monitorSelect", "scaleSelect"].map((id) => document.getElementById(id).value)), ["jpeg", "ultra", "2", "150"]);
  await waitForHost(() => stack.gateway.control.sessionsLive().find((s) => s.session_id === second.session_id), (live) => live && live.display_index === 2 && live.quality === "ultra", "the new channel on monitor 3 at 60 fps");
  assert.deepEqual(errors, []);
});

test("the connect reply: refusals, failures and the monitor list", async (t) => {
  const cases = [
    {
      name: "refused with a reason",
      rule: { status: 403, body: { error: "Policy forbids <b>this</b>" } },
      toast: "⚠️ Connection Denied: Policy forbids <b>this</b>", opens: false
    },
    {
      name: "refused without a reason",
      rule: { status: 409, body: {} },
      toast: "⚠️ Connection Denied: Access Denied", opens: false
    },
    {
      name: "a reply that is not JSON",
      rule: { status: 502, body: "Bad Gateway" },
      toastStart: "⚠️ Gateway Connection Error: ", opens: false
    },
    {
      name: "monitors from the reply",
      rule: { status: 200, body: { ticket: "t", session_id: "s", displays: 3 } }, displayCount: 2,
      monitors: ["Monitor 1 (Primary)", "Monitor 2", "Monitor 3"], opens: true
    },
    {
      name: "monitors from the computer list when the reply has none",
      rule: { status: 200, body: { ticket: "t", session_id: "s" } }, displayCount: 2,
      monitors: ["Monitor 1 (Primary)", "Monitor 2"], opens: true
    },
    {
      name: "an absurd monitor count is capped",
      rule: { status: 200, body: { ticket: "t", session_id: "s", displays: 1e8 } }, displayCount: 2,
      monitors: Array.from({ length: 16 }, (_, i) => (i === 0 ? "Monitor 1 (Primary)" : `Monitor ${i + 1}`)), opens: true
    },
    {
      name: "one monitor when neither says",
      rule: { status: 200, body: { ticket: "t", session_id: "s" } }, displayCount: undefined,
      monitors: ["Monitor 1 (Primary)"], opens: true
    }
  ];
  const { page } = await sessionConsole(t, stack);
  const streamer = onlineStreamer(stack.gateway);
  for (const c of cases) {
    await t.test(c.name, async () => {
      await page.evaluate(() => {
        if (activeSession) disconnectSession();
        document.getElementById("toastContainer").textContent = "";
      });
      stack.gateway.control.failNext({ path: "/api/v1/sessions/connect", method: "POST", ...c.rule });
      await page.evaluate(({ id, n }) => connectToComputer(id, "Büro <PC>", n), { id: streamer.id, n: c.displayCount });
      const state = await page.evaluate(() => ({
        open: document.getElementById("remoteModal").classList.contains("active"),
        session: activeSession,
        title: document.getElementById("modalCompName").textContent,
        monitors: [...document.getElementById("monitorSelect").options].map((o) => [o.value, o.textContent]),
        selected: document.getElementById("monitorSelect").value,
        toasts: [...document.querySelectorAll("#toastContainer .toast")].map((el) => el.textContent)
      }));
      assert.equal(state.open, c.opens);
      if (c.toast) assert.deepEqual(state.toasts, [c.toast]);
      if (c.toastStart) assert.ok(state.toasts.length === 1 && state.toasts[0].startsWith(c.toastStart), JSON.stringify(state.toasts));
      if (!c.opens) {
        assert.equal(state.session, null);
        return;
      }
      assert.equal(state.title, "Remote: Büro <PC>");
      assert.deepEqual(state.monitors, c.monitors.map((label, i) => [String(i), label]));
      assert.equal(state.selected, "0");
      assert.equal(state.session.ticket, "t");
    });
  }
});

test("Connect in the computer list opens the session window on a live picture", async (t) => {
  resetHost("normal");
  const { page } = await sessionConsole(t, stack);
  const streamer = onlineStreamer(stack.gateway);
  const row = rowOf(page, streamer.name);
  await row.locator(".st-row-summary").click();
  await page.locator("#orvaComputerDetail .st-detail-actions button", { hasText: "Connect" }).click();
  await page.waitForFunction(() => document.getElementById("remoteModal").classList.contains("active"));
  assert.equal(await page.textContent("#modalCompName"), "Remote: " + streamer.name);
  await page.waitForFunction(() => document.getElementById("modalLatency").textContent.startsWith("🟢 Direct P2P"));
  await waitForMonitorPicture(page, 0);
});
