#!/usr/bin/env bash
# Builds the Windows client (build-windows/orva-client.exe, cross-compiled with mingw-w64) and
# runs it under wine: tests/wine, in the project's own wine prefix (build-windows/wine-prefix,
# created once). Prints the wall time of each stage; exits non-zero when any stage fails.
#
#   scripts/test_windows.sh [--no-build]     --no-build: test the .exe already built
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
source scripts/stage_times.sh

if [ "${1:-}" != --no-build ]; then
  stage "Windows build" bash scripts/build_windows.sh
fi
stage "wine prefix" bash tests/wine/wine_prefix.sh "$repo/build-windows/wine-prefix"
# One file at a time: the files share the prefix, and each ends its wine processes at its end.
stage "tests under wine" node --test --test-concurrency=1 --test-timeout=300000 tests/wine/
