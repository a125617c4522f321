// The host sound's PCM decoding and chunk scheduling, run in Node from the page's own script.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const pcm = loadScripts(["audio-pcm.js"]);

// Little-endian 16-bit samples as bytes.
function s16le(...samples) {
  const bytes = new Uint8Array(samples.length * 2);
  const view = new DataView(bytes.buffer);
  samples.forEach((v, i) => view.setInt16(i * 2, v, true));
  return bytes;
}

test("frame count: whole frames only", async (t) => {
  const cases = [
    // name, bytes, channels, frames
    ["4 bytes, 2 channels: one frame", 4, 2, 1],
    ["3 bytes, 2 channels: nothing", 3, 2, 0],
    ["5 bytes, mono: the odd byte is ignored", 5, 1, 2],
    ["10 bytes, 2 channels: the half frame is ignored", 10, 2, 2],
    ["20 ms of 48 kHz stereo", 3840, 2, 960],
    ["20 ms of 16 kHz mono", 640, 1, 320],
    ["no bytes", 0, 2, 0],
    ["6 bytes, 6 channels: half a frame", 6, 6, 0]
  ];
  for (const [name, bytes, channels, frames] of cases) {
    await t.test(name, () => assert.equal(pcm.pcmFrameCount(bytes, channels), frames));
  }
});

test("format of a chunk: defaults for missing or 0, refusal of what is no PCM", async (t) => {
  const cases = [
    ["nothing given", {}, { sampleRate: 48000, channels: 2 }],
    ["zeros", { sample_rate: 0, channels: 0 }, { sampleRate: 48000, channels: 2 }],
    ["microphone", { sample_rate: 16000, channels: 1 }, { sampleRate: 16000, channels: 1 }],
    ["numbers as text", { sample_rate: "44100", channels: "2" }, { sampleRate: 44100, channels: 2 }],
    ["negative channel count", { channels: -2 }, null],
    ["fractional channel count", { channels: 1.5 }, null],
    ["negative sample rate", { sample_rate: -8000 }, null],
    ["infinite sample rate", { sample_rate: Infinity }, null]
  ];
  for (const [name, msg, expected] of cases) {
    await t.test(name, () => assert.deepEqual(JSON.parse(JSON.stringify(pcm.pcmChunkFormat(msg))), expected));
  }
  assert.equal(pcm.pcmSourceOf({ source: "mic" }), "mic");
  for (const source of ["sys", "MIC", "", undefined, 7]) assert.equal(pcm.pcmSourceOf({ source }), "sys", String(source));
});

test("samples: interleaved channels, scaled, microphone gain 8 and clamped", async (t) => {
  const cases = [
    // name, samples, channels, gain, expected channels
    ["stereo de-interleaved", [16384, -16384, 8192, -32768], 2, 1, [[0.5, 0.25], [-0.5, -1]]],
    ["system audio keeps full scale", [32767, -32768], 1, 1, [[32767 / 32768, -1]]],
    ["microphone 5000 plays at 1 (5000 x 8 / 32768 clamped)", [5000], 1, 8, [[1]]],
    ["microphone -5000 clamps to -1", [-5000], 1, 8, [[-1]]],
    ["quiet microphone sample is amplified", [1024], 1, 8, [[0.25]]]
  ];
  for (const [name, samples, channels, gain, expected] of cases) {
    await t.test(name, () => {
      const got = [...pcm.decodePcmS16le(s16le(...samples), channels, gain)].map((a) => [...a]);
      assert.deepEqual(got, expected.map((a) => Array.from(new Float32Array(a))));
    });
  }
  await t.test("a trailing odd byte and half frame are left out", () => {
    const bytes = new Uint8Array([...s16le(100, 200, 300), 7]);
    const got = pcm.decodePcmS16le(bytes, 2, 1);
    assert.deepEqual([...got].map((a) => a.length), [1, 1]);
  });
  await t.test("bytes that are a view into a larger buffer", () => {
    const whole = s16le(999, 16384, -16384);
    const got = pcm.decodePcmS16le(whole.subarray(2), 1, 1);
    assert.deepEqual([...got[0]], [0.5, -0.5]);
  });
});

test("scheduling: gapless after queued audio, 50 ms ahead after a gap or too long a queue", async (t) => {
  const cases = [
    // name, now, next start, duration, expected start
    ["back-to-back: starts where the last one ends", 10, 10.12, 0.02, 10.12],
    ["next start 0.5 s ahead: now + 0.05", 10, 10.5, 0.02, 10.05],
    ["ran dry: now + 0.05", 10, 9.9, 0.02, 10.05],
    ["fresh source (next start 0): now + 0.05", 3, 0, 0.02, 3.05],
    ["exactly 350 ms queued still follows on", 10, 10.35, 0.02, 10.35],
    ["next start is now: follows on", 10, 10, 0.02, 10]
  ];
  for (const [name, now, next, duration, start] of cases) {
    await t.test(name, () => {
      const got = pcm.scheduleAudioChunk(now, next, duration);
      assert.ok(Math.abs(got.start - start) < 1e-9, `start ${got.start}`);
      assert.ok(Math.abs(got.next - (start + duration)) < 1e-9, `next ${got.next}`);
    });
  }
  await t.test("a run of chunks arriving faster than they play stays contiguous up to 350 ms queued", () => {
    let next = 0;
    const starts = [];
    for (let i = 0; i < 30; i++) {
      const got = pcm.scheduleAudioChunk(1, next, 0.02);
      starts.push(got.start);
      next = got.next;
    }
    // 1.05, 1.07, ... while the start stays within now + 0.35; the chunk after restarts.
    const contiguous = starts.findIndex((s, i) => i > 0 && Math.abs(s - (starts[i - 1] + 0.02)) > 1e-9);
    const last = starts[contiguous - 1];
    assert.ok(Math.abs(starts[0] - 1.05) < 1e-9);
    assert.ok(last <= 1.35 && last + 0.02 > 1.35, `last contiguous start ${last}`);
    assert.ok(Math.abs(starts[contiguous] - 1.05) < 1e-9, `restart ${starts[contiguous]}`);
  });
});
