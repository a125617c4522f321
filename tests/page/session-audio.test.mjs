// The host's sound in the page against the real client, the demo host (which streams its system
// output and microphone as real-time PCM) and Chromium's Web Audio: the toggles, gapless
// scheduling of what the host sent, chunks of a source that is switched off, and chunks that come
// while the audio context does not run. Sound is played on both host profiles: a lean host's
// chunks name no format (48 kHz stereo), and its system sound no source.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spyOnPageFunctions, waitForToast } from "../support/js/console.mjs";
import { HOST_PROFILES, forEachHostProfile, waitForHost } from "../support/js/session.mjs";
import { useSessionStack } from "../support/js/console-stack.mjs";
import { liveSession } from "../support/js/live-session.mjs";

const stack = useSessionStack();

// Records every buffer the page starts: when, the context's time then, its state, the buffer's
// format, length and first sample, and the source ("sys" or "mic") of the chunk the page was
// playing when it started it.
function recordAudioStarts(context) {
  return context.addInitScript(() => {
    window.__audioStarts = [];
    let playing = null;
    document.addEventListener("DOMContentLoaded", () => {
      const play = window.playRemoteAudioPCM;
      window.playRemoteAudioPCM = function (msg) {
        playing = pcmSourceOf(msg);
        try {
          return play.apply(this, arguments);
        } finally {
          playing = null;
        }
      };
    });
    const start = AudioBufferSourceNode.prototype.start;
    AudioBufferSourceNode.prototype.start = function (when) {
      const b = this.buffer;
      window.__audioStarts.push({
        source: playing, when, now: this.context.currentTime, state: this.context.state,
        rate: b.sampleRate, channels: b.numberOfChannels, frames: b.length, duration: b.duration,
        first: b.getChannelData(0)[0]
      });
      return start.apply(this, arguments);
    };
  });
}

// A session to a computer running the host profile `host` (standard when not given).
function audioSession(t, host = HOST_PROFILES[0]) {
  return liveSession(t, stack, { clock: false, clipboard: false, host, prepare: recordAudioStarts });
}

const starts = (page) => page.evaluate(() => window.__audioStarts.slice());
const audioLog = (s) => stack.gateway.control.audioLog(s.sessionId);

// `check(arg)` runs in the page: a function, since the page's content rules refuse the eval a
// string of code would need.
/* global window -- the checks handed to waitForStarts run in the page */
async function waitForStarts(page, check, arg = null) {
  const handle = await page.waitForFunction(check, arg, { polling: 50, timeout: 15000 });
  await handle.dispose();
  return starts(page);
}

function buttonState(page, id) {
  return page.$eval(id, (el) => ({ text: el.textContent, className: el.className }));
}

// s16le samples as base64.
function pcmBase64(samples) {
  const bytes = Buffer.alloc(samples.length * 2);
  samples.forEach((v, i) => bytes.writeInt16LE(v, i * 2));
  return bytes.toString("base64");
}

test("toggles: system audio on at open, microphone off; each click flips its button and tells the host", async (t) => {
  const s = await audioSession(t);
  assert.deepEqual(await buttonState(s.page, "#btnAudioToggle"), { text: "🔊 Audio ON", className: "btn btn-sm btn-primary" });
  assert.deepEqual(await buttonState(s.page, "#btnMicToggle"), { text: "🎙️ Host Mic", className: "btn btn-sm btn-outline" });
  assert.deepEqual(s.log().filter((m) => m.type === "audio_toggle" || m.type === "mic_toggle"), [{ type: "audio_toggle", enabled: true }]);
  const clicks = [
    ["#btnMicToggle", "🎙️ Mic ON", "btn-primary", "Listening to Host Microphone", { type: "mic_toggle", enabled: true }],
    ["#btnMicToggle", "🎙️ Host Mic", "btn-outline", "Host Microphone muted", { type: "mic_toggle", enabled: false }],
    ["#btnAudioToggle", "🔇 Audio", "btn-outline", "System Audio muted", { type: "audio_toggle", enabled: false }],
    ["#btnAudioToggle", "🔊 Audio ON", "btn-primary", "System Audio streaming enabled", { type: "audio_toggle", enabled: true }]
  ];
  for (const [button, text, style, toast, message] of clicks) {
    await t.test(`${button} -> ${text}`, async () => {
      const from = s.mark();
      await s.page.click(button);
      assert.deepEqual(await buttonState(s.page, button), { text, className: `btn btn-sm ${style}` });
      await waitForToast(s.page, toast);
      assert.deepEqual(await s.since(from, 1, (m) => m.type === message.type), [message]);
    });
  }
});

