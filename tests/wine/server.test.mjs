// The loopback server of the Windows build under wine: the request guard's refusals, and the
// reverse proxy to the gateway for a plain request and a WebSocket.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import WebSocket from 'ws';

import { STAND_IN_REPLY, startGatewayStandIn } from '../support/js/gateway-stand-in.mjs';
import { send } from '../support/js/local-http.mjs';
import { StandInEdge } from '../support/js/stand-in-edge.mjs';
import { waitUntil } from '../support/js/wait-until.mjs';
import { WineClient, ensurePrefix, stopWine } from '../support/js/wine-client.mjs';

let gateway;
let edge;
let client;

// One client for the file, kept serving by a stand-in Edge that stays open.
before(async () => {
  ensurePrefix();
  gateway = await startGatewayStandIn();
  edge = StandInEdge.install();
  client = await WineClient.start(['-server', gateway.url], { env: edge.environment() });
});
after(async () => {
  edge?.close();
  await client?.stop();
  edge?.remove();
  await gateway?.close();
  stopWine();
});

test('forged requests are refused and the page\'s own pass', async () => {
  const port = client.port;
  const own = `http://127.0.0.1:${port}`;
  const cases = [
    { name: 'rebinding host', method: 'GET', target: '/api/local/info', headers: { Host: `attacker.example:${port}` }, status: 403 },
    { name: 'rebinding host to the page', method: 'GET', target: '/', headers: { Host: 'attacker.example' }, status: 403 },
    { name: 'cross-site write', method: 'POST', target: '/api/local/set-gateway', headers: { 'Sec-Fetch-Site': 'cross-site', Origin: 'http://attacker.example' }, status: 403 },
    { name: 'cross-site write without fetch metadata', method: 'POST', target: '/api/local/set-gateway', headers: { Origin: 'http://attacker.example' }, status: 403 },
    { name: 'other local port', method: 'POST', target: '/api/local/set-gateway', headers: { Origin: 'http://127.0.0.1:1' }, status: 403 },
    { name: 'cross-site upgrade', method: 'GET', target: '/api/v1/ws/console', headers: { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-Fetch-Site': 'cross-site' }, status: 403 },
    { name: 'own page write', method: 'POST', target: '/api/local/set-gateway', headers: { 'Sec-Fetch-Site': 'same-origin', Origin: own }, status: 400 },
    { name: 'own page write, origin only', method: 'POST', target: '/api/local/set-gateway', headers: { Origin: own }, status: 400 },
    { name: 'localhost name', method: 'GET', target: '/api/local/info', headers: { Host: `localhost:${port}` }, status: 200 },
    { name: 'reading from another site is harmless', method: 'GET', target: '/api/local/info', headers: { 'Sec-Fetch-Site': 'cross-site' }, status: 200 },
    { name: 'tools without browser headers', method: 'POST', target: '/api/local/set-gateway', headers: {}, status: 400 },
  ];
  for (const c of cases) {
    const reply = await send(port, { method: c.method, target: c.target, headers: c.headers, body: c.method === 'POST' ? '{}' : undefined });
    assert.equal(reply.status, c.status, c.name);
  }
});

test('a plain request reaches the gateway with its method, path, query, body and header, and its reply comes back', async () => {
  const before = gateway.received.length;
  const reply = await send(client.port, {
    method: 'POST',
    target: '/api/v1/streamers/s1/notes?search=a%20b&x=1',
    headers: { 'Content-Type': 'text/plain', 'X-Orva-Test': 'through wine' },
    body: 'a note from the test',
  });
  assert.equal(reply.status, 201);
  assert.equal(reply.headers['x-stand-in'], 'gateway');
  assert.equal(reply.body, STAND_IN_REPLY);
  const arrived = gateway.received.slice(before);
  assert.equal(arrived.length, 1);
  assert.equal(arrived[0].method, 'POST');
  assert.equal(arrived[0].target, '/api/v1/streamers/s1/notes?search=a%20b&x=1');
  assert.equal(arrived[0].headers['x-orva-test'], 'through wine');
  assert.equal(arrived[0].headers.host, `127.0.0.1:${gateway.port}`);
  assert.equal(arrived[0].body, 'a note from the test');
});

test('a WebSocket upgrade goes through to the gateway and messages travel both ways', async (t) => {
  const ws = new WebSocket(`ws://127.0.0.1:${client.port}/api/v1/ws/echo`);
  t.after(() => ws.terminate());
  const messages = [];
  ws.on('message', (data, isBinary) => messages.push({ data: Buffer.from(data), isBinary }));
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  assert.equal(gateway.upgrades.at(-1).target, '/api/v1/ws/echo');

  ws.send('hello through wine');
  ws.send(Buffer.from([0, 1, 2, 255]), { binary: true });
  await waitUntil(() => messages.length >= 2, { what: 'the echoed messages', timeoutMs: 30_000 });
  assert.deepEqual(messages, [
    { data: Buffer.from('hello through wine'), isBinary: false },
    { data: Buffer.from([0, 1, 2, 255]), isBinary: true },
  ]);
});
