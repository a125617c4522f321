// Key frames and the link, as a sound host handles them: one key frame answers every request
// made while it is on its way; a throttled link gets an H.264 encoder with intra refresh and a
// rate cap below the link, and the normal encoder back when the throttle is lifted; a live
// channel dropped as a crashed relay drops it (no close frame) leaves the computer ready for
// a new session.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startGateway, client, request, SEEDED } from '../support/js/gateway-api.mjs';
import { connect, relayUrl, openStream, HOST_STATE_WAIT, probe } from '../support/js/stream-channel.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';
import { nalUnits, nalTypes } from '../../tools/demo-gateway/stream/annexb.js';

const live = (gateway) => gateway.control.sessionsLive()[0];

async function session(t, { motion = false } = {}) {
  const gateway = await startGateway(t);
  gateway.control.setMotion(motion);
  const api = await client(gateway);
  const reply = await connect(api, SEEDED.financeWs);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  await channel.until((c) => c.frames.length >= 1);
  return { gateway, api, reply, channel };
}

/** Whether an access unit carries a recovery point SEI (where an intra refresh wave starts). */
const hasRecoveryPoint = (au) => [...nalUnits(au)].some(({ start }) => (au[start] & 0x1f) === 6 && au[start + 1] === 6);

test('one key frame answers every request made while it is on its way', async (t) => {
  const { gateway, reply, channel } = await session(t);
  // The desktop is idle. A slow link holds the key frame that starts its encoder for a while.
  gateway.control.throttle(2000);
  const from = channel.frames.length;
  const sent = gateway.control.frameStamps(reply.session_id).length;
  for (let i = 1; i <= 3; i++) {
    channel.send({ type: 'request_idr' });
    await waitUntil(() => gateway.control.inputLog(reply.session_id).filter((m) => m.type === 'request_idr').length === i, { what: `request ${i} received`, ...HOST_STATE_WAIT });
    assert.equal(gateway.control.frameStamps(reply.session_id).length, sent, 'the key frame had not left yet');
  }
  await channel.until((c) => c.frames.length > from);
  channel.send({ type: 'mouse_move', x: 0.4, y: 0.4 });
  await channel.until((c) => c.frames.length >= from + 2);
  assert.deepEqual(channel.frames.slice(from).map((f) => f.key), [true, false]);
});

test('a throttled link gets a capped encoder with intra refresh; lifting the throttle restores the normal one', async (t) => {
  const { gateway, reply, channel } = await session(t, { motion: true });
  channel.send({ type: 'set_quality', quality: 'ultra' });
  const normalPid = live(gateway).encoder_pid;
  const rate = 150000;
  gateway.control.throttle(rate);
  // 80 % of the link, and a buffer of one frame at the encoder's 60 per second.
  assert.deepEqual(live(gateway).rate_cap, { vbv_maxrate_kbps: 960, vbv_bufsize_kbits: 16 });
  assert.notEqual(live(gateway).encoder_pid, normalPid);

  const switched = channel.frames.length;
  await channel.until((c) => c.frames.slice(switched).some((f) => f.key));
  const from = channel.frames.findIndex((f, i) => i >= switched && f.key) + 1;
  await channel.until((c) => c.frames.length >= from + 120);
  const frames = channel.frames.slice(from, from + 120);
  const stamps = gateway.control.frameStamps(reply.session_id).slice(from, from + 120);
  assert.equal(frames.filter((f) => f.key).length, 0, 'no key frames on the slow link');
  assert.ok(frames.some((f) => hasRecoveryPoint(f.payload)), 'intra refresh waves instead');
  // Steady: no picture is bigger than the buffer of one frame at the cap, and over the
  // pictures' own timeline the output stays under the cap. The encoder's rate control keeps the
  // coded picture within the buffer; the access unit around it (delimiter, recovery-point SEI,
  // start codes) and the control's own small overshoots add a few dozen bytes, so 5 % is allowed.
  const largest = Math.max(...frames.map((f) => f.payload.length));
  assert.ok(largest <= ((16 * 1000) / 8) * 1.05, `largest picture ${largest} bytes`);
  const bytes = frames.slice(1).reduce((n, f) => n + f.payload.length + 12, 0);
  const seconds = (stamps.at(-1).captured_at_ms - stamps[0].captured_at_ms) / 1000;
  assert.ok(bytes / seconds <= rate * 0.8 * 1.1, `${Math.round(bytes / seconds)} bytes/s for a cap of ${rate * 0.8}`);
  // A requested key frame is still an IDR with its parameter sets, where a decoder can start.
  const asked = channel.frames.length;
  channel.send({ type: 'request_idr' });
  await channel.until((c) => c.frames.slice(asked).some((f) => f.key));
  const idr = channel.frames.slice(asked).find((f) => f.key);
  assert.deepEqual(nalTypes('h264', idr.payload).slice(0, 3), [9, 7, 8]);
  assert.ok(nalTypes('h264', idr.payload).includes(5));

  gateway.control.throttle(null);
  assert.equal(live(gateway).rate_cap, null);
  const back = channel.frames.length;
  await channel.until((c) => c.frames.length >= back + 30);
  const after = channel.frames.slice(channel.frames.findIndex((f, i) => i >= back && f.key));
  assert.ok(after.length >= 20 && !after.some((f) => hasRecoveryPoint(f.payload)), 'no intra refresh on the normal encoder');
  const all = channel.frames.slice();
  const decoded = await probe('h264', Buffer.concat(all.map((f) => f.payload)));
  assert.deepEqual([decoded.frames, decoded.errors], [all.length, '']);
});

test('a dropped channel ends without a close frame, and the computer takes a new session', async (t) => {
  const { gateway, api, reply, channel } = await session(t);
  assert.equal((await request(gateway, 'POST', '/__demo/sessions/no-such-session/drop')).status, 404);
  const dropped = await request(gateway, 'POST', `/__demo/sessions/${reply.session_id}/drop`);
  assert.deepEqual([dropped.status, dropped.body], [200, { dropped: 1 }]);
  await channel.until((c) => c.closed);
  assert.equal(channel.closed.code, 1006, 'closed abnormally: no close frame came');
  await waitUntil(() => gateway.control.sessionsLive().length === 0, { what: 'the session ended on the host', ...HOST_STATE_WAIT });
  assert.equal((await api.get('/api/v1/sessions')).body.find((s) => s.id === reply.session_id).status, 'ended');

  const next = await connect(api, SEEDED.financeWs);
  assert.notEqual(next.ticket, reply.ticket);
  const again = await openStream(t, relayUrl(gateway, next.ticket));
  await again.until((c) => c.frames.length >= 1 && c.json.length >= 1);
  assert.ok(again.frames[0].key);
  assert.deepEqual(gateway.control.dropStreamChannel(next.session_id), { dropped: 1 });
  await again.until((c) => c.closed);
  assert.equal(again.closed.code, 1006);
});
