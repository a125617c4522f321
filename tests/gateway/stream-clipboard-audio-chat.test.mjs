// The host's clipboard, sound and chat over the stream channel: the silent first read of each
// channel, copies on the host, files on its clipboard, PCM chunks in the announced formats sent
// no faster than real time, and the remote user's scripted answers.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { startGateway, client, request, SEEDED } from '../support/js/gateway-api.mjs';
import { ask, openSession, HOST_STATE_WAIT } from '../support/js/stream-channel.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';

async function session(t) {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const { reply, channel } = await openSession(t, gateway, api, SEEDED.buildLinux);
  return { gateway, api, reply, channel };
}

test('clipboard text: silent first read per channel, answers only to asked pushes, Ctrl+C on the host', async (t) => {
  const { gateway, api, reply, channel } = await session(t);
  assert.deepEqual(await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp'), { type: 'clipboard_resp', text: '', silent: true });
  assert.deepEqual(await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp'), { type: 'clipboard_resp', text: '', silent: false });

  const cases = [
    { name: 'silent push', message: { type: 'clipboard_set', text: 'pushed quietly', silent: true }, answered: false, text: 'pushed quietly' },
    { name: 'asked push', message: { type: 'clipboard_set', text: 'pushed by the user', silent: false }, answered: true, text: 'pushed by the user' },
    { name: 'push without silent counts as asked', message: { type: 'clipboard_set', text: 'ünïcode ✓' }, answered: true, text: 'ünïcode ✓' },
    { name: 'push without text is ignored', message: { type: 'clipboard_set', silent: false }, answered: false, text: 'ünïcode ✓' },
  ];
  for (const c of cases) {
    const from = channel.json.length;
    channel.send(c.message);
    const resp = await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp');
    assert.equal(channel.json.slice(from).some((m) => m.type === 'clipboard_set_resp'), c.answered, c.name);
    assert.equal(resp.text, c.text, c.name);
    assert.equal((await gateway.control.remoteClipboard(SEEDED.buildLinux)).text, c.text, c.name);
  }

  // Typing on the host, then Ctrl+C there, copies the notepad's text; a plain "c" types a letter.
  for (const [key, code] of [['h', 'KeyH'], ['i', 'KeyI'], ['Control', 'ControlLeft'], ['c', 'KeyC']]) channel.send({ type: 'key_down', key, code });
  channel.send({ type: 'key_up', key: 'c', code: 'KeyC' });
  channel.send({ type: 'key_up', key: 'Control', code: 'ControlLeft' });
  assert.equal((await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp')).text, 'hi');
  for (const [key, code] of [['Meta', 'MetaLeft'], ['C', 'KeyC']]) channel.send({ type: 'key_down', key, code });
  channel.send({ type: 'key_up', key: 'Meta', code: 'MetaLeft' });
  channel.send({ type: 'key_down', key: 'c', code: 'KeyC' });
  assert.equal((await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp')).text, 'hi');
  assert.equal((await gateway.control.remoteClipboard(SEEDED.buildLinux)).text, 'hi');

  // The clipboard belongs to the computer: a new channel sees it, and reads it silently first.
  channel.ws.close();
  const next = await openSession(t, gateway, api, SEEDED.buildLinux);
  assert.deepEqual(await ask(next.channel, { type: 'clipboard_get' }, 'clipboard_resp'), { type: 'clipboard_resp', text: 'hi', silent: true });
  await gateway.control.setRemoteClipboard(SEEDED.buildLinux, { text: 'set by a test' });
  assert.equal((await ask(next.channel, { type: 'clipboard_get' }, 'clipboard_resp')).text, 'set by a test');
  assert.ok(gateway.control.inputLog(reply.session_id).some((m) => m.type === 'clipboard_set'));
});

test('clipboard files: set by the control or by an upload, listed by stat only', async (t) => {
  const { gateway, channel } = await session(t);
  assert.deepEqual(await ask(channel, { type: 'clipboard_files_get' }, 'clipboard_files_resp'), { type: 'clipboard_files_resp', files: [] });

  const { root } = await gateway.control.remoteFiles(SEEDED.buildLinux);
  const huge = path.join(root, 'srv/share/disk.img');
  await fs.writeFile(huge, '');
  await fs.truncate(huge, 3 * 1024 ** 3); // 3 GiB, sparse: listing it must not read it
  const set = await gateway.control.setRemoteClipboard(SEEDED.buildLinux, { files: ['/srv/share/disk.img', '~/Documents/report.txt', '~/Documents/gone.txt'] });
  const report = (await fs.stat(path.join(root, 'home/demo/Documents/report.txt'))).size;
  const expected = [{ path: '/srv/share/disk.img', name: 'disk.img', size: 3 * 1024 ** 3 }, { path: '/home/demo/Documents/report.txt', name: 'report.txt', size: report }];
  assert.deepEqual(set, { text: '', files: expected });
  assert.deepEqual((await ask(channel, { type: 'clipboard_files_get' }, 'clipboard_files_resp')).files, expected);

  // An upload that asks for the clipboard replaces it; one with auto_paste shows in the notepad.
  channel.send({ type: 'file_write_chunk', transfer_id: 'up_clip', path: '~/Downloads/clip.txt', filename: 'clip.txt', offset: 0, total_size: 3, append: false, eof: true, set_clipboard: true, auto_paste: true, content_b64: 'YWJj' });
  await ask(channel, null, 'file_write_resp');
  assert.deepEqual((await ask(channel, { type: 'clipboard_files_get' }, 'clipboard_files_resp')).files, [{ path: '/home/demo/Downloads/clip.txt', name: 'clip.txt', size: 3 }]);
  assert.equal(gateway.control.fileTransfers()[SEEDED.buildLinux].writes[0].auto_paste, true);

  // Over HTTP.
  const viaHttp = await request(gateway, 'POST', '/__demo/stream/remote-clipboard', { body: { streamer_id: SEEDED.buildLinux, files: ['~/Documents/budget.csv'] } });
  assert.equal(viaHttp.status, 200);
  assert.deepEqual(viaHttp.body.files.map((f) => f.name), ['budget.csv']);
  const read = await request(gateway, 'GET', `/__demo/stream/remote-clipboard?streamer_id=${SEEDED.buildLinux}`);
  assert.deepEqual(read.body, viaHttp.body);
  const refused = await request(gateway, 'POST', '/__demo/stream/remote-clipboard', { body: { streamer_id: SEEDED.buildLinux, files: ['~/../../etc/passwd'] } });
  assert.equal(refused.status, 400);
});

const FORMATS = {
  sys: { sample_rate: 48000, channels: 2, bytes: 960 * 4 },
  mic: { sample_rate: 16000, channels: 1, bytes: 320 * 2 },
};

test('sound: PCM chunks of 20 ms in each source format, real sound, never ahead of the clock, and they stop', async (t) => {
  const { gateway, reply, channel } = await session(t);
  const chunks = (source) => channel.json.filter((m) => m.type === 'audio_pcm' && m.source === source);
  const toggles = [
    { source: 'sys', on: { type: 'audio_toggle', enabled: true }, off: { type: 'audio_toggle', enabled: false } },
    { source: 'mic', on: { type: 'mic_toggle', enabled: true }, off: { type: 'mic_toggle', enabled: false } },
  ];
  for (const s of toggles) {
    const started = performance.now();
    channel.send(s.on);
    channel.send(s.on); // a second "on" changes nothing
    await channel.until(() => chunks(s.source).length >= 60);
    const elapsed = performance.now() - started;
    const got = chunks(s.source);
    const f = FORMATS[s.source];
    for (const m of got) {
      assert.deepEqual([m.sample_rate, m.channels, Buffer.from(m.data_b64, 'base64').length], [f.sample_rate, f.channels, f.bytes], s.source);
    }
    // Counted against the clock: at most one chunk ahead of real time.
    const frames = got.length * (f.bytes / 2 / f.channels);
    assert.ok(frames <= (f.sample_rate * elapsed) / 1000 + f.bytes / 2 / f.channels, `${s.source}: ${frames} frames in ${elapsed} ms`);
    // Real sound: samples that are not all silence, and loud enough to hear.
    const samples = Buffer.concat(got.map((m) => Buffer.from(m.data_b64, 'base64')));
    let peak = 0;
    for (let i = 0; i < samples.length; i += 2) peak = Math.max(peak, Math.abs(samples.readInt16LE(i)));
    assert.ok(peak > 1000, `${s.source} peak ${peak}`);
  }

  // Off: after the toggle's effect is visible (a round trip later), no more chunks of it come
  // while the other source goes on.
  channel.send(toggles[0].off);
  await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp');
  const sysAfterOff = chunks('sys').length;
  const micNow = chunks('mic').length;
  await channel.until(() => chunks('mic').length >= micNow + 15);
  assert.equal(chunks('sys').length, sysAfterOff);

  // The log matches what was received.
  const log = gateway.control.audioLog(reply.session_id);
  await channel.until(() => channel.json.filter((m) => m.type === 'audio_pcm').length >= log.length);
  assert.deepEqual(log.slice(0, 3)[0], { source: 'sys', sample_rate: 48000, channels: 2, frames: 960, bytes: 3840 });
  assert.equal(log.filter((c) => c.source === 'sys').length, sysAfterOff);

  // A closed channel stops its sound: its log no longer grows while another channel plays.
  channel.ws.close();
  await waitUntil(() => gateway.control.sessionsLive().length === 0, { what: 'the channel to close', ...HOST_STATE_WAIT });
  const final = gateway.control.audioLog(reply.session_id).length;
  const other = await openSession(t, gateway, await client(gateway), SEEDED.buildLinux);
  other.channel.send({ type: 'audio_toggle', enabled: true });
  await other.channel.until((c) => c.json.filter((m) => m.type === 'audio_pcm').length >= 15);
  assert.equal(gateway.control.audioLog(reply.session_id).length, final);
  assert.equal((await request(gateway, 'GET', `/__demo/stream/audio?session_id=${other.reply.session_id}`)).body[0].source, 'sys');
});

test('chat: every message is echoed with the time, and the remote user answers to fit', async (t) => {
  const { gateway, reply, channel } = await session(t);
  const sender = 'Technician (admin)';
  const cases = [
    { text: 'Hello there', answer: /^Hi!/ },
    { text: 'Can you see my screen?', answer: /question/ },
    { text: 'I sent you the file', answer: /file/ },
    { text: 'ok <b>bold</b>', answer: /^OK, thanks!$/ },
  ];
  for (const c of cases) {
    const from = channel.json.length;
    channel.send({ type: 'chat_msg', sender, text: c.text });
    await channel.until(() => channel.json.slice(from).filter((m) => m.type === 'chat_msg_resp').length >= 2);
    const [echo, answer] = channel.json.slice(from).filter((m) => m.type === 'chat_msg_resp');
    assert.deepEqual([echo.sender, echo.text], [sender, c.text]);
    assert.match(echo.timestamp, /^\d\d:\d\d:\d\d$/);
    assert.equal(answer.sender, 'Dana (demo-host)');
    assert.match(answer.text, c.answer, c.text);
    assert.match(answer.timestamp, /^\d\d:\d\d:\d\d$/);
  }

  // A message without text is ignored: the next answer is for the one after it.
  channel.send({ type: 'chat_msg', sender, text: 42 });
  channel.send({ type: 'chat_msg', sender });
  const next = await ask(channel, { type: 'chat_msg', sender, text: 'last one' }, 'chat_msg_resp');
  assert.equal(next.text, 'last one');

  const log = gateway.control.chatLog(reply.session_id);
  assert.deepEqual(log.filter((e) => e.direction === 'in').map((e) => e.text), [...cases.map((c) => c.text), 'last one']);
  assert.equal(log.filter((e) => e.direction === 'out').length >= 9, true);
  assert.equal((await request(gateway, 'GET', `/__demo/stream/chat?session_id=${reply.session_id}`)).body.length, log.length);
});

test('the control can push any message on a session channel', async (t) => {
  const { gateway, reply, channel } = await session(t);
  const crafted = { type: 'file_list_resp', current_path: '/x', parent_path: '/', entries: [{ name: '<img src=x>', path: '/x/<img src=x>', is_dir: false, size: 1 }] };
  assert.deepEqual(gateway.control.sendToSession(reply.session_id, crafted), { sent: true });
  assert.deepEqual(await ask(channel, null, 'file_list_resp'), crafted);
  const from = channel.json.length;
  const viaHttp = await request(gateway, 'POST', '/__demo/stream/send', { body: { session_id: reply.session_id, message: { type: 'audio_pcm', source: 'mic', data_b64: 'AAA=', sample_rate: 16000, channels: 1 } } });
  assert.equal(viaHttp.status, 200);
  await channel.until((c) => c.json.slice(from).some((m) => m.type === 'audio_pcm'));
  assert.equal(channel.json.slice(from).find((m) => m.type === 'audio_pcm').data_b64, 'AAA=');
  const cases = [
    { name: 'no such session', body: { session_id: 'nope', message: { type: 'x' } }, status: 404 },
    { name: 'not an object', body: { session_id: reply.session_id, message: [1] }, status: 400 },
  ];
  for (const c of cases) assert.equal((await request(gateway, 'POST', '/__demo/stream/send', { body: c.body })).status, c.status, c.name);
});
