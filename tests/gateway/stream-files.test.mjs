// The remote computer's files over the stream channel: its seeded folder, listings, the paths
// that must never leave the folder, uploads and downloads in chunks (checked byte for byte),
// acknowledgements held, dropped or lost on demand, transfers that fail midway, back-pressure
// on big downloads, and the folder's life across sessions, resets and the gateway's close.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import fs from 'node:fs/promises';
import path from 'node:path';
import { startGateway, client, request, SEEDED } from '../support/js/gateway-api.mjs';
import { ask, openSession, outsideFolder, pathRequests, HOST_STATE_WAIT } from '../support/js/stream-channel.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';

const CHUNK = 524288;
const OUTSIDE = 'Path outside the remote file area';
const sha256 = (buf) => createHash('sha256').update(buf).digest('hex');

async function filesSession(t, streamerId = SEEDED.buildLinux) {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const { reply, channel } = await openSession(t, gateway, api, streamerId);
  const { root, home } = await gateway.control.remoteFiles(streamerId);
  return { gateway, api, reply, channel, root, home, streamerId };
}

/** Uploads `bytes` in chunks of `chunkSize`, waiting for each acknowledgement like the page. */
async function upload(channel, remotePath, bytes, { chunkSize = CHUNK, id = `up_${Math.random().toString(36).slice(2)}`, ...flags } = {}) {
  const acks = [];
  let offset = 0;
  let done = null;
  do {
    const piece = bytes.subarray(offset, Math.min(bytes.length, offset + chunkSize));
    const eof = offset + piece.length >= bytes.length;
    const message = {
      type: 'file_write_chunk', transfer_id: id, path: remotePath, filename: path.posix.basename(remotePath), offset,
      total_size: bytes.length, append: offset > 0, eof, set_clipboard: eof && flags.setClipboard === true,
      auto_paste: eof && flags.autoPaste === true, content_b64: piece.toString('base64'),
    };
    const from = channel.json.length;
    channel.send(message);
    const ack = await channel.until((c) => c.json.slice(from).some((m) => (m.type === 'file_write_chunk_ack' && m.transfer_id === id) || m.type === 'file_error'))
      .then((c) => c.json.slice(from).find((m) => m.type === 'file_write_chunk_ack' || m.type === 'file_error'));
    if (ack.type === 'file_error') return { error: ack.message, acks, id };
    acks.push(ack.offset);
    if (eof) done = await channel.until((c) => c.json.slice(from).some((m) => m.type === 'file_write_resp')).then((c) => c.json.slice(from).find((m) => m.type === 'file_write_resp'));
    offset += piece.length;
  } while (offset < bytes.length);
  return { acks, done, id };
}

/** Reads a remote file; resolves with {chunks, bytes, error}. */
async function download(channel, remotePath, setClipboard = false) {
  const from = channel.json.length;
  channel.send({ type: 'file_read', path: remotePath, set_clipboard: setClipboard });
  const mine = (c) => c.json.slice(from).filter((m) => m.type === 'file_read_chunk' || m.type === 'file_error');
  await channel.until((c) => mine(c).some((m) => m.type === 'file_error' || m.eof === true));
  const messages = mine(channel);
  const chunks = messages.filter((m) => m.type === 'file_read_chunk');
  return { chunks, bytes: Buffer.concat(chunks.map((m) => Buffer.from(m.content_b64, 'base64'))), error: messages.find((m) => m.type === 'file_error')?.message };
}

