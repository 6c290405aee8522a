#!/usr/bin/env bash
# What the commit watchers cost the nodes: `bench norm` at RATE (2000) writes a second for
# SECONDS_EACH (10) s over a three-node development network (the block maker on 127.0.0.37,
# followers on .38 and .39, blocks every 100 ms), with commits followed on every node
# (`--commits on`: a watcher per node) and without (`--commits off`), ROUNDS (3) interleaved
# rounds on one network. Each node's CPU time over each run (user + system, /proc/PID/stat),
# medians per node and mode, and each node's ratio watched / not watched (the goal: at most
# 1.05, the watchers at most 5% of the node's CPU). With a second build folder REFERENCE, its
# chainperf watches too in each round (`ref`, against the same nodes of BUILD), to compare two
# versions of the watchers in one interleaved session.
#   measure/measure_network_watchers.sh BUILD [REFERENCE]
# Run it inside `unshare -n` (with `ip link set lo up`) to keep the loopback addresses to itself.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
reference=${2:+$(cd "$2" && pwd)}
rounds=${ROUNDS:-3}
seconds=${SECONDS_EACH:-10}
rate=${RATE:-2000}
work=$(mktemp -d)
source "$(dirname "$0")/../scripts/devnet.sh"
trap 'stop_devnet; rm -rf "$work"' EXIT
key=$(openssl rand -hex 32)
net=(127.0.0.37:8802 127.0.0.38:8802 127.0.0.39:8802)
list=127.0.0.37,127.0.0.38,127.0.0.39
ticks=$(getconf CLK_TCK)

node_cpu() {  # node_cpu PID: its user + system clock ticks
  awk '{print $14 + $15}' "/proc/$1/stat"
}

run() {  # run MODE (on|off|ref)
  local before=() after=() i tool=$build/chainperf commits=$1
  if [[ $1 == ref ]]; then tool=$reference/chainperf commits=on; fi
  for i in 0 1 2; do before+=("$(node_cpu "${devnet_pids[$i]}")"); done
  CHAINPERF_PRIVKEY=$key "$tool" "$list" bench norm --keys 8 --rate "$rate" \
    --duration "${seconds}s" --progress 0 --commits "$commits" --commit-timeout 5s \
    >"$work/out" 2>"$work/err" </dev/null
  for i in 0 1 2; do after+=("$(node_cpu "${devnet_pids[$i]}")"); done
  # A run without commits ends with its last writes still in the mempool: the nodes make and pass
  # on those blocks before the next run starts, not during it.
  sleep "${SETTLE_S:-2}"
  local committed
  committed=$(python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['counters']['committed'])" "$work/out")
  for i in 0 1 2; do
    echo "$1 $i $(( ${after[$i]} - ${before[$i]} )) $committed" | tee -a "$work/results"
  done
}

echo "== node CPU, norm at $rate/s for ${seconds}s over three nodes: watchers on every node or none"
start_devnet "$build/chainperf-devnode" "$work" "${net[@]}"
sleep 0.5
for r in $(seq "$rounds"); do
  run on
  if [[ -n $reference ]]; then run ref; fi
  run off
done
python3 - "$work/results" "$ticks" "$seconds" <<'EOF'
import statistics, sys
ticks, seconds = int(sys.argv[2]), float(sys.argv[3])
cpu = {}
for line in open(sys.argv[1]):
    mode, node, t, _ = line.split()
    cpu.setdefault((mode, int(node)), []).append(int(t) / ticks)
for node, name in enumerate(["block maker", "follower 1", "follower 2"]):
    on, off = statistics.median(cpu[("on", node)]), statistics.median(cpu[("off", node)])
    print(f"{name:12} watched {on:.2f} s CPU, not watched {off:.2f} s "
          f"({on / seconds * 100:.1f}% vs {off / seconds * 100:.1f}% of a core), "
          f"watched / not {on / off:.3f}x (medians of {len(cpu[('on', node)])})")
    # Each round's ratio against the run beside it: the machine's drift between rounds cancels.
    paired = statistics.median(a / b for a, b in zip(cpu[("on", node)], cpu[("off", node)]))
    print(f"{'':12} the median of the rounds' own ratios {paired:.3f}x")
    if ("ref", node) in cpu:
        ref = statistics.median(cpu[("ref", node)])
        paired = statistics.median(a / b for a, b in zip(cpu[("ref", node)], cpu[("off", node)]))
        print(f"{'':12} the reference's watchers {ref:.2f} s, {ref / off:.3f}x "
              f"(the rounds' own ratios: {paired:.3f}x)")
EOF
