// The Node side of bench/soak.sh, in two roles:
//   node bench/soak_load.mjs gateways PORTS_FILE
//     two gateway stand-ins of the test support on loopback ports chosen by the system
//     (health, a short reply for every other path, and a WebSocket echo on upgrade); their
//     ports go to PORTS_FILE as "A B" once both listen. Runs until killed. (Not the demo
//     gateway: the soak needs a WebSocket that echoes whatever it is sent, without a ticket,
//     and a reply wrk can fetch at 64 connections without a login or an encoder behind it;
//     the demo gateway has neither.)
//   node bench/soak_load.mjs load CLIENT_URL GATEWAY_A GATEWAY_B SECONDS
//     for SECONDS, at the same time: WebSocket echo sessions opened and closed through the
//     program's upgrade tunnel, 512 KiB chunked bridge writes and reads of a file in its home,
//     and a gateway switch every second. Prints what it did and exits non-zero on any failure.
import { randomBytes } from 'node:crypto';
import { writeFileSync, renameSync } from 'node:fs';
import { createRequire } from 'node:module';
import { startGatewayStandIn } from '../tests/support/js/gateway-stand-in.mjs';

const { WebSocket } = createRequire(import.meta.url)('ws');

async function runGateways(portsFile) {
  const ports = [(await startGatewayStandIn({ record: false })).port, (await startGatewayStandIn({ record: false })).port];
  writeFileSync(portsFile + '.tmp', ports.join(' ') + '\n');
  renameSync(portsFile + '.tmp', portsFile);
}

const CHUNK = 512 * 1024;
const FILE_CHUNKS = 8;
const WS_SESSIONS = 4;
const WS_MESSAGES = 16;

async function expectOk(res, what) {
  if (!res.ok) throw new Error(`${what}: ${res.status} ${(await res.text()).slice(0, 200)}`);
  return res.json();
}

// One echo session: open, a few messages each answered in turn, close.
function echoSession(wsURL) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(wsURL);
    let sent = 0;
    const payload = randomBytes(1024);
    const timer = setTimeout(() => { ws.terminate(); reject(new Error('echo session timed out')); }, 10000);
    const next = () => { if (sent++ < WS_MESSAGES) ws.send(payload); else ws.close(1000); };
    ws.on('open', next);
    ws.on('message', (data) => {
      if (!Buffer.from(data).equals(payload)) { ws.terminate(); reject(new Error('echo differs')); return; }
      next();
    });
    ws.on('close', () => { clearTimeout(timer); resolve(); });
    ws.on('error', (err) => { clearTimeout(timer); reject(err); });
  });
}

// Writes a file in 512 KiB chunks through the bridge, then reads it back and compares.
async function bridgeRound(clientURL, name) {
  const chunks = Array.from({ length: FILE_CHUNKS }, () => randomBytes(CHUNK));
  for (let i = 0; i < chunks.length; i++) {
    await expectOk(await fetch(`${clientURL}/api/local/write`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path: name, content_b64: chunks[i].toString('base64'), offset: i * CHUNK }),
    }), 'bridge write');
  }
  for (let i = 0; i < chunks.length; i++) {
    const reply = await expectOk(await fetch(`${clientURL}/api/local/read?path=${encodeURIComponent(name)}&offset=${i * CHUNK}&length=${CHUNK}`), 'bridge read');
    if (!Buffer.from(reply.content_b64, 'base64').equals(chunks[i])) throw new Error(`bridge read: chunk ${i} differs`);
  }
}

async function runLoad(clientURL, gatewayA, gatewayB, seconds) {
  const until = Date.now() + seconds * 1000;
  const counts = { echoSessions: 0, bridgeMiB: 0, switches: 0 };
  const failures = [];
  const loop = async (what, step) => {
    while (Date.now() < until) {
      try {
        await step();
      } catch (err) {
        failures.push(`${what}: ${err.message}`);
        await new Promise((resolve) => setTimeout(resolve, 200));  // no tight loop on a dead program
      }
    }
  };
  const wsURL = clientURL.replace(/^http/, 'ws') + '/api/v1/ws/echo';
  const sessions = Array.from({ length: WS_SESSIONS }, () => loop('echo', async () => { await echoSession(wsURL); counts.echoSessions++; }));
  const bridge = loop('bridge', async () => { await bridgeRound(clientURL, '~/soak.bin'); counts.bridgeMiB += 2 * FILE_CHUNKS * CHUNK / 1048576; });
  let useA = false;
  const switching = loop('switch', async () => {
    useA = !useA;
    const reply = await expectOk(await fetch(`${clientURL}/api/local/set-gateway`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ gateway: useA ? gatewayA : gatewayB }),
    }), 'set-gateway');
    if (!reply.healthy) throw new Error(`set-gateway: ${reply.gateway} reported unhealthy`);
    counts.switches++;
    await new Promise((resolve) => setTimeout(resolve, 1000));
  });
  await Promise.all([...sessions, bridge, switching]);
  console.log(`load: ${counts.echoSessions} echo sessions, ${counts.bridgeMiB} MiB through the bridge, ${counts.switches} gateway switches, ${failures.length} failures`);
  for (const failure of failures.slice(0, 10)) console.log(`  ${failure}`);
  process.exitCode = failures.length === 0 ? 0 : 1;
}

const [role, ...args] = process.argv.slice(2);
if (role === 'gateways') await runGateways(args[0]);
else if (role === 'load') await runLoad(args[0], args[1], args[2], Number(args[3]));
else { console.error('usage: soak_load.mjs gateways PORTS_FILE | load CLIENT_URL GATEWAY_A GATEWAY_B SECONDS'); process.exit(2); }
