#!/usr/bin/env bash
# Figures of `chainperf bench` on this machine, against the development node (with
# --verify=false when the node has it), each stated against a reference measured in the same run:
#   1. rate accuracy: sent over target, and the coefficient of variation of the gaps between
#      sends, at 1000, 5000 and 10000 arrivals a second against the node (bench_engine rate,
#      SECONDS_PER_RATE each), beside the same gaps against the empty server with writes signed
#      ahead (when built) and those of a thread that only waits (bench_engine clock), each
#      SIDE_SECONDS; medians of ROUNDS interleaved rounds;
#   2. signing: the signer pool's writes a second over (threads x one thread's Sign), and the
#      library's Sign on that many threads at once over the same, medians of three interleaved
#      rounds (bench_engine sign);
#   3. ceiling: the engine's sender with signing done ahead (bench_engine ceiling) over the
#      minimal async client (min_client), same writes, connections and window, interleaved three
#      times, medians; CPU per call of both;
#   4. memory: peak RSS of `chainperf bench norm` at MEM_RATE for 1 minute and for MEM_MINUTES.
# Usage: measure/measure_bench.sh [build folder] [parts, default "1 2 3 4"]
# Environment: SECONDS_PER_RATE (30), SIDE_SECONDS (10), ROUNDS (3), SPIN_US (the
# dispatcher's spin, 20), MEM_RATE (1000), MEM_MINUTES (10).
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=${1:-build}
parts=${2:-1 2 3 4}
ip=127.0.0.219
per_rate=${SECONDS_PER_RATE:-30}
mem_rate=${MEM_RATE:-1000}
mem_minutes=${MEM_MINUTES:-10}
rounds=${ROUNDS:-3}
side_seconds=${SIDE_SECONDS:-10}
spin_us=${SPIN_US:-20}
empty_node=$build/measure/chainperf-empty-node
source "$(dirname "$0")/server.sh"

start_node() {
  local flags=()
  "$build/chainperf-devnode" --help 2>&1 | grep -q -- '--verify' && flags+=(--verify=false)
  start_server "$build/chainperf-devnode" --listen "$ip:8802" "${flags[@]}" "$@"
}
start_empty() { start_server "$empty_node" "$ip:8802"; }
stop_node() { stop_server; }
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

if [[ " $parts " == *" 1 "* ]]; then
  # Each round, at each rate: the gaps of a thread that only waits for the arrivals (the
  # machine's floor), the engine with writes signed ahead against the empty server (the
  # dispatcher and transport without a node's work) and the engine as `bench norm` runs it
  # against the development node. Medians of ROUNDS rounds.
  for rate in 1000 5000 10000; do
    : >"$work/clock"
    : >"$work/sink"
    : >"$work/node"
    for _ in $(seq "$rounds"); do
      "$build/measure/bench_engine" clock "$rate" "$side_seconds" "$spin_us" >>"$work/clock"
      if [ -x "$empty_node" ]; then
        start_empty
        "$build/measure/bench_engine" rate "$ip" "$rate" "$side_seconds" "$spin_us" presigned \
          >>"$work/sink"
        stop_node
      fi
      start_node
      "$build/measure/bench_engine" rate "$ip" "$rate" "$per_rate" "$spin_us" >>"$work/node"
      stop_node
    done
    cat "$work/clock" "$work/sink" "$work/node" | sed "s/^/  /"
    line="rate $rate/s (medians of $rounds): node ${per_rate}s: achieved/target"
    line+=" $(field achieved_ratio <"$work/node" | median), gap CV $(field gap_cv <"$work/node" | median)"
    [ -s "$work/sink" ] && line+="; empty server: gap CV $(field gap_cv <"$work/sink" | median)"
    line+="; timer alone: gap CV $(field gap_cv <"$work/clock" | median) (goal < 0.1); $(uptime)"
    echo "$line"
  done
fi

if [[ " $parts " == *" 2 "* ]]; then
  threads=$(nproc)
  echo "signing: $("$build/measure/bench_engine" sign "$threads" 3)"
fi

if [[ " $parts " == *" 3 "* ]]; then
  conns=$(nproc)
  window=500
  start_node
  : >"$work/min"
  : >"$work/engine"
  for round in 1 2 3; do
    "$build/measure/min_client" "$ip" "$conns" "$window" 5 | tee -a "$work/min"
    "$build/measure/bench_engine" ceiling "$ip" "$conns" "$window" 20000 5 | tee -a "$work/engine"
  done
  stop_node
  min_rate=$(field calls_per_s <"$work/min" | median)
  eng_rate=$(field calls_per_s <"$work/engine" | median)
  min_cpu=$(field cpu_us_per_call <"$work/min" | median)
  eng_cpu=$(field cpu_us_per_call <"$work/engine" | median)
  echo "ceiling (medians of 3): engine $eng_rate calls/s, $eng_cpu us CPU/call;" \
       "minimal client $min_rate calls/s, $min_cpu us CPU/call;" \
       "ratio $(echo "scale=3; $eng_rate / $min_rate" | bc) (goal >= 0.8)"
fi

if [[ " $parts " == *" 4 "* ]]; then
  key_file=$work/key
  echo 4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318 >"$key_file"
  for minutes in 1 "$mem_minutes"; do
    start_node
    /usr/bin/time -f '%M %e %U %S' -o "$work/time" "$build/chainperf" "$ip" bench norm \
      --rate "$mem_rate" --duration "${minutes}m" --key-file "$key_file" --progress 0 \
      >"$work/run.json" 2>/dev/null &
    time_pid=$!
    # The resident size while the run goes, every 5 s: the last sample is the run's own
    # footprint before the end-of-run figures are built.
    sleep 1
    run_pid=$(pgrep -P "$time_pid" || true)
    last_rss=0
    while [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; do
      sample=$(awk '/^VmRSS/ {print $2}' "/proc/$run_pid/status" 2>/dev/null || true)
      [ -n "$sample" ] && last_rss=$sample
      sleep 5
    done
    wait "$time_pid"
    stop_node
    read -r rss wall user sys <"$work/time"
    echo "memory: ${minutes} min at $mem_rate/s: peak RSS $((rss / 1024)) MiB, RSS in the" \
         "last 5 s of the run $((last_rss / 1024)) MiB, wall ${wall}s," \
         "sent $(sed -n 's/.*"sent":\([0-9]*\).*/\1/p' "$work/run.json")"
    echo "$last_rss" >>"$work/steady"
    echo "$rss" >>"$work/rss"
  done
  echo "memory ratio (${mem_minutes} min / 1 min peak RSS):" \
       "$(echo "scale=3; $(tail -1 "$work/rss") / $(head -1 "$work/rss")" | bc) (goal <= 1.10);" \
       "in the last 5 s of the run: $(echo "scale=3; $(tail -1 "$work/steady") /" \
       "$(head -1 "$work/steady")" | bc)"
fi
