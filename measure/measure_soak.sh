#!/usr/bin/env bash
# Soak figures: the tool's anonymous memory (RssAnon) over a long run at a steady rate, each
# run against a development node started just before it (a fresh chain), sampled every
# SAMPLE_S seconds:
#   bench      bench norm at RATE writes a second from a pool, commit tracking on, against a
#              node that makes a block every 100 ms;
#   instant    the same against a node that commits each write before answering it;
#   transfer   transferperf with WORKERS workers (one transfer a second each) and a report;
#   norm       normperf at NORM_RATE writes a second with a report;
#   network    the bench part's run over a three-node development network (scripts/devnet.sh:
#              one block maker, two followers, a block every 100 ms), round-robin routing.
# For each it prints the samples, then RssAnon at the end of the first minute and at the end of
# the run, the growth between them (MiB) and that growth per second of run (bytes), the nodes'
# resident memory at the same two times, and the run's summary lines of what was sent, accepted and
# committed.
# Usage: measure/measure_soak.sh [build folder] [parts, default "bench instant transfer norm";
# network runs when named]
# Environment: SECONDS_RUN (600), RATE (6000), WORKERS (2000), NORM_RATE (1000), SAMPLE_S (10);
# PARALLEL=1 runs the parts at once, each with its node on its own loopback address.
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=${1:-build}
parts=${2:-bench instant transfer norm}
seconds=${SECONDS_RUN:-600}
rate=${RATE:-6000}
workers=${WORKERS:-2000}
norm_rate=${NORM_RATE:-1000}
sample_s=${SAMPLE_S:-10}
work=$(mktemp -d)
source "$(dirname "$0")/../scripts/devnet.sh"
trap 'stop_devnet; kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true
  rm -rf "$work"' EXIT
export CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318

rss_anon_kib() { awk '/^RssAnon:/ {print $2}' "/proc/$1/status" 2>/dev/null || true; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || true; }

# soak NAME IP NODE_ARGS -- TOOL_ARGS: one fresh node, one run of the tool sampled until it ends.
# An IP that is a comma-separated list starts a network of fresh nodes, one on each address,
# the first the block maker, each with NODE_ARGS.
soak() {
  local name=$1 ip=$2
  shift 2
  local node_args=()
  while [ "$1" != -- ]; do
    node_args+=("$1")
    shift
  done
  shift
  local nodes=()
  if [[ $ip == *,* ]]; then
    mkdir "$work/$name.nodes"
    devnet_flags=("${node_args[@]}")
    local addrs
    read -ra addrs <<<"$(sed 's/,/:8802 /g; s/$/:8802/' <<<"$ip")"
    start_devnet "$build/chainperf-devnode" "$work/$name.nodes" "${addrs[@]}"
    nodes=("${devnet_pids[@]}")
  else
    "$build/chainperf-devnode" --listen "$ip:8802" "${node_args[@]}" >"$work/$name.node" 2>&1 &
    nodes=($!)
    for _ in $(seq 100); do
      grep -q '^listening on ' "$work/$name.node" && break
      sleep 0.1
    done
  fi
  local env=()
  [[ " bench instant network " == *" $name "* ]] || env=(CHAINPERF_REPORT="$work/$name.json")
  env "${env[@]}" "$build/chainperf" "$ip" "$@" >/dev/null 2>"$work/$name.err" &
  local tool=$! start=$SECONDS t=0 kib node line
  : >"$work/$name.samples"
  while kill -0 "$tool" 2>/dev/null; do
    sleep "$sample_s"
    t=$((t + sample_s))
    kib=$(rss_anon_kib "$tool")
    [ -n "$kib" ] || continue
    line="$t $kib"
    for node in "${nodes[@]}"; do line+=" $(rss_kib "$node")"; done
    echo "$line" >>"$work/$name.samples"
  done
  wait "$tool" || echo "$name: the tool ended with status $?" >&2
  for node in "${nodes[@]}"; do
    kill "$node"
    wait "$node" || true
  done
  [[ $ip == *,* ]] && devnet_pids=()
  # Columns: seconds, the tool's RssAnon, then each node's VmRSS (KiB).
  awk -v name="$name" -v wall=$((SECONDS - start)) '
    function nodes(r,   s, i) {
      for (i = 3; i <= cols[r]; i++) s = s sprintf("%s%.1f", i > 3 ? "/" : "", rss[r, i] / 1024)
      return s " MiB"
    }
    {
      t[NR] = $1; k[NR] = $2; cols[NR] = NF
      for (i = 3; i <= NF; i++) rss[NR, i] = $i
      printf "%s t=%ss RssAnon %.1f MiB, node RSS %s\n", name, $1, $2 / 1024, nodes(NR)
    }
    $1 <= 60 { m = NR }
    END {
      if (m == 0 || NR <= m) { print name ": too few samples"; exit }
      g = (k[NR] - k[m]) * 1024
      printf "%s: RssAnon %.1f MiB at %ss, %.1f MiB at %ss (run %ss): growth %.2f MiB, %.0f bytes/s\n",
             name, k[m] / 1024, t[m], k[NR] / 1024, t[NR], wall, g / 1048576, g / (t[NR] - t[m])
      printf "%s: node RSS %s at %ss, %s at %ss\n", name, nodes(m), t[m], nodes(NR), t[NR]
    }' "$work/$name.samples" >"$work/$name.result"
  # What the run did, from its summary: that the calls were accepted and committed, and over a
  # network the calls rerouted and in doubt and the rows of the nodes' own figures.
  awk -v name="$name" '
    /^  (sent|accepted|refused|failed|committed|rerouted|in doubt) / {
      print name ":" substr($0, 2)
    }
    /^  by node$/ { rows = 1; next }
    rows && /^    / { print name ":" substr($0, 2); next }
    { rows = 0 }' "$work/$name.err" >>"$work/$name.result"
  if [ -f "$work/$name.json" ]; then
    python3 -c 'import json,sys
c = json.load(open(sys.argv[1]))["counters"]
print("%s: sent %d accepted %d refused %d failed %d" % (sys.argv[2], c["sent"], c["accepted"],
      c["refused"], c["failed"]))' "$work/$name.json" "$name" >>"$work/$name.result"
  fi
}

want() { [[ " $parts " == *" $1 "* ]]; }
if want bench || want instant || want network; then
  "$build/chainperf" pool norm --count $((rate * (seconds + 10))) --out "$work/pool" >/dev/null
fi
bench_args=(bench norm --pool "$work/pool" --rate "$rate" --duration "${seconds}s" --progress 0)
runs=()
want bench && runs+=("soak bench 127.0.0.121 --block-ms 100 --verify=false -- ${bench_args[*]}")
want instant && runs+=("soak instant 127.0.0.122 --verify=false -- ${bench_args[*]}")
want network && runs+=("soak network 127.0.0.125,127.0.0.126,127.0.0.127 --verify=false -- \
${bench_args[*]}")
want transfer && runs+=("soak transfer 127.0.0.123 --block-ms 100 -- transferperf 1FromAddr \
1ToAddr 0.01 $workers $seconds")
want norm && runs+=("soak norm 127.0.0.124 --block-ms 100 --verify=false -- normperf \
$CHAINPERF_PRIVKEY 32 $norm_rate $seconds")
for run in "${runs[@]}"; do
  if [ "${PARALLEL:-0}" = 1 ]; then
    $run &
  else
    $run
  fi
done
wait
for p in bench instant transfer norm network; do
  [ -f "$work/$p.result" ] || continue
  cat "$work/$p.result"
done
