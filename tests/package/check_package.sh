#!/usr/bin/env bash
# CTest, as root: the Debian package as a user gets it. Builds it from this build folder
# (scripts/package.sh), installs it with dpkg -i, runs chainperf-devnode and chainperf from the
# PATH against each other on 127.0.0.103, renders both manual pages with no warning from groff
# or mandoc, asks bash for completions of a partial command and a partial flag, checks that the
# reports name the version, then removes the package and checks that nothing it installed is
# left. Every run cleans up after itself, also after a failure; a package left by a run that was
# killed is removed by the next. A chainperf package installed by anything else is left alone
# (the test is then skipped).
#   check_package.sh <the build folder>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
ip=127.0.0.103  # tests/e2e/hosts.h: kPackage
skip() { echo "package test: skipped: $*"; exit 77; }
fail() { echo "package test: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "dpkg -i needs root"
command -v dpkg >/dev/null || skip "no dpkg"
work="$build/package-test"
marker="$work/installed"  # written while the package this test installed is on the system
mkdir -p "$work"

# dpkg waits for no one: another dpkg or apt-get on the machine holds its lock for a while.
dpkg_retry() {
  local i
  for i in $(seq 60); do
    if dpkg "$@" >"$work/dpkg.log" 2>&1; then return 0; fi
    grep -q 'lock' "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; return 1; }
    sleep 1
  done
  cat "$work/dpkg.log" >&2
  return 1
}

node_pid=
cleanup() {
  if [ -n "$node_pid" ]; then kill "$node_pid" 2>/dev/null || true; wait "$node_pid" 2>/dev/null || true; fi
  if [ -f "$marker" ]; then dpkg_retry --purge chainperf && rm -f "$marker"; fi
}
trap cleanup EXIT

if dpkg-query -W -f='${Status}' chainperf 2>/dev/null | grep -q 'install ok installed'; then
  if [ -f "$marker" ]; then
    cleanup  # left by a run of this test that was killed
  else
    skip "a chainperf package this test did not install is on the machine"
  fi
fi

# 1. The package, and its Depends against the libraries the programs link.
deb=$(LINTIAN=0 PACKAGE_FROM="$build" "$root/scripts/package.sh" | tail -n 1)
[ -f "$deb" ] || fail "package.sh gave no package ($deb)"
depends=$(dpkg-deb -f "$deb" Depends)
[ -n "$depends" ] || fail "the package has no Depends"
# Each library a program names itself (its NEEDED entries; ldd would add their own libraries,
# which their packages depend on) must come from a package the Depends names.
depended=$(sed -e 's/ ([^)]*)//g' -e 's/ | /\n/g' -e 's/, /\n/g' <<<"$depends")
for program in chainperf chainperf-devnode; do
  paths=$(ldd "$build/$program")
  for soname in $(readelf -d "$build/$program" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p'); do
    lib=$(awk -v s="$soname" '$1 == s && $2 == "=>" {print $3}' <<<"$paths")
    [ -n "$lib" ] || fail "ldd does not resolve $soname of $program"
    owner=$(dpkg -S "$lib" 2>/dev/null || dpkg -S "/usr$lib" 2>/dev/null || dpkg -S "${lib#/usr}" 2>/dev/null) ||
      fail "no Debian package holds $lib"
    owner=${owner%%:*}
    grep -qxF "$owner" <<<"$depended" || fail "Depends lacks $owner (for $soname of $program): $depends"
  done
done

# 2. Installed, from the PATH. /usr/bin comes before the build folder in no PATH of ours.
touch "$marker"
start_ns=$(date +%s%N)
dpkg_retry -i "$deb" || fail "dpkg -i $deb failed"
install_ms=$(( ($(date +%s%N) - start_ns) / 1000000 ))
[ "$(command -v chainperf)" = /usr/bin/chainperf ] || fail "chainperf is not /usr/bin/chainperf on the PATH"
[ "$(command -v chainperf-devnode)" = /usr/bin/chainperf-devnode ] || fail "no chainperf-devnode on the PATH"
for f in /usr/share/chainperf/grafana/chainperf.json /usr/share/chainperf/kubernetes/bench-job.yaml \
         /usr/share/chainperf/slurm/bench.sbatch /usr/share/doc/chainperf/copyright; do
  [ -f "$f" ] || fail "the package did not install $f"
done
[ -x /usr/share/chainperf/slurm/bench.sbatch ] || fail "bench.sbatch is not executable"
version=$(chainperf-devnode --version)
[[ "$version" =~ ^chainperf-devnode\ [0-9][0-9A-Za-z.+~-]*$ ]] || fail "chainperf-devnode --version said \"$version\""
tool_version=${version#chainperf-devnode }
chainperf 127.0.0.1 bench -h | grep -qx "chainperf $tool_version (the manual: man chainperf)" ||
  fail "bench -h does not end with the version $tool_version"

# 3. The two programs against each other.
cd "$work"
chainperf-devnode --listen "$ip:8802" >node.out 2>&1 &
node_pid=$!
for _ in $(seq 100); do grep -q '^listening on' node.out && break; sleep 0.05; done
grep -q '^listening on' node.out || fail "chainperf-devnode did not start: $(cat node.out)"
key=$(printf '%064x' 12345)
chainperf "$ip" normput "$key" greeting hello >put.out 2>&1
chainperf "$ip" normget greeting >get.out 2>&1
grep -qx 'GetValue = hello' get.out || fail "normget did not read back the write: $(cat get.out)"
rm -f normperf.json bench.json
CHAINPERF_REPORT=normperf.json chainperf "$ip" normperf "$key" 8 20 1 >/dev/null 2>&1
CHAINPERF_PRIVKEY=$key chainperf "$ip" bench norm --rate 50 --duration 1s --report bench.json \
  >bench.out 2>bench.err || fail "bench failed: $(cat bench.err)"
for report in normperf.json bench.json; do
  grep -q "\"tool_version\": *\"$tool_version\"" "$report" || fail "$report does not name the version $tool_version"
done
grep -q "\"node_version\": *\"$version\"" bench.json || fail "bench.json does not name the node's version"

# 4. The manual pages render without a warning, and say their version.
for page in chainperf chainperf-devnode; do
  file=/usr/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "no $file"
  warnings=$(MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null || echo "man failed")
  [ -z "$warnings" ] || fail "man -l $file: $warnings"
  if command -v mandoc >/dev/null; then
    # mandoc's style notes are not faults; warnings and errors are.
    lint=$(zcat "$file" | mandoc -Tlint -W warning 2>&1 || true)
    [ -z "$lint" ] || fail "mandoc -Tlint $file: $lint"
  fi
  MANWIDTH=80 man -l "$file" 2>/dev/null | grep -q "chainperf $tool_version" || fail "$page(1) does not say the version $tool_version of the programs (is the build folder built whole?)"
done
man -w chainperf >/dev/null 2>&1 || fail "man does not find chainperf"

# 5. Completions, as bash-completion loads them on demand by the program's name.
complete_words() {
  bash --norc --noprofile -c '
    if [ -f /usr/share/bash-completion/bash_completion ]; then
      . /usr/share/bash-completion/bash_completion
      _completion_loader "$1" 2>/dev/null || true
    fi
    complete -p "$1" >/dev/null 2>&1 || . /usr/share/bash-completion/completions/"$1"
    fn=$(complete -p "$1" | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
    shift
    COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$fn"
    echo "${COMPREPLY[*]}"' _ "$@"
}
[ "$(complete_words chainperf chainperf "$ip" ben)" = bench ] || fail "no completion of \"ben\" to bench"
[ "$(complete_words chainperf chainperf "$ip" bench norm --dur)" = --duration ] ||
  fail "no completion of \"--dur\" to --duration"
[ "$(complete_words chainperf-devnode chainperf-devnode --lis)" = --listen ] ||
  fail "no completion of chainperf-devnode's \"--lis\""

kill "$node_pid"
wait "$node_pid" || true
node_pid=

# 6. Removed, nothing left: every file, and every folder only the package had.
mapfile -t files < <(dpkg -L chainperf)
dpkg_retry --purge chainperf || fail "dpkg --purge failed"
rm -f "$marker"
left=()
for f in "${files[@]}"; do
  [ -e "$f" ] || continue
  if [ -d "$f" ]; then
    # Shared folders (/usr/bin, /usr/share/man/man1) stay; the package's own must go.
    case "$f" in */chainperf | */chainperf/*) left+=("$f") ;; esac
  else
    left+=("$f")
  fi
done
[ "${#left[@]}" -eq 0 ] || fail "left after removal: ${left[*]}"

size_kib=$(( $(stat -c %s "$deb") / 1024 ))
installed_kib=$(dpkg-deb -f "$deb" Installed-Size)
echo "package test: $(basename "$deb"): ${size_kib} KiB, ${installed_kib} KiB installed, dpkg -i in ${install_ms} ms; version $tool_version"
