#!/usr/bin/env bash
# Sets up, builds and starts the client. Unless a gateway already answers on
# 127.0.0.1:9080, the demo gateway is started there first and stopped when the client ends.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
# The program and what sits beside it (the window module, the clipboard helper); no tests.
cmake --build --preset release --target orva-client

gateway_pid=
cleanup() { [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null || true; }
trap cleanup EXIT INT TERM

if ! curl -fsS --max-time 1 --noproxy '*' http://127.0.0.1:9080/api/v1/health >/dev/null 2>&1; then
  node tools/demo-gateway/main.js --port 9080 &
  gateway_pid=$!
  for _ in $(seq 1 50); do
    curl -fsS --max-time 1 --noproxy '*' http://127.0.0.1:9080/api/v1/health >/dev/null 2>&1 && break
    sleep 0.1
  done
fi

build/orva-client -server http://127.0.0.1:9080 "$@"
