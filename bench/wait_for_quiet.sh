# Sourced by the benchmark wrappers: waits (at most ORVA_BENCH_WAIT seconds, default 600) for
# the one-minute load average to fall below the number of cores, so that figures about cost and
# latency are not another job's.
wait_for_quiet() {
  local cores deadline load
  cores=$(nproc)
  deadline=$((SECONDS + ${ORVA_BENCH_WAIT:-600}))
  while :; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    if awk -v l="$load" -v c="$cores" 'BEGIN { exit !(l < c) }'; then return 0; fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "load average still $load on $cores cores; measuring anyway" >&2
      return 0
    fi
    sleep 5
  done
}
