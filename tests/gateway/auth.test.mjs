// Login, the bearer-token rule and the password setting, against the real server and CLI.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startGateway, request, login, DEMO_PASSWORD, SEEDED } from '../support/js/gateway-api.mjs';
import { DEFAULT_PASSWORD } from '../../tools/demo-gateway/server.js';

const MAIN = fileURLToPath(new URL('../../tools/demo-gateway/main.js', import.meta.url));

test('login answers a token and the user record, or the error format', async (t) => {
  const gateway = await startGateway(t);
  const cases = [
    { name: 'user name admin', body: { email: 'admin', password: DEMO_PASSWORD }, status: 200 },
    { name: 'admin e-mail, other letter case', body: { email: 'Admin@Orva.Local', password: DEMO_PASSWORD }, status: 200 },
    { name: 'wrong password', body: { email: 'admin', password: `${DEMO_PASSWORD} ` }, status: 401 },
    { name: 'unknown user', body: { email: 'nobody@example.com', password: DEMO_PASSWORD }, status: 401 },
    { name: 'seeded operator without a password', body: { email: 'maria.lindqvist@example.com', password: DEMO_PASSWORD }, status: 401 },
    { name: 'missing password', body: { email: 'admin' }, status: 400 },
    { name: 'password not text', body: { email: 'admin', password: 42 }, status: 400 },
    { name: 'body not JSON', body: '{"email":', status: 400 },
    { name: 'body a JSON array', body: '[]', status: 400 },
  ];
  for (const c of cases) {
    const res = await request(gateway, 'POST', '/api/v1/auth/login', { body: c.body });
    assert.equal(res.status, c.status, c.name);
    if (c.status === 200) {
      assert.equal(typeof res.body.token, 'string', c.name);
      assert.ok(res.body.token.length >= 32, c.name);
      assert.deepEqual(res.body.user, { id: 1, name: 'Administrator', email: 'admin@orva.local', role: 'admin' }, c.name);
    } else {
      assert.equal(typeof res.body.error, 'string', c.name);
      assert.ok(res.body.error.length > 0, c.name);
      assert.equal(res.body.token, undefined, c.name);
    }
  }
  // Two logins give two different tokens, both valid.
  const [a, b] = [await login(gateway), await login(gateway)];
  assert.notEqual(a, b);
  for (const token of [a, b]) assert.equal((await request(gateway, 'GET', '/api/v1/streamers', { token })).status, 200);
});

test('every /api/v1 call but health, login and downloads needs a valid bearer token', async (t) => {
  const gateway = await startGateway(t);
  const token = await login(gateway);
  const guarded = [
    ['GET', '/api/v1/streamers'],
    ['POST', '/api/v1/streamers/wake'],
    ['POST', `/api/v1/streamers/update?id=${SEEDED.financeWs}`],
    ['POST', `/api/v1/streamers/delete?id=${SEEDED.financeWs}`],
    ['POST', '/api/v1/streamers/rpc'],
    ['GET', '/api/v1/users'],
    ['POST', '/api/v1/users/create'],
    ['POST', '/api/v1/users/delete?id=2'],
    ['GET', '/api/v1/groups/users'],
    ['POST', '/api/v1/groups/users'],
    ['GET', '/api/v1/policies'],
    ['POST', '/api/v1/policies'],
    ['GET', '/api/v1/settings/privacy-banner'],
    ['POST', '/api/v1/settings/privacy-banner'],
    ['GET', '/api/v1/sessions'],
    ['GET', `/api/v1/sessions/recording?id=${SEEDED.recordedSession}`],
    ['POST', '/api/v1/sessions/recording/delete?id=all'],
    ['POST', '/api/v1/sessions/connect'],
    ['GET', '/api/v1/system/status'],
    ['GET', '/api/v1/stun/probe'],
    ['GET', '/api/v1/audit-logs'],
    ['GET', '/api/v1/no-such-endpoint'],
  ];
  const badHeaders = [
    { name: 'no header', headers: {} },
    { name: 'token without scheme', headers: { Authorization: token } },
    { name: 'basic scheme', headers: { Authorization: `Basic ${Buffer.from(`admin:${DEMO_PASSWORD}`).toString('base64')}` } },
    { name: 'unknown token', headers: { Authorization: `Bearer ${token.slice(0, -2)}xx` } },
  ];
  for (const [method, path] of guarded) {
    for (const bad of badHeaders) {
      const res = await request(gateway, method, path, { headers: bad.headers, body: method === 'POST' ? {} : undefined });
      assert.equal(res.status, 401, `${method} ${path} with ${bad.name}`);
      assert.equal(typeof res.body.error, 'string');
      assert.match(res.headers.get('www-authenticate') || '', /^Bearer/);
    }
  }
  // Nothing was changed by the refused calls.
  const list = await request(gateway, 'GET', '/api/v1/streamers', { token });
  assert.ok(list.body.some((s) => s.id === SEEDED.financeWs));

  const open = ['/api/v1/health', '/api/v1/download/ORVA-Client-3.7.4-Windows-x64.zip', '/scripts/install-agent-linux.sh'];
  for (const path of open) assert.equal((await request(gateway, 'GET', path)).status, 200, path);

  // Revoking the logins ends them, as an expired session on a real gateway would.
  gateway.control.revokeTokens();
  assert.equal((await request(gateway, 'GET', '/api/v1/streamers', { token })).status, 401);
});

