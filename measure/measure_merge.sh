#!/usr/bin/env bash
# Time and peak memory of `chainperf merge` over the shard reports of a long run: SHARDS (64)
# reports of SECONDS (600) at RATE (250) calls a second each, written by measure/shard_reports.
# ROUNDS (3) interleaved rounds; prints every run (wall and cpu seconds, peak RSS), then the
# medians and the load average.
#   measure/measure_merge.sh BUILD [REFERENCE_CHAINPERF]
# REFERENCE_CHAINPERF is an earlier build of chainperf to compare with. It merges the reports in
# the layout earlier versions wrote (every value indented, `shard_reports ... --indented`);
# this build merges both layouts, and once more writing the merged report (--report). Needs no
# network.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
reference=${2:-}
rounds=${ROUNDS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/long_run_reports.sh"

run() {  # run NAME BINARY DIR [ARGS...]: one merge; appends "NAME wall_s cpu_s KiB"
  local name=$1 bin=$2 dir=$3
  shift 3
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$bin" merge "$dir"/shard-*.json "$@" \
    >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  read -r wall user sys kib <"$work/time"
  echo "$name $wall $(python3 -c "print(round($user + $sys, 2))") $kib" | tee -a "$work/results"
}

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [[ -n $reference ]]; then run reference/indented "$reference" "$work/indented"; fi
  run this/indented "$build/chainperf" "$work/indented"
  run this/lines "$build/chainperf" "$work/lines"
  run this/lines+report "$build/chainperf" "$work/lines" --report "$work/merged.json"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
names = list(dict.fromkeys(r[0] for r in rows))
med = {}
for n in names:
    med[n] = [statistics.median(float(r[i]) for r in rows if r[0] == n) for i in (1, 2, 3)]
ref = med.get("reference/indented")
for n, (wall, cpu, kib) in med.items():
    vs = f"  ({ref[0] / wall:5.1f}x faster, {ref[2] / kib:4.1f}x less memory than the reference)" if ref else ""
    print(f"{n:20} median {wall:6.2f} s wall, {cpu:6.2f} s cpu, {kib / 1024:6.1f} MiB peak RSS{vs}")
PY
