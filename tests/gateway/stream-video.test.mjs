// Video on the stream channel: real encoder output in the 12-byte frame header, decodable by a
// real decoder, key frames on request and on a monitor or codec change, codec_status on every
// codec choice, damaged frames and leading delta frames on demand; every encoder without
// B-frames gives each picture back before it is given the next, whatever the machine's cores.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startGateway, client, SEEDED } from '../support/js/gateway-api.mjs';
import { connect, relayUrl, openStream, probe, decodeJpegToRgb, traceHeaders, HOST_STATE_WAIT } from '../support/js/stream-channel.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';
import { nalTypes } from '../../tools/demo-gateway/stream/annexb.js';
import { Encoder, slowLinkRateCap } from '../../tools/demo-gateway/stream/encoder.js';

async function session(t, { streamer = SEEDED.financeWs, before } = {}) {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  if (before) before(gateway);
  const reply = await connect(api, streamer);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  return { gateway, reply, channel };
}

const keyCount = (c) => c.frames.filter((f) => f.key).length;
const startCode = (buf) => buf.indexOf(Buffer.from([0, 0, 1])) >= 0;

test('H.264 frames carry the header, decode, and start over with an IDR on request', async (t) => {
  const { channel } = await session(t);
  await channel.until((c) => c.frames.length >= 1);
  const first = channel.frames[0];
  assert.deepEqual({ codec: first.codec, key: first.key, tier: first.tier, width: first.width, height: first.height },
    { codec: 'h264', key: true, tier: 2, width: 1280, height: 720 });
  // Access unit delimiter first, then SPS and PPS in-band, then the IDR slices.
  assert.deepEqual(nalTypes('h264', first.payload).slice(0, 3), [9, 7, 8]);
  assert.ok(nalTypes('h264', first.payload).includes(5));

  channel.send({ type: 'mouse_move', x: 0.9, y: 0.9 });
  await channel.until((c) => c.frames.length >= 2);
  assert.equal(channel.frames[1].key, false);
  assert.ok(channel.frames[1].pts >= first.pts);

  channel.send({ type: 'request_idr' });
  await channel.until((c) => keyCount(c) >= 2);
  const idr = channel.frames.findLast((f) => f.key);
  assert.deepEqual(nalTypes('h264', idr.payload).slice(0, 3), [9, 7, 8]);

  const stream = Buffer.concat(channel.frames.map((f) => f.payload));
  assert.deepEqual(await probe('h264', stream), { frames: channel.frames.length, width: 1280, height: 720, codec: 'h264', errors: '' });
  // A decoder may output each picture at once: the stream says that nothing is reordered.
  const trace = await traceHeaders(idr.payload);
  assert.match(trace, /bitstream_restriction_flag\s+1 = 1/);
  assert.match(trace, /max_num_reorder_frames\s+1 = 0/);
});

test('a monitor switch starts with a key frame of the new size; an unknown monitor is ignored', async (t) => {
  const { channel } = await session(t);
  await channel.until((c) => c.frames.length >= 1);
  const switches = [
    { index: 1, width: 1920, height: 1080 },
    { index: 7, ignored: true },
    { index: 2, width: 1024, height: 768 },
    { index: 0, width: 1280, height: 720 },
  ];
  for (const s of switches) {
    channel.send({ type: 'switch_display', display_index: s.index });
    if (s.ignored) continue;
    await channel.until((c) => c.frames.at(-1).width === s.width);
    const from = channel.frames.findIndex((f) => f.width === s.width && f.height === s.height && f.key && channel.frames.indexOf(f) > 0);
    assert.ok(from > 0, `key frame of monitor ${s.index}`);
    assert.equal(channel.frames.findIndex((f, i) => i > 0 && f.width === s.width), from, 'the first frame of the new size is the key frame');
    const decoded = await probe('h264', Buffer.concat(channel.frames.slice(from).map((f) => f.payload)));
    assert.deepEqual([decoded.width, decoded.height], [s.width, s.height]);
  }
  assert.deepEqual(channel.json.map((m) => m.type), ['codec_status']);
});

