#!/usr/bin/env bash
# Traffic like production, measured against the development node of BUILD (one part, or all):
#   shares     bench mix --mix norm=70,get=25,transfer=5 over 100,000 arrivals (5000/s for
#              20 s): each workload's share of the calls the node logged, against its weight's
#   replay     a CURVE_SECONDS (600) curve of get calls at BASE (100)/s with tenfold bursts (10 s
#              at 10x every 60 s), replayed at 1x and at 5x: the share of whole seconds whose sent
#              count is within 1% (or 1 call) of the curve's, and the lateness p99 of the run;
#              REPLAY_FLAGS go to bench (--spin 1ms, ...)
#   roundtrip  a bursty norm run (ROUND_SECONDS, 120) on a node with 100 ms blocks, recorded with
#              history, replayed at 1x on a fresh node and recorded again: the Pearson correlation
#              of the two per-second committed counts
#   cpu        the tool's CPU per sent call of bench mix --mix norm=1,get=1 at CPU_RATE (2000)/s
#              against bench norm and bench get each at half that rate, ROUNDS (3) interleaved
#              rounds of SECONDS_EACH (10) s: the medians and the ratio
#   measure/measure_traffic.sh BUILD [shares|replay|roundtrip|cpu|all]
# Run it inside `unshare -n` (with `ip link set lo up`); the nodes listen on 127.0.0.64 to .66.
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
part=${2:-all}
tool=$build/chainperf
devnode=$build/chainperf-devnode
source "$(dirname "$0")/server.sh"
export CHAINPERF_PRIVKEY=$(openssl rand -hex 32)
ip=127.0.0.64
ip2=127.0.0.65

json() {  # json FILE EXPR: a Python expression over the report `d`
  python3 -c "import json, sys; d = json.load(open(sys.argv[1])); print($2)" "$1"
}

shares() {
  start_server "$devnode" --listen "$ip:8802" --log-requests --verify=false
  "$tool" "$ip" bench mix --mix norm=70,get=25,transfer=5 --key-space 1000 --from alice \
    --to bob --rate 5000 --duration 20s --progress 0 --commits off >"$work/mix.json" 2>"$work/err"
  stop_server
  python3 - "$work/node.log" <<'PY'
import sys
counts = {"norm": 0, "get": 0, "transfer": 0}
prefix = {"SendTransaction ": "norm", "QueryChain ": "get", "SendToAddress ": "transfer"}
for line in open(sys.argv[1]):
    for p, w in prefix.items():
        if line.startswith(p):
            counts[w] += 1
total = sum(counts.values())
want = {"norm": 0.70, "get": 0.25, "transfer": 0.05}
print(f"shares over {total} calls:")
for w, n in counts.items():
    print(f"  {w:9s} {100 * n / total:6.2f}%  (weight {100 * want[w]:.0f}%, "
          f"off by {100 * abs(n / total - want[w]):.2f} points)")
PY
}

# The curve: BASE a second with ten seconds at ten times BASE every minute.
write_curve() {
  python3 - "$1" "${CURVE_SECONDS:-600}" "${BASE:-100}" <<'PY'
import sys
path, seconds, base = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
with open(path, "w") as f:
    f.write("seconds,rate\n")
    for s in range(0, seconds, 60):
        f.write(f"{s},{base:g}\n{s + 30},{10 * base:g}\n{s + 40},{base:g}\n")
    f.write(f"{seconds},0\n")
PY
}

replay_at() {  # replay_at SPEED
  # shellcheck disable=SC2086 # REPLAY_FLAGS: bench flags of its own, such as --spin 1ms
  "$tool" "$ip" bench get --key-space 100 --rate-curve "$work/curve.csv" --speed "$1" \
    --progress 0 --report "$work/replay$1.json" ${REPLAY_FLAGS:-} >/dev/null 2>"$work/err"
  python3 - "$work/curve.csv" "$work/replay$1.json" "$1" <<'PY'
import json, sys
rows = [l.strip().split(",") for l in open(sys.argv[1]) if l[0].isdigit()]
rows = [(float(t), float(r)) for t, r in rows]
speed = float(sys.argv[3])
d = json.load(open(sys.argv[2]))
start = d["start_unix_ns"] / 1e9
# The curve's arrivals in each whole second of the run (its time 0 is a whole second).
end = rows[-1][0] / speed
want = {}
for (t0, r), (t1, _) in zip(rows, rows[1:]):
    a, b = t0 / speed, t1 / speed
    s = int(a)
    while s < b:
        lo, hi = max(a, s), min(b, s + 1)
        want[s] = want.get(s, 0) + r * speed * (hi - lo)
        s += 1
sent = {int(x["unix_s"] - round(start)): x["sent"] for x in d["series"]}
ok = sum(1 for s, w in want.items() if abs(sent.get(s, 0) - w) <= max(1, 0.01 * w))
late = d["histograms"]["lateness"]
print(f"replay at {speed:g}x: {ok} of {len(want)} seconds ({100 * ok / len(want):.2f}%) within 1% "
      f"or 1 call; offered {d['counters']['offered']}, sent {d['counters']['sent']}; "
      f"lateness p99 {late['p99_ns'] / 1e6:.3f} ms, max {late['max_ns'] / 1e6:.3f} ms")
PY
}

