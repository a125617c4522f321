#!/usr/bin/env bash
# Runs the file transfer benchmark once the machine is quiet, since the figures are throughput
# and CPU time.
#   bench/file_transfer_bench.sh [MiB]
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/wait_for_quiet.sh
wait_for_quiet
exec node bench/file_transfer_bench.mjs "$@"
