#!/usr/bin/env bash
# The tool's CPU per call, this build against a reference build, in interleaved rounds against
# one development node (--verify=false, 200 ms blocks) per run:
#   bench    `bench norm --rate 3000` for BENCH_SECONDS (10) with commit tracking: CPU per sent
#            call (user + system over the report's sent count)
#   normperf 1000 writes a second for NORMPERF_SECONDS (5): CPU per write the node served
# ROUNDS (5) rounds, the two builds in alternating order, node and tool at niceness -10 (so a
# busy machine's other work waits for them); prints every run, then the medians, this build's
# ratio of the medians and the median of the rounds' own ratios (each round's two runs were
# made minutes apart at most, so that ratio moves least with the machine's load).
#   measure/ab_tool.sh BUILD REFERENCE_BUILD
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
reference=$(cd "${2:?reference build folder}" && pwd)
rounds=${ROUNDS:-5}
bench_s=${BENCH_SECONDS:-10}
normperf_s=${NORMPERF_SECONDS:-5}
ip=127.0.0.241
key=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318
source "$(dirname "$0")/server.sh"

# cpu SECONDS of the last timed command, from /usr/bin/time's "%U %S".
cpu_of() { awk '{print $1 + $2}' "$work/time"; }

run_bench() {  # run_bench BUILD: prints the CPU microseconds per sent call
  start_server nice -n -10 "$1/chainperf-devnode" --listen "$ip:8802" --verify=false --block-ms 200
  CHAINPERF_PRIVKEY=$key nice -n -10 /usr/bin/time -f '%U %S' -o "$work/time" "$1/chainperf" "$ip" bench norm \
    --rate 3000 --duration "${bench_s}s" --commit-timeout 5s --progress 0 \
    --report "$work/bench.json" >/dev/null 2>"$work/err" || { cat "$work/err" >&2; exit 1; }
  stop_server
  local sent
  sent=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['counters']['sent'])" \
    "$work/bench.json")
  python3 -c "print(round($(cpu_of) * 1e6 / $sent, 2))"
}

run_normperf() {  # run_normperf BUILD: prints the CPU microseconds per write served
  start_server nice -n -10 "$1/chainperf-devnode" --listen "$ip:8802" --verify=false --block-ms 200
  nice -n -10 /usr/bin/time -f '%U %S' -o "$work/time" "$1/chainperf" "$ip" normperf "$key" 20 1000 \
    "$normperf_s" >/dev/null 2>"$work/err" || true
  stop_server
  local served
  served=$(sed -n 's/^served \([0-9]*\) calls$/\1/p' "$work/node.log")
  python3 -c "print(round($(cpu_of) * 1e6 / $served, 2))"
}

for ((r = 0; r < rounds; r++)); do
  sides=(reference this)
  ((r % 2)) && sides=(this reference)
  for side in "${sides[@]}"; do
    b=$reference
    [[ $side == this ]] && b=$build
    echo "bench/$side $r $(run_bench "$b")" | tee -a "$work/results"
    echo "normperf/$side $r $(run_normperf "$b")" | tee -a "$work/results"
  done
done
python3 - "$work/results" <<'PY'
import statistics, sys
us, rounds = {}, {}
for name, r, v in (l.split() for l in open(sys.argv[1])):
    us.setdefault(name, []).append(float(v))
    rounds.setdefault((name, r), float(v))
for kind in ("bench", "normperf"):
    ref, this = (statistics.median(us[f"{kind}/{s}"]) for s in ("reference", "this"))
    pairs = statistics.median(rounds[(f"{kind}/this", r)] / rounds[(f"{kind}/reference", r)]
                              for (name, r) in rounds if name == f"{kind}/this")
    print(f"{kind:8} median CPU per call: reference {ref:.2f} us, this {this:.2f} us, "
          f"ratio {this / ref:.3f}; median of the rounds' ratios {pairs:.3f}")
PY
