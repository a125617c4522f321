# Sourced by the test scripts: runs named stages, records when each started, how long it took,
# the machine's CPU over its span and how it ended, and prints them as one table at the end of a run.
#
#   stage NAME COMMAND...        runs COMMAND in the foreground and records it
#   stage_in_background NAME COMMAND...
#                                starts COMMAND at low priority beside the foreground stages;
#                                once those are done, `wait_for_stage NAME` gives it normal
#                                priority back, waits for it and answers its status
#   print_stage_times            the table (the script that started the run calls it on exit)
#
# Nested scripts share one record file through ORVA_STAGE_LOG: the outermost script creates it,
# so .ci/run prints one table for scripts/test.sh and the Windows stages together.

if [ -z "${ORVA_STAGE_LOG:-}" ]; then
  ORVA_STAGE_LOG=$(mktemp "${TMPDIR:-/tmp}/orva-stages.XXXXXX")
  ORVA_STAGE_START=$(date +%s%N)
  export ORVA_STAGE_LOG ORVA_STAGE_START
  orva_stage_owner=1
else
  orva_stage_owner=0
fi

# CPU seconds (user + system) the machine spent, from /proc/stat: with stages running side by
# side a process's own accounting cannot tell them apart, so each stage records the whole
# machine's busy time over its span.
orva_machine_busy_ms() {
  awk '/^cpu /{ printf "%d\n", ($2 + $3 + $4 + $7 + $8) * 1000 / 100 }' /proc/stat
}

orva_record_stage() {  # name start_ns end_ns busy_ms status
  local offset=$(( ($2 - ORVA_STAGE_START) / 1000000 )) span=$(( ($3 - $2) / 1000000 ))
  printf '%s\t%d\t%d\t%d\t%s\t%s\n' "$1" "$offset" "$span" "$4" "$5" "${ORVA_STAGE_KIND:-}" >>"$ORVA_STAGE_LOG"
}

stage() {
  local name=$1
  shift
  local start busy status=0
  start=$(date +%s%N)
  busy=$(orva_machine_busy_ms)
  echo "==> $name"
  "$@" || status=$?
  orva_record_stage "$name" "$start" "$(date +%s%N)" $(( $(orva_machine_busy_ms) - busy )) "$status"
  echo "==> $name: $(( ($(date +%s%N) - start) / 1000000000 )) s$([ "$status" -eq 0 ] || echo ", FAILED with status $status")"
  return "$status"
}

declare -A orva_background_pids=()
stage_in_background() {
  local name=$1
  shift
  # At low priority, so that the tests in the foreground have the processors whenever they
  # want them; the command may run several stages of its own (a shell function).
  (
    trap - EXIT
    renice -n 15 -p "$BASHPID" >/dev/null
    export ORVA_STAGE_KIND="&"
    "$@"
  ) &
  orva_background_pids[$name]=$!
}

# A process and every process under it.
orva_process_tree() {
  local child
  echo "$1"
  for child in $(ps -o pid= --ppid "$1"); do orva_process_tree "$child"; done
}

wait_for_stage() {
  local pid=${orva_background_pids[$1]:?no background stage named $1}
  local status=0
  # Nothing runs in the foreground any more, so the stage takes normal priority back: at low
  # priority, any other work on the machine would starve it, and its tests' time limits with it.
  # Raising a priority needs the privilege to; without it the stage goes on as it was.
  renice -n 0 -p $(orva_process_tree "$pid") >/dev/null 2>&1 || true
  wait "$pid" || status=$?
  return "$status"
}

print_stage_times() {
  [ -s "$ORVA_STAGE_LOG" ] || return 0
  local total_ms=$(( ($(date +%s%N) - ORVA_STAGE_START) / 1000000 ))
  local busy_ms=$(( $(orva_machine_busy_ms) - ${orva_run_busy_start:-0} ))
  echo
  echo "Stage times (start and length in seconds from the run's start; machine CPU in CPU-seconds over"
  local cores
  cores=$(nproc 2>/dev/null || echo 1)
  echo "the stage's span, of $cores per second on $cores cores; stages marked & ran in the background, at low priority while others ran):"
  awk -F'\t' -v total="$total_ms" -v busy="$busy_ms" '
    { printf "  %-44s %7.0f %7.0f %9.0f  %s\n", $1 ($6 == "" ? "" : " " $6), $2 / 1000, $3 / 1000, $4 / 1000,
             ($5 == 0 ? "ok" : "FAILED (" $5 ")") }
    END { printf "  %-44s %7s %7.0f %9.0f\n", "whole run", "", total / 1000, busy / 1000 }' "$ORVA_STAGE_LOG" |
    (printf '  %-44s %7s %7s %9s  %s\n' stage start seconds "CPU s" result; cat)
}

if ((orva_stage_owner)); then
  orva_run_busy_start=$(orva_machine_busy_ms)
  trap 'print_stage_times; rm -f "$ORVA_STAGE_LOG"' EXIT
fi
