// The control interface over HTTP ("/__demo/") and in-process: fleet changes, injected failures,
// reset, and its refusal of foreign browser pages.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startGateway, client, request, SEEDED } from '../support/js/gateway-api.mjs';

test('HTTP control: add, edit, toggle and remove computers as agents would', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const list = async () => (await api.get('/api/v1/streamers')).body;
  const seeded = await list();

  // Markup-like characters and missing keys come only from here, as tests need them.
  const add = await request(gateway, 'POST', '/__demo/streamers', {
    body: { id: 'kiosk/3 & <b>', name: '<img src=x onerror=alert(1)> & Co', platform: 'freebsd', public_ip: null, displays: null, memory_usage: null, mac_addr: null },
  });
  assert.equal(add.status, 201);
  const added = (await list()).at(-1);
  assert.equal(added.id, 'kiosk/3 & <b>');
  assert.equal(added.name, '<img src=x onerror=alert(1)> & Co');
  for (const key of ['public_ip', 'displays', 'memory_usage', 'mac_addr']) assert.ok(!(key in added), `${key} left out`);
  assert.equal(added.status, 'online');

  const path = `/__demo/streamers/${encodeURIComponent(added.id)}`;
  const edit = await request(gateway, 'POST', path, { body: { status: 'busy', displays: 4 } });
  assert.equal(edit.status, 200);
  assert.deepEqual([edit.body.status, edit.body.displays], ['busy', 4]);
  const toggled = await request(gateway, 'POST', `${path}/toggle`);
  assert.equal(toggled.body.status, 'online'); // any status but "online" counts as offline
  assert.equal((await request(gateway, 'POST', `${path}/toggle`)).body.status, 'offline');

  // The REST calls find it by its URL-encoded id.
  const del = await api.post(`/api/v1/streamers/delete?id=${encodeURIComponent(added.id)}`);
  assert.equal(del.status, 200);
  assert.deepEqual(await list(), seeded);

  const refused = [
    ['unknown key', 'POST', '/__demo/streamers', { name: 'x', owner: 'me' }, 400],
    ['wrong type', 'POST', '/__demo/streamers', { displays: '2' }, 400],
    ['port out of range', 'POST', '/__demo/streamers', { direct_port: 70000 }, 400],
    ['duplicate id', 'POST', '/__demo/streamers', { id: SEEDED.financeWs }, 409],
    ['edit unknown', 'POST', '/__demo/streamers/nope', { name: 'x' }, 404],
    ['toggle unknown', 'POST', '/__demo/streamers/nope/toggle', undefined, 404],
    ['remove unknown', 'DELETE', '/__demo/streamers/nope', undefined, 404],
    ['unknown control path', 'POST', '/__demo/reboot', undefined, 404],
  ];
  for (const [name, method, p, body, status] of refused) {
    const res = await request(gateway, method, p, { body });
    assert.equal(res.status, status, name);
    assert.equal(typeof res.body.error, 'string', name);
  }
  assert.deepEqual(await list(), seeded);

  const removed = await request(gateway, 'DELETE', `/__demo/streamers/${SEEDED.receptionPc}`);
  assert.equal(removed.status, 200);
  assert.ok(!(await list()).some((s) => s.id === SEEDED.receptionPc));
  const audit = (await api.get('/api/v1/audit-logs')).body;
  assert.deepEqual([audit[0].action, audit[0].user_email, audit[0].target], ['STREAMER_UNENROLL', 'system', 'Reception-PC']);
});

