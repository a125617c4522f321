// The stream channel's doors: the relay takes a ticket once, only while the login that asked
// for it stands and only from loopback pages; the direct endpoint takes a session id once and
// behaves as the control interface says, so that every branch of the page's channel choice
// can be driven.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { startGateway, client, DEMO_PASSWORD, SEEDED } from '../support/js/gateway-api.mjs';
import { connect, relayUrl, directUrl, openStream } from '../support/js/stream-channel.mjs';

const refusal = (url, headers) => openStream({ after() {} }, url, { headers }).then(
  (c) => { c.ws.terminate(); return 'opened'; },
  (err) => err.statusCode ?? err.code,
);

test('a relay ticket opens one channel, for its own login, from loopback pages only', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const cases = [
    { name: 'unknown ticket', url: () => relayUrl(gateway, 'no-such-ticket'), expect: 401 },
    { name: 'no ticket', url: () => `${gateway.url.replace('http', 'ws')}/api/v1/ws/stream`, expect: 401 },
    {
      name: 'ticket used a second time',
      url: async () => {
        const { ticket } = await connect(api, SEEDED.buildLinux);
        const first = await openStream(t, relayUrl(gateway, ticket));
        await first.until((c) => c.frames.length > 0);
        return relayUrl(gateway, ticket);
      },
      expect: 401,
    },
    {
      name: 'foreign page',
      url: async () => relayUrl(gateway, (await connect(api, SEEDED.buildLinux)).ticket),
      headers: { Origin: 'https://evil.example' },
      expect: 403,
    },
    {
      name: 'login revoked after connect',
      url: async () => {
        const { ticket } = await connect(await client(gateway), SEEDED.buildLinux);
        gateway.control.revokeTokens();
        return relayUrl(gateway, ticket);
      },
      expect: 401,
    },
  ];
  for (const c of cases) assert.equal(await refusal(await c.url(), c.headers), c.expect, c.name);

  // A loopback page with a fresh ticket of a standing login gets in.
  const again = await client(gateway);
  const { ticket } = await connect(again, SEEDED.buildLinux);
  assert.equal(await refusal(relayUrl(gateway, ticket), { Origin: 'http://127.0.0.1:8080' }), 'opened');
  assert.deepEqual(gateway.control.streamSockets(), { direct: 0, relay: 2 });
});

test('the connect reply names the direct endpoint, which behaves as the control says', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);

  gateway.control.setDirectMode('off');
  const off = await connect(api, SEEDED.financeWs);
  assert.equal(off.direct_host, undefined);
  assert.equal(off.direct_port, undefined);
  assert.equal(off.displays, 3);
  assert.equal(off.streamer_id, SEEDED.financeWs);
  assert.equal(typeof off.ticket, 'string');

  const modes = [
    {
      mode: 'normal',
      check: async (reply) => {
        const c = await openStream(t, directUrl(reply));
        await c.until((s) => s.frames.length > 0 && s.json.length > 0);
        assert.equal(c.json[0].type, 'codec_status');
        assert.equal(gateway.control.sessionsLive().find((s) => s.session_id === reply.session_id).channel, 'direct');
        // The session id opens one channel only.
        assert.equal(await refusal(directUrl(reply)), 404);
      },
    },
    {
      mode: 'slow',
      delayMs: 300,
      check: async (reply) => {
        const started = performance.now();
        const c = await openStream(t, directUrl(reply));
        assert.ok(performance.now() - started >= 290, 'the handshake completes only after the delay');
        await c.until((s) => s.frames.length > 0);
      },
    },
    {
      mode: 'refuse',
      check: async (reply) => {
        assert.equal(reply.direct_host, '127.0.0.1');
        assert.equal(await refusal(directUrl(reply)), 'ECONNREFUSED');
      },
    },
    {
      mode: 'close-before-video',
      check: async (reply) => {
        const c = await openStream(t, directUrl(reply));
        c.send({ type: 'set_codec', codec: 'auto' });
        await c.until((s) => s.closed);
        assert.equal(c.frames.length, 0);
        // The relay still takes the ticket: that is where the page falls back to.
        const relay = await openStream(t, relayUrl(gateway, reply.ticket));
        await relay.until((s) => s.frames.length > 0);
      },
    },
  ];
  for (const m of modes) {
    gateway.control.setDirectMode(m.mode, { delayMs: m.delayMs });
    const reply = await connect(api, SEEDED.buildLinux);
    assert.equal(reply.direct_host, '127.0.0.1', m.mode);
    await m.check(reply);
  }
  assert.equal(await refusal(directUrl({ direct_host: '127.0.0.1', direct_port: (await connect(api, SEEDED.buildLinux)).direct_port, session_id: 'made-up' })), 404);
  assert.deepEqual(gateway.control.streamSockets(), { direct: 3, relay: 1 });

  gateway.control.reset();
  assert.deepEqual(gateway.control.streamSockets(), { direct: 0, relay: 0 });
  assert.deepEqual(gateway.control.sessionsLive(), []);
});

