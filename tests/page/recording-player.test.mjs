// The recording player in Chromium against the real client and the demo gateway, on Playwright's
// clock: one tick per frame at 1x, 2x and 4x, frames drawn in order (read back from the canvas:
// each recorded frame carries its index as blocks in its top left corner), the position kept to
// the clock when ticks come late or decoding is slow, the scrubber, speed changes, the ends of a
// recording, time tags, failures and deletion while open.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { waitForToast } from "../support/js/console.mjs";
import { adminTab, answerConfirm, gatewayApi, isModalOpen, sessionRow, waitForSessions } from "../support/js/admin.mjs";
import { browser, client, gateway, useConsoleStack } from "../support/js/console-stack.mjs";

useConsoleStack();

// Before the page's scripts: every picture drawn on the player's canvas is read back and its
// frame index decoded from the 16 blocks in its top left corner; decodes running at once are
// counted. While window.__heldDecodes is a list, decodes end only when the test calls
// window.__releaseDecodes(): a decoder as slow as the test wants.
function watchPlayerCanvas() {
  window.__drawn = [];
  window.__decodes = { running: 0, max: 0 };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    const result = draw.apply(this, args);
    if (this.canvas.id === "playbackCanvas") {
      const px = this.getImageData(0, 0, 256, 16).data;
      let index = 0;
      for (let bit = 0; bit < 16; bit++) index = index * 2 + (px[(8 * 256 + bit * 16 + 8) * 4] > 127 ? 1 : 0);
      window.__drawn.push(index);
    }
    return result;
  };
  const decode = window.createImageBitmap;
  window.__heldDecodes = null;
  window.__releaseDecodes = () => {
    const held = window.__heldDecodes;
    window.__heldDecodes = null;
    held.forEach((release) => release());
  };
  window.createImageBitmap = function (...args) {
    const counter = window.__decodes;
    counter.running++;
    counter.max = Math.max(counter.max, counter.running);
    const picture = decode.apply(this, args);
    const held = window.__heldDecodes;
    const ended = held ? new Promise((resolve) => held.push(resolve)).then(() => picture) : picture;
    return ended.finally(() => { counter.running--; });
  };
}

// The player's window opening at once, without fading in: its clock then starts with the
// opening, so that the slots the tests count begin at once (the hold while the window fades in
// has a test of its own).
function openPlayerAtOnce() {
  document.addEventListener("DOMContentLoaded", () => {
    const style = document.createElement("style");
    style.textContent = "#playbackModal, #playbackModal .modal-box { transition: none !important; }";
    document.head.appendChild(style);
  });
}

const HD = { width: 1280, height: 720 };

async function playerOn(t, { fading = false } = {}) {
  const options = fading ? { clock: true, init: [watchPlayerCanvas] } : { clock: true, init: [watchPlayerCanvas, openPlayerAtOnce] };
  return adminTab(t, browser, client.url, "sessions", options);
}

async function openRecording(page, id) {
  await waitForSessions(page, [id]);
  await sessionRow(page, id).locator("button", { hasText: "▶ Play" }).click();
  await page.waitForFunction(() => document.getElementById("playbackModal").classList.contains("active"));
}

function drawn(page) {
  return page.evaluate(() => window.__drawn.slice());
}

async function waitDrawn(page, count) {
  await page.waitForFunction((n) => window.__drawn.length >= n, count);
  return drawn(page);
}

function player(page) {
  return page.evaluate(() => ({
    tag: document.getElementById("playbackTimeTag").textContent,
    button: document.getElementById("btnPlayPause").textContent,
    scrubber: Number(document.getElementById("playbackScrubber").value),
    max: Number(document.getElementById("playbackScrubber").max),
    speed: document.getElementById("playbackSpeed").value
  }));
}

// Runs the clock by `ms`; when a frame is due, waits until it is drawn.
async function tick(page, ms, drawsAfter) {
  await page.clock.runFor(ms);
  if (drawsAfter !== undefined) await waitDrawn(page, drawsAfter);
}

const range = (n) => Array.from({ length: n }, (_, i) => i);

