# Sourced by the shell harnesses and benchmarks. serving_port LOG PID waits until the
# program's log LOG holds its ready line, "Embedded UI Engine active at
# http://127.0.0.1:<port> (Gateway: ...)", and prints the port. It fails, printing the log
# to standard error, when the program PID ends first or no line comes within 30 s.
serving_port() {
  _log=$1 _pid=$2 _tries=600
  until grep -q 'Embedded UI Engine active at' "$_log" 2>/dev/null; do
    if ! kill -0 "$_pid" 2>/dev/null || [ "$_tries" -le 0 ]; then
      cat "$_log" >&2 2>/dev/null
      return 1
    fi
    _tries=$((_tries - 1))
    sleep 0.05
  done
  sed -n 's/.*Embedded UI Engine active at http:\/\/127\.0\.0\.1:\([0-9]*\) .*/\1/p' "$_log" | head -n1
}
