#!/usr/bin/env bash
# Figures of the capacity search on this machine, against the development node:
#   1. a node whose committed capacity is known: a block of BLOCK_TXS every BLOCK_MS ms
#      (2000 a second by default), signatures checked. RUNS searches with the command's
#      defaults (5 s trials after a 1 s warm-up, a 10 s confirmation, 5% precision, a failed
#      short trial run once more) and --slo "commit_p99 < 2s": each answer against the
#      capacity, its wall time and trials, then the answers' mean, coefficient of variation and
#      the median wall time;
#   2. a node above the tool's ceiling: the tool held to one core and the node to the other
#      (taskset), blocks of up to 1,000,000 every 100 ms, signatures not checked, so the tool
#      runs out first: the search must end tool-bound, with no figure for the node;
#   3. a busy client: for each block size of BUSY_TXS (20 and 200 every BLOCK_MS: 200/s and
#      2000/s by default), BUSY_RUNS searches with the tool on processor 0 and a process
#      spinning there too, with the defaults and FLAGS; every trial that passed is held against
#      the capacity times 1 + the precision (PRECISION, 5%): passes above it must be none.
# The load average is printed before each search: the machine may be shared.
# Usage: measure/measure_capacity.sh [build folder] [parts, default "1 2"]
# Environment: RUNS (5), BLOCK_MS (100), BLOCK_TXS (200), MIN_RATE (100), FLAGS (more flags
# for every search, such as "--trial 10s --confirm 20s"), BUSY_TXS ("20 200"), BUSY_RUNS (5),
# PRECISION (5%: part 3's --precision).
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=${1:-build}
parts=${2:-1 2}
ip=127.0.0.84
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
  : >"$work/walls"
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
    echo "$wall" >>"$work/walls"
  done
  stop_server
  python3 - "$capacity" "$work/answers" "$work/walls" <<'EOF'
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
walls = [float(line) for line in open(sys.argv[3]) if line.strip()]
print(f"wall times {[round(w, 1) for w in walls]}: median {statistics.median(walls):.1f} s, "
      f"longest {max(walls):.1f} s")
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

if [[ " $parts " == *" 3 "* ]]; then
  precision=${PRECISION:-5%}
  echo "part 3: the tool on processor 0 with a process spinning there, precision $precision"
  : >"$work/busy"
  for txs in ${BUSY_TXS:-20 200}; do
    capacity=$(echo "$txs * 1000 / $block_ms" | bc -l)
    start_server "$build/chainperf-devnode" --listen "$ip:8802" --block-ms "$block_ms" \
      --block-txs "$txs"
    for run in $(seq "${BUSY_RUNS:-5}"); do
      taskset -c 0 bash -c 'while :; do :; done' &
      spin=$!
      before=$(load)
      begin=$(date +%s.%N)
      status=0
      taskset -c 0 "$build/chainperf" "$ip" capacity norm --slo "commit_p99 < 2s" \
        --min-rate "$min_rate" --precision "$precision" "${flags[@]}" >"$work/out.json" \
        2>"$work/err" || status=$?
      wall=$(echo "$(date +%s.%N) - $begin" | bc -l)
      kill "$spin"
      wait "$spin" 2>/dev/null || true
      python3 - "$capacity" "$precision" "$status" "$wall" "$before" "$work/out.json" \
        "$work/busy" <<'EOF'
import json, sys
capacity, precision = float(sys.argv[1]), float(sys.argv[2].rstrip("%")) / 100
try:
    f = json.load(open(sys.argv[6]))
except Exception:
    print(f"  exit {sys.argv[3]}: no JSON"); sys.exit()
passes = [t["rate"] for t in f["trials"] if t["outcome"] == "pass"]
above = [r for r in passes if r > capacity * (1 + precision)]
outcomes = {}
for t in f["trials"]:
    outcomes[t["outcome"]] = outcomes.get(t["outcome"], 0) + 1
print(f"  {capacity:.0f}/s: exit {sys.argv[3]}, {f['result']} {f['capacity']} (held "
      f"{f['bracket']['held']}, ceiling {f['bracket'].get('ceiling')}), trials {outcomes}, "
      f"highest pass {max(passes) if passes else None}, passes above "
      f"{capacity * (1 + precision):.0f}/s: {len(above)}, {float(sys.argv[4]):.1f} s wall; "
      f"load before {sys.argv[5]}")
with open(sys.argv[7], "a") as out:
    out.write(f"{len(above)}\n")
EOF
      grep -E '^(trial |capacity: )' "$work/err" | sed 's/^/      /' || true
    done
    stop_server
  done
  awk '{n++; a+=$1} END {print n " searches, " a " passes above the capacity plus the precision"}' \
    "$work/busy"
fi
