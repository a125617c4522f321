// The remote picture: JPEG and H.264 from the demo host's real encoders drawn onto the canvas,
// monitor switches, key-frame requests, recovery from a decoder error, the display scale, and
// the screenshot and recording saved into the Downloads folder; real client, gateway, Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdir, readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { resultsDir } from "../support/js/stack.mjs";
import { waitForToast } from "../support/js/console.mjs";
import {
  HOST_PROFILES, MONITOR_COLOURS, canvasFrameNumber, connect, forEachHostProfile, hostMessages, inputCount, onlineStreamer, sessionConsole,
  waitForFrameBeyond, waitForHost, waitForMonitorPicture
} from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { waitUntil } from "../support/js/wait-until.mjs";

const stack = useSessionStack();

// A session to the demo computer with three monitors, streaming in `codec`.
async function videoSession(t, codec, { leadingDeltaFrames = 0, motion = false, profile = "standard" } = {}) {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("normal");
  const streamer = onlineStreamer(stack.gateway, (s) => (s.displays || 1) >= 3);
  stack.gateway.control.setHostProfile(streamer.id, profile);
  // The host sends a frame when its desktop changes; a moving block keeps them coming.
  stack.gateway.control.setMotion(motion);
  if (leadingDeltaFrames) stack.gateway.control.setLeadingDeltaFrames(leadingDeltaFrames);
  const { page, errors } = await sessionConsole(t, stack);
  const warnings = [];
  page.on("console", (m) => { if (m.type() === "warning") warnings.push(m.text()); });
  const reply = await connect(page, streamer);
  if (codec !== "auto") {
    // Chosen in the session window, as a user does once the channel is open.
    await page.waitForFunction(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN);
    await page.selectOption("#codecSelect", codec);
    await waitForToast(page, "Video engine set to " + codec.toUpperCase());
  }
  return { page, errors, warnings, sessionId: reply.session_id, reply };
}

const requestIdrCount = (sessionId) => stack.gateway.control.inputLog(sessionId).filter((m) => m.type === "request_idr").length;

test("the canvas shows the remote desktop, and follows a monitor switch", async (t) => {
  const cases = [
    { codec: "jpeg", tag: null, profile: "standard" },
    ...HOST_PROFILES.map((host) => ({ codec: "h264", tag: "H.264", profile: host.profile }))
  ];
  for (const c of cases) {
    await t.test(`${c.codec}, ${c.profile} host`, async (t) => {
      const s = await videoSession(t, c.codec, { profile: c.profile });
      const first = await waitForMonitorPicture(s.page, 0);
      assert.equal(await s.page.textContent("#modalRes"), "1280x720");
      if (c.tag) await s.page.waitForFunction((name) => document.getElementById("modalCodec").textContent.endsWith(name), c.tag);
      await waitForHost(() => stack.gateway.control.sessionsLive().find((x) => x.session_id === s.sessionId)?.codec, (codec) => codec === c.codec, `the host streaming ${c.codec}`);
      assert.equal(first.colours.length, 3);

      const from = inputCount(stack.gateway, s.sessionId);
      await s.page.selectOption("#monitorSelect", "1");
      await waitForToast(s.page, "Switched to Monitor 2");
      const sent = await hostMessages(stack.gateway, s.sessionId, { from, keep: (m) => m.type === "switch_display" });
      assert.deepEqual(sent, [{ type: "switch_display", display_index: 1 }]);
      await waitForMonitorPicture(s.page, 1);
      assert.equal(await s.page.textContent("#modalRes"), "1920x1080");
      assert.equal(await s.page.evaluate(() => document.getElementById("desktopCanvas").style.aspectRatio), "1920 / 1080");
      if (c.codec === "jpeg") assert.equal(requestIdrCount(s.sessionId), 0, "image frames ask for no key frame");
      assert.deepEqual(s.errors, []);
    });
  }
});

