// A remote session in the real desktop window (WebKitGTK under Xvfb): H.264 and HEVC pictures
// from the demo host are decoded by the web view's WebCodecs and drawn as the host painted them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { saveWindowShot } from '../support/js/window-console.mjs';
import { gateway, useWindowStack, win } from '../support/js/window-stack.mjs';
import { instrumentPage } from '../support/js/canvas-draws.mjs';
import { waitForHost } from '../support/js/session.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';

// The demo desktop's first monitor has a flat background of this colour.
const MONITOR_0 = [0, 90, 160];
const TOLERANCE = 24; // lossy coding moves flat colours by a few steps

useWindowStack();

// Samples the lower right quarter of the canvas, where the demo desktop shows only background.
const sampleCanvas = () => {
  const canvas = document.getElementById('desktopCanvas');
  // The picture as shown (the canvas itself is drawn by the page's video worker).
  const ctx = Object.assign(document.createElement('canvas'), { width: canvas.width, height: canvas.height }).getContext('2d');
  ctx.drawImage(canvas, 0, 0);
  const points = [[0.8, 0.8], [0.9, 0.7], [0.7, 0.9]];
  return {
    width: canvas.width,
    height: canvas.height,
    codec: document.getElementById('modalCodec').textContent,
    pixels: points.map(([fx, fy]) => [...ctx.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data].slice(0, 3)),
  };
};

function assertMonitorColour(sample, label) {
  for (const pixel of sample.pixels) {
    const off = pixel.map((v, i) => Math.abs(v - MONITOR_0[i]));
    assert.ok(Math.max(...off) <= TOLERANCE, `${label}: pixel ${pixel} is not the first monitor's ${MONITOR_0}`);
  }
}

// Picks values in the session toolbar's lists, in order, as the user does: [[list id, value], ...].
function pickInToolbar(choices) {
  return win.run((pairs) => {
    for (const [id, value] of pairs) {
      const select = document.getElementById(id);
      select.value = value;
      select.dispatchEvent(new Event('change'));
    }
  }, choices);
}

for (const [codec, tag] of [['h264', 'H.264'], ['hevc', 'HEVC']]) {
  test(`a session shows the remote desktop in ${tag}`, async () => {
    const target = gateway.state.streamers.find((s) => s.status === 'online');
    if (!(await win.run(() => Boolean(activeSession)))) {
      await win.run((id, name, displays) => connectToComputer(id, name, displays), target.id, target.name, target.displays || 1);
    }
    await pickInToolbar([['codecSelect', codec]]);
    const sample = await win.waitFor((wanted) => {
      const tagText = document.getElementById('modalCodec').textContent;
      const canvas = document.getElementById('desktopCanvas');
      if (!tagText.includes(wanted) || canvas.width !== 1280 || canvas.height !== 720) return null;
      const ctx = Object.assign(document.createElement('canvas'), { width: canvas.width, height: canvas.height }).getContext('2d');
      ctx.drawImage(canvas, 0, 0);
      const [r, g, b] = ctx.getImageData(Math.floor(canvas.width * 0.8), Math.floor(canvas.height * 0.8), 1, 1).data;
      return r + g + b > 0 ? true : null;
    }, [tag], 30000).then(() => win.run(sampleCanvas));
    assertMonitorColour(sample, tag);
    assert.match(sample.codec, new RegExp(tag.replace('.', '\\.')));
    await saveWindowShot(win, `session-${codec}.png`);
  });
}

test('HEVC follows a monitor switch to a picture of another size', async () => {
  assert.match(await win.run(() => document.getElementById('modalCodec').textContent), /HEVC/);
  await pickInToolbar([['monitorSelect', '1']]);
  // The second monitor: 1920x1080 with a green background.
  await win.waitFor(() => {
    const canvas = document.getElementById('desktopCanvas');
    if (canvas.width !== 1920 || document.getElementById('modalRes').textContent !== '1920x1080') return false;
    const ctx = Object.assign(document.createElement('canvas'), { width: canvas.width, height: canvas.height }).getContext('2d');
    ctx.drawImage(canvas, 0, 0);
    const [r, g, b] = ctx.getImageData(1536, 864, 1, 1).data;
    return r < 40 && g > 100 && g < 160 && b > 40 && b < 100;
  }, [], 30000);
  await pickInToolbar([['monitorSelect', '0']]);
  await win.waitFor(() => document.getElementById('modalRes').textContent === '1280x720', [], 30000);
});

