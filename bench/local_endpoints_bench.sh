#!/usr/bin/env bash
# The local endpoints under concurrent load, beside a minimal Boost.Beast asynchronous server
# (build/minimal_beast_server) that answers the same two requests from memory with the same
# bytes, in one run on this machine:
#   GET /api/local/info                                 (a small JSON reply)
#   GET /api/local/read?path=...&offset=0&length=524288 (one 512 KiB chunk of a file)
# The reference's replies are the program's own, fetched once with curl, so both send the
# same bodies; the reference does no file I/O, no encoding and no checks, so it marks the cost
# of HTTP alone on this machine.
# Prints requests/s, p50 and p99 from wrk for each, and ours/reference.
#   bench/local_endpoints_bench.sh [build dir] [seconds per wrk run]
# WRK_CONNECTIONS (default "4 16 64", one wrk load per count) and WRK_THREADS (default 2)
# set wrk's load.
set -euo pipefail
. "$(dirname "$0")/../tests/support/serving_port.sh"
. "$(dirname "$0")/wrk_figures.sh"
build=${1:-build}
seconds=${2:-5}
connection_counts=${WRK_CONNECTIONS:-4 16 64}
threads=${WRK_THREADS:-2}
client=$build/orva-client
reference=$build/minimal_beast_server
[ -x "$client" ] && [ -x "$reference" ] || {
  echo "build $client and $reference first (cmake --build --preset release --target orva-client minimal_beast_server)" >&2; exit 1; }
for tool in wrk curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

work=$(mktemp -d)
client_pid= reference_pid=
cleanup() {
  [ -n "$client_pid" ] && kill -- "-$client_pid" 2>/dev/null
  [ -n "$reference_pid" ] && kill -- "-$reference_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

chunk=$((512 * 1024))
mkdir -p "$work/bin" "$work/home"
head -c "$chunk" /dev/urandom > "$work/home/bench.bin"
printf '#!/bin/sh\nexec tail --pid=$PPID -f /dev/null\n' > "$work/bin/microsoft-edge"
chmod +x "$work/bin/microsoft-edge"
# A gateway address on which nothing answers; no window, so the stand-in browser is used.
setsid env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
  "$client" -server http://127.0.0.1:1 2>"$work/client.log" &
client_pid=$!
ours_port=$(serving_port "$work/client.log" "$client_pid") || exit 1

info_path=/api/local/info
read_path="/api/local/read?path=$work/home/bench.bin&offset=0&length=$chunk"
curl -sf -o "$work/info.json" "http://127.0.0.1:$ours_port$info_path"
curl -sf -o "$work/read.json" "http://127.0.0.1:$ours_port$read_path"

setsid "$reference" "$work/info.json" "$work/read.json" >"$work/reference.out" 2>&1 &
reference_pid=$!
for _ in $(seq 200); do
  [ -s "$work/reference.out" ] || ! kill -0 "$reference_pid" 2>/dev/null && break
  sleep 0.05
done
reference_port=$(head -n1 "$work/reference.out")
[[ $reference_port =~ ^[0-9]+$ ]] || { echo "the reference server did not start:" >&2; cat "$work/reference.out" >&2; exit 1; }

# Both must send the same bytes, or the comparison means nothing.
for path in "$info_path" "$read_path"; do
  cmp -s <(curl -sf "http://127.0.0.1:$ours_port$path") <(curl -sf "http://127.0.0.1:$reference_port$path") ||
    { echo "the reference's reply to $path differs from the program's" >&2; exit 1; }
done

declare -A base=([ours]=http://127.0.0.1:$ours_port [reference]=http://127.0.0.1:$reference_port)
declare -A target=([info]=$info_path [read]=$read_path)
targets=(ours reference)
workloads=(info read)
declare -A rps p50 p99


echo "wrk: $threads threads, $connection_counts connections, ${seconds}s per run; $(nproc) cores;" \
  "info reply $(stat -c %s "$work/info.json") bytes, read reply $(stat -c %s "$work/read.json") bytes"

for connections in $connection_counts; do
  printf '\n%s connections\n%-10s %-10s %12s %10s %10s\n' "$connections" "workload" "server" "requests/s" "p50 ms" "p99 ms"
  for workload in "${workloads[@]}"; do
    for t in "${targets[@]}"; do
      read -r "rps[$t]" "p50[$t]" "p99[$t]" < <(wrk_run "$connections" "${base[$t]}${target[$workload]}")
      printf '%-10s %-10s %12.0f %10.2f %10.2f\n' "$workload" "$t" "${rps[$t]}" "${p50[$t]}" "${p99[$t]}"
    done
    awk -v w="$workload" -v orps="${rps[ours]}" -v rrps="${rps[reference]}" -v op50="${p50[ours]}" -v rp50="${p50[reference]}" \
        -v op99="${p99[ours]}" -v rp99="${p99[reference]}" \
        'BEGIN { printf "%-10s ours/reference: requests/s x%.2f, p50 x%.2f, p99 x%.2f (latency: lower is better)\n", w, orps / rrps, op50 / rp50, op99 / rp99 }'
  done
done