test("delta frames before the first key frame draw nothing and each ask for one", async (t) => {
  const leading = 5;
  // "auto" streams H.264 from the start.
  const s = await videoSession(t, "auto", { leadingDeltaFrames: leading, motion: true });
  // The host sends its key frame once the leading delta frames are out (its encoder may have a
  // few more delta frames in flight by then); the page asks once for every delta frame before it.
  await waitForMonitorPicture(s.page, 0);
  // The worker reports its draws in batches.
  await s.page.waitForFunction(() => window.__benchDraws.length > 0);
  const firstDrawn = await s.page.evaluate(() => window.__benchDraws[0]);
  const stamps = stack.gateway.control.frameStamps(s.sessionId);
  const deltasBeforeKey = stamps.findIndex((stamp) => stamp.key);
  const drawnAt = stamps.findIndex((stamp) => stamp.frame === firstDrawn);
  const context = () => JSON.stringify({ stamps: stamps.slice(0, Math.max(drawnAt, deltasBeforeKey) + 1), log: stack.gateway.control.inputLog(s.sessionId), warnings: s.warnings });
  assert.ok(deltasBeforeKey >= leading, `first key frame came after ${deltasBeforeKey} frames`);
  try {
    await waitForHost(() => requestIdrCount(s.sessionId), (n) => n >= deltasBeforeKey, `${deltasBeforeKey} key-frame requests`);
  } catch (err) {
    assert.fail(`${err.message}\n${context()}`);
  }
  // The first picture is that key frame, unless the page gave up on a decoder, which it says,
  // and may then start again from a newer key frame: a machine too busy to decode in time, or a
  // decoder that refused its configuration ("Unsupported configuration").
  const gaveUp = s.warnings.some((w) => w.startsWith("[ORVA WebCodecs] VideoDecoder error, requesting IDR / fallback: "));
  if (gaveUp) assert.ok(drawnAt >= deltasBeforeKey && stamps[drawnAt].key, context());
  else {
    assert.equal(drawnAt, deltasBeforeKey, context());
    assert.equal(requestIdrCount(s.sessionId), deltasBeforeKey, context());
  }
  assert.deepEqual(s.errors, []);
});

test("a decoder error recovers through a key frame", async (t) => {
  await forEachHostProfile(t, (t, host) => decoderErrorRecovers(t, host.profile));
});

// The page may never feed a damaged frame to its decoder: one that comes while it waits for a key
// frame anyway (a decoder behind on a busy machine has asked for one) is dropped unseen. So the
// host damages frames until the decoder has met one, and every time pictures come back.
const DAMAGE_ATTEMPTS = 5;

async function decoderErrorRecovers(t, profile) {
  const s = await videoSession(t, "h264", { motion: true, profile });
  await waitForMonitorPicture(s.page, 0);
  const decoderFailed = () => s.warnings.some((w) => w.startsWith("[ORVA WebCodecs] VideoDecoder error, requesting IDR / fallback:"));
  for (let attempt = 0; attempt < DAMAGE_ATTEMPTS && !decoderFailed(); attempt++) {
    const before = requestIdrCount(s.sessionId);
    const frameBefore = await canvasFrameNumber(s.page);
    stack.gateway.control.corruptNextFrames(1);
    await waitForHost(() => requestIdrCount(s.sessionId), (n) => n > before, "a request_idr after the damaged frame");
    // Pictures flow again, newer than the damaged one.
    const frameAfter = await canvasFrameNumber(s.page);
    await waitForFrameBeyond(s.page, Math.max(frameBefore, frameAfter) + 2);
    await waitForMonitorPicture(s.page, 0);
  }
  // The warning comes from the decoding worker, whose console reaches the test on its own path,
  // possibly after the host has the key-frame request and the pictures after it (a late one may
  // have cost a further damaged frame, which the page recovers from the same way).
  await waitUntil(decoderFailed, { what: `the decoder's warning after ${DAMAGE_ATTEMPTS} damaged frames`, describe: () => s.warnings.join("\n") });
  assert.equal(await s.page.$eval("#codecSelect", (el) => el.value), "h264");
}