test("one frame per tick at 1x, 2x and 4x, drawn in order; a speed change while playing keeps the position", async (t) => {
  const id = gateway.control.addSession({ recording: { frames: 24, interval_ms: 40, ...HD } }).id;
  const { page } = await playerOn(t);
  const fetches = [];
  page.on("request", (req) => { if (new URL(req.url()).pathname === "/api/v1/sessions/recording") fetches.push(req.url()); });
  await openRecording(page, id);
  await waitDrawn(page, 1);
  assert.equal(await page.textContent("#playbackTitle"), `▶ Session Recording: ${id.slice(0, 8)}... (24 frames)`);
  assert.deepEqual(await player(page), { tag: "1 / 24 (0.0s)", button: "⏸ Pause", scrubber: 0, max: 23, speed: "1" });

  let frame = 0;
  const speeds = [
    // speed, tick period, frames to step
    ["1", 40, 4],
    ["2", 20, 4],
    ["4", 10, 4]
  ];
  for (const [speed, period, steps] of speeds) {
    await t.test(`${speed}x: a frame every ${period} ms`, async () => {
      if (speed !== "1") {
        await page.selectOption("#playbackSpeed", speed);
        // Position and picture stay where they were.
        assert.equal((await player(page)).scrubber, frame);
        assert.deepEqual((await drawn(page)).at(-1), frame);
      }
      for (let i = 0; i < steps; i++) {
        await tick(page, period - 1);
        assert.equal((await player(page)).scrubber, frame, "not yet due");
        frame++;
        await tick(page, 1, frame + 1);
        const shown = await player(page);
        assert.equal(shown.scrubber, frame);
        assert.equal(shown.tag, `${frame + 1} / 24 (${(frame * 0.04).toFixed(1)}s)`);
      }
      if (speed === "1") await page.screenshot({ path: path.join(resultsDir, "recording-player.png") });
    });
  }

  await t.test("the end of the recording stops it", async () => {
    while (frame < 23) {
      frame++;
      await tick(page, 10, frame + 1);
    }
    assert.equal((await player(page)).button, "⏸ Pause");
    await tick(page, 10);
    assert.deepEqual(await player(page), { tag: "24 / 24 (0.9s)", button: "▶ Play", scrubber: 23, max: 23, speed: "4" });
    assert.deepEqual(await drawn(page), range(24), "every frame drawn once, in order");
    assert.equal(fetches.length, 1, "the recording is fetched once");
    assert.ok((await page.evaluate(() => window.__decodes.max)) <= 2, "at most two decodes at once");
  });
});

test("the first frame is held while the player's window fades in, then the frames keep to the clock", async (t) => {
  const id = gateway.control.addSession({ recording: { frames: 24, interval_ms: 40, ...HD } }).id;
  const { page } = await playerOn(t, { fading: true });
  await page.evaluate(() => setPlaybackSpeed("1"));
  await openRecording(page, id);
  await page.waitForFunction(() => window.__drawn.at(-1) === 0);
  // The fade lasts 250 ms: three slots at 1x pass with the first frame still shown.
  await tick(page, 120);
  assert.deepEqual(await player(page), { tag: "1 / 24 (0.0s)", button: "⏸ Pause", scrubber: 0, max: 23, speed: "1" });
  // Once it is over, a frame every 40 ms.
  await tick(page, 170);
  const from = Number((await player(page)).scrubber);
  assert.ok(from >= 1, `moved on after the fade: ${from}`);
  await page.waitForFunction((n) => window.__drawn.at(-1) === n, from);
  for (let i = 1; i <= 2; i++) {
    await tick(page, 40, (await drawn(page)).length + 1);
    assert.equal((await drawn(page)).at(-1), from + i);
  }
});

