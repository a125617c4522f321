// Pointer mapping, stream statistics, channel URLs and capture file names of the remote
// session, run in Node from the page's own script files.
import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "../support/js/load-script.mjs";

const { letterboxedCoords, countVideoMessage, newStreamStatsWindow, planStreamChannels, monitorCountOf, captureFileName, standardKeyName, standardKeyCode } =
  loadScripts(["input-coords.js", "stream-stats.js", "stream-urls.js", "capture-names.js", "key-names.js"]);

test("letterboxedCoords maps a pointer into the fitted picture", async (t) => {
  const square = { left: 0, top: 0, width: 1000, height: 1000 };
  const cases = [
    ["bars above and below", square, 1920, 1080, 250, 300, { x: 0.25, y: 81.25 / 562.5 }],
    ["below the picture clamps to 1", square, 1920, 1080, 500, 900, { x: 0.5, y: 1 }],
    ["on the top bar clamps to 0", square, 1920, 1080, 500, 100, { x: 0.5, y: 0 }],
    ["canvas of 0x0 counts as 1920x1080", square, 0, 0, 250, 300, { x: 0.25, y: 81.25 / 562.5 }],
    ["bars left and right", { left: 0, top: 0, width: 1600, height: 600 }, 1280, 720, 266.6666, 300, { x: 0, y: 0.5 }],
    ["left of a pillarboxed picture sends x = 0", { left: 0, top: 0, width: 1600, height: 600 }, 1280, 720, 100, 300, { x: 0, y: 0.5 }],
    ["box offset on the page", { left: 100, top: 50, width: 1280, height: 720 }, 1280, 720, 740, 410, { x: 0.5, y: 0.5 }],
    ["exact fit, bottom right corner", { left: 0, top: 0, width: 640, height: 360 }, 1280, 720, 640, 360, { x: 1, y: 1 }],
    ["negative screen origin (monitor left of the primary)", { left: -1920, top: 0, width: 960, height: 540 }, 1920, 1080, -1440, 135, { x: 0.5, y: 0.25 }]
  ];
  for (const [name, box, w, h, px, py, expected] of cases) {
    await t.test(name, () => {
      const got = letterboxedCoords(box, w, h, px, py);
      assert.ok(Math.abs(got.x - expected.x) < 1e-4, `x ${got.x} vs ${expected.x}`);
      assert.ok(Math.abs(got.y - expected.y) < 1e-12, `y ${got.y} vs ${expected.y}`);
    });
  }
  await t.test("not rounded", () => {
    assert.equal(letterboxedCoords(square, 1920, 1080, 250, 300).y, 81.25 / 562.5);
  });
});

test("countVideoMessage: the window closes on the first message 1000 ms or more after it began", async (t) => {
  const cases = [
    ["30 messages of 10,000 bytes, the 30th at exactly 1000 ms", 30, 10000, (i) => (i === 29 ? 1000 : i * 30), { fps: "30 FPS", bitrate: "2344 Kbps" }],
    ["10 messages over 2000 ms: not scaled to the window", 10, 5000, (i) => (i === 9 ? 2000 : i * 100), { fps: "10 FPS", bitrate: "195 Kbps" }],
    ["one large message after a quiet second", 1, 128 * 1024, () => 1000, { fps: "1 FPS", bitrate: "1024 Kbps" }]
  ];
  for (const [name, count, size, at, expected] of cases) {
    await t.test(name, () => {
      const stats = newStreamStatsWindow(0);
      let tags = null;
      for (let i = 0; i < count; i++) {
        tags = countVideoMessage(stats, size, at(i));
        if (i < count - 1) assert.equal(tags, null, `message ${i + 1} closed the window early`);
      }
      assert.deepEqual({ ...tags }, expected);
      assert.deepEqual({ ...stats }, { frameCount: 0, bytesTotal: 0, lastFpsTime: at(count - 1) });
    });
  }
  await t.test("999 ms is not yet a window", () => {
    const stats = newStreamStatsWindow(5000);
    assert.equal(countVideoMessage(stats, 100, 5999), null);
    assert.deepEqual({ ...stats }, { frameCount: 1, bytesTotal: 100, lastFpsTime: 5000 });
  });
});

