// File chunks read and written straight between bytes and frames: whatever way a frame takes,
// it reads as JSON.parse reads it, and a frame built around base64 content is the UTF-8 of
// JSON.stringify of the whole message. The frames model what reaches a host: chunks of the page,
// non-ASCII paths, content that is not strict base64, and keys that only look like the content's.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import base64Json from '../../tools/demo-gateway/stream/base64-json.js';

const { jsonWithBase64, parseMessage, base64Bytes, hasDecoded } = base64Json;

const bytes = randomBytes(200000); // past one slice of base64 text, and not a multiple of 3
const b64 = bytes.toString('base64');
const head = { type: 'file_write_chunk', transfer_id: 'up_1', path: '~/Downloads/a.bin', offset: 0, eof: false };
const frameOf = (text) => Buffer.from(text, 'utf8');

test('a frame reads as JSON.parse reads it, decoded straight from the bytes only when that is the same', () => {
  const cases = [
    { name: 'a chunk of the page', text: JSON.stringify({ ...head, content_b64: b64 }), direct: true },
    { name: 'content first', text: JSON.stringify({ content_b64: b64, ...head }), direct: true },
    { name: 'a non-ASCII path', text: JSON.stringify({ ...head, path: '~/Dokumente/Grüße 日本.bin', content_b64: b64 }), direct: true },
    { name: 'content of a length that is a multiple of 3', text: JSON.stringify({ ...head, content_b64: bytes.subarray(0, 199998).toString('base64') }), direct: true },
    { name: 'unpadded content', text: JSON.stringify({ ...head, content_b64: b64.replace(/=+$/, '') }), direct: false },
    { name: 'a newline inside the content', text: JSON.stringify({ ...head, content_b64: `${b64.slice(0, 70000)}\n${b64.slice(70000)}` }), direct: false },
    { name: 'an escaped slash inside the content', text: `${JSON.stringify(head).slice(0, -1)},"content_b64":"${b64.replace('/', '\\/')}"}`, direct: false },
    { name: 'padding in the middle', text: JSON.stringify({ ...head, content_b64: `${b64.slice(0, 65536)}====${b64.slice(65536)}` }), direct: false },
    { name: 'the key only inside a nested object', text: JSON.stringify({ ...head, meta: { content_b64: b64 } }), direct: false },
    { name: 'a nested key before the own one', text: JSON.stringify({ ...head, meta: { content_b64: b64 }, content_b64: 'QUJD' }), direct: false },
    { name: 'a repeated key, the last one counting', text: `${JSON.stringify({ ...head, content_b64: b64 }).slice(0, -1)},"content_b64":"QUJD"}`, direct: false },
    { name: 'a nested key before an own empty one', text: JSON.stringify({ ...head, meta: { content_b64: b64 }, content_b64: '' }), direct: false },
    { name: 'a repeated key, the last one empty', text: `${JSON.stringify({ ...head, content_b64: b64 }).slice(0, -1)},"content_b64":""}`, direct: false },
    { name: 'the key inside a string value', text: JSON.stringify({ ...head, note: `"content_b64":"${b64}` }), direct: false },
  ];
  for (const c of cases) {
    const expected = JSON.parse(c.text);
    const message = parseMessage(frameOf(c.text));
    assert.equal(hasDecoded(message), c.direct, c.name);
    assert.deepEqual({ ...message }, expected, c.name);
    assert.deepEqual(base64Bytes(message), Buffer.from(expected.content_b64 || '', 'base64'), c.name);
  }
  assert.throws(() => parseMessage(frameOf(`${JSON.stringify({ ...head, content_b64: b64 }).slice(0, -2)}"x"}`)), SyntaxError);
});

test('a frame built around base64 content is the UTF-8 of the whole message', () => {
  for (const length of [0, 1, 2, 3, 49151, 49152, 49153, 524288]) {
    for (const h of [head, {}, { ...head, filename: 'Grüße.bin' }]) {
      const content = bytes.length >= length ? bytes.subarray(0, length) : randomBytes(length);
      const frame = jsonWithBase64(h, 'content_b64', content);
      assert.deepEqual(frame, Buffer.from(JSON.stringify({ ...h, content_b64: content.toString('base64') })), `${length} bytes`);
      assert.deepEqual(base64Bytes(parseMessage(frame)), content, `${length} bytes`);
    }
  }
});
