#!/usr/bin/env bash
# A bounded soak of the serving program, loopback only (not part of the test command). The
# program runs without a window against two gateway stand-ins (bench/soak_load.mjs) while, for
# MINUTES, at the same time: wrk at 64 connections through the gateway proxy, WebSocket echo
# sessions opening and closing through the upgrade tunnel, 512 KiB bridge writes and reads in
# a loop, and a gateway switch every second. Every 10 s it prints the program's open
# descriptors, threads and resident memory from /proc.
# At the end it compares:
#   - descriptors and threads once the load has stopped with those before it started (within
#     5 and 2): every connection, tunnel and worker the load caused must be gone;
#   - resident memory once the load has stopped with the first sample under load after a settle
#     of a minute (at most 25% more): allocator pools and reused transfer buffers reach their
#     working size in that minute; growth after it is memory kept per request.
# and exits non-zero when any of them did not come back, or when the load saw failures.
#   bench/soak.sh [build dir] [minutes]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../tests/support/serving_port.sh"
build=${1:-build}
minutes=${2:-10}
client=$build/orva-client
[ -x "$client" ] || { echo "build $client first (cmake --build --preset release)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "wrk is missing (scripts/setup.sh)" >&2; exit 1; }

seconds=$((minutes * 60))
settle_seconds=60
sample_every=10
fd_margin=5 thread_margin=2 rss_growth_percent=25

work=$(mktemp -d)
# Process groups started here, one a line.
cleanup() {
  if [ -f "$work/pids" ]; then
    while read -r pid; do kill -- "-$pid" 2>/dev/null || true; done < "$work/pids"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

setsid node "$here/soak_load.mjs" gateways "$work/ports" 2>"$work/gateways.log" &
echo $! >> "$work/pids"
for _ in $(seq 200); do [ -s "$work/ports" ] && break; sleep 0.05; done
[ -s "$work/ports" ] || { cat "$work/gateways.log" >&2; exit 1; }
read -r port_a port_b < "$work/ports"
gateway_a=http://127.0.0.1:$port_a gateway_b=http://127.0.0.1:$port_b

mkdir -p "$work/bin" "$work/home"
printf '#!/bin/sh\nexec tail --pid=$PPID -f /dev/null\n' > "$work/bin/microsoft-edge"
chmod +x "$work/bin/microsoft-edge"
setsid env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" TMPDIR="$work" PATH="$work/bin:/usr/bin:/bin" \
  "$client" -server "$gateway_a" 2>"$work/client.log" &
client_pid=$!
echo "$client_pid" >> "$work/pids"
port=$(serving_port "$work/client.log" "$client_pid") || exit 1
client_url=http://127.0.0.1:$port

# "fds threads rss_kib" of the program.
sample() {
  local fds threads rss
  fds=$(find "/proc/$client_pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
  threads=$(awk '/^Threads:/ { print $2 }' "/proc/$client_pid/status")
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$client_pid/status")
  echo "$fds $threads $rss"
}
row() { printf '%8s %6s %8s %10s\n' "$1" "$2" "$3" "$(awk -v k="$4" 'BEGIN { printf "%.1f MiB", k / 1024 }')"; }
alive() { kill -0 "$client_pid" 2>/dev/null || { echo "the program ended:" >&2; tail -n 20 "$work/client.log" >&2; exit 1; }; }

# One request of each kind first, so that the start is the program as it stands after its first use.
curl -sf -o /dev/null "$client_url/api/v1/streamers"
curl -sf -o /dev/null "$client_url/api/local/info"
sleep 2
read -r fds0 threads0 rss0 < <(sample)
echo "soak: ${minutes} min on $(nproc) cores (load average $(cut -d' ' -f1-3 /proc/loadavg)); program pid $client_pid on $client_url"
printf '%8s %6s %8s %10s\n' time fds threads RSS
row "start" "$fds0" "$threads0" "$rss0"

setsid wrk -t2 -c64 -d"${seconds}s" "$client_url/api/v1/streamers" > "$work/wrk.log" 2>&1 &
wrk_pid=$!
echo "$wrk_pid" >> "$work/pids"
setsid node "$here/soak_load.mjs" load "$client_url" "$gateway_a" "$gateway_b" "$seconds" > "$work/load.log" 2>&1 &
load_pid=$!
echo "$load_pid" >> "$work/pids"

started=$SECONDS
rss_settled=
while kill -0 "$wrk_pid" 2>/dev/null || kill -0 "$load_pid" 2>/dev/null; do
  sleep "$sample_every"
  alive
  read -r fds threads rss < <(sample)
  elapsed=$((SECONDS - started))
  row "${elapsed}s" "$fds" "$threads" "$rss"
  [ -z "$rss_settled" ] && [ "$elapsed" -ge "$settle_seconds" ] && rss_settled=$rss
done
wrk_status=0 load_status=0
wait "$wrk_pid" || wrk_status=$?
wait "$load_pid" || load_status=$?
alive
rss_settled=${rss_settled:-$rss0}

# Connections close and workers finish shortly after the load stops: wait for the counts to
# come back, up to 30 s.
for _ in $(seq 60); do
  read -r fds threads rss < <(sample)
  [ $((fds - fds0)) -le "$fd_margin" ] && [ $((fds0 - fds)) -le "$fd_margin" ] &&
    [ $((threads - threads0)) -le "$thread_margin" ] && [ $((threads0 - threads)) -le "$thread_margin" ] && break
  sleep 0.5
done
row "end" "$fds" "$threads" "$rss"

echo
grep -E 'Requests/sec|requests in|Socket errors|Non-2xx' "$work/wrk.log" | sed 's/^/wrk: /' || true
cat "$work/load.log"
verdict=0
check() {  # name, ok (0/1), text
  if [ "$2" -eq 1 ]; then echo "ok    $1: $3"; else echo "FAIL  $1: $3"; verdict=1; fi
}
within() { [ $(($1 - $2)) -le "$3" ] && [ $(($2 - $1)) -le "$3" ] && echo 1 || echo 0; }
check "descriptors" "$(within "$fds" "$fds0" "$fd_margin")" "$fds0 at the start, $fds at the end (margin $fd_margin)"
check "threads" "$(within "$threads" "$threads0" "$thread_margin")" "$threads0 at the start, $threads at the end (margin $thread_margin)"
check "resident memory" "$([ $((rss * 100)) -le $((rss_settled * (100 + rss_growth_percent))) ] && echo 1 || echo 0)" \
  "$((rss_settled / 1024)) MiB after ${settle_seconds}s of load, $((rss / 1024)) MiB at the end (at most +${rss_growth_percent}%; $((rss0 / 1024)) MiB before the load)"
check "wrk" "$([ "$wrk_status" -eq 0 ] && ! grep -q 'Non-2xx' "$work/wrk.log" && echo 1 || echo 0)" "exit status $wrk_status"
check "load" "$([ "$load_status" -eq 0 ] && echo 1 || echo 0)" "exit status $load_status"
exit "$verdict"
