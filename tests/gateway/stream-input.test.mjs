// Input on the stream channel: every message the page sends is recorded in order, and the
// synthetic desktop visibly acts on it (checked on decoded JPEG pictures).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startGateway, client, SEEDED } from '../support/js/gateway-api.mjs';
import { connect, relayUrl, openStream, decodeJpegToRgb } from '../support/js/stream-channel.mjs';

const W = 1280;

async function jpegSession(t) {
  const gateway = await startGateway(t);
  const reply = await connect(await client(gateway), SEEDED.financeWs);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  channel.send({ type: 'set_codec', codec: 'jpeg' });
  await channel.until((c) => c.frames.some((f) => f.jpeg));
  return { gateway, reply, channel };
}

/**
 * Sends messages, then decodes each new picture until one shows what `shows` looks for (the
 * changes may arrive over several pictures). Returns that picture's pixels.
 */
async function pictureShowing(channel, messages, shows) {
  let seen = channel.frames.length;
  for (const m of messages) channel.send(m);
  for (;;) {
    await channel.until((c) => c.frames.length > seen);
    seen = channel.frames.length;
    const rgb = await decodeJpegToRgb(channel.frames.at(-1).payload);
    if (shows(rgb)) return rgb;
  }
}

const pixel = (rgb, x, y) => [...rgb.subarray((y * W + x) * 3, (y * W + x) * 3 + 3)];
const near = (a, b, tolerance = 8) => a.every((v, k) => Math.abs(v - b[k]) <= tolerance);

test('every input message is recorded in order, whatever its type', async (t) => {
  const { gateway, reply, channel } = await jpegSession(t);
  const messages = [
    { type: 'mouse_move', x: 0.25, y: 0.1444444 },
    { type: 'mouse_down', button: 2, x: 0.25, y: 0.1444444 },
    { type: 'mouse_up', button: 2, x: 0.25, y: 0.1444444 },
    { type: 'wheel', delta_y: -120 },
    { type: 'key_down', key: 'Control', code: 'ControlLeft' },
    { type: 'key_down', key: 'c', code: 'KeyC' },
    { type: 'key_up', key: 'c', code: 'KeyC' },
    { type: 'key_up', key: 'Control', code: 'ControlLeft' },
    { type: 'clipboard_get' },
    { type: 'command', command: 'special_key', key: 'Alt+F4' },
    { type: 'paste_text', text: 'héllo "world"\n' },
    { type: 'no_such_type', value: 1 },
  ];
  for (const m of messages) channel.send(m);
  channel.ws.send(Buffer.from(JSON.stringify({ type: 'request_idr' }))); // JSON in a binary frame
  channel.ws.send('not json');
  const expected = [{ type: 'set_codec', codec: 'jpeg' }, ...messages, { type: 'request_idr' }];
  await channel.until(() => gateway.control.inputLog(reply.session_id).length >= expected.length);
  assert.deepEqual(gateway.control.inputLog(reply.session_id), expected);
  assert.deepEqual(gateway.control.inputLog('no-such-session'), []);
});

test('the desktop shows the pointer, clicks, typed keys, the privacy banner and the lock screen', async (t) => {
  const { gateway, channel } = await jpegSession(t);
  const background = [0, 90, 160];
  const at = (x, y, colour, tolerance) => (rgb) => near(pixel(rgb, x, y), colour, tolerance);
  const steps = [
    { name: 'pointer drawn where the page put it', send: [{ type: 'mouse_move', x: 900 / (W - 1), y: 500 / 719 }], shows: at(902, 508, [250, 250, 250], 20) },
    { name: 'pointer moved on: its old place shows the background', send: [{ type: 'mouse_move', x: 0.5, y: 0.1 }], shows: at(902, 508, background) },
    { name: 'right click leaves a marker in its colour', send: [{ type: 'mouse_down', button: 2, x: 1000 / (W - 1), y: 400 / 719 }, { type: 'mouse_up', button: 2, x: 1000 / (W - 1), y: 400 / 719 }], shows: at(994, 394, [200, 60, 220], 30) },
    { name: 'privacy banner in its colours while blanked', before: () => { gateway.state.privacyBanner = { ...gateway.state.privacyBanner, bg_color: '#c00000' }; }, send: [{ type: 'blank_screen', enabled: true }], shows: at(640, 120, [192, 0, 0], 20) },
    { name: 'privacy banner redrawn in its new colours when blanked again', before: () => { gateway.state.privacyBanner = { ...gateway.state.privacyBanner, bg_color: '#00a000' }; }, send: [{ type: 'blank_screen', enabled: true }], shows: at(640, 120, [0, 160, 0], 20) },
    { name: 'banner gone when shown again', send: [{ type: 'blank_screen', enabled: false }], shows: (rgb) => !at(640, 120, [192, 0, 0], 20)(rgb) },
    { name: 'lock screen over everything', send: [{ type: 'command', command: 'lock' }], shows: at(1100, 600, [18, 22, 34]) },
    { name: 'a key press signs in again', send: [{ type: 'key_down', key: 'Enter', code: 'Enter' }], shows: at(1100, 600, background) },
  ];
  for (const step of steps) {
    step.before?.();
    await pictureShowing(channel, step.send, step.shows);
    if (step.name.startsWith('privacy')) assert.equal(gateway.control.sessionsLive()[0].blanked, true);
    if (step.name.startsWith('lock')) assert.equal(gateway.control.sessionsLive()[0].locked, true);
  }

  // Typing changes the notepad; a chord shows there too, without typing its letter.
  const notepad = (rgb) => Buffer.from(rgb.subarray(84 * W * 3, 318 * W * 3)); // below its title bar
  const empty = notepad(await pictureShowing(channel, [{ type: 'mouse_move', x: 0.5, y: 0.2 }], () => true));
  const typed = notepad(await pictureShowing(channel, [{ type: 'key_down', key: 'h', code: 'KeyH' }], (rgb) => !notepad(rgb).equals(empty)));
  await pictureShowing(channel, [{ type: 'key_down', key: 'Control', code: 'ControlLeft' }, { type: 'key_down', key: 'v', code: 'KeyV' }], (rgb) => !notepad(rgb).equals(typed));
});

test('a reboot command ends the channel as the host goes down', async (t) => {
  const { channel } = await jpegSession(t);
  channel.send({ type: 'command', command: 'reboot' });
  await channel.until((c) => c.closed);
  assert.equal(channel.closed.code, 1012);
});
