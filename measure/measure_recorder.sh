#!/usr/bin/env bash
# The tool's CPU per call with the run recorder on, this build against a reference build, in
# interleaved rounds against chainperf-empty-node (whose handler answers at once, so the tool's
# own work is what is measured):
#   bench     `bench norm --rate BENCH_RATE (3000) --duration SECONDS (10)`: CPU per sent call
#   normperf  `normperf KEY 16 NORM_RATE (1000) SECONDS` with CHAINPERF_REPORT set (so every
#             write is recorded): CPU per write
# ROUNDS (3) rounds; prints every run, then the medians and this build's ratio to the reference.
#   measure/measure_recorder.sh BUILD REFERENCE_CHAINPERF [IP, default 127.0.0.91]
# Run it inside `unshare -n` (with `ip link set lo up`) to keep the loopback address to itself.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
reference=${2:?reference chainperf}
ip=${3:-127.0.0.91}
rounds=${ROUNDS:-3}
seconds=${SECONDS_EACH:-10}
bench_rate=${BENCH_RATE:-3000}
norm_rate=${NORM_RATE:-1000}
source "$(dirname "$0")/server.sh"
key=$(openssl rand -hex 32)

start_server "$build/measure/chainperf-empty-node" "$ip:8802"

cpu_of() {  # cpu_of FILE: user + system seconds from /usr/bin/time's "%U %S"
  python3 -c "import sys; u, s = open(sys.argv[1]).read().split()[:2]; print(float(u) + float(s))" "$1"
}

bench() {  # bench NAME BINARY
  CHAINPERF_PRIVKEY=$key /usr/bin/time -f "%U %S" -o "$work/time" "$2" "$ip" bench norm \
    --rate "$bench_rate" --duration "${seconds}s" --progress 0 >"$work/out" 2>"$work/err" </dev/null
  local sent
  sent=$(python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['counters']['sent'])" "$work/out")
  echo "bench/$1 $(cpu_of "$work/time") $sent" | tee -a "$work/results"
}

norm() {  # norm NAME BINARY
  CHAINPERF_REPORT=$work/np.json /usr/bin/time -f "%U %S" -o "$work/time" "$2" "$ip" normperf \
    "$key" 16 "$norm_rate" "$seconds" >"$work/out" 2>"$work/err" </dev/null
  echo "normperf/$1 $(cpu_of "$work/time") $(wc -l <"$work/out")" | tee -a "$work/results"
}

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  bench reference "$reference"
  bench this "$build/chainperf"
  norm reference "$reference"
  norm this "$build/chainperf"
done
python3 - "$work/results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
per_call = {}
for name, cpu, calls in rows:
    per_call.setdefault(name, []).append(float(cpu) / max(1, int(calls)) * 1e6)
for kind in ("bench", "normperf"):
    ref = statistics.median(per_call[kind + "/reference"])
    this = statistics.median(per_call[kind + "/this"])
    print(f"{kind:9} median CPU per call: reference {ref:6.1f} us, this {this:6.1f} us, ratio {this / ref:.3f}")
PY
