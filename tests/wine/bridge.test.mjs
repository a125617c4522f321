// The local file endpoints of the Windows build under wine, over real HTTP, with Windows
// paths: a drive of the test's own (a folder linked into the prefix's dosdevices), the wine
// drive C:, and the user's profile. What the replies say is checked against the files as
// Linux sees them.
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startGatewayStandIn } from '../support/js/gateway-stand-in.mjs';
import { callBridge } from '../support/js/local-http.mjs';
import { StandInEdge } from '../support/js/stand-in-edge.mjs';
import { WineClient, WineDrive, ensurePrefix, stopWine, userProfile } from '../support/js/wine-client.mjs';

// A zone whose offset is not a whole hour, without summer time: listings give times in it.
// Wine passes TZ on to the program, whose C run-time reads it in its own form ("IST-5:30");
// written so, it means UTC+05:30 to wine's Unix side and to the run-time alike.
const ZONE = { TZ: 'IST-5:30', offset: '+05:30' };
const LOCAL_TIME = new RegExp(`^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?\\${ZONE.offset}$`);

let gateway;
let edge;
let client;
let drive;
const profile = userProfile();
const base64 = (bytes) => Buffer.from(bytes).toString('base64');

// One client for the file, kept serving by a stand-in Edge that stays open.
before(async () => {
  ensurePrefix();
  gateway = await startGatewayStandIn();
  drive = WineDrive.create();
  edge = StandInEdge.install();
  client = await WineClient.start(['-server', gateway.url], { env: { ...edge.environment(), TZ: ZONE.TZ } });
});
after(async () => {
  edge?.close();
  await client?.stop();
  edge?.remove();
  await gateway?.close();
  drive?.remove();
  stopWine();
});

test('listings give Windows paths, local times with the zone offset, and drive roots as their own parent', async () => {
  mkdirSync(drive.local('docs/sub'), { recursive: true });
  writeFileSync(drive.local('docs/a.txt'), 'alpha');
  writeFileSync(drive.local('docs/ünï code.txt'), 'u');
  utimesSync(drive.local('docs/a.txt'), new Date('2024-03-01T10:00:00.500Z'), new Date('2024-03-01T10:00:00.500Z'));

  const cases = [
    {
      name: 'a folder on the test drive',
      path: drive.windows('docs'),
      current: drive.windows('docs'),
      parent: drive.windows(),
      expected: [
        { name: 'a.txt', path: drive.windows('docs/a.txt'), is_dir: false, size: 5, modified_at: `2024-03-01T15:30:00.5${ZONE.offset}` },
        { name: 'sub', path: drive.windows('docs/sub'), is_dir: true },
        { name: 'ünï code.txt', path: drive.windows('docs/ünï code.txt'), is_dir: false, size: 1 },
      ],
    },
    {
      name: 'the test drive root',
      path: drive.windows(),
      current: drive.windows(),
      parent: drive.windows(),
      expected: [{ name: 'docs', path: drive.windows('docs'), is_dir: true }],
    },
    {
      name: 'drive C: root',
      path: 'C:\\',
      current: 'C:\\',
      parent: 'C:\\',
      includes: [{ name: 'users', path: 'C:\\users', is_dir: true }, { name: 'windows', path: 'C:\\windows', is_dir: true }],
    },
    {
      name: 'the home folder',
      path: '~',
      current: profile.windows,
      parent: 'C:\\users',
      includes: [{ name: 'Downloads', path: `${profile.windows}\\Downloads`, is_dir: true }],
    },
  ];
  for (const c of cases) {
    const reply = await callBridge(client.port, 'list', { query: { path: c.path } });
    assert.equal(reply.status, 200, `${c.name}: ${JSON.stringify(reply.body)}`);
    assert.equal(reply.body.current_path, c.current, c.name);
    assert.equal(reply.body.parent_path, c.parent, c.name);
    const entries = reply.body.entries ?? [];
    for (const entry of entries) assert.match(entry.modified_at, LOCAL_TIME, c.name);
    if (c.expected) {
      assert.deepEqual(entries.map((e) => e.name), c.expected.map((e) => e.name), c.name);
      c.expected.forEach((want, i) => assert.deepEqual(pick(entries[i], want), want, c.name));
    }
    for (const want of c.includes ?? []) {
      const entry = entries.find((e) => e.name === want.name);
      assert.deepEqual(entry && pick(entry, want), want, `${c.name}: ${want.name}`);
    }
  }
});

test('a file is read whole and in the page\'s chunks, named by its Windows path', async () => {
  const content = randomBytes(1536 * 1024 + 77);
  writeFileSync(drive.local('big.bin'), content);
  const whole = await callBridge(client.port, 'read', { query: { path: `${drive.letter}:/big.bin` } });
  assert.equal(whole.status, 200);
  assert.deepEqual(pick(whole.body, { path: '', filename: '', size: 0, eof: true }),
    { path: drive.windows('big.bin'), filename: 'big.bin', size: content.length, eof: true });
  assert.ok(Buffer.from(whole.body.content_b64, 'base64').equals(content));

  const chunks = [];
  for (let offset = 0; ;) {
    const reply = await callBridge(client.port, 'read', { query: { path: drive.windows('big.bin'), offset, length: 512 * 1024 } });
    assert.equal(reply.status, 200);
    assert.equal(reply.body.total_size, content.length);
    chunks.push(Buffer.from(reply.body.content_b64, 'base64'));
    offset += reply.body.chunk_length;
    if (reply.body.eof) break;
  }
  assert.equal(chunks.length, 4);
  assert.ok(Buffer.concat(chunks).equals(content));
});

