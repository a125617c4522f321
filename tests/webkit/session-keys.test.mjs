// System shortcuts in the real window (WebKitGTK under Xvfb with a window manager that takes
// Alt+Tab): with the pointer over the remote picture, or "⌨️ Capture Keys" on, the window grabs
// the keyboard and the shortcuts reach the host; elsewhere the desktop keeps them. Real key
// presses come from xdotool; what the demo host received is read from its input log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { waitForHost } from '../support/js/session.mjs';
import { saveWindowShot } from '../support/js/window-console.mjs';
import { gateway, useWindowStack, win } from '../support/js/window-stack.mjs';

useWindowStack({ windowManager: true, prepareGateway: (g) => g.control.setDirectMode('off') });

// Real input through a real window may take a while on a loaded machine.
const KEY_WAIT_MS = 15000;

let sessionId = null;
const keyLog = (from) => gateway.control.inputLog(sessionId).slice(from).filter((m) => m.type === 'key_down' || m.type === 'key_up');
const mark = () => gateway.control.inputLog(sessionId).length;

// Presses `keys` (xdotool names) and then F9, which the page always receives: once F9 reached
// the host, every key before it has been delivered or kept by the desktop. Returns what the host
// got before F9, as "key_down Alt/AltLeft" lines.
async function press(...keys) {
  const from = mark();
  for (const key of keys) await win.xdotool('key', key);
  await win.xdotool('key', 'F9');
  const log = await waitForHost(() => keyLog(from), (list) => list.some((m) => m.code === 'F9' && m.type === 'key_up'), 'F9 reaching the host', KEY_WAIT_MS);
  return log.slice(0, log.findIndex((m) => m.code === 'F9')).map((m) => `${m.type} ${m.key}/${m.code}`);
}

// The program's window by its exact title: GTK's hidden group leader window is named after the
// program ("orva-client"), which a bare "ORVA" also matches (xdotool's search ignores case).
const WINDOW = ['search', '--name', '^ORVA On-Prem Client$'];

async function pointAt(where) {
  const box = await win.run(() => {
    const r = document.getElementById('desktopCanvas').getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  });
  // Over the middle of the picture, or over the window's top left corner (the console's header).
  const [x, y] = where === 'picture' ? [box.x + box.w / 2, box.y + box.h / 2] : [4, 4];
  await win.xdotool(...WINDOW, 'mousemove', '--window', '%1', String(Math.round(x)), String(Math.round(y)));
  await win.waitFor((held) => keyboardGrabHeld === held, [where === 'picture']);
}

const captureState = () => win.run(() => ({
  held: keyboardGrabHeld,
  tag: !document.getElementById('keyCaptureTag').hidden,
  toggle: document.getElementById('btnCaptureKeys').getAttribute('aria-pressed')
}));

const sorted = (list) => [...list].sort();

test('system shortcuts reach the host while the pointer is over the picture, and stay with the desktop elsewhere', async () => {
  const target = gateway.state.streamers.find((s) => s.status === 'online' && s.platform === 'windows');
  await win.run((id, name, displays) => connectToComputer(id, name, displays), target.id, target.name, target.displays || 1);
  await win.waitFor(() => activeStreamWS && activeStreamWS.readyState === WebSocket.OPEN);
  sessionId = gateway.control.sessionsLive()[0].session_id;
  assert.equal(await win.run(() => document.getElementById('btnCaptureKeys').hidden), false, 'the window offers the toggle');
  await win.xdotool(...WINDOW, 'windowactivate', '--sync');

  await pointAt('header');
  const outside = await press('alt+Tab');
  assert.ok(!outside.includes('key_down Tab/Tab'), `the window manager keeps Alt+Tab: ${outside}`);

  await pointAt('picture');
  assert.deepEqual(await captureState(), { held: true, tag: true, toggle: 'false' });
  await saveWindowShot(win, 'session-keys-captured.png');
  const cases = [
    ['Alt+Tab', 'alt+Tab', ['key_down Alt/AltLeft', 'key_down Tab/Tab', 'key_up Alt/AltLeft', 'key_up Tab/Tab']],
    ['the Windows key', 'super', ['key_down Meta/MetaLeft', 'key_up Meta/MetaLeft']],
    ['Alt+F4', 'alt+F4', ['key_down Alt/AltLeft', 'key_down F4/F4', 'key_up Alt/AltLeft', 'key_up F4/F4']],
    ['Ctrl+Alt+Left', 'ctrl+alt+Left', ['key_down Alt/AltLeft', 'key_down ArrowLeft/ArrowLeft', 'key_down Control/ControlLeft',
      'key_up Alt/AltLeft', 'key_up ArrowLeft/ArrowLeft', 'key_up Control/ControlLeft']]
  ];
  for (const [name, keys, expected] of cases) assert.deepEqual(sorted(await press(keys)), expected, name);

  // Leaving the picture lets the grab go, and a key still held goes up on the host.
  await win.xdotool('keydown', 'ctrl');
  await waitForHost(() => keyLog(0), (list) => list.at(-1)?.type === 'key_down' && list.at(-1)?.code === 'ControlLeft', 'Ctrl down on the host', KEY_WAIT_MS);
  const from = mark();
  await pointAt('header');
  await waitForHost(() => keyLog(from), (list) => list.some((m) => m.type === 'key_up' && m.code === 'ControlLeft'), 'Ctrl up on the host', KEY_WAIT_MS);
  await win.xdotool('keyup', 'ctrl');
  assert.deepEqual(await captureState(), { held: false, tag: false, toggle: 'false' });
  assert.ok(!(await press('alt+Tab')).includes('key_down Tab/Tab'), 'Alt+Tab is the desktop\'s again');
});

test('"⌨️ Capture Keys" captures with the pointer anywhere in the window until it is turned off or the session ends', async () => {
  await pointAt('header');
  await win.run(() => document.getElementById('btnCaptureKeys').click());
  await win.waitFor(() => keyboardGrabHeld === true);
  assert.deepEqual(await captureState(), { held: true, tag: true, toggle: 'true' });
  assert.ok((await press('alt+Tab')).includes('key_down Tab/Tab'));
  await win.run(() => document.getElementById('btnCaptureKeys').click());
  await win.waitFor(() => keyboardGrabHeld === false);
  assert.ok(!(await press('alt+Tab')).includes('key_down Tab/Tab'));

  await win.run(() => document.getElementById('btnCaptureKeys').click());
  await win.waitFor(() => keyboardGrabHeld === true);
  await win.run(() => disconnectSession());
  await win.waitFor(() => keyboardGrabHeld === false && keyboardGrabAsked === false);
  await win.run(() => document.getElementById('btnCaptureKeys').click());
});
