// TLS to the gateway in the Windows build: the health probe (libcurl) and the proxy (OpenSSL)
// trust what the Windows certificate store trusts, and nothing else. The test's own root
// certificate authority is put into the wine user's ROOT store for the second client only.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash, X509Certificate } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { send } from '../support/js/local-http.mjs';
import { StandInEdge } from '../support/js/stand-in-edge.mjs';
import { WineClient, ensurePrefix, stopWine, wineEnvironment } from '../support/js/wine-client.mjs';

const TAG = '[ORVA Client] ';

// A root authority and a certificate for 127.0.0.1 signed by it, made with the openssl tool.
function makeCertificates(folder) {
  const openssl = (...args) => execFileSync('openssl', args, { cwd: folder, stdio: 'pipe' });
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'root.key', '-out', 'root.pem', '-days', '2',
    '-subj', '/CN=ORVA wine test root', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'gateway.key', '-out', 'gateway.csr', '-subj', '/CN=127.0.0.1');
  writeFileSync(path.join(folder, 'gateway.ext'), 'subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-in', 'gateway.csr', '-CA', 'root.pem', '-CAkey', 'root.key', '-CAcreateserial',
    '-out', 'gateway.pem', '-days', '2', '-extfile', 'gateway.ext');
  const read = (name) => readFileSync(path.join(folder, name));
  return { root: new X509Certificate(read('root.pem')), key: read('gateway.key'), cert: read('gateway.pem') };
}

// The registry form of a certificate in a system store: a key named by its SHA-1 thumbprint
// whose "Blob" holds the certificate as property 0x20 (id, reserved 1, length, DER bytes).
function rootStoreKey(certificate) {
  const thumbprint = createHash('sha1').update(certificate.raw).digest('hex').toUpperCase();
  return `HKCU\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\${thumbprint}`;
}

function registry(...args) {
  const done = spawnSync('wine', ['reg', ...args], { env: wineEnvironment(), encoding: 'utf8' });
  assert.equal(done.status, 0, `wine reg ${args.join(' ')}: ${done.stdout}${done.stderr}`);
}

function trustRoot(certificate) {
  const header = Buffer.alloc(12);
  header.writeUInt32LE(0x20, 0);
  header.writeUInt32LE(1, 4);
  header.writeUInt32LE(certificate.raw.length, 8);
  const blob = Buffer.concat([header, certificate.raw]).toString('hex');
  registry('add', rootStoreKey(certificate), '/v', 'Blob', '/t', 'REG_BINARY', '/d', blob, '/f');
}

let folder;
let certificates;
let gateway;
let gatewayURL;
const received = [];

before(async () => {
  ensurePrefix();
  folder = mkdtempSync(path.join(tmpdir(), 'orva-wine-tls-'));
  certificates = makeCertificates(folder);
  gateway = https.createServer({ key: certificates.key, cert: certificates.cert }, (request, reply) => {
    received.push(request.url);
    reply.writeHead(200, { 'Content-Type': 'application/json' });
    reply.end(JSON.stringify({ status: 'ok', path: request.url }));
  });
  await new Promise((resolve) => gateway.listen(0, '127.0.0.1', resolve));
  gatewayURL = `https://127.0.0.1:${gateway.address().port}`;
});

after(async () => {
  spawnSync('wine', ['reg', 'delete', rootStoreKey(certificates.root), '/f'], { env: wineEnvironment(), stdio: 'ignore' });
  await new Promise((resolve) => gateway?.close(resolve));
  rmSync(folder, { recursive: true, force: true });
  stopWine();
});

// A client kept serving by a stand-in Edge; `check` runs while it serves.
async function withClient(check) {
  const edge = StandInEdge.install();
  const client = await WineClient.start(['-server', gatewayURL], { env: edge.environment() });
  try {
    await check(client);
  } finally {
    edge.close();
    await client.stop();
    edge.remove();
  }
}

test('a gateway whose certificate the Windows store does not trust is refused by the probe and the proxy', async () => {
  await withClient(async (client) => {
    assert.ok(!client.lines(true).some((line) => line.startsWith(`${TAG}Auto-discovered`)), client.stderr);
    const reply = await send(client.port, { target: '/api/v1/status' });
    assert.equal(reply.status, 502, reply.body);
  });
  assert.deepEqual(received, [], 'no request may cross an unverified connection');
});

test('once its root is in the Windows ROOT store, the probe finds the gateway and the proxy reaches it', async () => {
  trustRoot(certificates.root);
  await withClient(async (client) => {
    assert.ok(client.lines(true).includes(`${TAG}Auto-discovered online ORVA Gateway at ${gatewayURL}`), client.stderr);
    const reply = await send(client.port, { target: '/api/v1/status?x=1' });
    assert.equal(reply.status, 200, reply.body);
    assert.deepEqual(JSON.parse(reply.body), { status: 'ok', path: '/api/v1/status?x=1' });
  });
  assert.deepEqual(received, ['/api/v1/health', '/api/v1/status?x=1']);
});
