#!/usr/bin/env bash
# The real window under a virtual X server: the web view loads the page from the loopback
# server, shows something, and closing the window as a user would ends the program cleanly.
#   webkit_window_test.sh CLIENT SEND_CLOSE_REQUEST [ARTEFACT_DIR]
set -euo pipefail
. "$(dirname "$0")/../support/serving_port.sh"
client=$1
closer=$2
artefacts=${3:-}

if [ -z "${ORVA_UNDER_XVFB:-}" ]; then
  export ORVA_UNDER_XVFB=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" "$0" "$@"
fi

work=$(mktemp -d)
client_pid=
cleanup() {
  [ -n "$client_pid" ] && kill -9 "$client_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- program log:" >&2; cat "$work/log" >&2 || true; exit 1; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

mkdir -p "$work/home" "$work/tmp"
HOME="$work/home" TMPDIR="$work/tmp" "$client" -server http://127.0.0.1:1 2>"$work/log" &
client_pid=$!

port=$(serving_port "$work/log" "$client_pid") || fail "the server did not start"

find_window() { window=$(xdotool search --name '^ORVA On-Prem Client$' 2>/dev/null | head -n1) && [ -n "$window" ]; }
wait_for 30 find_window || fail "no window titled 'ORVA On-Prem Client'"

# The web view holds an established connection to our port (state 01 in /proc/net/tcp).
port_hex=$(printf '%04X' "$port")
connected() { awk -v p=":$port_hex" '$2 ~ p"$" && $4 == "01" { found=1 } END { exit !found }' /proc/net/tcp; }
wait_for 30 connected || fail "the web view never connected to the loopback server"

# Something is drawn: more than a handful of colours in the window.
shot="$work/window.png"
drawn() {
  import -window "$window" "$shot" 2>/dev/null || return 1
  [ "$(convert "$shot" -format '%k' info:)" -gt 16 ]
}
keep_shot() { if [ -n "$artefacts" ] && [ -f "$shot" ]; then mkdir -p "$artefacts" && cp "$shot" "$artefacts/webkit-window.png"; fi; }
wait_for 40 drawn || { keep_shot; fail "the window stayed blank"; }
keep_shot

geometry=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
echo "window $window ${geometry} on port $port"

"$closer" "$window"
exited() { ! kill -0 "$client_pid" 2>/dev/null; }
wait_for 20 exited || fail "the program did not end after the window was closed"
status=0
wait "$client_pid" || status=$?
client_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
last=$(tail -n1 "$work/log" | cut -c21-)
[ "$last" = "[ORVA Client] Desktop application closed cleanly." ] || fail "last line was: $last"
echo "PASS"
