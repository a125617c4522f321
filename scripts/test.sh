#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and runs every test: the C++ suites (unit, the real
# program over loopback, the window under Xvfb), again under AddressSanitizer with
# UndefinedBehaviorSanitizer and, those that start the program, under ThreadSanitizer, a short
# pass of each fuzz target, and the Node suites (demo gateway, page in Chromium, the console in
# the real window driven by WebKitWebDriver under Xvfb).
#
# The sanitizer and fuzz builds, then the fuzz pass, run at low priority beside the release tests,
# which leave part of the processors idle while they wait on browsers, timers and sockets. The
# sanitizer suites have time bounds of their own, which a low priority would starve, so they run
# after the Node stages, side by side. The run ends with a table of its stages' times.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage_times.sh

stage "set-up (packages, node modules)" bash scripts/setup.sh
status=0
# ESLint over the console's scripts, the demo gateway, the tools, the tests and the benchmarks,
# and every action the markup names is defined (no inline handler, which the content rules refuse).
stage "lint (ESLint, markup handlers)" npm run --silent lint || status=$?
stage "configure release" cmake --preset release
stage "build release" cmake --build --preset release

sanitizer_and_fuzz_builds() {
  local status=0 preset
  for preset in asan tsan fuzz; do
    stage "configure and build $preset" \
      bash -c 'cmake --preset "$1" >/dev/null && cmake --build --preset "$1"' -- "$preset" || status=$?
  done
  # A short fuzz pass: each libFuzzer target 30 s on its seed corpus; a crash fails the run. It has
  # no time bound to miss, only fewer inputs tried when the foreground wants the processors.
  stage "fuzz (30 s per target)" bash scripts/fuzz.sh --no-build 30 || status=$?
  return $status
}
stage_in_background "sanitizer and fuzz builds, fuzz pass" sanitizer_and_fuzz_builds

# The release suites' longest tests wait on idle-connection limits, so three run at a time.
stage "release C++ suites" ctest --preset release -j3 || status=$?
# Test files start their own program, gateway and browser on ports of their own, so page files
# run three at a time (each waits on its browser and timers part of its time: a third of the
# files took 11 % less time than two at a time); the window files each start an X server and
# one web view, one at a time.
# The time-out guards against a hang: it also bounds each whole file, which side by side on a
# loaded machine takes several times as long as alone.
node_suites=()
for suite in tests/gateway tests/page; do
  [ -d "$suite" ] && node_suites+=("$suite/")
done
if ((${#node_suites[@]})); then
  stage "Node: demo gateway and page in Chromium" \
    node --test --test-concurrency=3 --test-timeout=600000 "${node_suites[@]}" || status=$?
fi
if [ -d tests/webkit ]; then
  stage "Node: console in the real window" \
    node --test --test-concurrency=1 --test-timeout=600000 tests/webkit/ || status=$?
fi

wait_for_stage "sanitizer and fuzz builds, fuzz pass" || status=$?
# Both sanitizer suites spend much of their time waiting on idle-connection limits, so they run
# side by side, three tests at a time each; the asan log follows the tsan one.
asan_log=$(mktemp "${TMPDIR:-/tmp}/orva-asan-suites.XXXXXX")
(
  trap - EXIT
  ORVA_SANITIZER_JOBS=3 stage "asan C++ suites" bash scripts/sanitizer_tests.sh asan
) >"$asan_log" 2>&1 &
asan_pid=$!
ORVA_SANITIZER_JOBS=3 stage "tsan C++ suites" bash scripts/sanitizer_tests.sh tsan || status=$?
wait "$asan_pid" || status=$?
cat "$asan_log"
rm -f "$asan_log"
exit $status
