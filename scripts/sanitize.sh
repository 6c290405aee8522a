#!/usr/bin/env bash
# Builds everything under a sanitizer and runs the tests that sanitizer is for.
#   scripts/sanitize.sh address   AddressSanitizer + UndefinedBehaviorSanitizer (build-asan):
#                                 the whole test suite
#   scripts/sanitize.sh thread    ThreadSanitizer (build-tsan): the concurrency tests, those
#                                 whose names match THREAD_TESTS
#   BUILD_DIR=... JOBS=N          another build folder, another parallelism
# Any report fails the test it happens in; the script exits non-zero when a test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

mode=${1:-}
case "$mode" in
  address) build=${BUILD_DIR:-build-asan} ;;
  thread) build=${BUILD_DIR:-build-tsan} ;;
  *)
    echo "usage: scripts/sanitize.sh address|thread" >&2
    exit 2
    ;;
esac
jobs=${JOBS:-$(nproc)}

# The concurrency tests: the batch verifier and block signature checks, the random source,
# the logger, the tool's generator and the run recorder under many threads, the development
# node's ledger under concurrent submitters, readers and a block maker that prunes
# (ChainTest.Concurrent*), the node's memory trimmer (IdleTrimTest), the lean transport's
# client under threads that start calls while its loops answer them (ClientTest), the watchers
# of a network telling one table their sights (NetworkCommitsTest), and, driven by
# gRPC (see scripts/tsan.supp), the development node and the end-to-end runs of the tool.
suites='CheckAllTest|BlockCheckSignTest|RecorderTest|TickerTest|ProgressTest'
suites+='|DevNodeTest|DevNodeChainTest|TransferPerfTest|NormPerfTest|NodeFailureTest'
suites+='|CheckAllDeathTest|IdleTrimTest|ClientTest|NetworkCommitsTest'
suites+='|Perf/NodeKilledTest|Perf/NodeRestartedTest|Perf/SignalTest'
THREAD_TESTS=${THREAD_TESTS:-"^($suites)\\.|Concurrent|SinkWritesNeverOverlap"}
# Two node tests measure wall-clock time against limits of about a second, which this mode's
# slowdown (5-15x, and a node that starts more than a second late) breaks without any race. The
# paths they drive still run here: delayed replies in NodeFailureTest, the stall in
# DevNodeChainTest.
THREAD_SKIP=${THREAD_SKIP:-"DelayedRepliesDoNotHoldEachOtherUp|StallHoldsCallsAndBlocksAndAnswersThemAfterwards"}

scripts/setup.sh
# GCC 12's -Wmaybe-uninitialized gives false positives under the sanitizers (in libstdc++'s
# <regex> at least), which -Werror would turn into build failures.
flags=${CXXFLAGS:-}
if ${CXX:-c++} --version 2>/dev/null | grep -q 'Free Software Foundation'; then
  flags="${flags:+$flags }-Wno-maybe-uninitialized"
fi
start=$(date +%s)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHAINPERF_SANITIZE="$mode" \
  -DCHAINPERF_BUILD_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "$jobs"
built=$(date +%s)

# Reports go to files named <build>/sanitizer/report.<pid> rather than to standard error, so
# that those of the tool and node processes the end-to-end tests start are never lost in a
# captured stream; halt_on_error makes the first report end that process.
case $build in
  /*) reports=$build/sanitizer ;;
  *) reports=$root/$build/sanitizer ;;
esac
rm -rf "$reports"
mkdir -p "$reports"
common="halt_on_error=1:log_path=$reports/report"
asan=detect_leaks=1:detect_stack_use_after_return=1
asan+=:check_initialization_order=1:strict_init_order=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-$common:$asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-$common:print_stacktrace=1}
# gRPC and Abseil come uninstrumented from the distribution: their own synchronisation (Abseil
# mutexes over futexes and atomics) is invisible to ThreadSanitizer, so the memory they hand
# from one of their threads to another looks raced wherever an interceptor (memmove, free,
# epoll) sees it. Interceptors called from such libraries are therefore not checked; our code
# is instrumented, and its races are reported also when gRPC's threads run it.
tsan=second_deadlock_stack=1:ignore_noninstrumented_modules=1:print_suppressions=0
tsan+=:suppressions=$root/scripts/tsan.supp
export TSAN_OPTIONS=${TSAN_OPTIONS:-$common:$tsan}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}

status=0
if [ "$mode" = address ]; then
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 || status=$?
else
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -R "$THREAD_TESTS" \
    -E "$THREAD_SKIP" \
    || status=$?
fi
done=$(date +%s)
if compgen -G "$reports/report.*" >/dev/null; then
  echo "sanitize $mode: reports:" >&2
  cat "$reports"/report.* >&2
  status=1
fi
echo "sanitize $mode: build $((built - start)) s, tests $((done - built)) s" >&2
exit "$status"
