#!/usr/bin/env bash
# Runs the session video benchmark once the machine is quiet: it waits (at most
# ORVA_BENCH_WAIT seconds, default 600) for the one-minute load average to fall below the
# number of cores, since the figures are about the page's own cost and latency.
#   bench/session_video_bench.sh [seconds per measurement] [errors] [codecs]
set -euo pipefail
cd "$(dirname "$0")/.."
cores=$(nproc)
deadline=$((SECONDS + ${ORVA_BENCH_WAIT:-600}))
while :; do
  load=$(cut -d' ' -f1 /proc/loadavg)
  if awk -v l="$load" -v c="$cores" 'BEGIN { exit !(l < c) }'; then break; fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "load average still $load on $cores cores; measuring anyway" >&2
    break
  fi
  sleep 5
done
exec node bench/session_video_bench.mjs "$@"