test('every codec choice answers codec_status and switches the stream', async (t) => {
  const { channel } = await session(t);
  await channel.until((c) => c.frames.length >= 1);
  const startsWithH264Key = async (frames) => assert.ok(frames[0].key && frames[0].codec === 'h264');
  const choices = [
    { codec: 'hevc', status: 'hevc', check: async (frames) => {
      assert.ok(frames[0].key && frames.every((f) => f.codec === 'hevc' && f.width === 1280));
      assert.deepEqual(nalTypes('hevc', frames[0].payload).slice(0, 4), [35, 32, 33, 34]); // AUD, VPS, SPS, PPS
      const decoded = await probe('hevc', Buffer.concat(frames.map((f) => f.payload)));
      assert.deepEqual([decoded.frames, decoded.width, decoded.height], [frames.length, 1280, 720]);
    } },
    { codec: 'jpeg', status: 'jpeg', check: async (frames) => {
      const jpeg = frames[0].payload;
      assert.ok(frames[0].jpeg && jpeg[0] === 0xff && jpeg[1] === 0xd8 && jpeg.at(-2) === 0xff && jpeg.at(-1) === 0xd9);
      const rgb = await decodeJpegToRgb(jpeg);
      assert.equal(rgb.length, 1280 * 720 * 3);
      // The monitor's background in the lower right quarter: rgb(0, 90, 160).
      const at = (1280 * 600 + 1100) * 3;
      const pixel = [...rgb.subarray(at, at + 3)];
      pixel.forEach((v, k) => assert.ok(Math.abs(v - [0, 90, 160][k]) <= 6, `background ${pixel}`));
    } },
    { codec: 'auto', status: 'h264', check: startsWithH264Key },
    // The codec being streamed: it starts again from a key frame, for the page starts a new decoder.
    { codec: 'h264', status: 'h264', check: startsWithH264Key },
  ];
  for (const [step, choice] of choices.entries()) {
    const sent = channel.frames.length;
    const statuses = channel.json.length;
    channel.send({ type: 'set_codec', codec: choice.codec });
    await channel.until((c) => c.json.length > statuses);
    assert.equal(channel.json.at(-1).type, 'codec_status');
    assert.equal(channel.json.at(-1).codec, choice.status);
    assert.equal(typeof channel.json.at(-1).label, 'string');
    const kind = (f) => (f.jpeg ? 'jpeg' : f.codec);
    const fresh = () => channel.frames.slice(sent).filter((f) => kind(f) === choice.status);
    await channel.until(() => fresh().length >= 1);
    channel.send({ type: 'mouse_move', x: 0.6 + step / 20, y: 0.6 });
    await channel.until(() => fresh().length >= 2);
    await choice.check(fresh());
  }
});

test('damaged frames on demand carry no decodable payload; the stream goes on after an IDR', async (t) => {
  const { gateway, channel } = await session(t);
  await channel.until((c) => c.frames.length >= 1);
  gateway.control.corruptNextFrames(2);
  for (const x of [0.2, 0.3, 0.4]) {
    const n = channel.frames.length;
    channel.send({ type: 'mouse_move', x, y: 0.5 });
    await channel.until((c) => c.frames.length > n);
  }
  const [good, bad1, bad2, next] = channel.frames;
  assert.ok(startCode(good.payload) && startCode(next.payload));
  for (const bad of [bad1, bad2]) {
    assert.ok(!startCode(bad.payload), 'no start code in a damaged payload');
    assert.equal(bad.width, 1280);
  }
  channel.send({ type: 'request_idr' });
  await channel.until((c) => keyCount(c) >= 2);
});

test('leading delta frames come before any key frame; request_idr is answered after them', async (t) => {
  const { channel } = await session(t, { before: (gateway) => gateway.control.setLeadingDeltaFrames(3) });
  await channel.until((c) => c.frames.length >= 1);
  channel.send({ type: 'request_idr' });
  await channel.until((c) => keyCount(c) >= 1);
  const firstKey = channel.frames.findIndex((f) => f.key);
  assert.equal(firstKey, 3);
  assert.ok(channel.frames.slice(0, 3).every((f) => !f.key && f.codec === 'h264'));
  const decoded = await probe('h264', Buffer.concat(channel.frames.slice(firstKey).map((f) => f.payload)));
  assert.equal(decoded.frames, channel.frames.length - firstKey);
});

test('without the no-reorder declaration the same pictures decode, with an SPS that does not promise it', async (t) => {
  const { channel } = await session(t, { before: (gateway) => gateway.control.setDeclareNoReorder(false) });
  await channel.until((c) => c.frames.length >= 1);
  channel.send({ type: 'mouse_move', x: 0.3, y: 0.3 });
  await channel.until((c) => c.frames.length >= 2);
  const trace = await traceHeaders(channel.frames[0].payload);
  assert.match(trace, /bitstream_restriction_flag\s+0 = 0/);
  assert.match(trace, /pic_struct_present_flag/); // the rest of the VUI is still there
  const decoded = await probe('h264', Buffer.concat(channel.frames.map((f) => f.payload)));
  assert.deepEqual([decoded.frames, decoded.width, decoded.height, decoded.errors], [channel.frames.length, 1280, 720, '']);
});

// A session keeps at most two pictures inside its encoder: one that held pictures back until
// later ones came (x265 does with a frame thread per few cores) would never give the first back.
test('every encoder without B-frames gives each picture back before it is given the next', async (t) => {
  const [width, height] = [1280, 720]; // a monitor's size: x265 fits its frame threads to the rows
  const cases = [
    ['h264', {}],
    ['h264, slow link', { rateCap: slowLinkRateCap(100000, 60) }],
    ['hevc', {}],
    ['jpeg', {}],
  ];
  for (const [name, options] of cases) {
    await t.test(name, async (t) => {
      const back = [];
      const encoder = new Encoder({ codec: name.split(',')[0], width, height, ...options, onPicture: (picture, { meta }) => back.push(meta), onFailure: (err) => back.push(err) });
      t.after(() => encoder.close());
      const picture = Buffer.alloc((width * height * 3) / 2, 128);
      for (let i = 0; i < 5; i++) {
        picture.fill(40 + 40 * i, 0, width * height); // another picture each time
        encoder.encode(picture, { meta: i });
        await waitUntil(() => back.length > i, { what: `picture ${i} back from the encoder`, ...HOST_STATE_WAIT });
      }
      assert.deepEqual(back, [0, 1, 2, 3, 4]);
    });
  }
});
