#!/usr/bin/env bash
# Runs the session video benchmark once the machine is quiet, since the figures are about the
# page's own cost and latency.
#   bench/session_video_bench.sh [seconds per measurement] [errors] [codecs]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/wait_for_quiet.sh
wait_for_quiet
exec node bench/session_video_bench.mjs "$@"