test('fail-next: the next matching call answers as told, once per rule', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const failNext = (rule) => request(gateway, 'POST', '/__demo/fail-next', { body: rule });

  const cases = [
    {
      name: 'JSON error on the list',
      rule: { path: '/api/v1/streamers', status: 500, body: { error: 'database is locked' } },
      call: () => api.get('/api/v1/streamers'),
      expect: (res) => assert.deepEqual([res.status, res.body], [500, { error: 'database is locked' }]),
    },
    {
      name: 'default body',
      rule: { path: '/api/v1/system/status', status: 503 },
      call: () => api.get('/api/v1/system/status'),
      expect: (res) => assert.deepEqual([res.status, res.body], [503, { error: 'Injected failure (503)' }]),
    },
    {
      name: 'a reply that is not JSON',
      rule: { path: '/api/v1/sessions/connect', status: 502, body: '<html>Bad Gateway</html>' },
      call: () => api.post('/api/v1/sessions/connect', { streamer_id: SEEDED.financeWs }),
      expect: (res) => {
        assert.equal(res.status, 502);
        assert.equal(res.body, '<html>Bad Gateway</html>');
        assert.match(res.headers.get('content-type'), /^text\/plain/);
      },
    },
    {
      name: 'a canned success reply',
      rule: { path: '/api/v1/streamers/rpc', method: 'post', status: 200, body: { OSName: 'Windows', cpus: 4 } },
      call: () => api.post('/api/v1/streamers/rpc', { streamer_id: SEEDED.financeWs, action: 'sysinfo', params: {} }),
      expect: (res) => assert.deepEqual([res.status, res.body], [200, { OSName: 'Windows', cpus: 4 }]),
    },
    {
      name: 'health, before any login check',
      rule: { path: '/api/v1/health', status: 503 },
      call: () => request(gateway, 'GET', '/api/v1/health'),
      expect: (res) => assert.equal(res.status, 503),
    },
  ];
  for (const c of cases) {
    assert.equal((await failNext(c.rule)).status, 200, c.name);
    c.expect(await c.call());
    const again = await c.call();
    assert.ok(again.status >= 200 && again.status < 300, `${c.name}: only the next call fails (${again.status})`);
  }

  // A rule waits for its own path, method and (when given) query.
  await failNext({ path: `/api/v1/streamers/update?id=${SEEDED.buildLinux}`, status: 409, body: { error: 'Agent busy' } });
  await failNext({ path: '/api/v1/audit-logs', method: 'POST', status: 500 });
  assert.equal((await api.post(`/api/v1/streamers/update?id=${SEEDED.designMac}`)).status, 200);
  assert.equal((await api.get('/api/v1/audit-logs')).status, 200);
  assert.deepEqual((await api.post(`/api/v1/streamers/update?id=${SEEDED.buildLinux}`)).body, { error: 'Agent busy' });

  // `times` repeats a rule.
  await failNext({ path: '/api/v1/users', status: 500, times: 2 });
  assert.deepEqual([(await api.get('/api/v1/users')).status, (await api.get('/api/v1/users')).status, (await api.get('/api/v1/users')).status], [500, 500, 200]);

  const badRules = [
    { name: 'no path', rule: { status: 500 } },
    { name: 'relative path', rule: { path: 'api/v1/users' } },
    { name: 'informational status', rule: { path: '/api/v1/users', status: 101 } },
    { name: 'status as text', rule: { path: '/api/v1/users', status: '500' } },
    { name: 'method with a blank', rule: { path: '/api/v1/users', method: 'GET POST' } },
  ];
  for (const { name, rule } of badRules) assert.equal((await failNext(rule)).status, 400, name);
});

test('reset restores the seed; in-process control does the same as HTTP', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const snapshot = async () => JSON.stringify(await Promise.all(['/api/v1/streamers', '/api/v1/users', '/api/v1/policies', '/api/v1/sessions']
    .map(async (p) => (await api.get(p)).body.map(({ last_heartbeat_at, last_login_at, started_at, ended_at, bytes_sent, bytes_recv, ...rest }) => rest))));
  const seeded = await snapshot();

  gateway.control.addStreamer({ name: 'Temp' });
  gateway.control.failNext({ path: '/api/v1/policies', status: 500 });
  await api.post(`/api/v1/streamers/delete?id=${SEEDED.financeWs}`);
  await api.post('/api/v1/users/delete?id=2');
  await api.post('/api/v1/policies', { id: 1, allow_audio: false });
  await api.post('/api/v1/sessions/recording/delete?id=all');
  assert.notEqual(await snapshot(), seeded);

  assert.deepEqual((await request(gateway, 'POST', '/__demo/reset')).body, { success: true });
  assert.equal(await snapshot(), seeded, 'seed restored, pending failure dropped');
  // The login survives a reset, so a page under test stays logged in.
  assert.equal((await api.get('/api/v1/streamers')).status, 200);

  // Revoking over HTTP ends it.
  assert.deepEqual((await request(gateway, 'POST', '/__demo/revoke-tokens')).body, { revoked: 1 });
  assert.equal((await api.get('/api/v1/streamers')).status, 401);

  assert.throws(() => gateway.control.toggleStreamer('nope'), (err) => err.status === 404);
  assert.throws(() => gateway.control.failNext({ path: 'x' }), (err) => err.status === 400);
});

