// The console channel: every change of the computer list reaches every connected page as
// STREAMER_STATUS; pages connect without a token, browsers only from loopback pages.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startGateway, client, openConsoleChannel, SEEDED } from '../support/js/gateway-api.mjs';

test('every change of the computer list is announced to every console client', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const first = await openConsoleChannel(t, gateway);
  const second = await openConsoleChannel(t, gateway, { Origin: `http://127.0.0.1:${gateway.port + 1}` });
  let added;

  const changes = [
    { name: 'agent enrols', run: () => { added = gateway.control.addStreamer({ name: 'Kiosk-03' }); }, event: 'added', id: () => added.id },
    { name: 'agent goes offline', run: () => gateway.control.toggleStreamer(SEEDED.designMac), event: 'offline', id: () => SEEDED.designMac },
    { name: 'wake-on-LAN brings it back', run: () => api.post('/api/v1/streamers/wake', { streamer_id: SEEDED.designMac, mac_addr: 'A4:83:E7:1C:52:9D' }), event: 'online', id: () => SEEDED.designMac },
    { name: 'agent update', run: () => api.post(`/api/v1/streamers/update?id=${SEEDED.buildLinux}`), event: 'updated', id: () => SEEDED.buildLinux },
    { name: 'update of all agents', run: () => api.post('/api/v1/streamers/update?id=all'), event: 'updated' },
    { name: 'removal through the REST call', run: () => api.post(`/api/v1/streamers/delete?id=${SEEDED.financeWs}`), event: 'removed', id: () => SEEDED.financeWs },
    { name: 'agent edits its record', run: () => gateway.control.updateStreamer(added.id, { displays: 2 }), event: 'updated', id: () => added.id },
    { name: 'agent leaves', run: () => gateway.control.removeStreamer(added.id), event: 'removed', id: () => added.id },
    { name: 'reset', run: () => gateway.control.reset(), event: 'reset' },
  ];
  for (const c of changes) {
    // Calls that change nothing in between announce nothing: the next message is this change's.
    await api.get('/api/v1/streamers');
    await api.post('/api/v1/streamers/wake', { streamer_id: SEEDED.buildLinux, mac_addr: '' }); // already online
    await c.run();
    const expected = { type: 'STREAMER_STATUS', event: c.event };
    if (c.id) expected.streamer_id = c.id();
    assert.deepEqual(await first.next(), expected, c.name);
    assert.deepEqual(await second.next(), expected, c.name);
  }
});

test('the channel takes no token and refuses browsers on foreign pages', async (t) => {
  const gateway = await startGateway(t);
  const allowed = ['http://127.0.0.1:49152', 'http://localhost:3000', 'http://[::1]:8080', 'https://127.0.0.2'];
  for (const origin of allowed) await openConsoleChannel(t, gateway, { Origin: origin });

  const refused = ['http://evil.example', 'http://127.0.0.1.evil.example', 'null', 'file://', 'http://192.168.1.20:9080'];
  for (const origin of refused) {
    await assert.rejects(openConsoleChannel(t, gateway, { Origin: origin }), (err) => err.statusCode === 403, origin);
  }
  assert.equal(gateway.consoleClientCount(), allowed.length);

  // Messages from a page are read and dropped; the channel stays open for announcements.
  const page = await openConsoleChannel(t, gateway);
  page.ws.send('{"type":"HELLO"}');
  page.ws.send(Buffer.from([1, 2, 3]));
  gateway.control.toggleStreamer(SEEDED.receptionPc);
  assert.deepEqual(await page.next(), { type: 'STREAMER_STATUS', event: 'online', streamer_id: SEEDED.receptionPc });
});
