#!/usr/bin/env bash
# The figures of pools, in one run:
#   signing   `chainperf pool norm --count COUNT (200000)` on every processor against one
#             thread's types::Sign (pool_measure sign), interleaved, ROUNDS (3) rounds: the
#             pool's writes a second while it signs, and for the whole command (checksum and
#             sync to disk included), over processors x one thread's Sign a second; and the
#             same per second of processor time (what the code costs, whatever else runs);
#             and against one Sign process per processor, all at once (the processors' Sign
#             when they share the machine's other work as the pool's threads do)
#   loading   a pool of LOAD_COUNT (1000000) writes opened as bench opens it, ROUNDS times from
#             the page cache and ROUNDS times from disk (its pages dropped first): the time,
#             and the process's memory after it and after taking every record
# Prints every measurement, then the medians.
#   measure/measure_pool.sh BUILD [FOLDER, default BUILD/measure_pool]
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
folder=${2:-$build/measure_pool}
rounds=${ROUNDS:-3}
count=${COUNT:-200000}
load_count=${LOAD_COUNT:-1000000}
sign_seconds=${SIGN_SECONDS:-5}
mkdir -p "$folder"
results=$folder/results
: >"$results"
export CHAINPERF_PRIVKEY=${CHAINPERF_PRIVKEY:-$(openssl rand -hex 32)}
cores=$(nproc)
echo "processors: $cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "sign $("$build/measure/pool_measure" sign "$sign_seconds")" | tee -a "$results"
  # The same on every processor at once, one process each: what the processors sign together
  # when they all get the machine's other work too, as the pool's threads do.
  for ((c = 0; c < cores; c++)); do
    "$build/measure/pool_measure" sign "$sign_seconds" >"$folder/together.$c" &
  done
  wait
  echo "together $(cat "$folder"/together.* | python3 -c 'import json, sys
print(json.dumps({"per_second": sum(json.loads(l)["per_second"] for l in sys.stdin)}))')" |
    tee -a "$results"
  rm -f "$folder"/together.*
  echo "pool $("$build/chainperf" pool norm --count "$count" --out "$folder/throughput.pool" \
    --force 2>/dev/null)" | tee -a "$results"
done
rm -f "$folder/throughput.pool"

big=$folder/load.pool
if [[ ! -f $big ]] || ! "$build/measure/pool_measure" load "$big" >/dev/null 2>&1; then
  echo "making a pool of $load_count writes"
  "$build/chainperf" pool norm --count "$load_count" --out "$big" --force
fi
ls -l "$big"
for ((r = 0; r < rounds; r++)); do
  echo "warm $("$build/measure/pool_measure" load "$big")" | tee -a "$results"
  echo "cold $("$build/measure/pool_measure" load "$big" cold)" | tee -a "$results"
done

python3 - "$results" "$cores" <<'PY'
import json, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    kind, doc = line.split(" ", 1)
    rows.setdefault(kind, []).append(json.loads(doc))
cores = int(sys.argv[2])
med = statistics.median
one = med(r["per_second"] for r in rows["sign"])
signing = med(r["signed_per_second"] for r in rows["pool"])
whole = med(r["count"] / r["total_seconds"] for r in rows["pool"])
print(f"one thread's Sign: {one:,.0f}/s; {cores} processors x that: {cores * one:,.0f}/s")
print(f"pool signing: {signing:,.0f}/s = {signing / (cores * one):.3f} x processors x one "
      f"thread's Sign")
print(f"pool command, whole (checksum, sync, rename): {whole:,.0f}/s = "
      f"{whole / (cores * one):.3f} x")
together = med(r["per_second"] for r in rows["together"])
print(f"{cores} processes signing at once: {together:,.0f}/s; the pool {signing / together:.3f} x "
      f"that (per round: " + ", ".join(f"{p['signed_per_second'] / t['per_second']:.3f}"
                                      for p, t in zip(rows["pool"], rows["together"])) + ")")
# On a machine shared with other work the threads get less than the processors; per processor
# second, the pool's work per write against one Sign's shows what the code costs.
one_cpu = med(r["signed"] / r["cpu_seconds"] for r in rows["sign"])
pool_cpu = med(r["count"] / r["signing_cpu_seconds"] for r in rows["pool"])
share = med(r["signing_cpu_seconds"] / (r["signing_seconds"] * r["threads"]) for r in rows["pool"])
print(f"per processor second: one thread's Sign {one_cpu:,.0f}, pool {pool_cpu:,.0f} "
      f"({pool_cpu / one_cpu:.3f} x); the pool's threads got {share:.2f} of their processors")
for kind in ("warm", "cold"):
    rs = rows.get(kind, [])
    if not rs:
        continue
    mib = lambda kb: kb / 1024
    print(f"load {kind}: {rs[0]['count']:,} writes, file {rs[0]['file_bytes'] / 2**20:.1f} MiB: "
          f"{med(r['load_seconds'] for r in rs):.3f} s (median of {len(rs)}); "
          f"after load RSS {mib(med(r['after_load']['rss_kb'] for r in rs)):.1f} MiB of which "
          f"anonymous {mib(med(r['after_load']['rss_anon_kb'] for r in rs)):.1f} MiB "
          f"(before: {mib(med(r['before']['rss_anon_kb'] for r in rs)):.1f}) and file "
          f"{mib(med(r['after_load']['rss_file_kb'] for r in rs)):.1f} MiB; after taking every "
          f"record anonymous {mib(med(r['after_taking_all']['rss_anon_kb'] for r in rs)):.1f} MiB "
          f"in {med(r['take_all_seconds'] for r in rs):.3f} s")
PY
