// The lean host profile, seen by a real client on the stream channel: a connect reply without a
// direct endpoint, every JSON message in a binary frame, optional keys left out (sound in the
// format a chunk without one is taken in), High profile H.264 with B-frames whose pts are the
// pictures' capture times on a clock far from zero, Windows and macOS paths with the same
// sandbox as ever, and the Mac's command key. Choosing the profile and resetting it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { startGateway, client, request, SEEDED } from '../support/js/gateway-api.mjs';
import { ask, openSession, outsideFolder, pathRequests, HOST_STATE_WAIT, probeH264, decodeCounters, traceHeaders } from '../support/js/stream-channel.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';
import { nalTypes } from '../../tools/demo-gateway/stream/annexb.js';
import { sliceTypes } from '../../tools/demo-gateway/stream/h264-order.js';

const OUTSIDE = 'Path outside the remote file area';

async function leanSession(t, streamerId) {
  const gateway = await startGateway(t);
  gateway.control.setHostProfile(streamerId, 'lean');
  const api = await client(gateway);
  const { reply, channel } = await openSession(t, gateway, api, streamerId);
  return { gateway, api, reply, channel, streamerId };
}

const keysOf = (o) => Object.keys(o).sort();

test('the profile is chosen per computer through the control interface only, and reset restores it', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const before = (await api.get('/api/v1/streamers')).body.find((s) => s.id === SEEDED.financeWs);
  assert.equal(gateway.control.hostProfile(SEEDED.financeWs), 'standard');
  const set = await request(gateway, 'POST', `/__demo/streamers/${SEEDED.financeWs}/host-profile`, { body: { profile: 'lean' } });
  assert.deepEqual([set.status, set.body], [200, { streamer_id: SEEDED.financeWs, profile: 'lean' }]);
  assert.equal((await request(gateway, 'GET', `/__demo/streamers/${SEEDED.financeWs}/host-profile`)).body.profile, 'lean');
  for (const [name, id, body, status] of [
    ['unknown profile', SEEDED.financeWs, { profile: 'fast' }, 400],
    ['unknown computer', 'nope', { profile: 'lean' }, 404],
  ]) assert.equal((await request(gateway, 'POST', `/__demo/streamers/${id}/host-profile`, { body })).status, status, name);
  assert.equal((await request(gateway, 'POST', `/__demo/streamers/${SEEDED.financeWs}/host-profile`,
    { body: { profile: 'lean' }, headers: { Origin: 'http://example.com' } })).status, 403);

  // The computer's record does not change; the connect reply carries only what the console reads.
  assert.deepEqual((await api.get('/api/v1/streamers')).body.find((s) => s.id === SEEDED.financeWs), before);
  const reply = (await api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.financeWs })).body;
  assert.deepEqual(keysOf(reply), ['displays', 'session_id', 'streamer_id', 'ticket']);
  const standard = (await api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.buildLinux })).body;
  assert.ok(standard.direct_host && standard.direct_port, 'other computers keep their direct endpoint');

  gateway.control.reset();
  assert.equal(gateway.control.hostProfile(SEEDED.financeWs), 'standard');
  assert.ok((await api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.financeWs })).body.direct_host);
});

