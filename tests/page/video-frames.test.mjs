// The stream channel's binary framing, codec strings and codec tag, run in Node from the page's
// own script file.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const page = loadScripts(["video-frames.js"]);
const { classifyStreamMessage, parseVideoFrameHeader, detectAnnexBCodecString, videoTierLabel, videoCodecName, codecStatusTag } = page;

const bytes = (...values) => Uint8Array.from(values);
const HEADER = [0x4f, 0x01, 0x01, 0x01, 0x07, 0x80, 0x04, 0x38, 0x00, 0x00, 0x03, 0xe8];

test("classifyStreamMessage", async (t) => {
  const cases = [
    ["JSON object in a binary frame", bytes(0x7b, 0x22, 0x7d), "json"],
    ["lone brace", bytes(0x7b), "json"],
    ["hardware frame with one payload byte", bytes(...HEADER, 0x00), "hardware"],
    ["12 bytes starting with 0x4F is not a hardware frame", bytes(...HEADER), "image"],
    ["JPEG", bytes(0xff, 0xd8, 0xff, 0xe0), "image"],
    ["empty", bytes(), "image"],
    ["other first byte, long", bytes(0x4e, ...HEADER), "image"]
  ];
  for (const [name, input, expected] of cases) {
    await t.test(name, () => assert.equal(classifyStreamMessage(input), expected));
  }
});

test("parseVideoFrameHeader reads the big-endian header and views the payload without a copy", async (t) => {
  const cases = [
    {
      name: "H.264 key frame, tier 1, 1920x1080, pts 1000",
      input: [...HEADER, 0, 0, 0, 1, 0x65],
      expected: { codecId: 1, isKey: true, tier: 1, width: 1920, height: 1080, pts: 1000, payloadLength: 5 }
    },
    {
      name: "HEVC delta frame, other flag bits ignored",
      input: [0x4f, 0x02, 0xfe, 0x02, 0x05, 0x00, 0x02, 0xd0, 0x00, 0x01, 0x00, 0x00, 0xaa],
      expected: { codecId: 2, isKey: false, tier: 2, width: 1280, height: 720, pts: 65536, payloadLength: 1 }
    },
    {
      name: "pts with the top bit set stays positive",
      input: [0x4f, 0x03, 0x01, 0x09, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00],
      expected: { codecId: 3, isKey: true, tier: 9, width: 65535, height: 65535, pts: 4294967295, payloadLength: 1 }
    }
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const message = bytes(...c.input);
      const { payload, ...fields } = parseVideoFrameHeader(message);
      assert.deepEqual({ ...fields, payloadLength: payload.length }, c.expected);
      assert.equal(payload.buffer, message.buffer);
      assert.equal(payload.byteOffset, 12);
      // Chunk timestamps are in microseconds.
      if (c.expected.pts === 1000) assert.equal(fields.pts * 1000, 1000000);
    });
  }
});

test("detectAnnexBCodecString", async (t) => {
  const cases = [
    ["4-byte start code before the SPS", [0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xac, 0xd9], 1, "avc1.640028"],
    ["3-byte start code before the SPS", [0, 0, 1, 0x67, 0x42, 0xc0, 0x1f, 0x8c, 0x8d, 0x40], 1, "avc1.42C01F"],
    ["SPS after an access unit delimiter", [0, 0, 0, 1, 0x09, 0xf0, 0, 0, 0, 1, 0x27, 0x4d, 0x40, 0x33, 0x9a, 0x74], 1, "avc1.4D4033"],
    ["no SPS: IDR slice only", [0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x33, 0xff], 1, "avc1.42E028"],
    ["SPS too close to the end to be scanned", [0xaa, 0xbb, 0, 0, 1, 0x67, 0x64, 0x00, 0x28], 1, "avc1.42E028"],
    ["empty payload", [], 1, "avc1.42E028"],
    ["HEVC is not scanned", [0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xac, 0xd9], 2, "hev1.1.6.L120.90"],
    ["any other codec byte scans as H.264", [0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0xac, 0xd9], 3, "avc1.640028"],
    ["lower-case hex never appears", [0, 0, 1, 0x67, 0x0a, 0xfb, 0x0c, 0, 0, 0, 0], 1, "avc1.0AFB0C"]
  ];
  for (const [name, payload, codecId, expected] of cases) {
    await t.test(name, () => assert.equal(detectAnnexBCodecString(bytes(...payload), codecId), expected));
  }
});

test("codec tag texts", async (t) => {
  const tiers = [[1, "🟢 HW GPU"], [2, "⚡ Native"], [0, "🎬 WebCodecs"], [3, "🎬 WebCodecs"]];
  for (const [tier, label] of tiers) await t.test(`tier ${tier}`, () => assert.equal(videoTierLabel(tier), label));
  const names = [[1, "H.264"], [2, "HEVC"], [3, "H.264"], [0, "H.264"]];
  for (const [codecId, name] of names) await t.test(`codec byte ${codecId}`, () => assert.equal(videoCodecName(codecId), name));

  const statuses = [
    ["hardware with a label", { hw_accel: true, label: "NVENC H.264", codec: "h264" }, { text: "🟢 HW NVENC H.264", color: "#10b981" }],
    ["software H.264 without a label", { hw_accel: false, codec: "h264" }, { text: "⚡ h264", color: "#38bdf8" }],
    ["software HEVC", { hw_accel: false, label: "x265", codec: "hevc" }, { text: "⚡ x265", color: "#38bdf8" }],
    ["another engine", { hw_accel: false, codec: "jpeg" }, { text: "⚡ jpeg", color: "#a78bfa" }],
    ["nothing named", {}, { text: "⚡ Video", color: "#a78bfa" }],
    ["hw_accel must be true, not truthy", { hw_accel: "yes", codec: "mjpeg" }, { text: "⚡ mjpeg", color: "#a78bfa" }],
    // A host that leaves out label and codec: the codec the session's frames show.
    ["nothing named, H.264 frames", {}, { text: "⚡ H.264", color: "#38bdf8" }, "H.264"],
    ["nothing named, hardware HEVC frames", { hw_accel: true }, { text: "🟢 HW HEVC", color: "#10b981" }, "HEVC"],
    ["nothing named, JPEG frames", { hw_accel: false }, { text: "⚡ JPEG", color: "#a78bfa" }, "JPEG"],
    ["the host's own name wins over the frames'", { codec: "jpeg" }, { text: "⚡ jpeg", color: "#a78bfa" }, "H.264"]
  ];
  for (const [name, msg, expected, frameCodecName = null] of statuses) {
    await t.test(name, () => assert.deepEqual({ ...codecStatusTag(msg, frameCodecName) }, expected));
  }
});
