# Sourced by the benchmarks that need a healthy gateway. start_demo_gateway WORK starts the demo
# gateway (tools/demo-gateway) on a free loopback port, its output in WORK/gateway.log, and sets
# $gateway to its URL and $gateway_pid to its process; the caller ends it.
start_demo_gateway() {
  local log=$1/gateway.log tries=400
  node "$(dirname "${BASH_SOURCE[0]}")/../tools/demo-gateway/main.js" --port 0 > "$log" 2>&1 &
  gateway_pid=$!
  until gateway=$(sed -n 's#^demo gateway listening on \(http://[^ ]*\)$#\1#p' "$log" 2>/dev/null) && [ -n "$gateway" ]; do
    if ! kill -0 "$gateway_pid" 2>/dev/null || [ "$tries" -le 0 ]; then
      cat "$log" >&2
      return 1
    fi
    tries=$((tries - 1))
    sleep 0.05
  done
}