replay() {
  write_curve "$work/curve.csv"
  start_server "$devnode" --listen "$ip:8802"
  replay_at 5
  replay_at 1
  stop_server
}

roundtrip() {
  CURVE_SECONDS=${ROUND_SECONDS:-120} BASE=50 write_curve "$work/bursty.csv"
  start_server "$devnode" --listen "$ip:8802" --block-ms 100
  "$tool" "$ip" bench norm --rate-curve "$work/bursty.csv" --progress 0 >/dev/null 2>"$work/err"
  "$tool" "$ip" history --from 1 --out "$work/recorded.csv" 2>>"$work/err"
  stop_server
  start_server "$devnode" --listen "$ip2:8802" --block-ms 100
  "$tool" "$ip2" bench norm --rate-curve "$work/recorded.csv" --progress 0 >/dev/null 2>"$work/err"
  "$tool" "$ip2" history --from 1 --out "$work/again.csv" 2>>"$work/err"
  stop_server
  python3 - "$work/recorded.csv" "$work/again.csv" <<'PY'
import sys
def per_second(path):
    rows = [l.strip().split(",") for l in open(path) if l[0].isdigit()]
    rows = [(int(float(t)), float(r)) for t, r in rows]
    out = []
    for (t0, r), (t1, _) in zip(rows, rows[1:]):
        out += [r] * (t1 - t0)
    return out
a, b = per_second(sys.argv[1]), per_second(sys.argv[2])
n = min(len(a), len(b))
a, b = a[:n], b[:n]
ma, mb = sum(a) / n, sum(b) / n
cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
r = cov / (sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b)) ** 0.5
print(f"round trip: {n} seconds, {sum(a):.0f} and {sum(b):.0f} committed, Pearson r = {r:.4f}")
PY
}

cpu_run() {  # cpu_run NAME ARGS...: "NAME cpu_seconds sent"
  local name=$1
  shift
  /usr/bin/time -f "%U %S" -o "$work/time" "$tool" "$ip" bench "$@" --duration "${SECONDS_EACH:-10}s" \
    --progress 0 --commits off >"$work/out" 2>"$work/err" </dev/null
  echo "$name $(awk '{print $1 + $2}' "$work/time") $(json "$work/out" "d['counters']['sent']")" |
    tee -a "$work/cpu"
}

cpu() {
  local rate=${CPU_RATE:-2000}
  local half=$((rate / 2))
  start_server "$devnode" --listen "$ip:8802" --verify=false
  for _ in $(seq "${ROUNDS:-3}"); do
    cpu_run mix mix --mix norm=1,get=1 --key-space 100 --rate "$rate"
    cpu_run norm norm --key-space 100 --rate "$half"
    cpu_run get get --key-space 100 --rate "$half"
  done
  stop_server
  python3 - "$work/cpu" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, cpu, sent = line.split()
    runs.setdefault(name, []).append((float(cpu), int(sent)))
rounds = len(runs["mix"])
mix = [c / s for c, s in runs["mix"]]
alone = [(runs["norm"][i][0] + runs["get"][i][0]) / (runs["norm"][i][1] + runs["get"][i][1])
         for i in range(rounds)]
m, a = statistics.median(mix), statistics.median(alone)
print(f"cpu per sent call: mix {1e6 * m:.1f} us, norm and get alone {1e6 * a:.1f} us "
      f"(medians of {rounds}); ratio {m / a:.3f}")
PY
}

case $part in
  shares | replay | roundtrip | cpu) "$part" ;;
  all) shares; cpu; roundtrip; replay ;;
  *) echo "measure: unknown part $part" >&2; exit 2 ;;
esac