test('typing and clicking in the window reach the host as input messages', async () => {
  const live = gateway.control.sessionsLive();
  assert.equal(live.length, 1);
  const sessionId = live[0].session_id;
  const before = gateway.control.inputLog(sessionId).length;
  // A click in the middle of the picture, then two keys, as a user would.
  await win.actions([
    { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', origin: 'viewport', x: 600, y: 500 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
    ] },
  ]);
  await win.actions([
    { type: 'key', id: 'keyboard', actions: [
      { type: 'keyDown', value: 'h' }, { type: 'keyUp', value: 'h' },
      { type: 'keyDown', value: 'i' }, { type: 'keyUp', value: 'i' },
    ] },
  ]);
  const received = await waitForHost(() => gateway.control.inputLog(sessionId).slice(before),
    (list) => list.filter((m) => m.type === 'key_up').length >= 2, 'both key releases');
  const clicks = received.filter((m) => m.type === 'mouse_down' || m.type === 'mouse_up').map((m) => [m.type, m.button]);
  assert.deepEqual(clicks, [['mouse_down', 0], ['mouse_up', 0]]);
  const keys = received.filter((m) => m.type === 'key_down' || m.type === 'key_up').map((m) => `${m.type}:${m.key}`);
  assert.deepEqual(keys, ['key_down:h', 'key_up:h', 'key_down:i', 'key_up:i']);
  // The host types into its notepad, the white area at the top left; the next decoded picture
  // shows dark text there.
  await win.waitFor(() => {
    const canvas = document.getElementById('desktopCanvas');
    const probe = Object.assign(document.createElement('canvas'), { width: canvas.width, height: canvas.height }).getContext('2d');
    probe.drawImage(canvas, 0, 0);
    const { data } = probe.getImageData(50, 90, 500, 150);
    for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] < 200) return true;
    return false;
  }, [], 20000);
  await saveWindowShot(win, 'session-typed.png');
});

test('without a GPU the window paints on the CPU and shows a moving 1080p desktop', async () => {
  assert.match(await win.log(), /\[ORVA Client\] No graphics device renders in hardware \(\d+ software\); the window paints on the CPU/);
  gateway.control.setMotion(true);
  try {
    if (!(await win.run(() => Boolean(activeSession)))) {
      const target = gateway.state.streamers.find((s) => s.status === 'online');
      await win.run((id, name, displays) => connectToComputer(id, name, displays), target.id, target.name, target.displays || 1);
    }
    await win.waitFor(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN);
    await pickInToolbar([['codecSelect', 'h264'], ['qualitySelect', 'ultra'], ['monitorSelect', '1']]);
    await win.waitFor(() => document.getElementById('modalRes').textContent === '1920x1080', [], 20000);
    await win.run(instrumentPage, { responsiveness: false });
    const first = await win.waitFor(() => window.__shownFrameNumber(), [], 20000);
    const later = await win.waitFor((n) => (window.__shownFrameNumber() > n + 30 ? window.__shownFrameNumber() : null), [first], 20000);
    assert.ok(later > first + 30);
    await saveWindowShot(win, 'session-1080p.png');
  } finally {
    gateway.control.setMotion(false);
  }
});

test('a lean host: relay only, JSON in binary frames, High profile H.264 with reordered pictures, and the last change shown', async () => {
  await win.run(() => { if (activeSession) disconnectSession(); });
  const target = gateway.state.streamers.find((s) => s.status === 'online');
  gateway.control.setHostProfile(target.id, 'lean');
  try {
    await win.run(() => {
      document.getElementById('codecSelect').value = 'h264';
      document.getElementById('qualitySelect').value = 'balanced';
    });
    await win.run(instrumentPage, { responsiveness: false });
    // The canvas keeps the last session's last picture, with its higher number, until this
    // session draws its first.
    const stale = await win.run(() => window.__shownFrameNumber());
    await win.run((id, name, displays) => connectToComputer(id, name, displays), target.id, target.name, target.displays || 1);
    await win.waitFor(() => document.getElementById('modalLatency').textContent === '🔵 Relay: Connected');
    // A burst of changes, then a still screen: the last changed picture must come out of the
    // decoder although no frame follows it.
    gateway.control.setMotion(true);
    await win.waitFor((old) => window.__shownFrameNumber() !== old && window.__shownFrameNumber() > 20, [stale], 30000);
    gateway.control.setMotion(false);
    const live = () => gateway.control.sessionsLive().find((s) => s.streamer_id === target.id);
    // The host has stopped painting once its last changed picture stays the same for a while.
    let lastChanged = null;
    await waitUntil(() => {
      const now = live().last_changed_frame;
      const settled = now === lastChanged;
      lastChanged = now;
      return settled;
    }, { what: 'the host to stop painting', timeoutMs: 5000, intervalMs: 500 });
    await win.waitFor((n) => window.__shownFrameNumber() >= n, [lastChanged], 20000);
    assert.equal(live().host_profile, 'lean');
    assert.match(await win.run(() => document.getElementById('modalCodec').textContent), /H\.264$/);
    await saveWindowShot(win, 'session-lean.png');
  } finally {
    gateway.control.setMotion(false);
    gateway.control.setHostProfile(target.id, 'standard');
  }
});

test('after the channel drops, "🔄 Reconnect" starts the same computer again', async () => {
  const first = await win.run(() => activeSession && activeSession.session_id);
  assert.ok(first, 'a session is open');
  gateway.control.dropStreamChannel(first);
  await win.waitFor(() => document.getElementById('modalLatency').textContent === 'Disconnected' && !document.getElementById('sessionDropped').hidden);
  await saveWindowShot(win, 'session-dropped.png');
  await win.run(() => document.getElementById('btnReconnectSession').click());
  await win.waitFor((old) => activeSession && activeSession.session_id !== old && activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN, [first]);
  assert.equal(await win.run(() => document.getElementById('sessionDropped').hidden), true);
});