test("planStreamChannels", async (t) => {
  const base = "ws://gw.example:9080";
  const cases = [
    {
      name: "relay only without a direct host",
      reply: { ticket: "abc", session_id: "s1" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=abc`, direct: null }
    },
    {
      name: "empty direct host",
      reply: { ticket: "abc", direct_host: "", direct_port: 9000, session_id: "s1" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=abc`, direct: null }
    },
    {
      name: "direct port defaults to 7081; URI components encoded",
      reply: { ticket: "a/b+c=", direct_host: "10.0.0.5", session_id: "x/y+z=" }, protocol: "http:",
      expected: {
        relayUrl: `${base}/api/v1/ws/stream?ticket=a%2Fb%2Bc%3D`,
        direct: { url: "ws://10.0.0.5:7081/p2p/stream?session_id=x%2Fy%2Bz%3D", host: "10.0.0.5", port: 7081 }
      }
    },
    {
      name: "direct port 0 counts as absent",
      reply: { ticket: "t", direct_host: "127.0.0.1", direct_port: 0, session_id: "s" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: { url: "ws://127.0.0.1:7081/p2p/stream?session_id=s", host: "127.0.0.1", port: 7081 } }
    },
    {
      name: "named port",
      reply: { ticket: "t", direct_host: "127.0.0.1", direct_port: 45123, session_id: "s" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: { url: "ws://127.0.0.1:45123/p2p/stream?session_id=s", host: "127.0.0.1", port: 45123 } }
    },
    {
      name: "an IPv6 direct host goes into brackets",
      reply: { ticket: "t", direct_host: "fd00::5", direct_port: 7082, session_id: "s" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: { url: "ws://[fd00::5]:7082/p2p/stream?session_id=s", host: "[fd00::5]", port: 7082 } }
    },
    {
      name: "a bracketed IPv6 host with its own port, no direct port",
      reply: { ticket: "t", direct_host: "[::1]:45123", session_id: "s" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: { url: "ws://[::1]:45123/p2p/stream?session_id=s", host: "[::1]", port: 45123 } }
    },
    {
      name: "a host with a port: the reply's direct port wins",
      reply: { ticket: "t", direct_host: "host-7.example:9000", direct_port: 7090, session_id: "s" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: { url: "ws://host-7.example:7090/p2p/stream?session_id=s", host: "host-7.example", port: 7090 } }
    },
    ...["10.0.0.5/evil?x=", "user@10.0.0.5", "10.0.0.5 7081", "10.0.0.5:99999", "[::1"].map((host) => ({
      name: `not a plain host (${host}): relay only`,
      reply: { ticket: "t", direct_host: host, session_id: "s" }, protocol: "http:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: null }
    })),
    {
      name: "an https page never tries the direct channel",
      reply: { ticket: "t", direct_host: "127.0.0.1", direct_port: 45123, session_id: "s" }, protocol: "https:",
      expected: { relayUrl: `${base}/api/v1/ws/stream?ticket=t`, direct: null }
    }
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const plan = planStreamChannels(c.reply, c.protocol, base);
      assert.deepEqual(JSON.parse(JSON.stringify(plan)), c.expected);
    });
  }
});

test("monitorCountOf: the reply's count, else the list's, else one; never unbounded", () => {
  const cases = [[3, 1, 3], [undefined, 2, 2], [undefined, undefined, 1], [0, 2, 2], [-1, undefined, 1], ["2", 1, 2], [2.7, 1, 2], [1e8, 1, 16], [Infinity, 2, 2], ["x", "y", 1]];
  for (const [reply, list, expected] of cases) assert.equal(monitorCountOf(reply, list), expected, `${reply}, ${list}`);
});

test("key names: WebKitGTK's names for the Super key become the standard Meta ones; others stay", () => {
  const cases = [["Super", "OSLeft", "Meta", "MetaLeft"], ["OS", "OSRight", "Meta", "MetaRight"], ["Meta", "MetaLeft", "Meta", "MetaLeft"],
    ["Alt", "AltLeft", "Alt", "AltLeft"], ["Tab", "Tab", "Tab", "Tab"], ["v", "KeyV", "v", "KeyV"], ["constructor", "toString", "constructor", "toString"]];
  for (const [key, code, wantKey, wantCode] of cases) assert.deepEqual([standardKeyName(key), standardKeyCode(code)], [wantKey, wantCode]);
});

test("captureFileName", () => {
  const at = new Date(Date.UTC(2026, 11, 14, 13, 45, 57, 123));
  assert.equal(captureFileName("ORVA_Screenshot_", at, ".png"), "ORVA_Screenshot_2026-12-14T13-45-57-123Z.png");
  assert.equal(captureFileName("ORVA_Session_", at, ".webm"), "ORVA_Session_2026-12-14T13-45-57-123Z.webm");
});
