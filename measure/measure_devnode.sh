#!/usr/bin/env bash
# Throughput and CPU of the development node under the tool's own load (normperf), against
# its references measured in the same run, three interleaved rounds, medians:
#   - the empty node (chainperf-empty-node: SendTransaction answers isOk true, nothing else):
#     the calls a second that normperf reaches against it, and its CPU per call (what the
#     transport alone costs a server);
#   - the node with --block-ms 500 --verify=false: transactions committed a second, and that
#     over the empty node's calls a second (goal >= 0.7);
#   - the node with --block-ms 500 and signature checks: transactions committed a second and
#     the node's CPU per committed transaction, over the library's CheckSign CPU per
#     transaction measured right after (types_benchmark BM_CheckSignTx/1; goal <= 1.3).
# Usage: measure/measure_devnode.sh [build folder, default build] [writes a second, default
# 20000] [seconds, default 5]. Run it inside a private network namespace:
#   unshare -n bash -c 'ip link set lo up && measure/measure_devnode.sh build'
set -euo pipefail
build=${1:-build}
rate=${2:-20000}
seconds=${3:-5}
ip=127.0.0.190
key=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318
source "$(dirname "$0")/server.sh"

# run_load: normperf at $rate writes a second for $seconds s; sets `wall`.
run_load() {
  local t0 t1
  t0=$(date +%s.%N)
  "$build/chainperf" "$ip" normperf "$key" 20 "$rate" "$seconds" >/dev/null 2>"$work/err" || true
  t1=$(date +%s.%N)
  wall=$(echo "$t1 - $t0" | bc -l)
}

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }

empty_rates=() empty_cpu=() nover_rates=() ver_rates=() ver_cpu=()
for round in 1 2 3; do
  start_server "$build/measure/chainperf-empty-node" "$ip:8802"
  cpu0=$(server_cpu)
  run_load
  cpu1=$(server_cpu)
  stop_server
  served=$(sed -n 's/^served \([0-9]*\) calls$/\1/p' "$work/node.log")
  empty_rates+=("$(echo "$served / $wall" | bc -l)")
  empty_cpu+=("$(echo "($cpu1 - $cpu0) * 1000000 / $served" | bc -l)")

  start_server "$build/chainperf-devnode" --listen "$ip:8802" --block-ms 500 --verify=false
  run_load
  sleep 1  # the last block
  stop_server
  committed=$(sed -n 's/^committed \([0-9]*\) transactions.*/\1/p' "$work/node.log")
  nover_rates+=("$(echo "$committed / $wall" | bc -l)")

  start_server "$build/chainperf-devnode" --listen "$ip:8802" --block-ms 500
  cpu0=$(server_cpu)
  run_load
  sleep 1
  cpu1=$(server_cpu)
  stop_server
  committed=$(sed -n 's/^committed \([0-9]*\) transactions.*/\1/p' "$work/node.log")
  ver_rates+=("$(echo "$committed / $wall" | bc -l)")
  ver_cpu+=("$(echo "($cpu1 - $cpu0) * 1000000 / $committed" | bc -l)")
  printf 'round %d: empty %.0f calls/s (%.1f us cpu/call); --verify=false %.0f committed/s; verify %.0f committed/s, node cpu %.1f us/tx\n' \
    "$round" "${empty_rates[-1]}" "${empty_cpu[-1]}" "${nover_rates[-1]}" "${ver_rates[-1]}" "${ver_cpu[-1]}"
done

"$build/src/types/types_benchmark" --benchmark_filter='BM_CheckSignTx/1/' \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_format=csv \
  2>/dev/null >"$work/bench.csv"
# CSV: name,iterations,real_time,cpu_time,time_unit,...; the median row's CPU column in ns.
checksign_us=$(awk -F, '/BM_CheckSignTx\/1.*_median/ {print $4 / 1000}' "$work/bench.csv")

empty=$(median "${empty_rates[@]}")
nover=$(median "${nover_rates[@]}")
ver=$(median "${ver_rates[@]}")
cpu=$(median "${ver_cpu[@]}")
printf 'medians: empty node %.0f calls/s; --verify=false %.0f committed/s = %.2f x empty (goal >= 0.7)\n' \
  "$empty" "$nover" "$(echo "$nover / $empty" | bc -l)"
ecpu=$(median "${empty_cpu[@]}")
printf 'verify: %.0f committed/s, node cpu %.1f us per committed tx = %.2f x CheckSign %.1f us (goal <= 1.3);\n' \
  "$ver" "$cpu" "$(echo "$cpu / $checksign_us" | bc -l)" "$checksign_us"
printf '  the empty node spends %.1f us cpu per call: node cpu over (CheckSign + empty call) = %.2f\n' \
  "$ecpu" "$(echo "$cpu / ($checksign_us + $ecpu)" | bc -l)"