test("the host's system sound is scheduled without gaps, every chunk it sent", (t) => forEachHostProfile(t, async (t, host) => {
  const s = await audioSession(t, host);
  const CHUNKS = 60;
  await waitHostChunks(s, CHUNKS);
  const sent = audioLog(s).filter((c) => c.source === "sys").slice(0, CHUNKS);
  const played = (await waitForStarts(s.page, (n) => window.__audioStarts.filter((r) => r.source === "sys").length >= n, CHUNKS))
    .filter((r) => r.source === "sys").slice(0, CHUNKS);
  assert.deepEqual(played.map((r) => [r.rate, r.frames, r.channels]), sent.map((c) => [c.sample_rate, c.frames, c.channels]), "one buffer per chunk, in the chunk's format and of its frames");
  assert.equal(played.reduce((n, r) => n + r.frames, 0), sent.reduce((n, c) => n + c.frames, 0));
  assert.ok(sent.every((c) => c.bytes === c.frames * c.channels * 2), "s16le frames");

  // Once the context runs, a chunk that arrives while its source still has sound queued starts
  // exactly where the queued sound ends.
  let run = 0;
  let longestRun = 0;
  for (let i = 1; i < played.length; i++) {
    const [prev, cur] = [played[i - 1], played[i]];
    if (prev.state !== "running" || cur.state !== "running") continue;
    const prevEnd = prev.when + prev.frames / prev.rate;
    if (cur.now <= prevEnd && prevEnd <= cur.now + 0.35) {
      assert.ok(Math.abs(cur.when - prevEnd) < 1e-9, `chunk ${i} starts at ${cur.when}, the queue ends at ${prevEnd}`);
      run++;
      longestRun = Math.max(longestRun, run);
    } else {
      // Ran dry: it starts 50 ms ahead.
      assert.ok(Math.abs(cur.when - (cur.now + 0.05)) < 1e-9, JSON.stringify({ i, prev, cur }));
      run = 0;
    }
  }
  assert.ok(longestRun >= 10, `at least 200 ms of sound back to back (longest run ${longestRun} chunks)`);
}));

async function waitHostChunks(s, count, source = "sys") {
  await waitForHost(() => audioLog(s).filter((c) => c.source === source), (list) => list.length >= count, `${count} ${source} chunks`);
}

// The format of the host microphone's chunks as each profile's host sends them: named (16 kHz
// mono), or left out (and then 48 kHz stereo).
const MIC_FORMATS = { standard: [16000, 1, 320], lean: [48000, 2, 960] };

test("microphone chunks play only while the host microphone is on, at eight times the level", (t) => forEachHostProfile(t, async (t, host) => {
  const s = await audioSession(t, host);
  // A marker the page always plays while system audio is on: a 7-frame chunk at 22050 Hz.
  const marker = { type: "audio_pcm", source: "sys", data_b64: pcmBase64(new Array(14).fill(1000)), sample_rate: 22050, channels: 2 };
  const crafted = { type: "audio_pcm", source: "mic", data_b64: pcmBase64([5000, 1000, -5000, 0]), sample_rate: 8000, channels: 1 };
  const markersPlayed = async (n) => (await waitForStarts(s.page, (count) => window.__audioStarts.filter((r) => r.rate === 22050).length >= count, n));
  const micStarts = (list) => list.filter((r) => r.source === "mic");

  await t.test("off at open: the host sends none and a pushed one is dropped", async () => {
    stack.gateway.control.sendToSession(s.sessionId, crafted);
    stack.gateway.control.sendToSession(s.sessionId, marker);
    const got = await markersPlayed(1);
    assert.deepEqual(micStarts(got), []);
    assert.deepEqual(audioLog(s).filter((c) => c.source === "mic"), []);
  });

  await t.test("on: the host's microphone plays in its chunks' format, and samples carry the gain", async () => {
    await s.page.click("#btnMicToggle");
    await waitHostChunks(s, 10, "mic");
    const mic = micStarts(await waitForStarts(s.page, () => window.__audioStarts.filter((r) => r.source === "mic").length >= 10));
    assert.ok(mic.every((r) => [r.rate, r.channels, r.frames].join() === MIC_FORMATS[host.profile].join()), JSON.stringify(mic[0]));
    stack.gateway.control.sendToSession(s.sessionId, crafted);
    const [own] = (await waitForStarts(s.page, () => window.__audioStarts.some((r) => r.rate === 8000))).filter((r) => r.rate === 8000);
    // 5000 x 8 / 32768 is about 1.22: clamped to 1.
    assert.deepEqual([own.source, own.frames, own.first], ["mic", 4, 1]);
  });

  await t.test("off again: chunks still on their way, and pushed ones, are dropped", async () => {
    await s.page.click("#btnMicToggle");
    const before = micStarts(await starts(s.page)).length;
    stack.gateway.control.sendToSession(s.sessionId, crafted);
    stack.gateway.control.sendToSession(s.sessionId, marker);
    const got = await markersPlayed(2);
    assert.equal(micStarts(got).length, before);
  });
  assert.deepEqual(s.errors, []);
}));

