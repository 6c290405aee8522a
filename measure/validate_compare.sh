#!/usr/bin/env bash
# How often `chainperf compare` cries wolf, and how often it sees a real slowdown, against the
# development node on this machine.
#
#   measure/validate_compare.sh BUILD WORK collect-same|collect-slower|judge|judge-drawn
#
# collect-same    PAIRS (20) pairs of identical runs: RUNS (3) a side of bench norm at RATE
#                 (500/s) for SECONDS (10), base and new runs interleaved (b1 n1 b2 n2 b3 n3),
#                 every run against one node. Reports in WORK/same/pairNN/{b,n}K.json.
# collect-slower  The same, the new runs against a second node that adds a delay to every
#                 answer: SLOWER (0.10) of the base runs' response p99, in microseconds
#                 (--delay-us), measured first over 3 runs. Reports in WORK/slower/pairNN/.
# judge           Runs compare over every pair collected (again, so a change of the statistics
#                 needs no new runs) and prints, for each set, the pairs judged worse and which
#                 figures were, the median change of each figure, and the load average.
# judge-drawn     DRAWN (100) more comparisons of each kind, three runs a side drawn at random
#                 (fixed seed) from the six runs of two neighbouring pairs: identical runs split
#                 3 / 3, and 3 of the base runs against 3 of the slowed ones. Prints how many
#                 were judged worse and the share of figures that were significant.
#
# The nodes listen on 127.0.0.250 and 127.0.0.251 (no test uses them). Needs no network.
set -euo pipefail
build=$(cd "${1:?BUILD}" && pwd)
work=${2:?WORK}
mode=${3:?collect-same, collect-slower or judge}
pairs=${PAIRS:-20}
runs=${RUNS:-3}
seconds=${SECONDS_PER_RUN:-10}
rate=${RATE:-500}
slower=${SLOWER:-0.10}
mkdir -p "$work"
work=$(cd "$work" && pwd)
export CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318

nodes=()
cleanup() { for p in "${nodes[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

start_node() {  # start_node HOST [FLAGS...]: a development node in the background
  local host=$1
  shift
  "$build/chainperf-devnode" --listen "$host:8802" "$@" >"$work/node-$host.log" 2>&1 &
  nodes+=($!)
  for _ in $(seq 50); do
    grep -q "listening on" "$work/node-$host.log" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "node on $host did not start" >&2
  exit 1
}

bench() {  # bench HOST REPORT: one run
  "$build/chainperf" "$1" bench norm --rate "$rate" --duration "${seconds}s" --progress 0 \
    --report "$2" >/dev/null 2>"$2.err" || { cat "$2.err" >&2; exit 1; }
}

collect() {  # collect SET BASE_HOST NEW_HOST
  local set=$1 base=$2 new=$3
  for ((p = 1; p <= pairs; p++)); do
    local dir
    dir=$(printf "%s/%s/pair%02d" "$work" "$set" "$p")
    mkdir -p "$dir"
    for ((k = 1; k <= runs; k++)); do
      [[ -s $dir/b$k.json ]] || bench "$base" "$dir/b$k.json"
      [[ -s $dir/n$k.json ]] || bench "$new" "$dir/n$k.json"
    done
    echo "$set pair $p of $pairs done, load average $(cut -d' ' -f1-3 /proc/loadavg)"
  done
}

case $mode in
  collect-same)
    start_node 127.0.0.250
    collect same 127.0.0.250 127.0.0.250
    ;;
  collect-slower)
    start_node 127.0.0.250
    mkdir -p "$work/slower/calibration"
    for k in 1 2 3; do
      [[ -s $work/slower/calibration/c$k.json ]] || bench 127.0.0.250 "$work/slower/calibration/c$k.json"
    done
    delay_us=$(python3 - "$work/slower/calibration" "$slower" <<'PY'
import json, statistics, sys, glob
p99 = [json.load(open(f))["histograms"]["response"]["p99_ns"]
       for f in sorted(glob.glob(sys.argv[1] + "/c*.json"))]
print(round(statistics.median(p99) * float(sys.argv[2]) / 1000))
PY
)
    echo "base response p99 (median of 3 runs) x $slower: --delay-us $delay_us" |
      tee "$work/slower/delay.txt"
    start_node 127.0.0.251 --delay-us "$delay_us"
    collect slower 127.0.0.250 127.0.0.251
    ;;
  judge)
    for set in same slower; do
      [[ -d $work/$set ]] || continue
      for dir in "$work/$set"/pair*; do
        [[ -s $dir/n$runs.json ]] || continue
        base=() new=()
        for ((k = 1; k <= runs; k++)); do base+=("$dir/b$k.json"); new+=("$dir/n$k.json"); done
        status=0
        "$build/chainperf" compare "${base[@]}" -- "${new[@]}" >"$dir/compare.json" \
          2>"$dir/compare.txt" || status=$?
        echo "$status" >"$dir/status"
      done
      python3 - "$work/$set" "$set" <<'PY'
import glob, json, statistics, sys
root, name = sys.argv[1], sys.argv[2]
pairs = sorted(glob.glob(root + "/pair*/compare.json"))
worse, changes, flagged, shapes = 0, {}, {}, 0
for f in pairs:
    doc = json.load(open(f))
    if doc["worse"]:
        worse += 1
    for c in doc["changes"]:
        changes.setdefault(c["metric"], []).append(c["change"])
        if c["verdict"] == "worse":
            flagged[c["metric"]] = flagged.get(c["metric"], 0) + 1
    shapes += sum(1 for d in doc["distances"] if d["changed"])
print(f"{name}: {worse} of {len(pairs)} pairs judged worse; figures judged worse: "
      + (", ".join(f"{m} {n}x" for m, n in flagged.items()) or "none")
      + f"; distance 'shape changed' in {shapes} pairs")
for m, v in changes.items():
    print(f"  {m:16} median change {statistics.median(v) * 100:+.1f}%  "
          f"(from {min(v) * 100:+.1f}% to {max(v) * 100:+.1f}%)")
PY
    done
    [[ -f $work/slower/delay.txt ]] && cat "$work/slower/delay.txt"
    echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    ;;
  judge-drawn)
    python3 - "$build/chainperf" "$work" "$pairs" "${DRAWN:-100}" <<'PY'
import json, random, subprocess, sys
chainperf, work, pairs, drawn = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(5)
def runs(s, k, side):
    return [f"{work}/{s}/pair{k:02d}/{side}{i}.json" for i in (1, 2, 3)]
res = {}
for kind in ("same", "slower"):
    worse = significant = figures = 0
    for _ in range(drawn):
        k = rng.randint(1, pairs - 1)
        if kind == "same":
            pick = rng.sample(runs(kind, k, "b") + runs(kind, k, "n") + runs(kind, k + 1, "b") +
                              runs(kind, k + 1, "n"), 6)
            base, new = pick[:3], pick[3:]
        else:
            base = rng.sample(runs(kind, k, "b") + runs(kind, k + 1, "b"), 3)
            new = rng.sample(runs(kind, k, "n") + runs(kind, k + 1, "n"), 3)
        out = subprocess.run([chainperf, "compare", *base, "--", *new], capture_output=True,
                             text=True)
        doc = json.loads(out.stdout)
        worse += doc["worse"]
        for c in doc["changes"]:
            if c["judged"]:
                figures += 1
                significant += c["verdict"] != "~"
    print(f"{kind} (drawn): {worse} of {drawn} judged worse; {significant} of {figures} "
          f"figures significant ({100 * significant / figures:.1f}%)")
PY
    ;;
  *)
    echo "unknown mode $mode" >&2
    exit 2
    ;;
esac
