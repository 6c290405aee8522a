#!/usr/bin/env bash
# merge and compare of this build against a reference chainperf, in interleaved rounds over the
# same synthetic reports:
#   merge    SHARDS (64) shard reports of SECONDS_PER_RUN (600) at RATE (250) calls a second,
#            one second a line (measure/shard_reports)
#   compare  3 + 3 reports of COMPARE_SECONDS (600) at COMPARE_RATE (1000) calls a second, the
#            new side 5% slower (measure/run_reports)
# ROUNDS (5) rounds; prints every run (wall and CPU seconds, peak RSS), then the median CPU of
# each side and this build's ratio to the reference.
#   measure/ab_reports.sh BUILD REFERENCE_CHAINPERF
# Needs no network.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
reference=${2:?reference chainperf}
rounds=${ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/long_run_reports.sh"
mkdir -p "$work/cmp"
"$build/measure/run_reports" "$work/cmp" b 3 "${COMPARE_SECONDS:-600}" "${COMPARE_RATE:-1000}"
"$build/measure/run_reports" "$work/cmp" n 3 "${COMPARE_SECONDS:-600}" "${COMPARE_RATE:-1000}" 1.05
cat "$work"/cmp/*.json >/dev/null

timed() {  # timed NAME COMMAND...: appends "NAME wall_s cpu_s KiB"; compare's 98 is no failure
  local name=$1 status=0
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
  if ((status != 0 && status != 98)); then cat "$work/err" >&2; exit 1; fi
  read -r wall user sys kib < <(tail -1 "$work/time")
  echo "$name $wall $(python3 -c "print(round($user + $sys, 3))") $kib" | tee -a "$work/results"
}

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  for side in reference this; do
    bin=$reference
    [[ $side == this ]] && bin=$build/chainperf
    timed "merge/$side" "$bin" merge "$work"/lines/shard-*.json
    timed "compare/$side" "$bin" compare "$work"/cmp/b?.json -- "$work"/cmp/n?.json
  done
done
python3 - "$work/results" <<'PY'
import statistics, sys
cpu = {}
for name, wall, c, kib in (l.split() for l in open(sys.argv[1])):
    cpu.setdefault(name, []).append(float(c))
for kind in ("merge", "compare"):
    ref, this = (statistics.median(cpu[f"{kind}/{s}"]) for s in ("reference", "this"))
    print(f"{kind:8} median CPU: reference {ref:.3f} s, this {this:.3f} s, ratio {this / ref:.3f}")
PY