test('lean JSON comes in binary frames and leaves out every optional key', async (t) => {
  const { gateway, reply, channel } = await leanSession(t, SEEDED.buildLinux);
  await channel.until((c) => c.json.length >= 1);
  const pcm = (source) => (m) => m.type === 'audio_pcm' && (source === 'mic' ? m.source === 'mic' : m.source === undefined);
  const cases = [
    { name: 'codec status: hw_accel only', send: null, matches: 'codec_status', expect: (m) => assert.deepEqual(m, { type: 'codec_status', hw_accel: false }) },
    { name: 'chat echo without timestamp', send: { type: 'chat_msg', sender: 'Technician (admin)', text: 'hello' }, matches: 'chat_msg_resp',
      expect: (m) => assert.deepEqual(m, { type: 'chat_msg_resp', sender: 'Technician (admin)', text: 'hello' }) },
    { name: 'empty host clipboard without text', send: { type: 'clipboard_get' }, matches: 'clipboard_resp', expect: (m) => assert.deepEqual(m, { type: 'clipboard_resp', silent: true }) },
    { name: 'empty folder without a list', send: { type: 'file_list', path: '~/Downloads' }, matches: 'file_list_resp',
      expect: (m) => assert.deepEqual(m, { type: 'file_list_resp', current_path: '/home/demo/Downloads', parent_path: '/home/demo' }) },
    { name: 'entries with the read keys only', send: { type: 'file_list', path: '~/Documents' }, matches: 'file_list_resp',
      expect: (m) => assert.ok(m.entries.length === 3 && m.entries.every((e) => keysOf(e).join() === 'is_dir,name,path,size')) },
    { name: 'upload stored: no path, no size', send: { type: 'file_write_chunk', transfer_id: 'up_1', path: '~/Downloads/a.txt', filename: 'a.txt', offset: 0, total_size: 2, append: false, eof: true, content_b64: 'aGk=' },
      matches: 'file_write_resp', expect: (m) => assert.deepEqual(m, { type: 'file_write_resp' }) },
    // No rate and channel count: the console takes 48 kHz stereo, so 20 ms are 960 frames of 4 bytes.
    { name: 'system audio: no source, rate or channels', send: { type: 'audio_toggle', enabled: true }, matches: pcm('sys'),
      expect: (m) => assert.deepEqual([keysOf(m), Buffer.from(m.data_b64, 'base64').length], [['data_b64', 'type'], 960 * 4]) },
    { name: 'microphone: source only', send: { type: 'mic_toggle', enabled: true }, matches: pcm('mic'),
      expect: (m) => assert.deepEqual([keysOf(m), Buffer.from(m.data_b64, 'base64').length], [['data_b64', 'source', 'type'], 960 * 4]) },
  ];
  for (const c of cases) {
    const found = c.send ? await ask(channel, c.send, c.matches) : channel.json[0];
    assert.equal(found.type, typeof c.matches === 'string' ? c.matches : 'audio_pcm', c.name);
    c.expect(found);
  }
  assert.ok(channel.jsonFraming.every((f) => f === 'binary'), `framing: ${[...new Set(channel.jsonFraming)]}`);
  // What the host sent matches what the chunks leave the console to assume.
  const formats = new Set(gateway.control.audioLog(reply.session_id).map((a) => `${a.source}:${a.sample_rate}:${a.channels}:${a.frames}`));
  assert.deepEqual([...formats].sort(), ['mic:48000:2:960', 'sys:48000:2:960']);
});

test('lean H.264: High profile with B-frames, no reorder promise, capture-clock pts on each picture', async (t) => {
  const { gateway, reply, channel } = await leanSession(t, SEEDED.financeWs);
  await channel.until((c) => c.frames.length >= 1);
  gateway.control.setMotion(true);
  await channel.until((c) => c.frames.length >= 24);
  channel.send({ type: 'request_idr' });
  await channel.until((c) => c.frames.filter((f) => f.key).length >= 2);
  gateway.control.setMotion(false);
  // Once the screen stops changing, the pictures held back by the encoder still come out.
  const live = () => gateway.control.sessionsLive()[0];
  await waitUntil(() => gateway.control.frameStamps(reply.session_id).some((s) => s.frame === live().last_changed_frame), { what: 'the last picture out', ...HOST_STATE_WAIT });
  const frames = channel.frames.slice();
  const stamps = gateway.control.frameStamps(reply.session_id).slice(0, frames.length);

  const stream = Buffer.concat(frames.map((f) => f.payload));
  const probe = await probeH264(stream);
  assert.deepEqual([probe.profile, probe.frames], ['High', frames.length]);
  assert.ok(probe.hasBFrames > 0, `has_b_frames ${probe.hasBFrames}`);
  assert.ok(sliceTypes(frames.map((f) => f.payload)).flat().includes('B'));
  const trace = await traceHeaders(frames[0].payload);
  assert.match(trace, /profile_idc\s+01100100 = 100/);
  assert.match(trace, /bitstream_restriction_flag\s+0 = 0/, 'no promise about reordering');
  for (const f of frames.filter((x) => x.key)) assert.deepEqual(nalTypes('h264', f.payload).slice(0, 3), [9, 7, 8]);
  assert.deepEqual(frames.map((f) => f.key), frames.map((f) => nalTypes('h264', f.payload).includes(5)), 'the key flag marks the IDRs');

  // pts: far from zero, out of order as the pictures leave in decode order, and each one the
  // picture's own capture time (the differences are the real milliseconds between paintings).
  const pts = frames.map((f) => f.pts);
  assert.ok(pts.every((p) => p > 2 ** 31 && p < 2 ** 32 - 2 ** 28), `pts ${pts[0]}`);
  assert.ok(pts.some((p, i) => i > 0 && p < pts[i - 1]), 'pts go back where B-frames follow their reference');
  stamps.forEach((s, i) => assert.ok(Math.abs((pts[i] - pts[0]) - (s.captured_at_ms - stamps[0].captured_at_ms)) <= 1, `frame ${s.frame}`));
  // The decoder shows the pictures in pts order, and each shows the counter it was stamped with.
  const byPts = frames.map((f, i) => ({ pts: f.pts, frame: stamps[i].frame })).sort((a, b) => a.pts - b.pts);
  assert.deepEqual(await decodeCounters(stream, 1280, 720), byPts.map((p) => p.frame));
});

