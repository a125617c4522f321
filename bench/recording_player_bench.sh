#!/usr/bin/env bash
# Runs the recording player benchmark once the machine is quiet, since the figures are about the
# page's timing.
#   bench/recording_player_bench.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/wait_for_quiet.sh
wait_for_quiet
exec node bench/recording_player_bench.mjs "$@"