test('the control interface refuses browser pages that are not on loopback', async (t) => {
  const gateway = await startGateway(t);
  for (const origin of ['http://evil.example', 'null', 'http://10.0.0.8:9080']) {
    const res = await request(gateway, 'POST', '/__demo/reset', { headers: { Origin: origin } });
    assert.equal(res.status, 403, origin);
  }
  assert.equal((await request(gateway, 'POST', '/__demo/streamers', { headers: { Origin: 'http://127.0.0.1:5173' }, body: { name: 'ok' } })).status, 201);
});

test('fleet: a generated fleet of any size replaces the seed and is announced', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const seeded = await request(gateway, 'POST', '/__demo/fleet?count=1000');
  assert.deepEqual([seeded.status, seeded.body], [200, { count: 1000 }]);
  const fleet = (await api.get('/api/v1/streamers')).body;
  assert.equal(fleet.length, 1000);
  assert.equal(new Set(fleet.map((s) => s.id)).size, 1000);
  assert.equal(new Set(fleet.map((s) => s.internal_ip)).size, 1000);
  assert.deepEqual([...new Set(fleet.map((s) => s.platform))].sort(), ['', 'darwin', 'freebsd', 'linux', 'windows']);
  assert.equal(fleet.filter((s) => s.status === 'online').length, 750);
  // The same count gives the same fleet, so benchmark runs compare.
  gateway.control.seedFleet(1000);
  assert.deepEqual((await api.get('/api/v1/streamers')).body.map((s) => s.name), fleet.map((s) => s.name));

  assert.equal((await request(gateway, 'POST', '/__demo/fleet?count=0')).status, 200);
  assert.deepEqual((await api.get('/api/v1/streamers')).body, []);
  for (const count of ['-1', '2.5', 'many', '50001']) {
    assert.equal((await request(gateway, 'POST', `/__demo/fleet?count=${count}`)).status, 400, count);
  }
});

test('the list reply, built once per change of the fleet, follows every change', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const listed = async () => (await api.get('/api/v1/streamers')).body;
  const steps = [
    // name, change
    ['as seeded', () => {}],
    ['a computer enrolled', () => gateway.control.addStreamer({ id: 'new-one', name: 'New-One' })],
    ['a key edited', () => gateway.control.updateStreamer('new-one', { displays: 3 })],
    ['a key removed', () => gateway.control.updateStreamer('new-one', { public_ip: null })],
    ['toggled offline', () => gateway.control.toggleStreamer('new-one')],
    ['woken over the API', () => api.post('/api/v1/streamers/wake', { streamer_id: 'new-one', mac_addr: '' })],
    ['updated over the API', () => api.post('/api/v1/streamers/update?id=all')],
    ['removed over the API', () => api.post(`/api/v1/streamers/delete?id=${SEEDED.financeWs}`)],
    ['a generated fleet', () => gateway.control.seedFleet(20)],
    ['the same count again', () => gateway.control.seedFleet(20)],
    ['reset', () => gateway.state.reset()],
  ];
  for (const [name, change] of steps) {
    await change();
    const shown = await listed();
    assert.deepEqual(shown, JSON.parse(JSON.stringify(gateway.state.streamers)), name);
    // Asked again with nothing changed: the same reply.
    assert.deepEqual(await listed(), shown, `${name}, asked again`);
  }
});

