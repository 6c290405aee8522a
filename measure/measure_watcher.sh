#!/usr/bin/env bash
# Figures of bench's honesty on this machine, against the development node:
#   1. instant mining at RATE writes a second for SECONDS: every accepted write seen committed,
#      commit p99 against response p99, the watcher's lag; and what the watcher costs the node:
#      the node's CPU time of a run with commit tracking over one without (--commits off), the
#      two interleaved ROUNDS times, medians;
#   2. a block every second (--block-ms 1000): commit p50 against the 500 ms that uniform
#      arrivals wait on average, medians of ROUNDS runs;
#   3. overload (--rate 1000000 --duration 2s --commit-timeout 2s): the wall time of the run and
#      its verdict; and SIGTERM 1 s into such a run: the time from the signal to the end.
# Usage: measure/measure_watcher.sh [build folder] [parts, default "1 2 3"]
# Environment: RATE (5000), SECONDS_RUN (30), ROUNDS (3); POOL=1 sends part 1's writes from a
# pool signed before the runs (each run has a fresh node, so one pool serves every run).
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=${1:-build}
parts=${2:-1 2 3}
ip=127.0.0.218
rate=${RATE:-5000}
seconds=${SECONDS_RUN:-${SECONDS_PER_RUN:-30}}
rounds=${ROUNDS:-3}
source "$(dirname "$0")/server.sh"
export CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318

median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
# jq-free reading of the figures: the value of a dotted path in the JSON on standard input.
get() { python3 -c 'import json,sys
v=json.load(sys.stdin)
for k in sys.argv[1].split("."): v=v[k]
print(v)' "$1"; }

bench() { "$build/chainperf" "$ip" bench norm --progress 0 "$@" 2>"$work/err"; }

if [[ " $parts " == *" 1 "* ]]; then
  : >"$work/on"
  : >"$work/off"
  pool=()
  if [ "${POOL:-0}" = 1 ]; then
    "$build/chainperf" pool norm --count $((rate * (seconds + 1))) --out "$work/pool" >/dev/null
    pool=(--pool "$work/pool")
  fi
  for round in $(seq "$rounds"); do
    for mode in on off; do
      start_server "$build/chainperf-devnode" --listen "$ip:8802" --verify=false
      before=$(server_cpu)
      bench --rate "$rate" --duration "${seconds}s" --commits "$mode" "${pool[@]}" >"$work/run.json"
      after=$(server_cpu)
      stop_server
      cpu=$(echo "$after - $before" | bc -l)
      echo "$cpu" >>"$work/$mode"
      f=$(cat "$work/run.json")
      line="round $round commits $mode: node cpu ${cpu}s sent $(get counters.sent <<<"$f")"
      line+=" accepted $(get counters.accepted <<<"$f") verdict $(get verdict <<<"$f")"
      if [ "$mode" = on ]; then
        line+=" committed $(get counters.committed <<<"$f")"
        line+=" not_committed $(get counters.not_committed <<<"$f")"
        line+=" response_p99 $(get histograms.response.p99_ns <<<"$f")ns"
        line+=" commit_p99 $(get histograms.commit.p99_ns <<<"$f")ns"
        line+=" lag_p99 $(get watcher.lag.p99_ns <<<"$f")ns"
        line+=" blocks $(get watcher.blocks_read <<<"$f") mode $(get watcher.mode <<<"$f")"
      fi
      echo "$line"
      grep -E '^  verdict|^    - ' "$work/err" || true
    done
  done
  on=$(median <"$work/on")
  off=$(median <"$work/off")
  echo "node cpu, medians of $rounds: with the watcher ${on}s, without ${off}s," \
    "watcher share $(echo "($on - $off) / $on" | bc -l | cut -c1-6)"
fi

if [[ " $parts " == *" 2 "* ]]; then
  : >"$work/p50"
  for round in $(seq "$rounds"); do
    start_server "$build/chainperf-devnode" --listen "$ip:8802" --block-ms 1000 --verify=false
    f=$(bench --rate 500 --duration 20s)
    stop_server
    p50=$(get histograms.commit.p50_ns <<<"$f")
    echo "$p50" >>"$work/p50"
    echo "round $round block-ms 1000: commit p50 ${p50}ns committed $(get counters.committed <<<"$f")"
  done
  echo "commit p50 median of $rounds: $(median <"$work/p50") ns (uniform arrivals: 500000000)"
fi

if [[ " $parts " == *" 3 "* ]]; then
  start_server "$build/chainperf-devnode" --listen "$ip:8802" --verify=false
  for round in $(seq "$rounds"); do
    start=$(date +%s.%N)
    f=$(bench --rate 1000000 --duration 2s --commit-timeout 2s)
    end=$(date +%s.%N)
    echo "round $round overload: wall $(echo "$end - $start" | bc -l | cut -c1-5)s verdict" \
      "$(get verdict <<<"$f") not_sent $(get counters.not_sent <<<"$f") sent $(get counters.sent <<<"$f")"
    grep -E '^    - ' "$work/err" || true
    bench --rate 1000000 --duration 30s >/dev/null &
    pid=$!
    sleep 1
    signalled=$(date +%s.%N)
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    ended=$(date +%s.%N)
    echo "round $round SIGTERM: ended $(echo "$ended - $signalled" | bc -l | cut -c1-5)s after" \
      "the signal, status $status"
  done
  stop_server
fi