// A hardware decoder, which this machine lacks, stood in for by the real software one: the page
// (and any worker it starts) is told that "prefer-hardware" is supported, and every decoder
// configuration it asks for is noted, then run in software. Installed as an init script.
function decodersAsIfHardware() {
  const install = function (scope) {
    const Native = scope.VideoDecoder;
    if (!Native) return;
    const noted = new BroadcastChannel("orva-test-decoder-configs");
    class StandIn extends Native {
      configure(config) {
        noted.postMessage(config.hardwareAcceleration || "no-preference");
        return super.configure({ ...config, hardwareAcceleration: "no-preference" });
      }
      static isConfigSupported(config) {
        return Native.isConfigSupported({ ...config, hardwareAcceleration: "no-preference" });
      }
    }
    scope.VideoDecoder = StandIn;
  };
  install(window);
  window.__decoderConfigs = [];
  new BroadcastChannel("orva-test-decoder-configs").onmessage = (event) => window.__decoderConfigs.push(event.data);
  // In the page's video worker too (see instrumentPage).
  (window.__workerPreludes ||= []).push(`(${install})(self);`);
}

test("a decoder error early in one session does not downgrade the next", async (t) => {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  const { page, errors } = await sessionConsole(t, stack, { prepare: (context) => context.addInitScript(decodersAsIfHardware) });
  const streamer = onlineStreamer(stack.gateway, (s) => (s.displays || 1) >= 3);
  // The first session's first key frame is damaged: its hardware decoder fails before any picture.
  stack.gateway.control.corruptNextFrames(1, { slices: true });
  const first = await connect(page, streamer);
  await waitForHost(() => requestIdrCount(first.session_id), (n) => n >= 1, "a key frame asked for after the damaged one");
  await waitForMonitorPicture(page, 0);
  await page.click("text=✕ Disconnect");
  const during = await page.evaluate(() => window.__decoderConfigs.splice(0));
  assert.equal(during[0], "prefer-hardware", JSON.stringify(during));
  // The next session starts out in hardware again, and stays in H.264.
  await connect(page, streamer);
  await page.waitForFunction(() => window.__decoderConfigs.length > 0);
  assert.equal(await page.evaluate(() => window.__decoderConfigs[0]), "prefer-hardware");
  assert.equal(await page.$eval("#codecSelect", (el) => el.value), "auto");
  assert.deepEqual(errors, []);
});

test("a stream this view cannot decode goes to JPEG and says so", async (t) => {
  stack.gateway.control.reset();
  stack.gateway.control.setDirectMode("off");
  const { page } = await sessionConsole(t, stack);
  // Every H.264 frame damaged: no decoder ever shows a picture.
  stack.gateway.control.corruptNextFrames(10000);
  const reply = await connect(page, onlineStreamer(stack.gateway, (s) => (s.displays || 1) >= 3));
  const toast = await waitForToast(page, "switched to Adaptive JPEG");
  assert.equal(toast.error, true);
  assert.equal(await page.$eval("#codecSelect", (el) => el.value), "jpeg");
  const codecs = stack.gateway.control.inputLog(reply.session_id).filter((m) => m.type === "set_codec").map((m) => m.codec);
  assert.deepEqual(codecs, ["auto", "jpeg"]);
  stack.gateway.control.corruptNextFrames(0);
  await waitForMonitorPicture(page, 0);
});

test("the display scale sets the canvas box; fit brings it back", async (t) => {
  const s = await videoSession(t, "jpeg");
  await waitForMonitorPicture(s.page, 0);
  const sizes = () => s.page.evaluate(() => {
    const viewport = document.getElementById("remoteViewportScroller");
    const canvas = document.getElementById("desktopCanvas").getBoundingClientRect();
    return { vw: viewport.clientWidth, vh: viewport.clientHeight, cw: canvas.width, ch: canvas.height, scrolls: viewport.scrollWidth > viewport.clientWidth, overflow: getComputedStyle(viewport).overflow };
  });
  const fit = await sizes();
  await s.page.selectOption("#scaleSelect", "150");
  await waitForToast(s.page, "Display scaling set to 150%");
  const zoomed = await sizes();
  assert.ok(Math.abs(zoomed.cw - fit.vw * 1.5) < 2 && Math.abs(zoomed.ch - fit.vh * 1.5) < 2, JSON.stringify({ fit, zoomed }));
  assert.equal(zoomed.scrolls, true);
  assert.equal(zoomed.overflow, "auto");
  await s.page.selectOption("#scaleSelect", "fit");
  await waitForToast(s.page, "Display scaling set to Fit to Window");
  assert.deepEqual(await sizes(), fit);
});

