#!/usr/bin/env bash
# Scaling of a sharded bench run on one machine: 1, 2 and 4 shards at the same total rate
# against one development node, interleaved, three rounds; prints each run's achieved rate
# (sent a second over the arrival phase) and response p50, then the medians and their ratios
# to one shard's. Run inside a private network namespace:
#   unshare -n bash -c 'ip link set lo up && measure/measure_shards.sh build'
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rate=${RATE:-2000}
duration=${DURATION:-10s}
rounds=${ROUNDS:-3}
ip=127.0.0.225
work=$(mktemp -d)
trap 'kill $node 2>/dev/null || true; rm -rf "$work"' EXIT
export CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318

"$build/chainperf-devnode" --listen "$ip:8802" >/dev/null 2>&1 &
node=$!
sleep 1

run() {  # run N ROUND: N shards at $rate in total, merged; prints "N achieved p50_ns"
  local n=$1 dir="$work/$1-$2" start
  mkdir -p "$dir"
  start=$(( $(date +%s%3N) + 1500 ))
  for ((i = 0; i < n; i++)); do
    "$build/chainperf" "$ip" bench norm --rate "$rate" --duration "$duration" --progress 0 \
      --shard "$i/$n" --start-at "$start" --report "$dir/shard-$i.json" >/dev/null 2>&1 &
  done
  wait $(jobs -p | grep -v "^$node\$") 2>/dev/null || true
  "$build/chainperf" merge "$dir"/shard-*.json 2>/dev/null |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print('"$n"', d["sent_rate"], d["histograms"]["response"]["p50_ns"])'
}

results="$work/results"
for ((r = 0; r < rounds; r++)); do
  for n in 1 2 4; do run "$n" "$r" | tee -a "$results"; done
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
med = {}
for n in ("1", "2", "4"):
    rs = [float(r[1]) for r in rows if r[0] == n]
    ps = [float(r[2]) for r in rows if r[0] == n]
    med[n] = (statistics.median(rs), statistics.median(ps), min(ps), max(ps))
for n, (rate, p50, lo, hi) in med.items():
    print(f"{n} shard(s): achieved {rate:.1f}/s ({rate / med['1'][0]:.4f} of 1 shard), "
          f"response p50 {p50 / 1e3:.0f} us ({p50 / med['1'][1]:.2f} of 1 shard; "
          f"range {lo / 1e3:.0f}-{hi / 1e3:.0f} us)")
PY
