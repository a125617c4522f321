// The demo gateway from a test's side: its seeded computers and sessions, a small REST client
// logged in as the demo account, and a console-channel client that waits for messages by event.

import WebSocket from 'ws';
import { DEMO_PASSWORD } from './stack.mjs';

export { DEMO_PASSWORD, startGateway } from './stack.mjs';

export const SEEDED = {
  financeWs: '3f6c2a10-8e4b-4d2a-9b1e-5c7d0e2f4a11', // Windows, online, 3 displays
  designMac: '8a1d5e77-2c90-4b6f-a3d4-19e0c7b25f62', // macOS, online
  buildLinux: 'd04b9f3e-61a2-47c8-8e15-b7a3c2d90e48', // Linux, online
  receptionPc: '71e8c3a5-4f0d-4b92-b6c1-0a5d8e2f7c93', // Windows, offline
  labMac: 'b5f29a04-9d3e-4c61-a8f7-3e1b6d0c4a25', // macOS, offline
  kioskBsd: '6d3a9c58-0b7e-4f12-8a46-e91c27b5d0f3', // FreeBSD, online, no disk list, idle processor
  warehouseScanner: 'f19b6e02-7c4d-4a38-b2e5-3d80a1c96e47', // empty platform, offline, most keys missing
  recordedSession: 'c41f7a09-5e62-4b1d-8f3a-2d9e6b70c154',
  resizedSession: '5a8d3e26-b7c1-4e09-9d54-f02a6c83e71b', // its screen changes size halfway
  unrecordedSession: 'e7034b9c-2f18-46ad-b5c0-8d61a9f2e4d7',
};

/** One request; the reply body is parsed as JSON when the reply says it is JSON. */
export async function request(gateway, method, path, { token, body, headers = {} } = {}) {
  const init = { method, headers: { ...headers } };
  if (token) init.headers.Authorization = `Bearer ${token}`;
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = typeof body === 'string' ? body : JSON.stringify(body);
  }
  const res = await fetch(gateway.url + path, init);
  const type = res.headers.get('content-type') || '';
  const raw = Buffer.from(await res.arrayBuffer());
  return {
    status: res.status,
    headers: res.headers,
    raw,
    body: type.startsWith('application/json') ? JSON.parse(raw.toString('utf8')) : raw.toString('utf8'),
  };
}

export async function login(gateway, email = 'admin', password = DEMO_PASSWORD) {
  const res = await request(gateway, 'POST', '/api/v1/auth/login', { body: { email, password } });
  if (res.status !== 200) throw new Error(`login failed: ${res.status} ${JSON.stringify(res.body)}`);
  return res.body.token;
}

/** A REST client bound to one login. */
export async function client(gateway) {
  const token = await login(gateway);
  return {
    token,
    get: (path) => request(gateway, 'GET', path, { token }),
    post: (path, body) => request(gateway, 'POST', path, { token, body }),
  };
}

/**
 * Opens the console channel. `next()` resolves with the next message (queued ones first);
 * the socket is closed when the test ends.
 */
export function openConsoleChannel(t, gateway, headers = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(gateway.url.replace(/^http/, 'ws') + '/api/v1/ws/console', { headers });
    const queue = [];
    const waiters = [];
    ws.on('message', (data) => {
      const message = JSON.parse(data.toString());
      const waiter = waiters.shift();
      if (waiter) waiter(message);
      else queue.push(message);
    });
    ws.once('open', () => {
      t.after(() => ws.close());
      resolve({
        ws,
        next: () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => waiters.push(r))),
      });
    });
    ws.once('unexpected-response', (_req, res) => reject(Object.assign(new Error(`upgrade refused: ${res.statusCode}`), { statusCode: res.statusCode })));
    ws.once('error', reject);
  });
}
