#!/usr/bin/env bash
# Start-up time (exec to the program's ready line, tests/support/ready_line.txt, with the
# gateway answering as the first candidate) and resident memory of the serving process without
# a window, printed next to a reference in the same run: a minimal loopback HTTP server
# (Python's http.server) started the same way.
#   bench/startup_bench.sh [build/orva-client] [runs]
set -euo pipefail
client=${1:-build/orva-client}
runs=${2:-20}
work=$(mktemp -d)
gateway_pid=
cleanup() { [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

# The demo gateway on a free loopback port: healthy, as the first candidate.
. "$(dirname "$0")/demo_gateway.sh"
start_demo_gateway "$work"

mkdir -p "$work/bin" "$work/home"
printf '#!/bin/sh\nexec /bin/sleep 3600\n' > "$work/bin/microsoft-edge"
chmod +x "$work/bin/microsoft-edge"

ready_line=$(cat "$(dirname "$0")/../tests/support/ready_line.txt")

# "ms rss": milliseconds from exec to the first line matching the regular expression PATTERN
# on STREAM (stdout or stderr) of the command, and its resident memory one second later, in KiB.
time_to_line() {
  local stream=$1 pattern=$2; shift 2
  python3 - "$stream" "$pattern" "$@" <<'PY'
import os, re, signal, subprocess, sys, time
stream, pattern, cmd = sys.argv[1], re.compile(sys.argv[2].encode()), sys.argv[3:]
env = dict(os.environ); env.pop("DISPLAY", None); env.pop("WAYLAND_DISPLAY", None)
pipes = {"stdout": subprocess.PIPE, "stderr": subprocess.DEVNULL} if stream == "stdout" else \
        {"stdout": subprocess.DEVNULL, "stderr": subprocess.PIPE}
start = time.monotonic()
p = subprocess.Popen(cmd, env=env, start_new_session=True, **pipes)
for line in (p.stdout if stream == "stdout" else p.stderr):
    if pattern.search(line):
        break
elapsed = (time.monotonic() - start) * 1000
time.sleep(1.0)
rss = next(int(l.split()[1]) for l in open(f"/proc/{p.pid}/status") if l.startswith("VmRSS:"))
os.killpg(p.pid, signal.SIGKILL); p.wait()
print(f"{elapsed:.1f} {rss}")
PY
}

summarise() {  # name, file of "ms rss" lines
  sort -n "$2" | awk -v name="$1" '{ms[NR]=$1; rss+=$2} END {
    printf "%-30s median %7.1f ms   p90 %7.1f ms   idle RSS %6.1f MiB\n", name, ms[int((NR+1)/2)], ms[int(NR*0.9+0.5)], rss/NR/1024 }'
}

for _ in $(seq "$runs"); do
  HOME="$work/home" PATH="$work/bin:/usr/bin:/bin" TMPDIR="$work" XDG_CACHE_HOME="$work/cache" \
    time_to_line stderr "$ready_line" "$client" -server "$gateway" >> "$work/client.txt"
  time_to_line stdout "^Serving HTTP" python3 -u -m http.server --bind 127.0.0.1 0 >> "$work/reference.txt"
done
echo "start-up over $runs runs (gateway healthy as the first candidate), idle without a window:"
summarise "orva-client" "$work/client.txt"
summarise "reference: python http.server" "$work/reference.txt"
