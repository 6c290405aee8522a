#!/usr/bin/env bash
# Sets up, configures, builds and runs every test. Exits non-zero on any failure.
#   scripts/test.sh              the whole suite (build/)
#   scripts/test.sh --sanitize=address   the whole suite under AddressSanitizer and
#                                        UndefinedBehaviorSanitizer (build-asan)
#   scripts/test.sh --sanitize=thread    the concurrency tests under ThreadSanitizer (build-tsan)
#   BUILD_DIR=... JOBS=N         another build folder, another parallelism
#   Further arguments go to cmake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

case "${1:-}" in
  --sanitize=*) exec scripts/sanitize.sh "${1#--sanitize=}" ;;
esac

scripts/setup.sh
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

BUILD_DIR="$build" JOBS="$jobs" scripts/build.sh "$@"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300
