'use strict';
// The one-line installer scripts that the deployment page's commands fetch from "/scripts/".
// They are the demo's: each names what a real installer would fetch and where it would put it,
// and changes nothing on the computer that runs it.

function macScript(gatewayUrl, packageUrl) {
  return `#!/bin/sh
# ORVA Streamer agent installer for macOS: per-user LaunchAgent, no sudo required.
# Served by the ORVA demo gateway. This script only shows its steps; it installs nothing.
set -eu

GATEWAY_URL="${gatewayUrl}"
PACKAGE_URL="${packageUrl}"
INSTALL_DIR="$HOME/Library/Application Support/ORVA/Streamer"
PLIST="$HOME/Library/LaunchAgents/com.orva.streamer.plist"

echo "ORVA Streamer agent installer (macOS $(uname -m))"
echo "  gateway      $GATEWAY_URL"
echo "  package      $PACKAGE_URL"
echo "  install to   $INSTALL_DIR"
echo "  LaunchAgent  $PLIST"
echo "Demo gateway: nothing was downloaded or installed."
`;
}

function linuxScript(gatewayUrl, packageUrl) {
  return `#!/bin/sh
# ORVA Streamer agent installer for Linux: systemd unit /etc/systemd/system/orva-agent.service.
# Served by the ORVA demo gateway. This script only shows its steps; it installs nothing.
set -eu

GATEWAY_URL="${gatewayUrl}"
PACKAGE_URL="${packageUrl}"
INSTALL_DIR="/opt/orva/streamer"
UNIT="/etc/systemd/system/orva-agent.service"

echo "ORVA Streamer agent installer (Linux $(uname -m))"
echo "  gateway      $GATEWAY_URL"
echo "  package      $PACKAGE_URL"
echo "  install to   $INSTALL_DIR"
echo "  systemd unit $UNIT"
echo "Demo gateway: nothing was downloaded or installed."
`;
}

function windowsScript(gatewayUrl, packageUrl) {
  return `# ORVA Streamer agent installer for Windows: background service with restart on failure.
# Served by the ORVA demo gateway. This script only shows its steps; it installs nothing.
$ErrorActionPreference = 'Stop'

$GatewayUrl = '${gatewayUrl}'
$PackageUrl = '${packageUrl}'
$InstallDir = Join-Path $env:ProgramFiles 'ORVA\\Streamer'
$ServiceName = 'OrvaStreamer'

Write-Host "ORVA Streamer agent installer (Windows $env:PROCESSOR_ARCHITECTURE)"
Write-Host "  gateway      $GatewayUrl"
Write-Host "  package      $PackageUrl"
Write-Host "  install to   $InstallDir"
Write-Host "  service      $ServiceName"
Write-Host 'Demo gateway: nothing was downloaded or installed.'
`;
}

const SCRIPTS = {
  'install-agent-mac.sh': { platform: 'mac', contentType: 'text/x-shellscript; charset=utf-8', render: macScript },
  'install-agent-linux.sh': { platform: 'linux', contentType: 'text/x-shellscript; charset=utf-8', render: linuxScript },
  'install-agent-win.ps1': { platform: 'windows', contentType: 'text/plain; charset=utf-8', render: windowsScript },
};

module.exports = { SCRIPTS };
