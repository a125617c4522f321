// The host under load and at the end of a session: video is skipped rather than queued when
// the socket backs up or the emulated link is slow, and no encoder process outlives its
// session or the gateway.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startDemoGateway } from '../../tools/demo-gateway/main.js';
import { startGateway, client, SEEDED, DEMO_PASSWORD } from '../support/js/gateway-api.mjs';
import { connect, relayUrl, openStream, HOST_STATE_WAIT, pidAlive, probe } from '../support/js/stream-channel.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';
import { BUFFER_BOUND } from '../../tools/demo-gateway/stream/link.js';

const live = (gateway) => gateway.control.sessionsLive()[0];

test('a client that stops reading gets pictures skipped, not queued', async (t) => {
  const gateway = await startGateway(t);
  gateway.control.setMotion(true);
  const reply = await connect(await client(gateway), SEEDED.financeWs);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  // Big pictures at the full rate: JPEG of a 1920x1080 monitor at 60 per second.
  for (const m of [{ type: 'set_codec', codec: 'jpeg' }, { type: 'set_quality', quality: 'ultra' }, { type: 'switch_display', display_index: 1 }]) channel.send(m);
  await waitUntil(() => live(gateway).width === 1920 && live(gateway).codec === 'jpeg', { what: 'the large monitor in JPEG', ...HOST_STATE_WAIT });
  await channel.until((c) => c.frames.length >= 3);
  channel.ws.pause();

  let largest = 0;
  await waitUntil(() => {
    largest = Math.max(largest, live(gateway).buffered_bytes);
    return live(gateway).frames_skipped >= 30;
  }, { what: 'skipped pictures', ...HOST_STATE_WAIT });
  const stuck = live(gateway);
  const biggestPicture = Math.max(...channel.frames.map((f) => f.payload.length));
  assert.ok(stuck.buffered_bytes <= BUFFER_BOUND + 2 * biggestPicture, `buffered ${stuck.buffered_bytes}`);
  assert.ok(largest <= BUFFER_BOUND + 2 * biggestPicture, `buffered at most ${largest}`);

  // Reading again: pictures flow again.
  const sent = stuck.frames_sent;
  channel.ws.resume();
  await waitUntil(() => live(gateway).frames_sent > sent + 10, { what: 'pictures after resuming', ...HOST_STATE_WAIT });
});

test('the throttle limits the video rate, and lifting it brings the full rate back', async (t) => {
  const gateway = await startGateway(t);
  gateway.control.setMotion(true);
  const reply = await connect(await client(gateway), SEEDED.financeWs);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  channel.send({ type: 'set_quality', quality: 'ultra' });
  await channel.until((c) => c.frames.length >= 5);

  const rate = 20000;
  gateway.control.throttle(rate);
  // Measure over what arrives after the key frame that starts the slow link's encoder.
  const switched = channel.frames.length;
  await channel.until((c) => c.frames.slice(switched).some((f) => f.key));
  const from = channel.frames.findIndex((f, i) => i >= switched && f.key) + 1;
  await channel.until((c) => c.frames.length >= from + 10);
  const frames = channel.frames.slice(from);
  const stamps = gateway.control.frameStamps(reply.session_id);
  const byFrame = new Map(stamps.map((s) => [s.frame, s.sent_at_ms]));
  const bytes = frames.slice(1).reduce((n, f) => n + f.payload.length + 12, 0);
  const first = byFrame.get(stamps.at(-frames.length).frame);
  const seconds = (stamps.at(-1).sent_at_ms - first) / 1000;
  assert.ok(bytes / seconds <= rate * 1.1, `${Math.round(bytes / seconds)} bytes/s through a ${rate} bytes/s link`);
  assert.ok(live(gateway).frames_skipped > 0);
  assert.equal(frames.filter((f) => f.key).length, 0, 'the slow link forces no key frames');

  gateway.control.throttle(null);
  const skipped = live(gateway).frames_skipped;
  const sent = live(gateway).frames_sent;
  await waitUntil(() => live(gateway).frames_sent >= sent + 30, { what: 'full rate', ...HOST_STATE_WAIT });
  assert.equal(live(gateway).frames_skipped, skipped, 'nothing skipped on the unlimited link');
  // Through both link speeds the pictures arrived in order: the whole stream decodes.
  const all = channel.frames.slice();
  const decoded = await probe('h264', Buffer.concat(all.map((f) => f.payload)));
  assert.deepEqual([decoded.frames, decoded.errors], [all.length, '']);
});

test('encoder processes end with their session and with the gateway', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const reply = await connect(api, SEEDED.financeWs);
  const channel = await openStream(t, relayUrl(gateway, reply.ticket));
  const pids = new Set();
  for (const codec of ['hevc', 'jpeg', 'h264']) {
    channel.send({ type: 'set_codec', codec });
    await channel.until(() => live(gateway).codec === codec);
    pids.add(live(gateway).encoder_pid);
  }
  assert.equal(pids.size, 3);
  channel.ws.close();
  await waitUntil(() => [...pids].every((pid) => !pidAlive(pid)), { what: 'encoders of a closed session gone', ...HOST_STATE_WAIT });
  assert.deepEqual(gateway.control.encoderPids(), []);
  // The ledger shows the session ended, with the bytes that went over its channel.
  const ledger = (await api.get('/api/v1/sessions')).body.find((s) => s.id === reply.session_id);
  assert.equal(ledger.status, 'ended');
  assert.ok(ledger.ended_at);
  assert.ok(ledger.bytes_sent > 0 && ledger.bytes_recv > 0, `${ledger.bytes_sent} / ${ledger.bytes_recv}`);

  // Closing the gateway ends the encoders of the sessions still open.
  const other = await startDemoGateway({ port: 0, password: DEMO_PASSWORD });
  const second = await connect(await client(other), SEEDED.buildLinux);
  const open = await openStream(t, relayUrl(other, second.ticket));
  await open.until((c) => c.frames.length > 0);
  const running = other.control.sessionsLive()[0].encoder_pid;
  assert.ok(pidAlive(running));
  await other.close();
  assert.ok(!pidAlive(running), 'the encoder is gone once close() resolves');
});