test("a press on the picture resumes suspended sound while audio or microphone is on, in view-only mode too", async (t) => {
  const s = await audioSession(t);
  // With the channel closed no chunk arrives to resume the context: only a press can.
  await s.page.evaluate(() => activeStreamWS.close());
  await s.page.waitForFunction(() => document.getElementById("modalLatency").textContent === "Disconnected");
  const cases = [
    // name, buttons clicked first, resumed
    ["system audio on, view-only", ["#btnViewOnly"], true],
    ["system audio and microphone off", ["#btnViewOnly", "#btnAudioToggle"], false],
    ["microphone on", ["#btnMicToggle"], true]
  ];
  for (const [name, buttons, resumed] of cases) {
    await t.test(name, async () => {
      for (const button of buttons) await s.page.click(button);
      // Suspends the context and counts the page's resume calls from here on. A toggle that
      // turns sound on resumes the context itself (the microphone's does, on the context the case
      // before left suspended), and a resume still on its way sets the context running even after
      // a later suspend has ended: a resume of the test's own, awaited first, lets it land.
      await s.page.evaluate(async () => {
        await AudioContext.prototype.resume.call(remoteAudioCtx);
        await remoteAudioCtx.suspend();
        window.__resumes = 0;
        const resume = AudioContext.prototype.resume;
        remoteAudioCtx.resume = function () { window.__resumes++; return resume.apply(this, arguments); };
      });
      await s.page.click("#desktopCanvas");
      assert.equal(await s.page.evaluate(() => window.__resumes), resumed ? 1 : 0);
      if (resumed) await s.page.waitForFunction(() => remoteAudioCtx.state === "running");
      else assert.equal(await s.page.evaluate(() => remoteAudioCtx.state), "suspended");
    });
  }
});

test("while the audio context is not running its chunks are dropped, not stacked up to play at once on resume", async (t) => {
  const s = await audioSession(t);
  await waitForStarts(s.page, () => window.__audioStarts.some((r) => r.state === "running"));
  // Suspended, and resume requests left unanswered, as when the web view waits for a gesture.
  const from = await s.page.evaluate(async () => {
    window.__resumeAudio = AudioContext.prototype.resume;
    remoteAudioCtx.resume = () => Promise.resolve();
    await remoteAudioCtx.suspend();
    return window.__audioStarts.length;
  });
  await spyOnPageFunctions(s.page, ["playRemoteAudioPCM"]);
  await s.page.waitForFunction(() => window.__calls.playRemoteAudioPCM >= 25, null, { polling: 50, timeout: 15000 });
  assert.deepEqual((await starts(s.page)).slice(from).filter((r) => r.state !== "running"), []);

  // Running again: the chunks that come now play, from about now on.
  await s.page.evaluate(() => window.__resumeAudio.call(remoteAudioCtx));
  const resumed = (await waitForStarts(s.page, (n) => window.__audioStarts.length > n, from)).slice(from);
  assert.equal(resumed[0].state, "running");
  assert.ok(resumed[0].when - resumed[0].now <= 0.35 + 1e-9, JSON.stringify(resumed[0]));

  // A chunk that names neither its rate nor its channels is 48 kHz stereo.
  stack.gateway.control.sendToSession(s.sessionId, { type: "audio_pcm", data_b64: pcmBase64([100, -100, 200, -200, 300, -300]) });
  const [lean] = (await waitForStarts(s.page, () => window.__audioStarts.some((r) => r.frames === 3))).filter((r) => r.frames === 3);
  assert.deepEqual([lean.rate, lean.channels], [48000, 2]);
  assert.deepEqual(s.errors, []);
});
