#!/usr/bin/env bash
# The gateway proxy beside nginx as a reverse proxy, in one run on this machine, against the
# same upstream (an nginx serving a small JSON reply, a 256 KiB file and a 1 GiB file):
#   1. requests/s and p50/p99 latency with wrk, direct to the upstream, through two nginx and
#      through the program;
#   2. MB/s of the 1 GiB reply streamed through each (curl, discarding);
#   3. WebSocket messages/s and p50/p99 round trip of 1 KiB and 64 KiB messages through each
#      relay to an echo server (bench/websocket_relay.mjs).
# Two nginx references: "nginx" keeps its defaults (proxy_buffering on, HTTP/1.0 to the
# upstream and a connection per request) except worker_processes auto, as Debian ships it;
# "nginx-ka" adds an upstream keep-alive pool (keepalive 32, HTTP/1.1 to the upstream).
# Figures are medians of ROUNDS runs taken in turn, so that load from elsewhere spreads evenly.
# Each measured run follows WRK_WARMUP (default 3) unrecorded seconds of the same load on the
# same target, so that every proxy is measured with its upstream connections already open: a
# keep-alive pool opening hundreds of connections at once waits on the upstream's accepting
# them one at a time (with one upstream worker, up to 2 s at 256 connections of 256 KiB
# replies), and nginx-ka's pool, kept 60 s, would otherwise be warm in every run while the
# program's, kept 4 s, is not. At 256 connections of 256 KiB replies both pools still pay part
# of that within the measured run: wrk's end cuts the requests in flight, and a proxy closes an
# upstream connection whose reply it was still relaying.
#   bench/proxy_bench.sh [build dir] [seconds per wrk run] [rounds]
# WRK_CONNECTIONS (default "4 16 64 256", one wrk load per count) and WRK_THREADS (default 2)
# set wrk's load; WS_CONNECTIONS (default "16") the WebSocket load. BENCH_CPUS=N runs both
# proxies on the first N CPUs only (taskset), nginx with N workers; the program keeps one event
# loop per core of the machine, as it would anywhere. By default each side takes what it takes
# on this machine; the "workers" line says how many each has.
set -euo pipefail
. "$(dirname "$0")/../tests/support/serving_port.sh"
. "$(dirname "$0")/wrk_figures.sh"
build=${1:-build}
seconds=${2:-5}
rounds=${3:-3}
connection_counts=${WRK_CONNECTIONS:-4 16 64 256}
ws_connection_counts=${WS_CONNECTIONS:-16}
threads=${WRK_THREADS:-2}
warmup=${WRK_WARMUP:-3}
cpus=${BENCH_CPUS:-}
pinned=()
proxy_workers="worker_processes auto;"
if [ -n "$cpus" ]; then
  pinned=(taskset -c "0-$((cpus - 1))")
  proxy_workers="worker_processes $cpus;"