test('the control interface is on HTTP too, for loopback pages', async (t) => {
  const gateway = await startGateway(t);
  const post = (path, body, headers = {}) => fetch(gateway.url + path, { method: 'POST', headers: { 'Content-Type': 'application/json', ...headers }, body: JSON.stringify(body) });
  assert.equal((await post('/__demo/stream/direct-mode', { mode: 'slow', delay_ms: 1500 })).status, 200);
  assert.equal((await post('/__demo/stream/direct-mode', { mode: 'sideways' })).status, 400);
  assert.equal((await post('/__demo/stream/throttle', { bytes_per_second: 50000 })).status, 200);
  assert.equal((await post('/__demo/stream/corrupt', { count: 2 }, { Origin: 'https://evil.example' })).status, 403);
  const api = await client(gateway);
  const reply = await connect(api, SEEDED.buildLinux);
  const c = await openStream(t, relayUrl(gateway, reply.ticket));
  c.send({ type: 'set_quality', quality: 'ultra' });
  await c.until((s) => s.frames.length > 0);
  const inputs = await (await fetch(`${gateway.url}/__demo/stream/inputs?session_id=${reply.session_id}`)).json();
  assert.deepEqual(inputs, [{ type: 'set_quality', quality: 'ultra' }]);
  const stamps = await (await fetch(`${gateway.url}/__demo/stream/stamps?session_id=${reply.session_id}`)).json();
  assert.ok(stamps.length >= 1 && stamps[0].frame === 1 && stamps[0].sent_at_ms > Date.now() - 60000);
  const sockets = await (await fetch(`${gateway.url}/__demo/stream/sockets`)).json();
  assert.deepEqual(sockets, { direct: 0, relay: 1 });
  assert.equal(WebSocket.OPEN, c.ws.readyState);
});

test('a reset lets go of a direct handshake the slow mode still holds, so the gateway can close', async () => {
  const { startDemoGateway } = await import('../../tools/demo-gateway/main.js');
  const gateway = await startDemoGateway({ port: 0, password: DEMO_PASSWORD });
  const api = await client(gateway);
  gateway.control.setDirectMode('slow', { delayMs: 60000 });
  const url = directUrl(await connect(api, SEEDED.buildLinux));
  const ended = (ws) => new Promise((resolve) => { ws.on('error', resolve); ws.on('close', resolve); });
  // A session id opens one direct channel: once the second attempt is refused, the host holds
  // the other one.
  const sockets = [new WebSocket(url), new WebSocket(url)];
  const endings = sockets.map(ended);
  await Promise.race(endings);
  await gateway.control.reset();
  await Promise.all(endings);
  // Before, the held socket outlived the reset and closing the gateway never finished.
  await gateway.close();
});
