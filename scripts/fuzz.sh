#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs each one in turn from its seed corpus, then prints executions and coverage per target.
#   scripts/fuzz.sh [seconds] [target...]   seconds per target (default 60); targets by name
#                                           (codec, der, ...; default every target)
#   BUILD_DIR=... JOBS=N                    another build folder (build-fuzz), build parallelism
#   SKIP_BUILD=1                            run what is built (for a second run alongside)
# A finding stops that target and is kept as <build>/findings/<target>/crash-* (or leak-*,
# timeout-*, oom-*); replay it with <build>/fuzz/<target>_fuzzer <file>. Inputs that reach new
# coverage collect in <build>/corpus/<target>/, never in the committed seeds of fuzz/corpus/.
# `ctest --test-dir build-fuzz -R fuzz_corpus` replays the committed seeds of every target.
# Exits non-zero when any target had a finding.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${1:-60}
[ $# -gt 0 ] && shift
build=${BUILD_DIR:-build-fuzz}
jobs=${JOBS:-$(nproc)}

all_targets() {
  local f
  for f in fuzz/*_fuzzer.cc; do
    f=${f#fuzz/}
    echo "${f%_fuzzer.cc}"
  done
}
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < <(all_targets); fi

if [ -z "${SKIP_BUILD:-}" ]; then
  scripts/setup.sh
  CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCHAINPERF_FUZZ=ON -DCHAINPERF_SANITIZE=address -DCHAINPERF_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]/%/_fuzzer}"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

summary=()
failed=0
for t in "${targets[@]}"; do
  bin=$build/fuzz/${t}_fuzzer
  corpus=$build/corpus/$t
  findings=$build/findings/$t
  log=$build/fuzz-$t.log
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $t for ${seconds}s (log $log)" >&2
  status=clean
  # -timeout: one input running over 10 s is a hang, a finding like a crash.
  if ! "$bin" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$t" >"$log" 2>&1; then
    status="FINDING: $(ls -t "$findings" | head -1)"
    failed=1
    tail -n 40 "$log" >&2
  fi
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\/[0-9]*[a-zA-Z]*\).*/\1/p' <<<"$last")
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  summary+=("$(printf '%-12s %8ss %12s execs %8s exec/s  cov %-6s ft %-7s corpus %-12s %s' \
    "$t" "$seconds" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$status")")
done

printf '%s\n' "${summary[@]}"
exit "$failed"
