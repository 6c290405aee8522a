#!/usr/bin/env bash
# Figures of the capacity search on this machine, against the development node:
#   1. a node whose committed capacity is known: a block of BLOCK_TXS every BLOCK_MS ms
#      (2000 a second by default), signatures checked. RUNS searches with the command's
#      defaults (10 s trials after a 2 s warm-up, a 30 s confirmation, 5% precision, a failed
#      short trial run once more) and --slo "commit_p99 < 2s": each answer against the
#      capacity, its wall time and trials, then the answers' mean and coefficient of variation;
#   2. a node above the tool's ceiling: the tool held to one core and the node to the other
#      (taskset), blocks of up to 1,000,000 every 100 ms, signatures not checked, so the tool
#      runs out first: the search must end tool-bound, with no figure for the node.
# The load average is printed before each search: the machine may be shared.
# Usage: measure/measure_capacity.sh [build folder] [parts, default "1 2"]
# Environment: RUNS (5), BLOCK_MS (100), BLOCK_TXS (200), MIN_RATE (100), FLAGS (more flags
# for every search, such as "--trial 5s --confirm 20s").
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=${1:-build}
parts=${2:-1 2}
ip=127.0.0.237
runs=${RUNS:-5}
block_ms=${BLOCK_MS:-100}
block_txs=${BLOCK_TXS:-200}
min_rate=${MIN_RATE:-100}
read -r -a flags <<<"${FLAGS:-}"
source "$(dirname "$0")/server.sh"
export CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318

# The value of a dotted path in the JSON on standard input; "-" when there is none (a search
# that ended without its JSON).
get() { python3 -c 'import json,sys
try:
    v=json.load(sys.stdin)
    for k in sys.argv[1].split("."): v=v[k]
except Exception: v="-"
print(len(v) if isinstance(v, list) else v)' "$1"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

if [[ " $parts " == *" 1 "* ]]; then
  capacity=$(echo "$block_txs * 1000 / $block_ms" | bc -l)
  echo "part 1: committed capacity $(printf %.0f "$capacity")/s" \
       "(--block-ms $block_ms --block-txs $block_txs), $runs searches"
  : >"$work/answers"
  start_server "$build/chainperf-devnode" --listen "$ip:8802" --block-ms "$block_ms" \
    --block-txs "$block_txs"
  for run in $(seq "$runs"); do
    before=$(load)
    begin=$(date +%s.%N)
    status=0
    "$build/chainperf" "$ip" capacity norm --slo "commit_p99 < 2s" --min-rate "$min_rate" \
      "${flags[@]}" >"$work/out.json" 2>"$work/err" || status=$?
    wall=$(echo "$(date +%s.%N) - $begin" | bc -l)
    f=$(cat "$work/out.json")
    result=$(get result <<<"$f")
    answer=$(get capacity <<<"$f")
    printf 'run %d: exit %d, %s %s/s (held %s, failed %s), %s trials, %.1f s wall; load before %s\n' \
      "$run" "$status" "$result" "$answer" "$(get bracket.held <<<"$f")" \
      "$(get bracket.failed <<<"$f")" "$(get trials <<<"$f")" \
      "$wall" "$before"
    grep -E '^(trial |capacity: )' "$work/err" | sed 's/^/    /' || true
    [ "$status" -le 99 ] || tail -3 "$work/err"
    [ "$result" = capacity ] && echo "$answer" >>"$work/answers"
  done
  stop_server
  python3 - "$capacity" "$work/answers" <<'EOF'
import statistics, sys
capacity = float(sys.argv[1])
answers = [float(line) for line in open(sys.argv[2]) if line.strip()]
if not answers:
    print("no answers"); sys.exit()
mean = statistics.mean(answers)
cv = statistics.pstdev(answers) / mean if len(answers) > 1 else 0
worst = max(abs(a - capacity) / capacity for a in answers)
print(f"answers {answers}: mean {mean:.0f}/s ({(mean - capacity) / capacity * 100:+.1f}% of "
      f"{capacity:.0f}), worst {worst * 100:.1f}% off, CV {cv * 100:.2f}%")
EOF
fi

if [[ " $parts " == *" 2 "* ]]; then
  echo "part 2: the tool on one core, the node on the other; blocks of 1000000 every 100 ms"
  start_server taskset -c 1 "$build/chainperf-devnode" --listen "$ip:8802" --block-ms 100 \
    --block-txs 1000000 --mempool-size 10000000 --verify=false
  before=$(load)
  begin=$(date +%s.%N)
  status=0
  taskset -c 0 "$build/chainperf" "$ip" capacity norm --slo "commit_p99 < 2s" \
    --min-rate 1000 "${flags[@]}" >"$work/out.json" 2>"$work/err" || status=$?
  wall=$(echo "$(date +%s.%N) - $begin" | bc -l)
  stop_server
  f=$(cat "$work/out.json")
  printf 'exit %d, %s: capacity %s, held %s, tool-bound at %s, %.1f s wall; load before %s\n' \
    "$status" "$(get result <<<"$f")" "$(get capacity <<<"$f")" "$(get bracket.held <<<"$f")" \
    "$(get tool_bound_at <<<"$f")" "$wall" "$before"
  grep -E '^(trial|capacity)' "$work/err" | sed 's/^/    /'
fi
