#!/usr/bin/env bash
# Builds build-windows/orva-client.exe on Debian 12: the packages (mingw-w64, wine), OpenSSL
# and libcurl cross-built from Debian's source packages (kept in a cache outside the clone and
# reused while their versions hold), then the program itself with the `windows` preset.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

source scripts/stage_times.sh

stage "set-up (packages, node modules)" bash scripts/setup.sh
stage "Windows deps (OpenSSL, libcurl)" bash scripts/windows_deps.sh "$here/build-windows"
stage "Windows configure" cmake --preset windows
stage "Windows build" cmake --build --preset windows
ls -l build-windows/orva-client.exe
