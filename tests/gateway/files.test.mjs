// Packages and installer scripts: served without a login, with the right headers, as archives
// and scripts that the real tools (unzip, tar, sh) accept; nothing outside the catalogue.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startGateway, request } from '../support/js/gateway-api.mjs';

const run = promisify(execFile);
const require = createRequire(import.meta.url);
const { PACKAGES, PACKAGE_VERSION } = require('../../tools/demo-gateway/files/downloads.js');

test('every package is a valid archive under both download paths', async (t) => {
  const gateway = await startGateway(t);
  const dir = await mkdtemp(path.join(tmpdir(), 'orva-gw-pkg-'));
  t.after(() => rm(dir, { recursive: true, force: true }));
  assert.equal(PACKAGES.length, 9);
  assert.deepEqual(new Set(PACKAGES.map((p) => `${p.kind}/${p.platform}`)).size, 9, 'client, streamer and CLI for each platform');

  for (const pkg of PACKAGES) {
    const bodies = [];
    for (const url of [`/api/v1/download/${pkg.name}`, `/public/pkg/${PACKAGE_VERSION}/${pkg.name}`]) {
      const res = await request(gateway, 'GET', url);
      assert.equal(res.status, 200, url);
      assert.equal(res.headers.get('content-type'), pkg.name.endsWith('.zip') ? 'application/zip' : 'application/gzip', url);
      assert.equal(res.headers.get('content-disposition'), `attachment; filename="${pkg.name}"`, url);
      assert.equal(Number(res.headers.get('content-length')), res.raw.length, url);
      bodies.push(res.raw);
    }
    assert.ok(bodies[0].equals(bodies[1]), `${pkg.name}: same bytes on both paths`);
    const file = path.join(dir, pkg.name);
    await writeFile(file, bodies[0]);
    const listing = pkg.name.endsWith('.zip')
      ? (await run('unzip', ['-t', file])).stdout
      : (await run('tar', ['-tzvf', file])).stdout;
    if (pkg.name.endsWith('.zip')) assert.match(listing, /No errors detected/, pkg.name);
    assert.match(listing, /README\.txt/, pkg.name);
    assert.match(listing, pkg.platform === 'windows' ? /\.cmd/ : /bin\/orva-/, pkg.name);
    if (pkg.name.endsWith('.tar.gz')) assert.match(listing, /^-rwxr-xr-x .*bin\/orva-/m, `${pkg.name}: launcher is executable`);
  }
  // HEAD answers the headers without the body.
  const head = await request(gateway, 'HEAD', `/api/v1/download/${PACKAGES[0].name}`);
  assert.equal(head.status, 200);
  assert.equal(head.raw.length, 0);
  assert.ok(Number(head.headers.get('content-length')) > 0);
});

test('installer scripts name this gateway, parse in their shell, and change nothing', async (t) => {
  const gateway = await startGateway(t);
  const scripts = [
    ['install-agent-mac.sh', /^text\/x-shellscript/, /macOS-universal\.zip/],
    ['install-agent-linux.sh', /^text\/x-shellscript/, /linux-x86_64\.tar\.gz/],
    ['install-agent-win.ps1', /^text\/plain/, /Windows-x64\.zip/],
  ];
  for (const [name, type, pkg] of scripts) {
    const res = await request(gateway, 'GET', `/scripts/${name}`);
    assert.equal(res.status, 200, name);
    assert.match(res.headers.get('content-type'), type, name);
    assert.equal(res.headers.get('content-disposition'), `inline; filename="${name}"`, name);
    assert.ok(res.body.includes(`${gateway.url}/public/pkg/${PACKAGE_VERSION}/`), `${name} names this gateway's package URL`);
    assert.match(res.body, pkg, name);
    // The package the script names is really served.
    const pkgUrl = /(\/public\/pkg\/[^"' ]+)/.exec(res.body)[1];
    assert.equal((await request(gateway, 'GET', pkgUrl)).status, 200, pkgUrl);
  }
  // The Linux script runs under sh as the one-line command would run it, and reports only.
  const res = await request(gateway, 'GET', '/scripts/install-agent-linux.sh');
  const { stdout } = await run('sh', ['-c', res.body], { env: { PATH: process.env.PATH, HOME: '/nonexistent' } });
  assert.match(stdout, /nothing was downloaded or installed/);
  await run('sh', ['-n', '-c', (await request(gateway, 'GET', '/scripts/install-agent-mac.sh')).body]);
});

test('only catalogue names are served', async (t) => {
  const gateway = await startGateway(t);
  const refused = [
    ['/api/v1/download/server.js', 404],
    ['/api/v1/download/..%2Fserver.js', 404],
    ['/api/v1/download/%2e%2e%2fmain.js', 404],
    ['/api/v1/download/', 401], // no file name: an ordinary /api/v1 path, which needs a login
    ['/public/pkg/3.7.3/orva-streamer-3.7.3-linux-x86_64.tar.gz', 404],
    [`/public/pkg/..%2F${PACKAGE_VERSION}/${PACKAGES[0].name}`, 404],
    ['/public/pkg/main.js', 404],
    ['/scripts/install-agent-bsd.sh', 404],
    ['/scripts/..%2Fmain.js', 404],
    ['/scripts/%E0%A4%A', 404],
    ['/public/', 404],
  ];
  for (const [url, status] of refused) {
    const res = await request(gateway, 'GET', url);
    assert.equal(res.status, status, url);
    assert.equal(typeof res.body.error, 'string', url);
  }
  assert.equal((await request(gateway, 'POST', '/scripts/install-agent-linux.sh')).status, 405);
});