test('a lean Windows computer speaks in drive letters and backslashes, with the same sandbox', async (t) => {
  const { gateway, channel, streamerId } = await leanSession(t, SEEDED.financeWs);
  const { root, home } = await gateway.control.remoteFiles(streamerId);
  assert.equal(home, 'C:\\Users\\demo');
  const listings = [
    { name: 'home', path: '~', current: 'C:\\Users\\demo', parent: 'C:\\Users',
      entries: [['Documents', 'C:\\Users\\demo\\Documents'], ['Downloads', 'C:\\Users\\demo\\Downloads'], ['Pictures', 'C:\\Users\\demo\\Pictures']] },
    { name: 'the machine lists its drives', path: '/', current: '\\', parent: '\\', entries: [['C:', 'C:\\'], ['D:', 'D:\\']] },
    { name: 'a drive root goes up to the drives', path: 'C:\\', current: 'C:\\', parent: '\\', entries: [['Users', 'C:\\Users']] },
    { name: 'forward slashes and a small drive letter', path: 'd:/Share', current: 'D:\\Share', parent: 'D:\\', entries: [['README.txt', 'D:\\Share\\README.txt']] },
  ];
  for (const c of listings) {
    const m = await ask(channel, { type: 'file_list', path: c.path }, (x) => x.type === 'file_list_resp' || x.type === 'file_error');
    assert.deepEqual([m.current_path, m.parent_path, m.entries.map((e) => [e.name, e.path])], [c.current, c.parent, c.entries], c.name);
  }

  const write = (id, p, extra = {}) => ({ type: 'file_write_chunk', transfer_id: id, path: p, filename: 'up.txt', offset: 0, total_size: 2, append: false, eof: true, content_b64: 'aGk=', ...extra });
  assert.equal((await ask(channel, write('w1', 'C:\\Users\\demo\\Downloads\\up.txt', { set_clipboard: true }), 'file_write_resp')).type, 'file_write_resp');
  assert.equal(await fs.readFile(path.join(root, 'C/Users/demo/Downloads/up.txt'), 'utf8'), 'hi');
  assert.deepEqual((await ask(channel, { type: 'clipboard_files_get' }, 'clipboard_files_resp')).files,
    [{ path: 'C:\\Users\\demo\\Downloads\\up.txt', name: 'up.txt', size: 2 }]);
  await ask(channel, write('w2', '', { filename: 'default.txt' }), 'file_write_resp');
  await fs.access(path.join(root, 'C/Users/demo/Downloads/default.txt'));
  const chunk = await ask(channel, { type: 'file_read', path: 'C:\\Users\\demo\\Documents\\report.txt', set_clipboard: false }, 'file_read_chunk');
  assert.deepEqual([chunk.filename, chunk.eof], ['report.txt', true]);

  const outside = await outsideFolder(t);
  await fs.symlink(outside, path.join(root, 'C/Users/demo/escape'));
  const refused = [
    { name: 'dot-dot', path: 'C:\\Users\\demo\\..\\..\\..\\etc' },
    { name: 'dot-dot with forward slashes', path: 'C:/Users/../../etc' },
    { name: 'NUL inside', path: 'C:\\Users\\demo\\Documents\\report.txt\u0000.png' },
    { name: 'relative', path: 'Documents\\report.txt' },
    { name: 'no drive', path: '\\Users\\demo\\Documents\\report.txt' },
    { name: 'network share', path: '\\\\server\\share\\x.txt' },
    { name: 'link pointing outside', path: 'C:\\Users\\demo\\escape\\secret.txt' },
    { name: 'a drive that is not there', path: 'E:\\x.txt', message: 'No such drive: E:' },
    { name: 'a stream name', path: 'C:\\Users\\demo\\a.txt:hidden', message: 'Invalid characters in path: C:\\Users\\demo\\a.txt:hidden' },
  ];
  for (const c of refused) {
    for (const [kind, message] of pathRequests(c.path, `esc_${c.name}`)) {
      assert.deepEqual(await ask(channel, message, (m) => m.type.startsWith('file_')), { type: 'file_error', message: c.message || OUTSIDE }, `${kind}: ${c.name}`);
    }
  }
  assert.deepEqual(await fs.readdir(outside), ['secret.txt']);
  await assert.rejects(gateway.control.setRemoteClipboard(streamerId, { files: ['C:\\Users\\demo\\escape\\secret.txt'] }), /outside/);
});

