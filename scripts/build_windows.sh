#!/usr/bin/env bash
# Builds build-windows/orva-client.exe on Debian 12: the packages (mingw-w64, wine), OpenSSL
# and libcurl cross-built from Debian's source packages (kept in build-windows/deps and reused
# while their versions hold), then the program itself with the `windows` preset.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

bash scripts/setup.sh
bash scripts/windows_deps.sh "$here/build-windows"
cmake --preset windows >/dev/null
cmake --build --preset windows
ls -l build-windows/orva-client.exe
