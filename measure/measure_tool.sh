#!/usr/bin/env bash
# Load figures of chainperf against the development node on this machine:
#   transferperf with 20000 workers of 3 transfers each: transfers the node served, the tool's
#   peak thread count, peak RSS, wall and CPU time;
#   normperf at 1000 writes a second for 5 s: writes served, writes a second, the tool's CPU
#   time per write, and (when measure/grpc_call_benchmark is built) that time over the cost of
#   signing a write plus an empty unary call, both measured right after in the same run.
# Usage: measure/measure_tool.sh [build folder, default build]   (needs chainperf, chainperf-devnode)
set -euo pipefail
build=${1:-build}
ip=127.0.0.240
key=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318
source "$(dirname "$0")/server.sh"

start_node() { start_server "$build/chainperf-devnode" --listen "$ip:8802"; }

# Stops the node and sets `served`.
stop_node() {
  stop_server
  served=$(sed -n 's/^served \([0-9]*\) calls$/\1/p' "$work/node.log")
}

# Runs the tool with the given arguments under /usr/bin/time, polling its thread count.
# Prints "wall user sys maxrss_kb peak_threads".
run_tool() {
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$build/chainperf" "$ip" "$@" \
    >/dev/null 2>"$work/err" &
  local time_pid=$! tool_pid= peak=0 n
  while kill -0 "$time_pid" 2>/dev/null; do
    [ -z "$tool_pid" ] && tool_pid=$(ps -o pid= --ppid "$time_pid" | tr -d ' ' || true)
    if [ -n "$tool_pid" ]; then
      n=$(awk '/^Threads:/ {print $2}' "/proc/$tool_pid/status" 2>/dev/null || echo 0)
      [ "${n:-0}" -gt "$peak" ] && peak=$n
    fi
    sleep 0.1
  done
  wait "$time_pid" || true
  echo "$(cat "$work/time") $peak"
}

start_node
read -r wall user sys rss threads < <(run_tool transferperf alice bob 0.01 20000 3)
stop_node
errors=$(wc -l <"$work/err")
echo "transferperf 20000 x 3: served $served of 60000, error lines $errors, wall ${wall}s," \
     "cpu $(echo "$user + $sys" | bc)s, peak threads $threads, peak RSS $((rss / 1024)) MiB"

# normperf three times; the ratio below uses the median CPU per write.
per_write=()
for run in 1 2 3; do
  start_node
  read -r wall user sys rss threads < <(run_tool normperf "$key" 20 1000 5)
  stop_node
  errors=$(wc -l <"$work/err")
  cpu=$(echo "$user + $sys" | bc)
  us=$(echo "scale=1; $cpu * 1000000 / $served" | bc)
  per_write+=("$us")
  echo "normperf 1000/s x 5 s (run $run): writes $served, error lines $errors, wall ${wall}s," \
       "$(echo "scale=1; $served / $wall" | bc) writes/s, cpu ${cpu}s = $us us/write," \
       "peak threads $threads, peak RSS $((rss / 1024)) MiB"
done
median_us=$(printf '%s\n' "${per_write[@]}" | sort -n | sed -n 2p)

bench=$build/measure/grpc_call_benchmark
if [ -x "$bench" ]; then
  "$bench" --benchmark_filter='BM_EmptyUnaryCall|BM_SignNormWrite' --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >"$work/bench.csv"
  # CSV: name,iterations,real_time,cpu_time,time_unit,...  (ns); the CPU column is process time.
  call_ns=$(awk -F, '/BM_EmptyUnaryCall.*_median/ {print $4}' "$work/bench.csv")
  sign_ns=$(awk -F, '/BM_SignNormWrite.*_median/ {print $4}' "$work/bench.csv")
  echo "same run (medians): empty unary call ${call_ns%.*} ns cpu, Sign(write) ${sign_ns%.*} ns" \
       "cpu; tool cpu per write $median_us us / (sign + call) = $(echo "scale=2; \
       $median_us * 1000 / ($call_ns + $sign_ns)" | bc) (goal <= 1.5)"
fi
