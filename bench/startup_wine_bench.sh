#!/usr/bin/env bash
# Start-up time of the Windows build under wine (spawn of `wine orva-client.exe` to its ready
# line, tests/support/ready_line.txt), with wine's services already running ("warm") and
# started by the run ("cold", after wineserver -k), printed beside the Linux build's same
# measure in the same run. Median of RUNS runs each, with the demo gateway (healthy) as the gateway.
#   bench/startup_wine_bench.sh [runs]      (default 5; needs build/ and build-windows/)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
linux=build/orva-client
windows=build-windows/orva-client.exe
prefix=$PWD/build-windows/wine-prefix
[ -x "$linux" ] && [ -f "$windows" ] || { echo "build $linux and $windows first" >&2; exit 1; }
bash tests/wine/wine_prefix.sh "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
work=$(mktemp -d)
gateway_pid=
cleanup() { [ -n "$gateway_pid" ] && kill "$gateway_pid" 2>/dev/null; wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

. bench/demo_gateway.sh
start_demo_gateway "$work"
ready_line=$(cat tests/support/ready_line.txt)

# Milliseconds from spawn to the ready line on standard error; the process group is killed then.
time_to_ready() {
  python3 - "$ready_line" "$@" <<'PY'
import os, re, signal, subprocess, sys, time
pattern, cmd = re.compile(sys.argv[1].encode()), sys.argv[2:]
env = dict(os.environ); env.pop("DISPLAY", None); env.pop("WAYLAND_DISPLAY", None)
start = time.monotonic()
p = subprocess.Popen(cmd, env=env, start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
for line in p.stderr:
    if pattern.search(line):
        break
print(f"{(time.monotonic() - start) * 1000:.1f}")
os.killpg(p.pid, signal.SIGKILL); p.wait()
PY
}

median() { sort -n "$1" | awk -v name="$2" '{v[NR]=$1} END {printf "%-34s median %8.1f ms  (min %.1f, max %.1f, %d runs)\n", name, v[int((NR+1)/2)], v[1], v[NR], NR}'; }

for _ in $(seq "$runs"); do
  time_to_ready "$linux" -test-init -server "$gateway" >> "$work/linux.txt"
  wineserver -k 2>/dev/null || true; wineserver -w
  time_to_ready wine "$windows" -test-init -server "$gateway" >> "$work/cold.txt"
  time_to_ready wine "$windows" -test-init -server "$gateway" >> "$work/warm.txt"
done
echo "start-up, spawn to ready line, gateway healthy as the first candidate:"
median "$work/linux.txt" "orva-client (Linux, reference)"
median "$work/warm.txt" "orva-client.exe under wine, warm"
median "$work/cold.txt" "orva-client.exe under wine, cold"
