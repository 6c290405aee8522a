#!/usr/bin/env bash
# Configures and builds, as test.sh and the container image (deploy/kubernetes/Dockerfile) do.
#   BUILD_DIR (build)  the build folder
#   JOBS (nproc)       parallel jobs
#   TARGETS            the targets to build (default: all)
#   further arguments go to cmake's configure step
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$jobs" "${targets[@]}"
