#!/usr/bin/env bash
# bench over a three-node development network (one block maker on 127.0.0.40, followers on
# .41 and .42, blocks every 100 ms):
#  1. the tool's CPU per sent call over the three nodes against one node at the same total
#     rate, `bench get` at CPU_RATE (1000) reads a second for SECONDS_EACH (10) s (reads: no
#     signing, so the transport's cost is what is measured), ROUNDS (3) interleaved rounds,
#     medians and the ratio;
#  2. one follower killed (SIGKILL) KILL_AT (8) s into `bench norm` at KILL_RATE (1000) writes
#     a second for KILL_SECONDS (20) s, ROUNDS times: the calls rerouted and in doubt, the share
#     of the run's whole seconds whose sent count is within 1% of the offered rate, the lowest
#     second, and the transactions unaccounted for (offered - dropped - not sent - sent; sent -
#     accepted - refused - failed - unanswered; accepted - committed - not committed).
#   measure/measure_network.sh BUILD
# Run it inside `unshare -n` (with `ip link set lo up`) to keep the loopback addresses to itself.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
rounds=${ROUNDS:-3}
seconds=${SECONDS_EACH:-10}
cpu_rate=${CPU_RATE:-1000}
kill_rate=${KILL_RATE:-1000}
kill_seconds=${KILL_SECONDS:-20}
kill_at=${KILL_AT:-8}
work=$(mktemp -d)
source "$(dirname "$0")/../scripts/devnet.sh"
trap 'stop_devnet; rm -rf "$work"' EXIT
key=$(openssl rand -hex 32)
net=(127.0.0.40:8802 127.0.0.41:8802 127.0.0.42:8802)
list=127.0.0.40,127.0.0.41,127.0.0.42

start_network() { start_devnet "$build/chainperf-devnode" "$work" "${net[@]}"; }

cpu_of() {  # cpu_of FILE: user + system seconds from /usr/bin/time's "%U %S"
  python3 -c "import sys; u, s = open(sys.argv[1]).read().split()[:2]; print(float(u) + float(s))" "$1"
}

get_run() {  # get_run NAME NODES
  CHAINPERF_PRIVKEY=$key /usr/bin/time -f "%U %S" -o "$work/time" "$build/chainperf" "$2" bench \
    get --get-keys 10 --rate "$cpu_rate" --duration "${seconds}s" --progress 0 \
    >"$work/out" 2>"$work/err" </dev/null
  local sent
  sent=$(python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['counters']['sent'])" "$work/out")
  echo "cpu/$1 $(cpu_of "$work/time") $sent" | tee -a "$work/results"
}

echo "== 1. CPU per sent call, get at $cpu_rate/s for ${seconds}s: three nodes against one"
start_network
for r in $(seq "$rounds"); do
  get_run one 127.0.0.40
  get_run three "$list"
done
stop_devnet
python3 - "$work/results" <<'EOF'
import statistics, sys
per = {}
for line in open(sys.argv[1]):
    name, cpu, sent = line.split()
    per.setdefault(name, []).append(float(cpu) / int(sent) * 1e6)
one, three = statistics.median(per["cpu/one"]), statistics.median(per["cpu/three"])
print(f"one node    {one:.1f} us CPU a sent call (median of {len(per['cpu/one'])})")
print(f"three nodes {three:.1f} us CPU a sent call (median of {len(per['cpu/three'])})")
print(f"three / one {three / one:.3f}x")
EOF

echo "== 2. a follower killed ${kill_at}s into norm at $kill_rate/s for ${kill_seconds}s"
for r in $(seq "$rounds"); do
  start_network
  sleep 0.5
  (sleep "$kill_at"; kill -9 "${devnet_pids[2]}") &
  killer=$!
  CHAINPERF_PRIVKEY=$key "$build/chainperf" "$list" bench norm --rate "$kill_rate" \
    --duration "${kill_seconds}s" --progress 0 --commit-timeout 5s --report "$work/kill.json" \
    >/dev/null 2>"$work/err" </dev/null || true
  wait "$killer" || true
  stop_devnet
  python3 - "$work/kill.json" "$kill_rate" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
rate = float(sys.argv[2])
c = d["counters"]
whole = d["series"][1:-1]  # the partial first and last seconds left out
held = sum(1 for s in whole if abs(s["sent"] - rate) <= 0.01 * rate)
unaccounted = (abs(c["offered"] - c["dropped"] - c["not_sent"] - c["sent"]) +
               abs(c["sent"] - c["accepted"] - c["refused"] - c["failed"] - c["unanswered"]) +
               abs(c["accepted"] - c["committed"] - c["not_committed"]))
print(f"offered {c['offered']} sent {c['sent']} rerouted {c['rerouted']} "
      f"in doubt {c['in_doubt']} ({c['in_doubt_committed']} in blocks) failed {c['failed']} "
      f"committed {c['committed']} not committed {c['not_committed']}; "
      f"seconds within 1% of the rate {held}/{len(whole)} ({100.0 * held / len(whole):.1f}%), "
      f"lowest second {min(s['sent'] for s in whole)}; unaccounted {unaccounted}; "
      f"verdict {d['verdict']} {d['tool_limits']}")
EOF
done
