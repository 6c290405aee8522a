#!/usr/bin/env bash
# CTest: the Dockerfile builds the way this repository builds and packages, and its runtime image
# installs that package and nothing of its own, so neither can drift from the other.
#   check_dockerfile.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fail() { echo "Dockerfile check: $*" >&2; exit 1; }

# The instructions, continuation lines joined, comments left out.
instructions=$(sed -e '/^[[:space:]]*#/d' "$here/Dockerfile" | sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' |
  tr -s ' ')
stage_of() { awk -v n="$1" '/^FROM /{s++} s==n' <<<"$instructions"; }
build=$(stage_of 1)
runtime=$(stage_of 2)

# 1. The build stage: Debian 12, the project's setup and package scripts and nothing of its own.
grep -qx 'FROM debian:12 AS build' <<<"$build" || fail "the build stage is not FROM debian:12"
grep -q '^VERSION_ID="12"' /etc/os-release || fail "this machine is not Debian 12, as the image is"
mapfile -t runs <<<"$(grep '^RUN ' <<<"$build")"
[ "${#runs[@]}" -eq 2 ] || fail "the build stage should run setup.sh and package.sh only: ${runs[*]}"
[ "${runs[0]}" = "RUN scripts/setup.sh --build-only" ] || fail "first RUN is not setup.sh: ${runs[0]}"
[ "${runs[1]}" = "RUN BUILD_DIR=build-package scripts/package.sh" ] ||
  fail "second RUN is not scripts/package.sh into build-package: ${runs[1]}"
grep -q 'scripts/build.sh' "$root/scripts/package.sh" || fail "scripts/package.sh does not build with build.sh"
grep -q 'scripts/setup.sh' "$root/scripts/test.sh" || fail "scripts/test.sh does not run setup.sh"
grep -q -- '--build-only' "$root/scripts/setup.sh" || fail "setup.sh has no --build-only"
# What package.sh needs beyond the compiler is what --build-only installs.
build_packages=$(sed -n '/^build_packages=(/,/^)/p' "$root/scripts/setup.sh")
for p in dpkg-dev file; do
  grep -qw -- "$p" <<<"$build_packages" ||
    fail "setup.sh --build-only does not install $p, which package.sh needs"
done

# The build context leaves the build folders out: one configured here would refuse the image's
# own configure at another path.
grep -qx 'build\*/' "$root/.dockerignore" 2>/dev/null || fail ".dockerignore does not leave out build*/"

# 2. The runtime stage copies the package folder package.sh writes and installs the package from
# it with apt-get (which brings its Depends), and no other package.
grep -qx 'COPY --from=build /src/build-package/package/ /tmp/package/' <<<"$runtime" ||
  fail "the runtime stage does not copy build-package/package/ from the build stage"
grep -q 'out="$build/package"' "$root/scripts/package.sh" || fail "package.sh no longer writes into package/"
installs=$(grep -o 'apt-get install [^&]*' <<<"$runtime" | tr ' ' '\n' |
  grep -v -e '^apt-get$' -e '^install$' -e '^-' -e '^$' || true)
[ "$installs" = "/tmp/package/chainperf_*.deb" ] ||
  fail "the runtime stage installs $(echo $installs), not only the package"
copies=$(grep '^COPY --from=build' <<<"$runtime" | grep -v '/tmp/package/' || true)
[ -z "$copies" ] || fail "the runtime stage copies files of the build besides the package: $copies"
grep -qx 'ENTRYPOINT \["/usr/bin/chainperf"\]' <<<"$runtime" ||
  fail "the entry point is not the packaged /usr/bin/chainperf"

# 3. A manifest that names the program names it where the package puts it.
elsewhere=$(grep -ho '/[a-z/]*bin/chainperf\b' "$here"/*.yaml | grep -vx /usr/bin/chainperf || true)
[ -z "$elsewhere" ] || fail "a manifest runs $elsewhere, not /usr/bin/chainperf where the package puts it"
echo "Dockerfile check: built by setup.sh --build-only and package.sh; the image installs the package"
