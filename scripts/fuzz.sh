#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset: clang, ASan+UBSan) and runs each one for
# the given time on a scratch copy of its seed corpus; new inputs never land in the tree.
#
#   scripts/fuzz.sh [--no-build] [seconds per target] [target...]
#
# --no-build runs the targets already in build-fuzz/ (another build may hold the lock).
# Default: 600 s for every target, as many at once as there are processors. Prints each
# target's executions per second and whether it ran clean; exits non-zero when any target
# found a crash (its input is kept and named).
set -euo pipefail
cd "$(dirname "$0")/.."

build=1
if [ "${1:-}" = --no-build ]; then
  build=0
  shift
fi
seconds=${1:-600}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_request fuzz_json_codec fuzz_base64 fuzz_local_path fuzz_download_name fuzz_gateway_url
           fuzz_proxy_headers)
fi

# The build lock is shared with whoever else builds in this tree at the same time.
if ((build)); then
  cmake --preset fuzz >/dev/null
  flock /tmp/orva-build.lock cmake --build --preset fuzz
fi

dictionary_for() {
  case "$1" in
    fuzz_request | fuzz_proxy_headers) echo fuzz/http.dict ;;
    fuzz_json_codec) echo fuzz/json.dict ;;
  esac
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orva-fuzz.XXXXXX")
crashes_dir="$PWD/build-fuzz/crashes"
mkdir -p "$crashes_dir"
# One target per processor at a time: each fuzzer is single-threaded, and every target still gets
# its full time. ORVA_FUZZ_JOBS overrides the number.
jobs=${ORVA_FUZZ_JOBS:-$(nproc)}

# Runs one target on its scratch corpus; its verdict line goes to $scratch/$target.result.
fuzz_one() {
  local target=$1 corpus="$scratch/$1" log="$scratch/$1.log" result=clean dict runs rate
  mkdir -p "$corpus"
  cp fuzz/corpus/"$target"/* "$corpus"/
  local args=(-max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048
              -artifact_prefix="$crashes_dir/$target-")
  dict=$(dictionary_for "$target")
  [ -n "$dict" ] && args+=(-dict="$dict")
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    build-fuzz/fuzz/"$target" "${args[@]}" "$corpus" >"$log" 2>&1 || result=FAILED
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n1)
  printf '%-20s %8s %12s %10s  %s\n' "$target" "$seconds" "${runs:-?}" "${rate:-?}" "$result" >"$scratch/$target.result"
}

running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_one "$target" &
  running=$((running + 1))
done
wait

status=0
printf '%-20s %8s %12s %10s  %s\n' target seconds runs exec/s result
for target in "${targets[@]}"; do
  cat "$scratch/$target.result"
  if ! grep -q ' clean$' "$scratch/$target.result"; then
    status=1
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written| in (LLVMFuzzerTestOneInput|orva|\(anonymous)' \
      "$scratch/$target.log" | head -n 20 || true
    cp "$scratch/$target.log" "$crashes_dir/$target.log"
  fi
done
rm -rf "$scratch"
exit $status