test("full screen holds the picture with the drop overlay and the transfer panel, not the toolbar", async (t) => {
  const s = await videoSession(t, "jpeg");
  await waitForMonitorPicture(s.page, 0);
  await s.page.click("text=⛶ Fullscreen");
  await s.page.waitForFunction(() => document.fullscreenElement !== null);
  // Both overlays shown as a drop and a transfer show them, then looked for on screen.
  const seen = await s.page.evaluate(() => {
    const full = document.fullscreenElement;
    const shown = (id) => {
      const el = document.getElementById(id);
      el.hidden = false;
      const r = el.getBoundingClientRect();
      // The drop overlay lets the pointer through to the picture: it need only be drawn on top.
      const passesPointer = getComputedStyle(el).pointerEvents === "none";
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 8));
      el.hidden = true;
      return full.contains(el) && r.width > 0 && r.height > 0 && (passesPointer || top === el || el.contains(top));
    };
    return {
      id: full.id,
      canvas: full.contains(document.getElementById("desktopCanvas")),
      toolbar: full.contains(document.getElementById("btnDisconnectSession")),
      dropOverlay: shown("fileDropOverlay"),
      transferPanel: shown("transferProgress")
    };
  });
  assert.deepEqual(seen, { id: "remoteViewport", canvas: true, toolbar: false, dropOverlay: true, transferPanel: true });
  await s.page.click("text=✕ Disconnect").catch(() => {});
  await s.page.evaluate(() => document.exitFullscreen());
});