test('each computer has a seeded folder: listings of the home, the root and a missing folder', async (t) => {
  const { channel, root, home } = await filesSession(t);
  assert.equal(home, '/home/demo');
  assert.ok(path.isAbsolute(root));

  const homeList = await ask(channel, { type: 'file_list', path: '~' }, 'file_list_resp');
  assert.equal(homeList.current_path, '/home/demo');
  assert.equal(homeList.parent_path, '/home');
  assert.deepEqual(homeList.entries.map((e) => [e.name, e.path, e.is_dir]), [
    ['Documents', '/home/demo/Documents', true], ['Downloads', '/home/demo/Downloads', true], ['Pictures', '/home/demo/Pictures', true]]);

  const top = await ask(channel, { type: 'file_list', path: '/' }, 'file_list_resp');
  assert.deepEqual([top.current_path, top.parent_path, top.entries.map((e) => e.name)], ['/', '/', ['home', 'srv']]);

  const docs = await ask(channel, { type: 'file_list', path: '~/Documents/' }, 'file_list_resp');
  assert.equal(docs.current_path, '/home/demo/Documents');
  for (const name of ['report.txt', 'notes with spaces.md', 'budget.csv']) {
    const entry = docs.entries.find((e) => e.name === name);
    assert.equal(entry.size, (await fs.stat(path.join(root, 'home/demo/Documents', name))).size, name);
    assert.equal(entry.is_dir, false);
    assert.ok(entry.size > 0);
  }
  const downloads = await ask(channel, { type: 'file_list', path: '/home/demo/Downloads' }, 'file_list_resp');
  assert.deepEqual(downloads.entries, []);
  const share = await ask(channel, { type: 'file_list', path: '/srv/share' }, 'file_list_resp');
  assert.equal(share.parent_path, '/srv');

  const pictures = await ask(channel, { type: 'file_list', path: '~/Pictures' }, 'file_list_resp');
  const png = await fs.readFile(path.join(root, 'home/demo/Pictures', pictures.entries[0].name));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

  const cases = [
    { name: 'missing folder', path: '/home/demo/Nope', message: 'Folder not found: /home/demo/Nope' },
    { name: 'a file is not a folder', path: '~/Documents/report.txt', message: 'Not a folder: /home/demo/Documents/report.txt' },
    { name: 'no path lists the home', path: undefined, current: '/home/demo' },
  ];
  for (const c of cases) {
    const answer = await ask(channel, { type: 'file_list', path: c.path }, (m) => m.type === 'file_list_resp' || m.type === 'file_error');
    if (c.message) assert.deepEqual(answer, { type: 'file_error', message: c.message }, c.name);
    else assert.equal(answer.current_path, c.current, c.name);
  }
});

test('no listing, read or write leaves the folder', async (t) => {
  const { gateway, channel, root } = await filesSession(t);
  const outside = await outsideFolder(t);
  await fs.symlink(outside, path.join(root, 'home/demo/escape'));
  await fs.symlink(path.join(outside, 'secret.txt'), path.join(root, 'home/demo/Documents/secret-link.txt'));

  const cases = [
    { name: 'dot-dot alone', path: '..' },
    { name: 'home then up twice', path: '~/../..' },
    { name: 'absolute with dot-dot', path: '/home/demo/../../etc' },
    { name: 'dot-dot that stays inside is still refused', path: '/home/demo/Documents/../Downloads' },
    { name: 'relative', path: 'Documents/report.txt' },
    { name: 'tilde user form is relative', path: '~demo/x' },
    { name: 'NUL inside', path: '/home/demo/Documents/report.txt\u0000.png' },
    { name: 'folder link pointing outside', path: '/home/demo/escape' },
    { name: 'file under a link pointing outside', path: '/home/demo/escape/secret.txt' },
    { name: 'missing file under a link pointing outside', path: '~/escape/new/deeper.txt' },
    { name: 'file link pointing outside', path: '~/Documents/secret-link.txt' },
  ];
  for (const c of cases) {
    for (const [kind, message] of pathRequests(c.path, `esc_${c.name}`)) {
      const answer = await ask(channel, message, (m) => m.type.startsWith('file_'));
      assert.deepEqual(answer, { type: 'file_error', message: OUTSIDE }, `${kind}: ${c.name}`);
    }
  }
  assert.deepEqual(await fs.readdir(outside), ['secret.txt']);
  assert.equal(await fs.readFile(path.join(outside, 'secret.txt'), 'utf8'), 'not for the remote side');

  // An absolute path of the workstation lands inside the folder, where it does not exist.
  assert.deepEqual(await ask(channel, { type: 'file_read', path: '/etc/passwd' }, (m) => m.type.startsWith('file_')),
    { type: 'file_error', message: 'File not found: /etc/passwd' });
  assert.deepEqual(await ask(channel, { type: 'file_read', path: '~/Documents' }, (m) => m.type.startsWith('file_')),
    { type: 'file_error', message: 'Not a file: /home/demo/Documents' });

  // The control interface keeps to the same rule.
  await assert.rejects(gateway.control.setRemoteClipboard(SEEDED.buildLinux, { files: ['/home/demo/escape/secret.txt'] }), /outside/);
});