test('delay-next: the held request is answered after one sent later', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);
  const held = await request(gateway, 'POST', '/__demo/delay-next', { body: { path: '/api/v1/streamers/rpc', ms: 400 } });
  assert.equal(held.status, 200);
  const order = [];
  const run = (command) => api.post('/api/v1/streamers/rpc', { streamer_id: SEEDED.buildLinux, action: 'exec_terminal', params: { command, shell: 'sh' } })
    .then((res) => order.push([command, res.status, res.body.exit_code]));
  const first = run('exit 3');
  await new Promise((resolve) => setImmediate(resolve));
  await Promise.all([first, run('false')]);
  assert.deepEqual(order, [['false', 200, 1], ['exit 3', 200, 3]]);

  for (const [name, body] of [['no path', { ms: 10 }], ['negative delay', { path: '/x', ms: -1 }], ['delay over a minute', { path: '/x', ms: 60001 }]]) {
    assert.equal((await request(gateway, 'POST', '/__demo/delay-next', { body })).status, 400, name);
  }
});

test('HTTP control: sessions with recordings of a chosen shape, audit entries and the STUN listener', async (t) => {
  const gateway = await startGateway(t);
  const api = await client(gateway);

  const added = await request(gateway, 'POST', '/__demo/sessions', {
    body: { id: 'rec/1 & <b>', status: null, streamer_name: '<b>Lab</b>', bytes_sent: 'lots', recording: { times: [0, 12345], width: 320, height: 180 } },
  });
  assert.equal(added.status, 201);
  const [first] = (await api.get('/api/v1/sessions')).body;
  assert.equal(first.id, 'rec/1 & <b>');
  assert.ok(!('status' in first), 'a null leaves the key out');
  assert.deepEqual([first.streamer_name, first.bytes_sent, first.user_email], ['<b>Lab</b>', 'lots', 'admin@orva.local']);
  assert.notEqual(first.recording_path, '');
  const recording = await api.get(`/api/v1/sessions/recording?id=${encodeURIComponent(first.id)}`);
  assert.deepEqual(recording.body.frames.map((f) => f.t), [0, 12345]);
  assert.deepEqual([...Buffer.from(recording.body.frames[1].d, 'base64').subarray(0, 2)], [0xff, 0xd8]);

  const plain = await request(gateway, 'POST', '/__demo/sessions', { body: {} });
  assert.equal((await api.get('/api/v1/sessions')).body[0].recording_path, '');
  assert.equal((await api.get(`/api/v1/sessions/recording?id=${plain.body.id}`)).status, 404);

  const refused = [
    ['no frames', { recording: { frames: 0 } }],
    ['too many frames', { recording: { frames: 3001 } }],
    ['times that are not numbers', { recording: { times: ['a'] } }],
    ['a side too small', { recording: { width: 8 } }],
    ['a side not whole', { recording: { height: 100.5 } }],
  ];
  for (const [name, body] of refused) assert.equal((await request(gateway, 'POST', '/__demo/sessions', { body })).status, 400, name);

  const entry = await request(gateway, 'POST', '/__demo/audit', { body: { user_email: '<img src=x>', action: 'NOTE', details: 5 } });
  assert.equal(entry.status, 201);
  const [latest] = (await api.get('/api/v1/audit-logs')).body;
  assert.deepEqual([latest.user_email, latest.action, latest.details, latest.target], ['<img src=x>', 'NOTE', 5, '']);

  assert.deepEqual((await request(gateway, 'POST', '/__demo/stun', { body: { enabled: false } })).body, { listening: false });
  const status = (await api.get('/api/v1/system/status')).body;
  assert.ok(!('stun_requests' in status) && !('last_stun_client' in status));
  const probe = await api.get('/api/v1/stun/probe');
  assert.deepEqual([probe.status, probe.body.error], [503, 'STUN listener is not running']);
  assert.equal((await request(gateway, 'POST', '/__demo/stun', { body: { enabled: 'no' } })).status, 400);
  await request(gateway, 'POST', '/__demo/stun', { body: { enabled: true } });
  assert.equal(typeof (await api.get('/api/v1/system/status')).body.stun_requests, 'number');
  assert.equal((await api.get('/api/v1/stun/probe')).status, 200);
});
