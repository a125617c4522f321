#!/usr/bin/env bash
# Sets up a Debian 12 machine, builds, and runs every test: the C++ suites (unit, the real
# program over loopback, the window under Xvfb), again under AddressSanitizer with
# UndefinedBehaviorSanitizer and, those that start the program, under ThreadSanitizer, a short
# pass of each fuzz target, and the Node suites (demo gateway, page in Chromium, the console in
# the real window driven by WebKitWebDriver under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release

status=0
ctest --preset release -j2 || status=$?
for sanitizer in asan tsan; do
  bash scripts/sanitizer_tests.sh "$sanitizer" || status=$?
done
# A short fuzz pass: each libFuzzer target 30 s on its seed corpus; a crash fails the run.
bash scripts/fuzz.sh 30 || status=$?
node_suites=()
for suite in tests/gateway tests/page tests/webkit; do
  [ -d "$suite" ] && node_suites+=("$suite/")
done
if ((${#node_suites[@]})); then
  node --test --test-concurrency=1 --test-timeout=180000 "${node_suites[@]}" || status=$?
fi
exit $status