test('a file of several chunks and an empty file go up and come back unchanged', async (t) => {
  const { gateway, reply, channel, root, streamerId } = await filesSession(t);
  const bytes = randomBytes(2 * CHUNK + 12345);
  const up = await upload(channel, '~/Downloads/blob.bin', bytes);
  assert.deepEqual(up.acks, [CHUNK, 2 * CHUNK, 2 * CHUNK + 12345]);
  assert.deepEqual(up.done, { type: 'file_write_resp', path: '/home/demo/Downloads/blob.bin', size: bytes.length });
  assert.equal(sha256(await fs.readFile(path.join(root, 'home/demo/Downloads/blob.bin'))), sha256(bytes));

  const down = await download(channel, '/home/demo/Downloads/blob.bin');
  assert.equal(sha256(down.bytes), sha256(bytes));
  assert.deepEqual(down.chunks.map((m) => [m.offset, Buffer.from(m.content_b64, 'base64').length, m.eof]), [[0, CHUNK, false], [CHUNK, CHUNK, false], [2 * CHUNK, 12345, true]]);
  const ids = new Set(down.chunks.map((m) => m.transfer_id));
  assert.equal(ids.size, 1);
  assert.match([...ids][0], /^dl_\d+$/);
  for (const m of down.chunks) assert.deepEqual([m.filename, m.total_size, m.set_clipboard], ['blob.bin', bytes.length, false]);
  const again = await download(channel, '~/Downloads/blob.bin', true);
  assert.notEqual(again.chunks[0].transfer_id, down.chunks[0].transfer_id);
  assert.equal(again.chunks[0].set_clipboard, true);

  // Empty: one chunk each way. A missing parent folder is made.
  const empty = await upload(channel, '~/Downloads/new/deeper/empty.txt', Buffer.alloc(0));
  assert.deepEqual(empty.acks, [0]);
  assert.deepEqual(empty.done, { type: 'file_write_resp', path: '/home/demo/Downloads/new/deeper/empty.txt', size: 0 });
  const emptyDown = await download(channel, '~/Downloads/new/deeper/empty.txt');
  assert.deepEqual(emptyDown.chunks.map((m) => [m.offset, m.eof, m.content_b64, m.total_size]), [[0, true, '', 0]]);

  // A name beyond ASCII arrives as it was sent.
  const named = await upload(channel, '~/Downloads/naïve ünï €.txt', Buffer.from('named'));
  assert.equal(named.done.path, '/home/demo/Downloads/naïve ünï €.txt');
  assert.equal(await fs.readFile(path.join(root, 'home/demo/Downloads/naïve ünï €.txt'), 'utf8'), 'named');

  // A chunk at offset 0 truncates what was there.
  await upload(channel, '~/Downloads/blob.bin', Buffer.from('short'));
  assert.equal(await fs.readFile(path.join(root, 'home/demo/Downloads/blob.bin'), 'utf8'), 'short');

  // The input log keeps no file content, only its length.
  const logged = gateway.control.inputLog(reply.session_id).filter((m) => m.type === 'file_write_chunk');
  assert.equal(logged.length, 6);
  for (const m of logged) {
    assert.equal(m.content_b64, undefined);
    assert.equal(typeof m.content_b64_length, 'number');
  }
  assert.deepEqual(logged.slice(0, 3).map((m) => m.content_b64_length), [699052, 699052, 16460]);

  const transfers = gateway.control.fileTransfers()[streamerId];
  assert.equal(transfers.reads.length, 3);
  assert.deepEqual(transfers.writes.map((w) => [w.path, w.bytes, w.acks_sent, w.completed]), [
    ['/home/demo/Downloads/blob.bin', bytes.length, 3, true],
    ['/home/demo/Downloads/new/deeper/empty.txt', 0, 1, true],
    ['/home/demo/Downloads/naïve ünï €.txt', 5, 1, true],
    ['/home/demo/Downloads/blob.bin', 5, 1, true],
  ]);
});

