#!/usr/bin/env bash
# Time and peak memory of reading the shard reports of a long run with each report reader
# (measure/read_reports): SHARDS (64) reports of SECONDS (600) at RATE (250) calls a second
# each, written by measure/shard_reports in both layouts (one second a line, and every value
# indented as earlier versions wrote). ROUNDS (5) interleaved rounds, each reader in a process
# of its own (peak RSS by getrusage); prints every run, then the medians and their ratios.
#   measure/measure_read.sh BUILD
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-5}
readers=(pull sax)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/long_run_reports.sh"

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  for layout in lines indented; do
    # Alternate which reader goes first, so that neither always follows the other.
    order=("${readers[@]}")
    if ((r % 2)); then order=("${readers[1]}" "${readers[0]}"); fi
    for reader in "${order[@]}"; do
      echo "$layout $("$build/measure/read_reports" "$reader" "$work/$layout"/shard-*.json)" |
        tee -a "$work/results"
    done
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/results" "${readers[@]}" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
ref, other = sys.argv[2], sys.argv[3]
for layout in dict.fromkeys(r[0] for r in rows):
    med = {}
    for reader in (ref, other):
        runs = [r for r in rows if r[0] == layout and r[1] == reader]
        if len({(r[3], r[4]) for r in runs}) != 1:
            sys.exit(f"{layout} {reader}: the runs read different records")
        med[reader] = [statistics.median(float(r[i]) for r in runs) for i in (5, 6, 7)]
        med[reader].append((runs[0][3], runs[0][4]))
    if med[ref][3] != med[other][3]:
        sys.exit(f"{layout}: the readers read different records")
    for reader, (wall, cpu, kib, _) in med.items():
        print(f"{layout:9} {reader:5} median {wall:6.3f} s wall, {cpu:6.3f} s cpu, "
              f"{kib / 1024:6.1f} MiB peak RSS")
    (wa, ca, ka, _), (wb, cb, kb, _) = med[ref], med[other]
    print(f"{layout:9} {other}/{ref}: {wb / wa:5.2f}x the wall time, {cb / ca:5.2f}x the cpu time, "
          f"{kb / ka:5.2f}x the peak RSS")
PY