test("scrubber, a speed change while stopped, and play on the last frame starting again", async (t) => {
  const id = gateway.control.addSession({ recording: { frames: 24, interval_ms: 40, ...HD } }).id;
  const { page } = await playerOn(t);
  await openRecording(page, id);
  await waitDrawn(page, 1);

  await page.locator("#playbackScrubber").fill("10");
  await waitDrawn(page, 2);
  assert.deepEqual(await player(page), { tag: "11 / 24 (0.4s)", button: "▶ Play", scrubber: 10, max: 23, speed: "1" });
  await tick(page, 200);
  assert.equal((await player(page)).scrubber, 10, "stopped by the scrubber");

  await page.selectOption("#playbackSpeed", "4");
  await tick(page, 200);
  assert.equal((await player(page)).scrubber, 10, "a speed change while stopped starts nothing");
  await page.click("#btnPlayPause");
  assert.equal((await player(page)).button, "⏸ Pause");
  await tick(page, 10, 3);
  assert.equal((await player(page)).scrubber, 11, "the new speed from the next start");
  await page.click("#btnPlayPause");
  assert.equal((await player(page)).button, "▶ Play");

  await page.locator("#playbackScrubber").fill("23");
  await waitDrawn(page, 4);
  await page.click("#btnPlayPause");
  await waitDrawn(page, 5);
  assert.deepEqual(await player(page), { tag: "1 / 24 (0.0s)", button: "⏸ Pause", scrubber: 0, max: 23, speed: "4" });
  await tick(page, 10, 6);
  assert.deepEqual(await drawn(page), [0, 10, 11, 23, 0, 1]);
});

test("when the timer runs ahead of decoding, frames are dropped but those drawn keep their order", async (t) => {
  const id = gateway.control.addSession({ recording: { frames: 24, interval_ms: 40, ...HD } }).id;
  const { page } = await playerOn(t);
  await openRecording(page, id);
  await waitDrawn(page, 1);
  // Ten ticks in one go: the timer does not wait for the decoder.
  await page.clock.runFor(400);
  await page.waitForFunction(() => window.__drawn.at(-1) === 10);
  const ahead = await drawn(page);
  assert.ok(ahead.every((f, i) => i === 0 || f > ahead[i - 1]), `in order: ${ahead}`);
  assert.equal((await player(page)).tag, "11 / 24 (0.4s)");

  // A jump back draws the frame jumped to, and nothing from before it afterwards.
  const before = ahead.length;
  await page.locator("#playbackScrubber").fill("2");
  // Shown before playing on: a picture that came only after the clock had moved on would be late.
  await page.waitForFunction(() => window.__drawn.at(-1) === 2);
  await page.click("#btnPlayPause");
  await page.clock.runFor(200);
  await page.waitForFunction(() => window.__drawn.at(-1) === 7);
  const after = (await drawn(page)).slice(before);
  assert.equal(after[0], 2);
  assert.ok(after.every((f, i) => i === 0 || f > after[i - 1]), `in order: ${after}`);
});

const inOrder = (frames) => frames.every((f, i) => i === 0 || f > frames[i - 1]);

test("a tick that comes late shows the frame whose time has come, skipping those in between, at every speed", async (t) => {
  const id = gateway.control.addSession({ recording: { frames: 24, interval_ms: 40, ...HD } }).id;
  const { page } = await playerOn(t);
  const cases = [
    // name, speed, period, frames the clock jumps over in one late tick
    ["1x, five slots late", "1", 40, 5],
    ["2x, three slots late", "2", 20, 3],
    ["4x, seven slots late", "4", 10, 7]
  ];
  for (const [name, speed, period, slots] of cases) {
    await t.test(name, async () => {
      await page.evaluate((s) => setPlaybackSpeed(s), speed);
      await openRecording(page, id);
      await page.waitForFunction(() => window.__drawn.at(-1) === 0);
      const before = (await drawn(page)).length;
      // The page was busy: the interval timer fires once for all the slots that passed.
      await page.clock.fastForward(slots * period);
      assert.equal((await player(page)).tag, `${slots + 1} / 24 (${(slots * 0.04).toFixed(1)}s)`);
      await page.waitForFunction((n) => window.__drawn.at(-1) === n, slots);
      await tick(page, period, before + 2);
      assert.deepEqual((await drawn(page)).slice(before), [slots, slots + 1], "the skipped frames are not drawn afterwards");
      assert.equal((await player(page)).button, "⏸ Pause");
      await page.click("#btnClosePlayback");
    });
  }

  await t.test("4x, late past the end: the last frame, then the end", async () => {
    await openRecording(page, id);
    await page.waitForFunction(() => window.__drawn.at(-1) === 0);
    const before = (await drawn(page)).length;
    await page.clock.fastForward(10 * 40);
    assert.equal((await player(page)).tag, "24 / 24 (0.9s)");
    await waitDrawn(page, before + 1);
    assert.equal((await drawn(page)).at(-1), 23);
    await tick(page, 10);
    assert.equal((await player(page)).button, "▶ Play");
  });
});