test('the password is a setting: option, environment, default', async (t) => {
  const custom = await startGateway(t, { password: 'correct horse battery' });
  assert.equal((await request(custom, 'POST', '/api/v1/auth/login', { body: { email: 'admin', password: DEMO_PASSWORD } })).status, 401);
  assert.ok(await login(custom, 'admin', 'correct horse battery'));

  await assert.rejects(() => import('../../tools/demo-gateway/main.js').then((m) => m.startDemoGateway({ port: 0, password: '' })), /must not be empty/);
});

async function runCli(t, args, env = {}) {
  const child = spawn(process.execPath, [MAIN, ...args], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  t.after(() => child.exitCode === null && child.kill('SIGKILL'));
  return child;
}

test('CLI: prints the URL and credentials, serves, stops on SIGTERM', async (t) => {
  const cases = [
    { name: 'default password', env: {}, args: [], password: DEFAULT_PASSWORD, credentials: 'demo credentials: user "admin", password "orva-demo"' },
    { name: 'password from the environment', env: { ORVA_DEMO_PASSWORD: 'env-secret-42' }, args: [], password: 'env-secret-42', credentials: 'demo credentials: user "admin", password as given by ORVA_DEMO_PASSWORD' },
    { name: 'password option wins', env: { ORVA_DEMO_PASSWORD: 'env-secret-42' }, args: ['--password', 'opt-secret-7'], password: 'opt-secret-7', credentials: 'demo credentials: user "admin", password as given by --password' },
  ];
  for (const c of cases) {
    const child = await runCli(t, ['--port', '0', ...c.args], c.env);
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    const first = (await lines.next()).value;
    const match = /^demo gateway listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(first);
    assert.ok(match, `${c.name}: ${first}`);
    assert.equal((await lines.next()).value, c.credentials, c.name);
    const gateway = { url: match[1] };
    assert.ok(await login(gateway, 'admin', c.password), c.name);
    child.kill('SIGTERM');
    const [code] = await once(child, 'exit');
    assert.equal(code, 0, c.name);
  }
});

test('CLI: refuses bad options, non-loopback addresses and a busy port', async (t) => {
  const cases = [
    { name: 'all interfaces', args: ['--host', '0.0.0.0', '--port', '0'], message: /loopback/ },
    { name: 'LAN address', args: ['--host', '192.168.1.10', '--port', '0'], message: /loopback/ },
    { name: 'port out of range', args: ['--port', '70000'], message: /invalid port/ },
    { name: 'port not a number', args: ['--port', 'http'], message: /invalid port/ },
    { name: 'unknown option', args: ['--verbose'], message: /Unknown option/ },
  ];
  const busy = await startGateway(t);
  cases.push({ name: 'port in use', args: ['--port', String(busy.port)], message: /EADDRINUSE/, code: 1 });
  for (const c of cases) {
    const child = await runCli(t, c.args);
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const [code] = await once(child, 'exit');
    assert.equal(code, c.code ?? 2, c.name);
    assert.match(stderr, c.message, c.name);
  }
});
