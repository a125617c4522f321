# Sourced by the shell harnesses and benchmarks. serving_port LOG PID waits until the
# program's log LOG holds its ready line (the extended regular expression in ready_line.txt
# beside this file, "... Embedded UI Engine active at http://127.0.0.1:<port> (Gateway: ...)"),
# and prints the port. It fails, printing the log to standard error, when the program PID ends
# first or no line comes within 30 s.
_ready_line_pattern=$(cat "$(dirname "${BASH_SOURCE[0]}")/ready_line.txt")

serving_port() {
  _log=$1 _pid=$2 _tries=600
  until grep -qE "$_ready_line_pattern" "$_log" 2>/dev/null; do
    if ! kill -0 "$_pid" 2>/dev/null || [ "$_tries" -le 0 ]; then
      cat "$_log" >&2 2>/dev/null
      return 1
    fi
    _tries=$((_tries - 1))
    sleep 0.05
  done
  # The port is the pattern's second group; the pattern holds no '#'.
  sed -E -n "s#.*${_ready_line_pattern}.*#\\2#p" "$_log" | head -n1
}