test('acknowledgements held, dropped or lost as the control says', async (t) => {
  const { gateway, channel, root } = await filesSession(t);
  const cases = [
    // The second chunk's acknowledgement comes after the third's.
    { name: 'delay one', rule: { mode: 'delay', count: 1, delayMs: 1500 }, acks: [4, 12, 8], size: 12, content: 'AAAABBBBCCCC' },
    { name: 'drop one', rule: { mode: 'drop', count: 1 }, acks: [4, 12], size: 12, content: 'AAAABBBBCCCC' },
    { name: 'drop all', rule: { mode: 'drop' }, acks: [4], size: 12, content: 'AAAABBBBCCCC' },
    { name: 'lose one', rule: { mode: 'lose', count: 1 }, acks: [4, 12], size: 8, content: 'AAAACCCC' },
    { name: 'normal', rule: { mode: 'normal' }, acks: [4, 8, 12], size: 12, content: 'AAAABBBBCCCC' },
  ];
  for (const c of cases) {
    gateway.control.fileAcks({ mode: 'normal' });
    const id = `up_${c.name.replace(' ', '_')}`;
    const target = `~/Downloads/${id}.txt`;
    const chunk = (offset, text, eof = false) => ({ type: 'file_write_chunk', transfer_id: id, path: target, filename: `${id}.txt`, offset, total_size: 12, append: offset > 0, eof, content_b64: Buffer.from(text).toString('base64') });
    const from = channel.json.length;
    await ask(channel, chunk(0, 'AAAA'), (m) => m.type === 'file_write_chunk_ack' && m.transfer_id === id);
    gateway.control.fileAcks(c.rule);
    channel.send(chunk(4, 'BBBB'));
    channel.send(chunk(8, 'CCCC', true));
    const mine = () => channel.json.slice(from).filter((m) => m.transfer_id === id || m.type === 'file_write_resp');
    await channel.until(() => mine().filter((m) => m.type === 'file_write_chunk_ack').length === c.acks.length && mine().some((m) => m.type === 'file_write_resp'));
    assert.deepEqual(mine().filter((m) => m.type === 'file_write_chunk_ack').map((m) => m.offset), c.acks, c.name);
    assert.equal(mine().find((m) => m.type === 'file_write_resp').size, c.size, c.name);
    assert.equal(await fs.readFile(path.join(root, `home/demo/Downloads/${id}.txt`), 'utf8'), c.content, c.name);
  }
  const writes = gateway.control.fileTransfers()[SEEDED.buildLinux].writes;
  assert.deepEqual(writes.map((w) => [w.acks_sent, w.acks_dropped, w.lost]), [[3, 0, 0], [2, 1, 0], [1, 2, 0], [2, 0, 1], [3, 0, 0]]);

  // A rule of the control interface is checked.
  assert.throws(() => gateway.control.fileAcks({ mode: 'sometimes' }), /mode must be one of/);
});

test('a transfer fails midway when the control says so; the next one is whole', async (t) => {
  const { gateway, channel, root } = await filesSession(t);
  gateway.control.fileErrorAfter({ chunks: 1, message: 'Disk full on host' });
  const bytes = randomBytes(3 * 1000);
  const up = await upload(channel, '~/Downloads/fails.bin', bytes, { chunkSize: 1000 });
  assert.deepEqual([up.error, up.acks], ['Disk full on host', [1000]]);
  // Further chunks of that transfer are refused too, and nothing more is written.
  const refused = await ask(channel, { type: 'file_write_chunk', transfer_id: up.id, path: '~/Downloads/fails.bin', offset: 2000, append: true, eof: true, content_b64: 'AA==' }, (m) => m.type.startsWith('file_'));
  assert.deepEqual(refused, { type: 'file_error', message: 'Disk full on host' });
  assert.equal((await fs.stat(path.join(root, 'home/demo/Downloads/fails.bin'))).size, 1000);

  const source = randomBytes(3 * CHUNK);
  await fs.writeFile(path.join(root, 'home/demo/Downloads/source.bin'), source);
  gateway.control.fileErrorAfter({ chunks: 2, message: 'Read error on host' });
  const failed = await download(channel, '~/Downloads/source.bin');
  assert.deepEqual([failed.chunks.length, failed.error], [2, 'Read error on host']);
  const whole = await download(channel, '~/Downloads/source.bin');
  assert.equal(sha256(whole.bytes), sha256(source));
});

