#!/usr/bin/env bash
# Bench's sending path over each transport against measure's chainperf-empty-node, each figure
# against h2load (Debian's nghttp2-client, libnghttp2 in C) measured in the same round; ROUNDS
# interleaved rounds, medians:
#   - h2load -c 2 -m 100 for TRIAL_SECONDS just before and just after each ladder (a ladder's
#     ratios are to the mean of the two), posting the same request bytes bench sends (a
#     pre-signed norm write, gRPC-framed) to /types.grpcservice/SendTransaction with
#     content-type application/grpc and te trailers: calls a second, and its CPU (user +
#     system) per call;
#   - bench's highest held rate over the lean and the gRPC C++ transport (HOLD=bench, the
#     default: `chainperf bench norm --pool` itself, from a pool signed before the rounds, its
#     CPU the tool's own over the arrival phase from the run's JSON; HOLD=sender: transport_hold,
#     the Sender, recorder and transport as `bench norm` runs them, without the command around
#     them), found on a ladder of rates in steps of STEP x the round's h2load rate from
#     START x it, up while held, down while not; held: sent >= 0.99 of offered, at most 1% of
#     sends over 1 ms late, response p99 under 10 ms, nothing failed; and the CPU per sent call
#     at that rate.
# The server limits a connection to MAX_STREAMS calls open at once (100: h2load's -m, so h2load
# meets the same server it always did). Without a limit, an open-loop client that falls a moment
# behind has thousands of calls open on the gRPC C++ server, which then spends most of its time
# on fresh memory and does not catch up at rates it otherwise holds. Before each trial the
# script waits until the server is idle, so no trial starts on the backlog of the one before.
# Goals: held rate >= 0.8 x h2load's calls a second, CPU per sent call <= 1.5 x h2load's.
# Usage: measure/measure_lean.sh [build folder]
# Environment: HOLD (bench), ROUNDS (3), TRIAL_SECONDS (5), SPIN_US (the dispatcher's spin, 0: it sleeps to each
# arrival; bench's default 20 keeps a processor spinning at high rates), START (0.8), STEP (0.1),
# MAX_STREAMS (100; 10000 is the development node's default),
# NICE (-10: the server, h2load and bench all run at this niceness, so that other work on a
# shared machine takes their processors less often; empty to leave it), SERVER_CPUS and
# CLIENT_CPUS (taskset lists: the server on the one, h2load and bench on the other, so that a
# client is measured without the server taking its processor; empty: no pinning)
# Run it inside a network namespace of its own: unshare -n bash -c 'ip link set lo up && ...'
set -euo pipefail
build=${1:-build}
ip=127.0.0.218
rounds=${ROUNDS:-3}
seconds=${TRIAL_SECONDS:-5}
spin_us=${SPIN_US:-0}
start=${START:-0.8}
step=${STEP:-0.1}
hold=$build/measure/transport_hold
hold_kind=${HOLD:-bench}
nice_level=${NICE--10}
prio=()
[ -n "$nice_level" ] && prio=(nice -n "$nice_level")
server_prio=("${prio[@]}")
[ -n "${SERVER_CPUS:-}" ] && server_prio+=(taskset -c "$SERVER_CPUS")
[ -n "${CLIENT_CPUS:-}" ] && prio+=(taskset -c "$CLIENT_CPUS")
source "$(dirname "$0")/server.sh"

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p"; }
median() { sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
calc() { awk "function max(a, b) {return a > b ? a : b} BEGIN {printf \"%.3f\", $1}"; }

"$hold" request "$work/request.bin"
start_server "${server_prio[@]}" "$build/measure/chainperf-empty-node" \
  --max-streams "${MAX_STREAMS:-100}" "$ip:8802"

# One h2load run: "rate=R cpu_us=C".
h2load_round() {
  "${prio[@]}" /usr/bin/time -f '%U %S' -o "$work/h2time" h2load -c 2 -m 100 -D "$seconds" \
    -d "$work/request.bin" -H 'content-type: application/grpc' -H 'te: trailers' \
    "http://$ip:8802/types.grpcservice/SendTransaction" >"$work/h2load.out" 2>&1
  local rate done_calls user sys
  rate=$(sed -n 's/^finished in [^,]*, \([0-9.]*\) req\/s.*/\1/p' "$work/h2load.out")
  done_calls=$(sed -n 's/^requests: .* \([0-9]*\) succeeded.*/\1/p' "$work/h2load.out")
  read -r user sys <"$work/h2time"
  echo "rate=$rate cpu_us=$(calc "($user + $sys) / $done_calls * 1e6")"
}

# One trial of `chainperf bench norm --pool` at a rate over a transport, in transport_hold's
# words: "offered=... sent_ratio=... late_ratio=... response_p99_ms=... failed=...
# cpu_us_per_sent=... held=0|1". The empty node keeps nothing, so one pool serves every trial.
bench_trial() {
  local rate=$1 transport=$2
  CHAINPERF_PRIVKEY= "${prio[@]}" "$build/chainperf" "$ip" bench norm --pool "$work/pool" --rate "$rate" \
    --duration "${seconds}s" --commits off --transport "$transport" --spin "${spin_us}us" \
    --progress 0 >"$work/bench.json" 2>"$work/bench.err" || true
  python3 - "$work/bench.json" <<'PY'
import json, sys
try:
    r = json.load(open(sys.argv[1]))
except Exception:
    print("offered=0 sent=0 held=0 error=no-json"); sys.exit()
c = r["counters"]
sent = c["sent"]
sent_ratio = sent / c["offered"] if c["offered"] else 0
late_ratio = c["late"] / sent if sent else 1
p99_ms = r["histograms"]["response"]["p99_ns"] / 1e6
cpu_us = r.get("tool_cpu_seconds", 0) / sent * 1e6 if sent else 0
held = sent_ratio >= 0.99 and late_ratio <= 0.01 and p99_ms < 10 and c["failed"] == 0 \
    and c["unanswered"] == 0
print(f"offered={c['offered']} sent={sent} sent_ratio={sent_ratio:.4f} late_ratio={late_ratio:.4f} "
      f"response_p99_ms={p99_ms:.3f} failed={c['failed']} unanswered={c['unanswered']} "
      f"cpu_us_per_sent={cpu_us:.2f} verdict={r.get('verdict', '-')} held={int(held)}")
PY
}

# The highest rate `transport` holds on the ladder around `base` calls a second:
# "held_rate=R cpu_us=C" (0 when none held).
ladder() {
  local transport=$1 base=$2 f=$start best=0 best_cpu=0 dir=0 line rate
  for _ in $(seq 12); do
    rate=$(calc "$base * $f" | cut -d. -f1)
    [ "$rate" -lt 100 ] && break
    wait_server_idle
    if [ "$hold_kind" = bench ]; then
      line=$(bench_trial "$rate" "$transport")
    else
      line=$("${prio[@]}" "$hold" "$ip" "$rate" "$seconds" "$transport" "$spin_us")
    fi
    echo "    $line" >&2
    if [ "$(field held <<<"$line")" = 1 ]; then
      if [ "$rate" -gt "$best" ]; then best=$rate; best_cpu=$(field cpu_us_per_sent <<<"$line"); fi
      [ "$dir" = -1 ] && break
      dir=1
      f=$(calc "$f + $step")
    else
      [ "$dir" = 1 ] && break
      dir=-1
      f=$(calc "$f - $step")
    fi
  done
  echo "held_rate=$best cpu_us=$best_cpu"
}

for round in $(seq "$rounds"); do
  h2=$(h2load_round)
  if [ "$hold_kind" = bench ] && [ ! -s "$work/pool" ]; then
    # Enough writes for the ladder's highest rung over every round: h2load's rate here moved
    # between 29,000 and 80,000 a second in one session, so at least 100,000 a second's worth.
    count=$(calc "max($(field rate <<<"$h2"), 100000) * ($start + 12 * $step) * 1.5 * $seconds" |
      cut -d. -f1)
    CHAINPERF_PRIVKEY=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318 \
      "$build/chainperf" pool norm --count "$count" --out "$work/pool" >/dev/null
  fi
  echo "round $round: h2load $h2" | tee -a "$work/h2"
  order=(lean grpc)
  [ $((round % 2)) = 0 ] && order=(grpc lean)
  for t in "${order[@]}"; do
    # h2load just before and just after the ladder: this machine's speed moves from minute to
    # minute, so a ladder is compared with the mean of the two around it (their difference,
    # "h2load moved", says how much the machine moved meanwhile).
    before=$h2
    r=$(ladder "$t" "$(field rate <<<"$before")")
    h2=$(h2load_round)
    echo "round $round: h2load $h2" | tee -a "$work/h2"
    base=$(calc "($(field rate <<<"$before") + $(field rate <<<"$h2")) / 2")
    base_cpu=$(calc "($(field cpu_us <<<"$before") + $(field cpu_us <<<"$h2")) / 2")
    moved=$(calc "($(field rate <<<"$h2") - $(field rate <<<"$before")) / $base")
    echo "round $round: $t $r (ratio to h2load $(calc "$(field held_rate <<<"$r") / $base");" \
      "h2load moved $moved)" | tee -a "$work/$t"
    echo "$(calc "$(field held_rate <<<"$r") / $base") $(calc "$(field cpu_us <<<"$r") / $base_cpu")" \
      >>"$work/$t.ratios"
  done
done
stop_server

h2rate=$(field rate <"$work/h2" | median)
h2cpu=$(field cpu_us <"$work/h2" | median)
echo "h2load -c 2 -m 100 (medians of $rounds): $h2rate calls/s, $h2cpu us CPU per call"
for t in lean grpc; do
  echo "$t (medians of $rounds): highest held rate $(field held_rate <"$work/$t" | median)/s," \
       "$(field cpu_us <"$work/$t" | median) us CPU per sent call;" \
       "ratio to h2load: rate $(cut -d' ' -f1 "$work/$t.ratios" | median) (goal >= 0.8)," \
       "CPU $(cut -d' ' -f2 "$work/$t.ratios" | median) (goal <= 1.5); spin ${spin_us}us; $(uptime)"
done