fi
client=$build/orva-client
[ -x "$client" ] || { echo "build $client first (ninja -C $build orva-client)" >&2; exit 1; }
for tool in nginx wrk curl python3 node; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "$tool is missing (scripts/setup.sh)" >&2; exit 1; }
done
nginx=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
# Process groups started here, one a line (written from subshells too).
cleanup() {
  if [ -f "$work/pids" ]; then
    while read -r pid; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done < "$work/pids"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# An nginx of its own in $work/$1 with the given inside of its http block; prints its port.
start_nginx() {
  local name=$1 servers=$2 dir=$work/$1 port launch=("${pinned[@]}")
  # The upstream is the same for every proxy and is never pinned.
  [ "$name" = upstream ] && launch=()
  mkdir -p "$dir/temp" "$dir/www"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    {
      [ "$(id -u)" -eq 0 ] && echo "user root;"
      echo "pid $dir/nginx.pid;"
      echo "error_log $dir/error.log notice;"
      echo "${NGINX_MAIN:-$proxy_workers}"
      echo "events { worker_connections 1024; }"
      echo "http {"
      echo "  access_log off;"
      echo "  client_body_temp_path $dir/temp/body; proxy_temp_path $dir/temp/proxy;"
      echo "  fastcgi_temp_path $dir/temp/fastcgi; uwsgi_temp_path $dir/temp/uwsgi; scgi_temp_path $dir/temp/scgi;"
      echo "${servers//@PORT@/$port}"
      echo "}"
    } > "$dir/nginx.conf"
    setsid "${launch[@]}" "$nginx" -e "$dir/error.log" -p "$dir" -c "$dir/nginx.conf" -g "daemon off;" >"$dir/output.log" 2>&1 &
    local pid=$!
    until grep -q "start worker process" "$dir/error.log" 2>/dev/null; do
      if ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "$pid" >> "$work/pids"
      echo "$port"
      return
    fi
  done
  cat "$dir/error.log" >&2
  exit 1
}

# The upstream: one worker, files from the page cache (the 1 GiB file is sparse).
mkdir -p "$work/upstream/www/api/v1"
printf '{"streamers":[{"id":"s1","hostname":"desk-01","online":true,"platform":"windows"}]}\n' \
  > "$work/upstream/www/api/v1/streamers.json"
head -c $((256 * 1024)) /dev/urandom > "$work/upstream/www/api/v1/package.bin"
truncate -s 1G "$work/upstream/www/api/v1/recording.bin"
upstream_port=$(NGINX_MAIN="worker_processes 1;" start_nginx upstream "
  types { application/json json; }
  server {
    listen 127.0.0.1:@PORT@;
    root $work/upstream/www;
    location = /api/v1/health { return 200 'ok'; }
  }")
upstream=http://127.0.0.1:$upstream_port

# The WebSocket echo server, a gateway of its own for the program's second instance.
setsid node "$(dirname "$0")/websocket_relay.mjs" echo > "$work/echo.port" 2>"$work/echo.log" &
echo_pid=$!
echo "$echo_pid" >> "$work/pids"
until [ -s "$work/echo.port" ]; do
  kill -0 "$echo_pid" 2>/dev/null || { echo "the WebSocket echo server did not start:" >&2; cat "$work/echo.log" >&2; exit 1; }
  sleep 0.05
done
echo_port=$(head -n1 "$work/echo.port")
websocket_location="
    location /api/v1/ws/ {
      proxy_pass http://127.0.0.1:$echo_port;
      proxy_http_version 1.1;
      proxy_set_header Upgrade \$http_upgrade;
      proxy_set_header Connection upgrade;
      proxy_read_timeout 1h;
    }"

proxy_port=$(start_nginx proxy "
  server {
    listen 127.0.0.1:@PORT@;
    location / { proxy_pass $upstream; }
    $websocket_location
  }")
proxy_ka_port=$(start_nginx proxy-ka "
  upstream gateway { server 127.0.0.1:$upstream_port; keepalive 32; }
  server {
    listen 127.0.0.1:@PORT@;
    location / {
      proxy_pass http://gateway;
      proxy_http_version 1.1;
      proxy_set_header Connection \"\";
    }
    $websocket_location
  }")

# The program, serving without a window.
mkdir -p "$work/bin" "$work/home"
printf '#!/bin/sh\nexec /bin/sleep 3600\n' > "$work/bin/microsoft-edge"
chmod +x "$work/bin/microsoft-edge"
# A second instance has the echo server for its gateway, for the WebSocket relay.
start_client() {
  local name=$1 gateway=$2
  setsid "${pinned[@]}" env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
    "$client" -server "$gateway" 2>"$work/$name.log" &
  local pid=$!
  echo "$pid" >> "$work/pids"
  echo "$pid" > "$work/$name.pid"
}
start_client client "$upstream"
start_client client-ws "http://127.0.0.1:$echo_port"
ours_port=$(serving_port "$work/client.log" "$(cat "$work/client.pid")") || exit 1
ours_ws_port=$(serving_port "$work/client-ws.log" "$(cat "$work/client-ws.pid")") || exit 1

declare -A base=([direct]=http://127.0.0.1:$upstream_port [nginx]=http://127.0.0.1:$proxy_port
                 [nginx-ka]=http://127.0.0.1:$proxy_ka_port [ours]=http://127.0.0.1:$ours_port)
targets=(direct nginx nginx-ka ours)
declare -A ws_base=([direct]=ws://127.0.0.1:$echo_port [nginx]=ws://127.0.0.1:$proxy_port
                    [nginx-ka]=ws://127.0.0.1:$proxy_ka_port [ours]=ws://127.0.0.1:$ours_ws_port)


median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# figures NAME PREFIX: the median rate, p50 and p99 of each target from the files
# PREFIX-<target> ("rate p50 p99" a line), then ours beside each nginx.
figures() {
  local name=$1 prefix=$2 t
  for t in "${targets[@]}"; do
    printf '%-26s %-8s %12.0f %10.2f %10.2f\n' "$name" "$t" "$(cut -d' ' -f1 "$prefix-$t" | median)" \
      "$(cut -d' ' -f2 "$prefix-$t" | median)" "$(cut -d' ' -f3 "$prefix-$t" | median)"
  done
  ratios "$name" "$prefix"
}
ratios() {
  local name=$1 prefix=$2 reference
  for reference in nginx nginx-ka; do
    awk -v name="$name" -v ref="$reference" \
        -v orps="$(cut -d' ' -f1 "$prefix-ours" | median)" -v nrps="$(cut -d' ' -f1 "$prefix-$reference" | median)" \
        -v op99="$(cut -d' ' -f3 "$prefix-ours" | median)" -v np99="$(cut -d' ' -f3 "$prefix-$reference" | median)" \
        'BEGIN { printf "%-26s ours/%s: rate x%.2f, p99 x%.2f (lower is better)\n", name, ref, orps / nrps, op99 / np99 }'
  done
}

echo "wrk: $threads threads, $connection_counts connections, ${seconds}s per run after ${warmup}s unrecorded, $rounds rounds; $(nproc) cores" \
  "${cpus:+(proxies on $cpus CPUs)}"
workers() { grep -c "start worker process [0-9]" "$work/$1/error.log"; }
echo "workers: nginx $(workers proxy), nginx-ka $(workers proxy-ka), upstream $(workers upstream);" \
  "ours $(ls "/proc/$(cat "$work/client.pid")/task" | wc -l) threads (event loops, the blocking pool, main)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "warming up..."
for t in "${targets[@]}"; do curl -sf -o /dev/null "${base[$t]}/api/v1/streamers.json"; done

for connections in $connection_counts; do
  for path in /api/v1/streamers.json /api/v1/package.bin; do
    for round in $(seq "$rounds"); do
      for t in "${targets[@]}"; do
        seconds=$warmup wrk_run "$connections" "${base[$t]}$path" > /dev/null
        wrk_run "$connections" "${base[$t]}$path" >> "$work/wrk-$connections-${path##*/}-$t"
      done
    done
  done
done

for round in $(seq "$rounds"); do
  for t in "${targets[@]}"; do
    curl -sf -o /dev/null -w '%{speed_download}\n' "${base[$t]}/api/v1/recording.bin" >> "$work/stream-$t"
  done
done

ws_sizes=(1024 65536)
for connections in $ws_connection_counts; do
  for size in "${ws_sizes[@]}"; do
    for round in $(seq "$rounds"); do
      for t in "${targets[@]}"; do
        node "$(dirname "$0")/websocket_relay.mjs" load "${ws_base[$t]}/api/v1/ws/echo" "$connections" "$seconds" "$size" \
          >> "$work/ws-$connections-$size-$t"
      done
    done
  done
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

for connections in $connection_counts; do
  printf '\n%s connections\n%-26s %-8s %12s %10s %10s\n' "$connections" "workload" "via" "requests/s" "p50 ms" "p99 ms"
  for path in /api/v1/streamers.json /api/v1/package.bin; do
    name=${path##*/}
    figures "$name" "$work/wrk-$connections-$name"
  done
done

printf '\n%-26s %-8s %12s\n' "1 GiB streamed reply" "via" "MB/s"
for t in "${targets[@]}"; do
  printf '%-26s %-8s %12.0f\n' "recording.bin" "$t" "$(median < "$work/stream-$t" | awk '{ print $1 / 1e6 }')"
done
for reference in nginx nginx-ka; do
  awk -v o="$(median < "$work/stream-ours")" -v n="$(median < "$work/stream-$reference")" -v ref="$reference" \
    'BEGIN { printf "%-26s ours/%s: MB/s x%.2f\n", "recording.bin", ref, o / n }'
done

for connections in $ws_connection_counts; do
  printf '\nWebSocket echo, %s connections\n%-26s %-8s %12s %10s %10s\n' "$connections" "message" "via" "messages/s" "p50 ms" "p99 ms"
  for size in "${ws_sizes[@]}"; do
    name="$((size / 1024)) KiB"
    figures "$name" "$work/ws-$connections-$size"
  done
done
