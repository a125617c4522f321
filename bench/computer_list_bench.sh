#!/usr/bin/env bash
# Runs the computer list benchmark once the machine is quiet, since the figures are latencies of
# the page's own work.
#   bench/computer_list_bench.sh [sizes] [keystroke rounds] [engines]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/wait_for_quiet.sh
wait_for_quiet
exec node bench/computer_list_bench.mjs "$@"