test('a big download waits for a slow reader and stops when the channel closes', async (t) => {
  const { gateway, reply, channel, root, streamerId } = await filesSession(t);
  const size = 256 * 1024 * 1024;
  const big = path.join(root, 'home/demo/Downloads/big.img');
  const handle = await fs.open(big, 'w');
  await handle.truncate(size); // sparse: no disk is used
  await handle.write(Buffer.from('end'), 0, 3, size - 3);
  await handle.close();

  channel.ws.pause(); // the page stops reading
  channel.send({ type: 'file_read', path: '~/Downloads/big.img', set_clipboard: false });
  const read = () => gateway.control.fileTransfers()[streamerId]?.reads[0];
  await waitUntil(() => gateway.control.sessionsLive()[0]?.buffered_bytes >= 4 * 1024 * 1024, { what: 'the socket to fill', ...HOST_STATE_WAIT });
  // Another session's whole download runs meanwhile; the paused one has not gone on reading.
  const other = await openSession(t, gateway, await client(gateway), streamerId);
  const small = await download(other.channel, '~/Documents/report.txt');
  assert.ok(small.chunks.length === 1);
  assert.ok(read().bytes < 48 * 1024 * 1024, `read ${read().bytes} bytes while nobody took them`);

  channel.ws.close();
  channel.ws.resume();
  await waitUntil(() => !gateway.control.sessionsLive().some((s) => s.session_id === reply.session_id), { what: 'the channel to close', ...HOST_STATE_WAIT });
  await waitUntil(() => read().running === false, { what: 'the read to end', ...HOST_STATE_WAIT });
  const stopped = read().bytes;
  await download(other.channel, '~/Documents/budget.csv');
  assert.equal(read().bytes, stopped);
  assert.equal(read().completed, false);
  assert.ok(stopped < size);
});

test('the folder outlives sessions, is made anew by a reset and goes with the gateway', async (t) => {
  const { gateway, api, channel, root, streamerId } = await filesSession(t);
  await upload(channel, '~/Downloads/kept.txt', Buffer.from('kept'));
  channel.ws.close();
  const next = await openSession(t, gateway, api, streamerId);
  const listing = await ask(next.channel, { type: 'file_list', path: '~/Downloads' }, 'file_list_resp');
  assert.deepEqual(listing.entries.map((e) => [e.name, e.size]), [['kept.txt', 4]]);

  // Another computer has a folder of its own.
  const other = await gateway.control.remoteFiles(SEEDED.financeWs);
  assert.notEqual(other.root, root);
  assert.deepEqual(await fs.readdir(path.join(other.root, 'home/demo/Downloads')), []);

  // Over HTTP as well.
  const viaHttp = await request(gateway, 'GET', `/__demo/stream/remote-files?streamer_id=${streamerId}`);
  assert.deepEqual(viaHttp.body, { root, home: '/home/demo' });
  assert.equal((await request(gateway, 'GET', '/__demo/stream/remote-files?streamer_id=nope')).status, 404);

  gateway.control.reset();
  const fresh = await gateway.control.remoteFiles(streamerId);
  assert.notEqual(fresh.root, root);
  assert.deepEqual(await fs.readdir(path.join(fresh.root, 'home/demo/Downloads')), []);
  await waitUntil(() => fs.access(root).then(() => false, () => true), { what: 'the old folder to go', ...HOST_STATE_WAIT });

  await gateway.close();
  await assert.rejects(fs.access(fresh.root));
  await assert.rejects(fs.access(other.root));
});
