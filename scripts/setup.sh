#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need, and the npm
# packages of the Kubernetes manifest check (deploy/kubernetes/validate, git-ignored).
# Quick and quiet when everything is already there.
#   scripts/setup.sh               everything
#   scripts/setup.sh --build-only  what building chainperf needs (the container image's build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

build_packages=(
  build-essential cmake pkg-config
  protobuf-compiler libprotobuf-dev libprotoc-dev
  libgrpc++-dev protobuf-compiler-grpc
  libsecp256k1-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev prometheus-cpp-dev
  libnghttp2-dev
  dpkg-dev file
)
test_packages=(
  openssl prometheus
  clang libclang-rt-14-dev
  chromium
  nghttp2-client
  golang-go golang-google-grpc-dev
  python3-grpcio
  slurm-wlm munge
  lintian mandoc man-db bash-completion
)

build_only=false
[ "${1:-}" = "--build-only" ] && build_only=true

packages=("${build_packages[@]}")
if ! $build_only; then
  packages+=("${test_packages[@]}")
  # Node.js and npm from Debian unless the machine already has them from elsewhere.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

$build_only && exit 0
# The manifest check's schema package, pinned by its lock file.
validate="$root/deploy/kubernetes/validate"
# The marker is written only after a complete install, so an interrupted one is done again.
installed="$validate/node_modules/.installed"
if [ ! -f "$installed" ] || [ "$validate/package-lock.json" -nt "$installed" ]; then
  echo "setup: installing the npm packages of deploy/kubernetes/validate" >&2
  (cd "$validate" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
  touch "$installed"
fi