test("with decoding slower than the frames, the position keeps to the clock and late pictures are never drawn", async (t) => {
  const id = gateway.control.addSession({ recording: { frames: 24, interval_ms: 40, ...HD } }).id;
  const { page } = await playerOn(t);
  await page.evaluate(() => { window.__heldDecodes = []; });
  await openRecording(page, id);
  // Nothing decodes, yet the position moves with the clock.
  for (let frame = 1; frame <= 2; frame++) {
    await tick(page, 40);
    assert.equal((await player(page)).tag, `${frame + 1} / 24 (${(frame * 0.04).toFixed(1)}s)`);
  }
  assert.equal((await player(page)).button, "⏸ Pause");
  // The pictures of frames 0 and 1 arrive after their slots: dropped. Playing goes on.
  await page.evaluate(() => window.__releaseDecodes());
  await tick(page, 40);
  await page.waitForFunction(() => window.__drawn.at(-1) === 3);
  await tick(page, 40, (await drawn(page)).length + 1);
  const shown = await drawn(page);
  assert.equal(shown.at(-1), 4);
  assert.ok(!shown.includes(0) && !shown.includes(1), `late frames drawn: ${shown}`);
  assert.ok(inOrder(shown), `in order: ${shown}`);
});

test("short recordings: one frame stops at once and plays again from the start; time tags to a tenth of a second", async (t) => {
  const oneFrame = gateway.control.addSession({ recording: { frames: 1, ...HD } }).id;
  const timed = gateway.control.addSession({ recording: { times: [0, 12345, 12400], ...HD } }).id;
  const { page } = await playerOn(t);

  await t.test("one frame", async () => {
    await openRecording(page, oneFrame);
    await waitDrawn(page, 1);
    assert.equal(await page.textContent("#playbackTitle"), `▶ Session Recording: ${oneFrame.slice(0, 8)}... (1 frames)`);
    assert.deepEqual(await player(page), { tag: "1 / 1 (0.0s)", button: "⏸ Pause", scrubber: 0, max: 0, speed: "1" });
    await tick(page, 40);
    assert.equal((await player(page)).button, "▶ Play");
    await page.click("#btnPlayPause");
    await waitDrawn(page, 2);
    assert.deepEqual(await player(page), { tag: "1 / 1 (0.0s)", button: "⏸ Pause", scrubber: 0, max: 0, speed: "1" });
    await tick(page, 40);
    assert.equal((await player(page)).button, "▶ Play");
    await page.click("#btnClosePlayback");
    assert.equal(await isModalOpen(page, "playbackModal"), false);
  });

  await t.test("frame times 0, 12345 and 12400 ms", async () => {
    await openRecording(page, timed);
    const tags = [(await player(page)).tag];
    for (let i = 1; i < 3; i++) {
      await tick(page, 40);
      tags.push((await player(page)).tag);
    }
    assert.deepEqual(tags, ["1 / 3 (0.0s)", "2 / 3 (12.3s)", "3 / 3 (12.4s)"]);
  });
});

