#!/usr/bin/env bash
# The gateway proxy beside nginx as a plain reverse proxy, in one run on this machine, against
# the same upstream (an nginx serving a small JSON reply, a 256 KiB file and a 1 GiB file):
#   1. requests/s and p50/p99 latency with wrk, direct to the upstream, through nginx and
#      through the program;
#   2. MB/s of the 1 GiB reply streamed through each (curl, discarding).
# nginx as the proxy keeps its defaults (proxy_buffering on, HTTP/1.0 to the upstream and no
# upstream keep-alive, like the program) except worker_processes auto, as Debian ships it.
# Figures are medians of ROUNDS runs taken in turn, so that load from elsewhere spreads evenly.
#   bench/proxy_bench.sh [build dir] [seconds per wrk run] [rounds]
# WRK_CONNECTIONS (default "4 16 64 256", one wrk load per count) and WRK_THREADS (default 2)
# set wrk's load.
set -euo pipefail
. "$(dirname "$0")/../tests/support/serving_port.sh"
. "$(dirname "$0")/wrk_figures.sh"
build=${1:-build}
seconds=${2:-5}
rounds=${3:-3}
connection_counts=${WRK_CONNECTIONS:-4 16 64 256}
threads=${WRK_THREADS:-2}
client=$build/orva-client
[ -x "$client" ] || { echo "build $client first (ninja -C $build orva-client)" >&2; exit 1; }
for tool in nginx wrk curl python3; do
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
  local name=$1 servers=$2 dir=$work/$1 port
  mkdir -p "$dir/temp" "$dir/www"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    {
      [ "$(id -u)" -eq 0 ] && echo "user root;"
      echo "pid $dir/nginx.pid;"
      echo "error_log $dir/error.log notice;"
      echo "${NGINX_MAIN:-worker_processes auto;}"
      echo "events { worker_connections 1024; }"
      echo "http {"
      echo "  access_log off;"
      echo "  client_body_temp_path $dir/temp/body; proxy_temp_path $dir/temp/proxy;"
      echo "  fastcgi_temp_path $dir/temp/fastcgi; uwsgi_temp_path $dir/temp/uwsgi; scgi_temp_path $dir/temp/scgi;"
      echo "${servers//@PORT@/$port}"
      echo "}"
    } > "$dir/nginx.conf"
    setsid "$nginx" -e "$dir/error.log" -p "$dir" -c "$dir/nginx.conf" -g "daemon off;" >"$dir/output.log" 2>&1 &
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

proxy_port=$(start_nginx proxy "
  server {
    listen 127.0.0.1:@PORT@;
    location / { proxy_pass $upstream; }
  }")

# The program, serving without a window.
mkdir -p "$work/bin" "$work/home"
printf '#!/bin/sh\nexec /bin/sleep 3600\n' > "$work/bin/microsoft-edge"
chmod +x "$work/bin/microsoft-edge"
setsid env -u DISPLAY -u WAYLAND_DISPLAY HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" \
  "$client" -server "$upstream" 2>"$work/client.log" &
client_pid=$!
echo "$client_pid" >> "$work/pids"
ours_port=$(serving_port "$work/client.log" "$client_pid") || exit 1

declare -A base=([direct]=http://127.0.0.1:$upstream_port [nginx]=http://127.0.0.1:$proxy_port [ours]=http://127.0.0.1:$ours_port)
targets=(direct nginx ours)


median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "wrk: $threads threads, $connection_counts connections, ${seconds}s per run, $rounds rounds; $(nproc) cores"
echo "warming up..."
for t in "${targets[@]}"; do curl -sf -o /dev/null "${base[$t]}/api/v1/streamers.json"; done

for connections in $connection_counts; do
  for path in /api/v1/streamers.json /api/v1/package.bin; do
    for round in $(seq "$rounds"); do
      for t in "${targets[@]}"; do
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

for connections in $connection_counts; do
  printf '\n%s connections\n%-26s %-8s %12s %10s %10s\n' "$connections" "workload" "via" "requests/s" "p50 ms" "p99 ms"
  for path in /api/v1/streamers.json /api/v1/package.bin; do
    name=${path##*/}
    for t in "${targets[@]}"; do
      f=$work/wrk-$connections-$name-$t
      printf '%-26s %-8s %12.0f %10.2f %10.2f\n' "$name" "$t" \
        "$(cut -d' ' -f1 "$f" | median)" "$(cut -d' ' -f2 "$f" | median)" "$(cut -d' ' -f3 "$f" | median)"
    done
    o=$work/wrk-$connections-$name-ours n=$work/wrk-$connections-$name-nginx
    awk -v name="$name" -v orps="$(cut -d' ' -f1 "$o" | median)" -v nrps="$(cut -d' ' -f1 "$n" | median)" \
        -v op99="$(cut -d' ' -f3 "$o" | median)" -v np99="$(cut -d' ' -f3 "$n" | median)" \
        'BEGIN { printf "%-26s ours/nginx: requests/s x%.2f, p99 x%.2f (lower is better)\n", name, orps / nrps, op99 / np99 }'
  done
done

printf '\n%-26s %-8s %12s\n' "1 GiB streamed reply" "via" "MB/s"
for t in "${targets[@]}"; do
  printf '%-26s %-8s %12.0f\n' "recording.bin" "$t" "$(median < "$work/stream-$t" | awk '{ print $1 / 1e6 }')"
done
awk -v o="$(median < "$work/stream-ours")" -v n="$(median < "$work/stream-nginx")" \
  'BEGIN { printf "%-26s ours/nginx: MB/s x%.2f\n", "recording.bin", o / n }'