test('writes create the file and its folders, append, and overwrite at an offset', async (t) => {
  const note = path.join(profile.unix, 'Documents/orva-wine-note.txt');
  t.after(() => rmSync(note, { force: true }));
  const cases = [
    { name: 'new file in new folders', path: drive.windows('w/new/deeper/a.txt'), local: drive.local('w/new/deeper/a.txt'), write: { text: 'hello' }, after: 'hello' },
    { name: 'append', path: drive.windows('w/new/deeper/a.txt'), local: drive.local('w/new/deeper/a.txt'), write: { text: ' world', append: true }, after: 'hello world' },
    { name: 'offset inside keeps the rest', path: drive.windows('w/new/deeper/a.txt'), local: drive.local('w/new/deeper/a.txt'), write: { text: 'J', offset: 6 }, after: 'hello Jorld' },
    { name: 'offset 0 truncates', path: drive.windows('w/new/deeper/a.txt'), local: drive.local('w/new/deeper/a.txt'), write: { text: 'short' }, after: 'short' },
    { name: 'forward slashes', path: `${drive.letter}:/w/fwd.txt`, reply: drive.windows('w/fwd.txt'), local: drive.local('w/fwd.txt'), write: { text: 'f' }, after: 'f' },
    { name: 'the home folder', path: '~\\Documents\\orva-wine-note.txt', reply: `${profile.windows}\\Documents\\orva-wine-note.txt`, local: note, write: { text: 'home' }, after: 'home' },
  ];
  for (const c of cases) {
    const { text, offset = 0, append = false } = c.write;
    const reply = await callBridge(client.port, 'write', { json: { path: c.path, content_b64: base64(text), offset, append } });
    assert.equal(reply.status, 200, `${c.name}: ${JSON.stringify(reply.body)}`);
    assert.deepEqual(reply.body, { path: c.reply ?? c.path, saved_path: c.reply ?? c.path, success: true, size: Buffer.byteLength(text) }, c.name);
    assert.equal(readFileSync(c.local, 'utf8'), c.after, c.name);
  }
});

test('mkdir makes nested folders; delete removes a tree holding a read-only file', async () => {
  const made = await callBridge(client.port, 'mkdir', { json: { path: drive.windows('made/one/two') } });
  assert.equal(made.status, 200, JSON.stringify(made.body));
  assert.deepEqual(made.body, { path: drive.windows('made/one/two'), success: true });
  assert.ok(statSync(drive.local('made/one/two')).isDirectory());

  mkdirSync(drive.local('tree/sub/deeper'), { recursive: true });
  writeFileSync(drive.local('tree/x.txt'), 'x');
  writeFileSync(drive.local('tree/sub/deeper/y.txt'), 'y');
  writeFileSync(drive.local('tree/sub/read-only.txt'), 'keep?');
  chmodSync(drive.local('tree/sub/read-only.txt'), 0o444);
  const removed = await callBridge(client.port, 'delete', { json: { path: drive.windows('tree') } });
  assert.equal(removed.status, 200, JSON.stringify(removed.body));
  assert.deepEqual(removed.body, { path: drive.windows('tree'), success: true });
  assert.equal(existsSync(drive.local('tree')), false);
  assert.ok(existsSync(drive.local('made/one/two')));
});

test('save-download puts the bytes in the user\'s Downloads folder and answers its Windows path', async (t) => {
  const cases = [
    { name: 'a plain name', requested: `orva wine report ${process.pid} ü.txt`, saved: `orva wine report ${process.pid} ü.txt` },
    { name: 'a path and characters Windows refuses', requested: `..\\sub/q<${process.pid}>?.txt`, saved: `q_${process.pid}__.txt` },
  ];
  for (const c of cases) {
    const local = path.join(profile.unix, 'Downloads', c.saved);
    t.after(() => rmSync(local, { force: true }));
    const windowsPath = `${profile.windows}\\Downloads\\${c.saved}`;
    const first = await callBridge(client.port, 'save-download', { json: { filename: c.requested, content_b64: base64('first,') } });
    assert.equal(first.status, 200, `${c.name}: ${JSON.stringify(first.body)}`);
    assert.deepEqual(first.body, { path: windowsPath, saved_path: windowsPath, success: true, size: 6 }, c.name);
    const second = await callBridge(client.port, 'save-download', { json: { filename: c.requested, content_b64: base64('second'), append: true } });
    assert.equal(second.status, 200, `${c.name}: ${JSON.stringify(second.body)}`);
    assert.equal(readFileSync(local, 'utf8'), 'first,second', c.name);
  }
});

/** The keys of `shape` taken from `object`. */
function pick(object, shape) {
  return Object.fromEntries(Object.keys(shape).map((key) => [key, object[key]]));
}
