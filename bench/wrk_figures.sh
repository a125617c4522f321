# Sourced by the benchmarks that load a server with wrk.
# wrk_run CONNECTIONS URL prints wrk's figures as "requests/s p50_ms p99_ms", using the
# caller's $threads and $seconds; non-2xx replies are reported on standard error.
wrk_run() {
  wrk -t"$threads" -c"$1" -d"${seconds}s" --latency "$2" | awk '
    function ms(v) { if (v ~ /us$/) return v / 1000; if (v ~ /ms$/) return v + 0; if (v ~ /s$/) return v * 1000; return v }
    /Requests\/sec:/ { rps = $2 }
    $1 == "50%" { p50 = ms($2) }
    $1 == "99%" { p99 = ms($2) }
    /Non-2xx/ { bad = $NF }
    END { if (bad) print "non-2xx replies: " bad > "/dev/stderr"; printf "%s %s %s\n", rps, p50, p99 }'
}
