#!/usr/bin/env bash
# Chunked write and read of a large file through the local bridge (512 KiB chunks, one
# request at a time, as the page's file transfer does), in MB/s of file content, printed
# next to the machine's own limits measured in the same run: the same bytes base64-encoded
# and decoded in memory, and cat of the file to /dev/null.
#   bench/bridge_bench.sh [build dir] [MiB]
# BENCH_ENV adds environment settings for the program (e.g. GLIBC_TUNABLES=... to compare
# allocator settings).
set -euo pipefail
. "$(dirname "$0")/../tests/support/serving_port.sh"
build=${1:-build}
mib=${2:-256}
client=$build/orva-client
tool=$build/bridge_bench
[ -x "$client" ] && [ -x "$tool" ] || { echo "build $client and $tool first (ninja -C $build orva-client bridge_bench)" >&2; exit 1; }

work=$(mktemp -d)
client_pid=
cleanup() { [ -n "$client_pid" ] && kill -- "-$client_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/bin" "$work/home"
printf '#!/bin/sh\nexec tail --pid=$PPID -f /dev/null\n' > "$work/bin/microsoft-edge"
chmod +x "$work/bin/microsoft-edge"
# A gateway address on which nothing answers; no window, so the stand-in browser is used.
setsid env -u DISPLAY -u WAYLAND_DISPLAY ${BENCH_ENV:-} HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
  "$client" -server http://127.0.0.1:1 2>"$work/log" &
client_pid=$!
port=$(serving_port "$work/log" "$client_pid") || exit 1

file="$work/home/bench.bin"
"$tool" "$port" "$file" "$mib" "$client_pid"

# The file as the system reads it from the page cache.
start=$(date +%s%N)
cat "$file" > /dev/null
end=$(date +%s%N)
bytes=$(stat -c %s "$file")
awk -v b="$bytes" -v ns=$((end - start)) 'BEGIN { printf "%-44s %9.1f MB/s\n", "cat of the file to /dev/null", b / 1e6 / (ns / 1e9) }'
