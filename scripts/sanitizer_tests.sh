#!/usr/bin/env bash
# Builds and runs C++ suites under a sanitizer preset:
#   asan  AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer; every C++ suite
#   tsan  ThreadSanitizer; the server and proxy suites (spine, hardening, proxy)
# The tests start the program built by the same preset, which inherits the sanitizer options.
# Its standard error goes to the test that started it, not to the log, so every process
# writes its reports to files here instead, and any report fails the run. ORVA_SANITIZER_JOBS
# sets how many tests run at a time (2 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:?usage: scripts/sanitizer_tests.sh asan|tsan}
reports="$PWD/build-$preset/sanitizer-reports"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"

rm -rf "$reports"
mkdir -p "$reports"
status=0
ASAN_OPTIONS="log_path=$reports/asan" UBSAN_OPTIONS="log_path=$reports/ubsan" \
  TSAN_OPTIONS="log_path=$reports/tsan" ctest --preset "$preset" -j"${ORVA_SANITIZER_JOBS:-2}" || status=$?

shopt -s nullglob
found=("$reports"/*)
for report in "${found[@]}"; do
  echo "=== sanitizer report $report"
  cat "$report"
done
if ((${#found[@]})); then
  echo "sanitizer_tests.sh $preset: ${#found[@]} report(s) above" >&2
  status=1
fi
exit $status
