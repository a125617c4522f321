'use strict';
// Files the gateway serves without a login: the client, streamer and command-line agent packages
// under "/api/v1/download/<file>" and "/public/pkg/<version>/<file>", and the installer scripts
// under "/scripts/<file>". Only names of the catalogue are served; nothing is read from disk.

const { fail } = require('../http');
const { zipArchive, tarGzArchive } = require('./archive');
const { SCRIPTS } = require('./installers');

const PACKAGE_VERSION = '3.7.4';

const PLATFORM_LABEL = { mac: 'macOS (Apple Silicon & Intel)', windows: 'Windows (x64)', linux: 'Linux (x86_64)' };
const KIND_LABEL = { client: 'ORVA On-Prem Client', streamer: 'ORVA Streamer agent', cli: 'ORVA agent command-line tool' };

const PACKAGES = [
  { name: `ORVA-Client-${PACKAGE_VERSION}-macOS-universal.zip`, kind: 'client', platform: 'mac' },
  { name: `ORVA-Client-${PACKAGE_VERSION}-Windows-x64.zip`, kind: 'client', platform: 'windows' },
  { name: `orva-client-${PACKAGE_VERSION}-linux-x86_64.tar.gz`, kind: 'client', platform: 'linux' },
  { name: `ORVA-Streamer-${PACKAGE_VERSION}-macOS-universal.zip`, kind: 'streamer', platform: 'mac' },
  { name: `ORVA-Streamer-${PACKAGE_VERSION}-Windows-x64.zip`, kind: 'streamer', platform: 'windows' },
  { name: `orva-streamer-${PACKAGE_VERSION}-linux-x86_64.tar.gz`, kind: 'streamer', platform: 'linux' },
  { name: `orva-agent-cli-${PACKAGE_VERSION}-darwin-universal.tar.gz`, kind: 'cli', platform: 'mac' },
  { name: `orva-agent-cli-${PACKAGE_VERSION}-windows-x64.zip`, kind: 'cli', platform: 'windows' },
  { name: `orva-agent-cli-${PACKAGE_VERSION}-linux-x86_64.tar.gz`, kind: 'cli', platform: 'linux' },
];

const packageUrl = (gatewayUrl, platform) => {
  const pkg = PACKAGES.find((p) => p.kind === 'streamer' && p.platform === platform);
  return `${gatewayUrl}/public/pkg/${PACKAGE_VERSION}/${pkg.name}`;
};

function packageEntries(pkg) {
  const dir = pkg.name.replace(/\.(zip|tar\.gz)$/, '');
  const program = `orva-${pkg.kind === 'cli' ? 'agent' : pkg.kind}`;
  const readme = [
    `${KIND_LABEL[pkg.kind]} ${PACKAGE_VERSION} for ${PLATFORM_LABEL[pkg.platform]}`,
    '',
    'This package comes from the ORVA demo gateway. It holds a placeholder launcher that',
    'prints its name and version; it is meant for trying downloads and deployment flows.',
    '',
  ].join('\n');
  const launcher = pkg.platform === 'windows'
    ? { name: `${dir}/${program}.cmd`, content: `@echo off\r\necho ${KIND_LABEL[pkg.kind]} ${PACKAGE_VERSION} (demo package)\r\n` }
    : { name: `${dir}/bin/${program}`, content: `#!/bin/sh\necho "${KIND_LABEL[pkg.kind]} ${PACKAGE_VERSION} (demo package)"\n`, mode: 0o755 };
  return [
    { name: `${dir}/README.txt`, content: readme },
    { name: `${dir}/VERSION`, content: `${PACKAGE_VERSION}\n` },
    launcher,
  ];
}

const built = new Map(); // package name -> bytes; the packages never change while running

function packageReply(name) {
  const pkg = PACKAGES.find((p) => p.name === name);
  if (!pkg) fail(404, 'File not found');
  let bytes = built.get(name);
  if (!bytes) {
    const entries = packageEntries(pkg);
    bytes = name.endsWith('.zip') ? zipArchive(entries) : tarGzArchive(entries);
    built.set(name, bytes);
  }
  return {
    status: 200,
    body: bytes,
    headers: {
      'Content-Type': name.endsWith('.zip') ? 'application/zip' : 'application/gzip',
      'Content-Disposition': `attachment; filename="${name}"`,
    },
  };
}

function download({ params }) {
  return packageReply(params.name);
}

function publicPackage({ params }) {
  if (params.version !== PACKAGE_VERSION) fail(404, 'File not found');
  return packageReply(params.name);
}

function script({ params, gateway }) {
  if (!Object.hasOwn(SCRIPTS, params.name)) fail(404, 'File not found');
  const entry = SCRIPTS[params.name];
  return {
    status: 200,
    body: entry.render(gateway.url, packageUrl(gateway.url, entry.platform)),
    headers: { 'Content-Type': entry.contentType, 'Content-Disposition': `inline; filename="${params.name}"` },
  };
}

const routes = [
  { method: 'GET', path: '/api/v1/download/:name', public: true, handler: download },
  { method: 'GET', path: '/public/pkg/:version/:name', public: true, handler: publicPackage },
  { method: 'GET', path: '/scripts/:name', public: true, handler: script },
];

module.exports = { routes, PACKAGES, PACKAGE_VERSION };