test('a lean Mac speaks in /Users paths and copies and pastes with Command, not Control', async (t) => {
  const { gateway, channel, streamerId } = await leanSession(t, SEEDED.designMac);
  const home = await ask(channel, { type: 'file_list', path: '~' }, 'file_list_resp');
  assert.deepEqual([home.current_path, home.parent_path, home.entries.map((e) => e.path)],
    ['/Users/demo', '/Users', ['/Users/demo/Documents', '/Users/demo/Downloads', '/Users/demo/Pictures']]);
  assert.equal((await ask(channel, { type: 'file_list', path: '/Users/Shared' }, 'file_list_resp')).entries[0].path, '/Users/Shared/README.txt');
  for (const p of ['/Users/demo/../../etc', '~/../..', 'Documents', '/Users/demo/Documents/report.txt\u0000.png']) {
    assert.deepEqual(await ask(channel, { type: 'file_read', path: p }, (m) => m.type.startsWith('file_')), { type: 'file_error', message: OUTSIDE }, p);
  }

  const chord = (modifier, code, letter) => [
    { type: 'key_down', key: modifier, code }, { type: 'key_down', key: letter, code: `Key${letter.toUpperCase()}` },
    { type: 'key_up', key: letter, code: `Key${letter.toUpperCase()}` }, { type: 'key_up', key: modifier, code },
  ];
  const clipboardAfter = async (messages) => {
    for (const m of messages) channel.send(m);
    // The host answers in order: once this reply is there, the chord has been applied.
    await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp');
    return (await gateway.control.remoteClipboard(streamerId)).text;
  };
  channel.send({ type: 'paste_text', text: 'typed on the mac' });
  const cases = [
    { name: 'Control+C does not copy', messages: chord('Control', 'ControlLeft', 'c'), clipboard: '' },
    { name: 'Command+C copies the notepad', messages: chord('Meta', 'MetaLeft', 'c'), clipboard: 'typed on the mac' },
    { name: 'the right Command key too', messages: [{ type: 'paste_text', text: '!' }, ...chord('Meta', 'MetaRight', 'c')], clipboard: 'typed on the mac!' },
    // Command+V types the clipboard into the notepad; Command+C then copies both.
    { name: 'Command+V pastes', messages: [...chord('Meta', 'MetaLeft', 'v'), ...chord('Meta', 'MetaLeft', 'c')], clipboard: 'typed on the mac!typed on the mac!' },
  ];
  for (const c of cases) assert.equal(await clipboardAfter(c.messages), c.clipboard, c.name);
});

test('a lean Windows computer copies with Control, not with the Windows key', async (t) => {
  const { gateway, channel, streamerId } = await leanSession(t, SEEDED.financeWs);
  channel.send({ type: 'paste_text', text: 'typed on windows' });
  for (const [name, modifier, code, copied] of [['Meta+C does not copy', 'Meta', 'MetaLeft', ''], ['Control+C copies', 'Control', 'ControlLeft', 'typed on windows']]) {
    for (const m of [{ type: 'key_down', key: modifier, code }, { type: 'key_down', key: 'c', code: 'KeyC' }, { type: 'key_up', key: 'c', code: 'KeyC' }, { type: 'key_up', key: modifier, code }]) channel.send(m);
    await ask(channel, { type: 'clipboard_get' }, 'clipboard_resp');
    assert.equal((await gateway.control.remoteClipboard(streamerId)).text, copied, name);
  }
});