// Width and height from a PNG's IHDR chunk.
function pngSize(bytes) {
  assert.deepEqual([...bytes.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

async function waitForDownload(pattern) {
  return waitForHost(async () => {
    try {
      return (await readdir(stack.client.downloads)).filter((name) => pattern.test(name));
    } catch {
      return [];
    }
  }, (names) => names.length > 0, `a file matching ${pattern} in Downloads`);
}

test("snapshot and recording land in the Downloads folder", async (t) => {
  const s = await videoSession(t, "jpeg");
  await waitForMonitorPicture(s.page, 0);
  await t.test("the snapshot has the remote picture's size whatever the display scale", async () => {
    await s.page.selectOption("#scaleSelect", "150");
    await s.page.click("text=📸 Snapshot");
    const [name] = await waitForDownload(/^ORVA_Screenshot_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.png$/);
    await waitForToast(s.page, "✅ Saved to ");
    const bytes = await readFile(path.join(stack.client.downloads, name));
    assert.deepEqual(pngSize(bytes), { width: 1280, height: 720 });
  });
  await t.test("the recording is a WebM file", async () => {
    await s.page.click("#btnRecordSession");
    await waitForToast(s.page, "Recording live session video...");
    assert.equal(await s.page.textContent("#btnRecordSession"), "⏹️ Stop Rec");
    // Let some pictures be recorded.
    stack.gateway.control.setMotion(true);
    await waitForFrameBeyond(s.page, (await canvasFrameNumber(s.page)) + 15);
    await s.page.click("#btnRecordSession");
    assert.equal(await s.page.textContent("#btnRecordSession"), "⏺️ Record");
    const [name] = await waitForDownload(/^ORVA_Session_\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\.webm$/);
    const bytes = await waitForHost(() => readFile(path.join(stack.client.downloads, name)), (b) => b.length > 1000, "a recording with content");
    assert.deepEqual([...bytes.subarray(0, 4)], [0x1a, 0x45, 0xdf, 0xa3]);
  });
});

test("a live session as a person sees it", async (t) => {
  const s = await videoSession(t, "h264");
  await waitForMonitorPicture(s.page, 0);
  const rect = await s.page.evaluate(() => {
    const r = document.getElementById("desktopCanvas").getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  await s.page.mouse.move(rect.x + rect.w * 0.3, rect.y + rect.h * 0.4);
  await s.page.mouse.click(rect.x + rect.w * 0.3, rect.y + rect.h * 0.4);
  const beforeTyping = await canvasFrameNumber(s.page);
  await s.page.keyboard.type("Hello ORVA");
  await hostMessages(stack.gateway, s.sessionId, { count: 20, keep: (m) => m.type === "key_down" || m.type === "key_up" });
  // The host redraws its notepad for the typed keys (the redraw may have come before this point).
  await waitForFrameBeyond(s.page, beforeTyping);
  await mkdir(resultsDir, { recursive: true });
  await s.page.screenshot({ path: path.join(resultsDir, "session-live.png") });
  const sample = await waitForMonitorPicture(s.page, 0);
  assert.ok(sample.colours.every((c) => c.every((v, i) => Math.abs(v - MONITOR_COLOURS[0][i]) <= 14)));
});

test("a newer image frame replaces one still waiting to be decoded", async (t) => {
  const { page } = await sessionConsole(t, stack);
  const result = await page.evaluate(async () => {
    const jpeg = async (colour, width) => {
      const c = document.createElement("canvas");
      c.width = width;
      c.height = 48;
      const ctx = c.getContext("2d");
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, width, 48);
      const blob = await new Promise((resolve) => c.toBlob(resolve, "image/jpeg", 0.95));
      return new Uint8Array(await blob.arrayBuffer());
    };
    // Told apart by their widths.
    const frames = [await jpeg("#ff0000", 64), await jpeg("#00ff00", 80), await jpeg("#0000ff", 96)];
    const decoded = [];
    const sizes = [];
    const original = window.createImageBitmap;
    window.createImageBitmap = (blob) => original(blob).then((bitmap) => {
      decoded.push(bitmap.width);
      return bitmap;
    });
    // The session's pipeline, on a canvas of its own in the page (the video worker runs the same).
    const canvas = document.createElement("canvas");
    const pipeline = new VideoPipeline(canvas, (report) => { if (report.type === "size") sizes.push([report.width, report.height]); });
    try {
      for (const frame of frames) pipeline.imageFrame(frame);
      while (pipeline.imageBusy) await new Promise((resolve) => setTimeout(resolve, 5));
    } finally {
      window.createImageBitmap = original;
    }
    const pixel = Array.from(canvas.getContext("2d").getImageData(32, 24, 1, 1).data.slice(0, 3));
    return { decoded, pixel, sizes };
  });
  // The first went to the decoder at once; the second was replaced by the third while it waited.
  assert.deepEqual(result.decoded, [64, 96]);
  assert.deepEqual(result.sizes, [[64, 48], [96, 48]]);
  assert.ok(result.pixel[2] > 200 && result.pixel[0] < 40 && result.pixel[1] < 40, JSON.stringify(result.pixel));
});

test("codec fallbacks: no WebCodecs gives JPEG, an HEVC the web view cannot decode gives H.264", async (t) => {
  await t.test("WebCodecs unavailable", async (t) => {
    stack.gateway.control.reset();
    const { page } = await sessionConsole(t, stack, {
      // Neither the page nor a worker it starts has WebCodecs.
      prepare: (context) => context.addInitScript(() => {
        delete window.VideoDecoder;
        delete window.EncodedVideoChunk;
        (window.__workerPreludes ||= []).push("delete self.VideoDecoder; delete self.EncodedVideoChunk;");
      })
    });
    // The host answers "auto" with H.264.
    const reply = await connect(page, onlineStreamer(stack.gateway, (s) => (s.displays || 1) >= 3));
    await waitForToast(page, "WebCodecs unavailable in this browser; switched to Adaptive JPEG");
    await waitForMonitorPicture(page, 0);
    assert.equal(await page.$eval("#codecSelect", (el) => el.value), "jpeg");
    const codecs = stack.gateway.control.inputLog(reply.session_id).filter((m) => m.type === "set_codec").map((m) => m.codec);
    assert.deepEqual(codecs.slice(0, 2), ["auto", "jpeg"]);
  });
  await t.test("HEVC decoder error", async (t) => {
    const s = await videoSession(t, "hevc");
    await waitForMonitorPicture(s.page, 0);
    await s.page.waitForFunction(() => document.getElementById("codecSelect").value === "h264");
    const codecs = stack.gateway.control.inputLog(s.sessionId).filter((m) => m.type === "set_codec").map((m) => m.codec);
    assert.deepEqual(codecs, ["auto", "hevc", "h264"]);
    await s.page.waitForFunction(() => document.getElementById("modalCodec").textContent.endsWith("H.264"));
  });
});