test("a recording that cannot be played: gone, empty, not JSON, or with a frame that does not decode", async (t) => {
  const api = await gatewayApi(gateway);
  const good = gateway.control.addSession({ recording: { frames: 3, ...HD } }).id;
  const { frames } = (await api.get(`/api/v1/sessions/recording?id=${good}`)).body;
  const { page } = await playerOn(t);
  await waitForSessions(page, [good]);

  await t.test("deleted since the ledger was loaded: the ledger is reloaded", async () => {
    const gone = gateway.control.addSession({ recording: { frames: 1 } }).id;
    await page.click("#btnSessionsRefresh");
    await waitForSessions(page, [gone]);
    await api.post(`/api/v1/sessions/recording/delete?id=${gone}`);
    await sessionRow(page, gone).locator("button", { hasText: "▶ Play" }).click();
    const shown = await waitForToast(page, "No recorded frames available for this session");
    assert.equal(shown.error, true);
    await page.waitForFunction(() => !document.querySelector("#sessionTableBody tr:first-child button"));
    assert.equal(await isModalOpen(page, "playbackModal"), false);
  });

  const replies = [
    // name, injected reply, toast
    ["no frames", { status: 200, body: { frames: [] } }, "⚠️ No recorded frames available for this session"],
    ["frames that are not a list", { status: 200, body: { frames: "none" } }, "⚠️ No recorded frames available for this session"],
    ["a reply that is not JSON", { status: 200, body: "<html>maintenance</html>" }, /^⚠️ Error loading recording: .*JSON/]
  ];
  for (const [name, reply, toast] of replies) {
    await t.test(name, async () => {
      // The toast of the case before (the same text for some) still shows for seconds: it goes
      // first, so that the toast waited for is this case's own.
      await page.evaluate(() => document.getElementById("toastContainer").replaceChildren());
      gateway.control.failNext({ path: `/api/v1/sessions/recording?id=${good}`, method: "GET", ...reply });
      await sessionRow(page, good).locator("button", { hasText: "▶ Play" }).click();
      const shown = await waitForToast(page, "⚠️");
      if (typeof toast === "string") assert.equal(shown.text, toast);
      else assert.match(shown.text, toast);
      assert.equal(await isModalOpen(page, "playbackModal"), false);
    });
  }

  await t.test("a frame that does not decode leaves the picture before it", async () => {
    const broken = [frames[0], { t: 40, d: Buffer.from("not a JPEG").toString("base64") }, frames[2]];
    gateway.control.failNext({ path: `/api/v1/sessions/recording?id=${good}`, method: "GET", status: 200, body: { frames: broken } });
    const before = (await drawn(page)).length;
    await sessionRow(page, good).locator("button", { hasText: "▶ Play" }).click();
    await waitDrawn(page, before + 1);
    await tick(page, 40);
    assert.equal((await player(page)).tag, "2 / 3 (0.0s)");
    await tick(page, 40, before + 2);
    assert.deepEqual((await drawn(page)).slice(before), [0, 2]);
  });
});

test("deleting the open recording closes the player, from the player and from the ledger", async (t) => {
  const fromPlayer = gateway.control.addSession({ recording: { frames: 24, ...HD } }).id;
  const fromLedger = gateway.control.addSession({ recording: { frames: 24, ...HD } }).id;
  const { page } = await playerOn(t);

  await openRecording(page, fromPlayer);
  await page.click("#btnDeletePlaybackRec");
  await page.waitForFunction(() => document.getElementById("modalOrvaDialog").classList.contains("active"));
  // The question lies above the player.
  const onTop = await page.evaluate(() => {
    const ok = document.getElementById("orvaDialogOkBtn").getBoundingClientRect();
    return document.elementFromPoint(ok.x + ok.width / 2, ok.y + ok.height / 2).id;
  });
  assert.equal(onTop, "orvaDialogOkBtn");
  assert.equal((await answerConfirm(page, true)).message, `Are you sure you want to permanently delete the recording for session ${fromPlayer.slice(0, 8)}...?`);
  await waitForToast(page, "🗑 Session recording permanently deleted");
  await page.waitForFunction(() => !document.getElementById("playbackModal").classList.contains("active"));
  assert.equal((await player(page)).button, "▶ Play");
  await page.waitForFunction((tag) => {
    const row = [...document.querySelectorAll("#sessionTableBody tr")].find((r) => r.querySelector(".telemetry-tag")?.textContent === tag);
    return row && !row.querySelector("button");
  }, `${fromPlayer.slice(0, 8)}...`);

  // The ledger's own delete of the recording that is open (the ledger lies under the player, so
  // its action is called as the row's button calls it).
  await openRecording(page, fromLedger);
  const deleting = page.evaluate((id) => deleteSessionRecording(id), fromLedger);
  await answerConfirm(page, true);
  await deleting;
  assert.equal(await isModalOpen(page, "playbackModal"), false);
  assert.equal((await player(page)).button, "▶ Play");
});
