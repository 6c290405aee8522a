#!/usr/bin/env bash
# CTest: the Dockerfile builds the way this repository builds, and its runtime image has the
# libraries the program links, so neither can drift from the other.
#   check_dockerfile.sh <the built chainperf> <the build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
program=$1
build_dir=$2
fail() { echo "Dockerfile check: $*" >&2; exit 1; }

# The instructions, continuation lines joined, comments left out.
instructions=$(sed -e '/^[[:space:]]*#/d' "$here/Dockerfile" | sed -e ':a' -e '/\\$/N; s/\\\n/ /; ta' |
  tr -s ' ')
stage_of() { awk -v n="$1" '/^FROM /{s++} s==n' <<<"$instructions"; }
build=$(stage_of 1)
runtime=$(stage_of 2)

# 1. The build stage: Debian 12, the project's setup and build scripts and nothing of its own.
grep -qx 'FROM debian:12 AS build' <<<"$build" || fail "the build stage is not FROM debian:12"
grep -q '^VERSION_ID="12"' /etc/os-release || fail "this machine is not Debian 12, as the image is"
mapfile -t runs < <(grep '^RUN ' <<<"$build")
[ "${#runs[@]}" -eq 2 ] || fail "the build stage should run setup.sh and build.sh only: ${runs[*]}"
[ "${runs[0]}" = "RUN scripts/setup.sh --build-only" ] || fail "first RUN is not setup.sh: ${runs[0]}"
[[ "${runs[1]}" =~ ^RUN\ TARGETS=chainperf\ BUILD_DIR=build\ scripts/build\.sh( |$) ]] ||
  fail "second RUN is not scripts/build.sh of chainperf: ${runs[1]}"
grep -q 'scripts/build.sh' "$root/scripts/test.sh" || fail "scripts/test.sh does not build with build.sh"
grep -q 'scripts/setup.sh' "$root/scripts/test.sh" || fail "scripts/test.sh does not run setup.sh"
grep -q -- '--build-only' "$root/scripts/setup.sh" || fail "setup.sh has no --build-only"

# 2. The program is where the runtime stage copies it from.
[ "$program" = "$build_dir/chainperf" ] || fail "the build puts chainperf at $program, not at the top of the build folder"
grep -qx 'COPY --from=build /src/build/chainperf /usr/local/bin/chainperf' <<<"$runtime" ||
  fail "the runtime stage does not copy /src/build/chainperf"

# 3. The runtime packages are exactly those of the libraries the program links, less the base
# image's own.
base="libc6 libstdc++6 libgcc-s1 zlib1g"
# One dpkg query for all the libraries (each is slow); a library may be known under its /usr
# path or without it.
libs=$(ldd "$program" | awk '/=>/ {print $3}')
[ -n "$libs" ] || fail "ldd lists no library of $program"
owners=$(for f in $libs; do echo "$f" "/usr$f" "${f#/usr}"; done | xargs dpkg -S 2>/dev/null || true)
for f in $libs; do
  grep -q -e ": $f\$" -e ": /usr$f\$" -e ": ${f#/usr}\$" <<<"$owners" || fail "no Debian package holds $f"
done
needed=$(cut -d: -f1 <<<"$owners" | tr ', ' '\n\n' | grep -v '^$' | sort -u |
  grep -vxF -f <(tr ' ' '\n' <<<"$base") || true)
listed=$(grep -o 'apt-get install [^&]*' <<<"$runtime" | tr ' ' '\n' |
  grep -v -e '^apt-get$' -e '^install$' -e '^-' -e '^$' | sort -u)
if [ "$needed" != "$listed" ]; then
  echo "the program links:   $(echo $needed)" >&2
  echo "the image installs: $(echo $listed)" >&2
  fail "the runtime packages differ from the program's libraries"
fi
echo "Dockerfile check: build by setup.sh --build-only and build.sh; runtime packages: $(echo $listed)"
