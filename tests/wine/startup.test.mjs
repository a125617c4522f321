// The Windows build's start-up under wine: the self-test run with its whole log, and the
// window fallback to Edge's app mode when no web view is there.
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { parseReadyLine } from '../support/js/ready-line.mjs';
import { startGatewayStandIn } from '../support/js/gateway-stand-in.mjs';
import { send } from '../support/js/local-http.mjs';
import { StandInEdge } from '../support/js/stand-in-edge.mjs';
import { WineClient, ensurePrefix, stopWine, userProfile } from '../support/js/wine-client.mjs';

const TAG = '[ORVA Client] ';
const BANNER = [
  '='.repeat(66),
  `${' '.repeat(12)}ORVA ON-PREM NATIVE CLIENT APPLICATION${' '.repeat(16)}`,
  `${' '.repeat(11)}Enterprise Desktop Remote Access & Control${' '.repeat(13)}`,
  '='.repeat(66),
];

let gateway;
before(async () => {
  ensurePrefix();
  gateway = await startGatewayStandIn();
});
after(async () => {
  await gateway?.close();
  stopWine();
});

test('-test-init against a healthy gateway logs the whole start-up, each line dated, and exits 0', async () => {
  const client = await WineClient.start(['-test-init', '-server', gateway.url], { waitForReady: false });
  try {
    assert.equal(await client.waitForExit(), 0, client.stderr);
  } finally {
    await client.stop();
  }
  const ready = parseReadyLine(client.stderr);
  assert.equal(ready?.gateway, gateway.url, client.stderr);
  assert.deepEqual(client.lines(true), [
    ...BANNER,
    `${TAG}Auto-discovered online ORVA Gateway at ${gateway.url}`,
    `${TAG}Embedded UI Engine active at ${ready.url} (Gateway: ${gateway.url})`,
    `${TAG}Testing local UI & filesystem bridge response...`,
    `${TAG}Windows Native Client self-test passed!`,
    `${TAG}Desktop application closed cleanly.`,
  ]);
  for (const line of client.lines()) assert.match(line, /^\d{4}\/\d{2}\/\d{2} \d{2}:\d{2}:\d{2} /);
  assert.equal(gateway.received[0]?.target, '/api/v1/health');
});

// argv of a Windows program is in the ANSI code page, where "ж" is not: the arguments must
// come from the wide command line.
test('arguments outside the ANSI code page reach the program intact', async () => {
  const client = await WineClient.start(['-width', 'жw'], { waitForReady: false });
  try {
    assert.equal(await client.waitForExit(), 2, client.stderr);
  } finally {
    await client.stop();
  }
  assert.equal(client.lines()[0], 'invalid value "жw" for flag -width: parse error');
});

// Wine without a display reports a 1024 by 768 desktop at 96 DPI, all of it work area: the
// default 1220 by 780 window is cut to 92% of it and centred.
test('without a web view the console opens in Edge app mode, and Edge closing ends the program cleanly', async (t) => {
  const edge = StandInEdge.install();
  t.after(() => edge.remove());
  const client = await WineClient.start(['-server', gateway.url], { env: edge.environment() });
  t.after(() => client.stop());

  const profile = userProfile();
  const pageURL = `${client.url}/?gateway=${encodeURIComponent(gateway.url)}`;
  assert.deepEqual(await edge.arguments(), [
    `--app=${pageURL}`,
    '--window-position=41,31',
    '--window-size=942,706',
    `--user-data-dir=${profile.windows}\\Temp\\ORVA_Native_Client_WebView2`,
    '--no-first-run',
    '--no-default-browser-check',
  ]);
  assert.ok(statSync(path.join(profile.unix, 'Temp/ORVA_Native_Client_WebView2')).isDirectory());
  assert.ok(client.lines(true).includes(`${TAG}WebView2 runtime unavailable; falling back to system app window...`), client.stderr);

  // The page Edge was sent to answers while Edge is open.
  const page = await send(client.port, { target: pageURL.slice(client.url.length) });
  assert.equal(page.status, 200);
  assert.match(page.body, /^<!DOCTYPE html>/i);

  edge.close();
  assert.equal(await client.waitForExit(), 0, client.stderr);
  assert.equal(client.lines(true).at(-1), `${TAG}Desktop application closed cleanly.`);
});

// Whether the stand-in Edge started for the client on `port` still runs, from /proc.
function browserRunsFor(port) {
  const page = `--app=http://127.0.0.1:${port}/`;
  return readdirSync('/proc').some((pid) => {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      return command.includes('msedge.exe') && command.includes(page);
    } catch {
      return false;
    }
  });
}

// A child started with every inheritable handle would hold the listening socket (Asio makes
// its sockets inheritable on Windows) and keep the port taken after the client has gone.
test('the browser it starts inherits none of its handles: with the client gone, its port refuses', async (t) => {
  const edge = StandInEdge.install();
  t.after(() => edge.remove());
  const client = await WineClient.start(['-server', gateway.url], { env: edge.environment() });
  t.after(() => client.stop());
  await edge.arguments();

  process.kill(client.child.pid, 'SIGKILL');  // the client alone; the browser stays open
  await client.waitForExit();
  assert.ok(browserRunsFor(client.port), 'the stand-in Edge should still run');
  const outcome = await new Promise((resolve) => {
    const socket = net.connect(client.port, '127.0.0.1');
    socket.setTimeout(5000, () => { socket.destroy(); resolve('held: no answer'); });
    socket.on('connect', () => { socket.destroy(); resolve('held: connected'); });
    socket.on('error', (error) => resolve(error.code));
  });
  assert.equal(outcome, 'ECONNREFUSED');
  edge.close();
});
