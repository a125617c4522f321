#!/usr/bin/env bash
# Builds build-windows/orva-client.exe on Debian 12: the packages (mingw-w64, wine), OpenSSL
# and libcurl cross-built from Debian's source packages (kept in build-windows/deps and reused
# while their versions hold), then the program itself with the `windows` preset.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

step() {
  local start=$SECONDS
  "$@"
  echo "==> $*: $((SECONDS - start)) s"
}
step bash scripts/setup.sh
step bash scripts/windows_deps.sh "$here/build-windows"
step cmake --preset windows
step cmake --build --preset windows
ls -l build-windows/orva-client.exe
