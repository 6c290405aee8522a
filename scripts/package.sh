#!/usr/bin/env bash
# Builds the Debian package of chainperf with CPack (cmake/package.cmake): the two programs, their
# manual pages and bash completion, the Grafana dashboard and the deploy files, with Depends found
# from the programs' shared libraries by dpkg-shlibdeps. Then lintian checks it, when it is there:
# any error fails the script; its warnings are printed.
#   BUILD_DIR (build-package)  a build of its own (as the tests' build, RelWithDebInfo, stripped
#                              in the package), installed under /usr, without tests
#   PACKAGE_FROM               a build folder already built (the tests' own): package what it
#                              holds, as it is, instead; nothing is built again (its tests may be
#                              running the programs)
#   JOBS (nproc)               parallel jobs
#   LINTIAN (1)                0: no lintian
# The last line of its output is the path of the package.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
targets="chainperf chainperf-devnode manual package_doc"

if [ -n "${PACKAGE_FROM:-}" ]; then
  build=$PACKAGE_FROM
  for f in CPackConfig.cmake chainperf chainperf-devnode manual/man/chainperf.1.gz \
           package-doc/changelog.gz version.txt; do
    [ -e "$build/$f" ] || { echo "package: $build has no $f: build it first" >&2; exit 2; }
  done
else
  build=${BUILD_DIR:-build-package}
  BUILD_DIR=$build JOBS=$jobs TARGETS="$targets" scripts/build.sh -DCMAKE_INSTALL_PREFIX=/usr \
    -DCHAINPERF_BUILD_BENCHMARKS=OFF -DCHAINPERF_BUILD_E2E=OFF >/dev/null
fi

out="$build/package"
rm -rf "$out"
mkdir -p "$out"
cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; echo "package: cpack failed" >&2; exit 1; }
deb=$(ls "$out"/*.deb)

if [ "${LINTIAN:-1}" != 0 ] && command -v lintian >/dev/null; then
  # Error tags fail the package; the rest are shown. Run as root when it must be (a container's
  # build), as lintian allows.
  if ! lintian --allow-root --fail-on error --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1; then
    cat "$out/lintian.log" >&2
    echo "package: lintian found errors in $deb" >&2
    exit 1
  fi
  if [ -s "$out/lintian.log" ]; then
    echo "package: lintian:" >&2
    cat "$out/lintian.log" >&2
  fi
fi
echo "$deb"
