#!/usr/bin/env bash
# transferperf side by side with the goroutine-per-worker grpc-go client of
# ../shared/peers/grpc-go-client (the same SendToAddress request, one shared connection), both
# against one development node started once for the whole run. Not part of CI.
#
#   measure/transfer_vs_go.sh [-b BUILD] [-r RUNS] [-c WORKERSxTRANSFERS]... [-s WORKERS,...]
#     -b  build folder with chainperf and chainperf-devnode (default build)
#     -r  runs of each program per configuration, interleaved tool/Go (default 3)
#     -c  a configuration to compare (default: -c 20000x3 -c 2000x10)
#     -s  also run the tool alone with these worker counts, 2 transfers each, and print peak RSS
#         and bytes per worker (for example -s 10000,50000,100000)
#
# For each configuration it prints every run (CPU = user + sys, peak RSS, wall) and then the
# medians and the ratios tool / Go of CPU per transfer and of peak RSS. Each run line ends with
# the one-minute load average seen right after it: a shared machine makes the ratios noisy. The tool's replies go to
# a file and are counted: a run where a transfer was not answered is reported as such.
#
# The Go client is built with its build.sh when `go` is installed; without Go the script says
# so, skips the comparison and runs the tool alone.
#
# Runs in a private network namespace of its own (it re-executes itself under `unshare -n`), so
# the node's loopback address collides with nothing else on the machine.
set -euo pipefail

if [ -z "${CHAINPERF_BENCH_NETNS:-}" ]; then
  exec unshare -n env CHAINPERF_BENCH_NETNS=1 bash "$0" "$@"
fi
ip link set lo up

build=build
runs=3
configs=()
scale=
while getopts b:r:c:s: opt; do
  case $opt in
    b) build=$OPTARG ;;
    r) runs=$OPTARG ;;
    c) configs+=("$OPTARG") ;;
    s) scale=$OPTARG ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
  esac
done
[ ${#configs[@]} -eq 0 ] && configs=(20000x3 2000x10)
build=$(cd "$build" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
peer=$here/../../shared/peers/grpc-go-client
[ -d "$peer" ] || peer=/work/shared/peers/grpc-go-client

ip=127.0.0.170
work=$(mktemp -d)
node_pid=
cleanup() {
  if [ -n "$node_pid" ]; then kill "$node_pid" 2>/dev/null; wait "$node_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

go_client=
if command -v go >/dev/null 2>&1 && [ -x "$peer/build.sh" ]; then
  if bash "$peer/build.sh" "$work/grpc-go-client" >"$work/go-build.log" 2>&1; then
    go_client=$work/grpc-go-client
  else
    echo "transfer_vs_go: building the Go client failed; comparison skipped:" >&2
    cat "$work/go-build.log" >&2
  fi
else
  echo "transfer_vs_go: Go (or $peer) is not installed; the comparison with the Go client" \
       "is skipped, the tool runs alone"
fi

"$build/chainperf-devnode" --listen "$ip:8802" >"$work/node.log" &
node_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$work/node.log" && break
  sleep 0.1
done
grep -q '^listening on ' "$work/node.log" || { echo "transfer_vs_go: no node" >&2; exit 1; }

echo "machine: $(nproc) processors; load before: $(uptime | sed 's/.*load average: //')"

# The node's CPU time so far (user + sys), in seconds.
node_cpu() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f\n", ($14 + $15) / hz}' "/proc/$node_pid/stat"; }

# Runs a command under /usr/bin/time; prints "cpu_seconds maxrss_kib wall_seconds
# node_cpu_seconds" (the node's CPU time during the run).
timed() {
  local before
  before=$(node_cpu)
  /usr/bin/time -f '%U %S %M %e' -o "$work/time" "$@" >"$work/out" 2>"$work/err" || true
  awk -v node="$(echo "$(node_cpu) - $before" | bc)" \
    '{printf "%.2f %d %.2f %.2f\n", $1 + $2, $3, $4, node}' "$work/time"
}

# Whether the last run answered every one of `want` transfers, as "ok" or a short complaint.
tool_answered() {
  local want=$1 replies errors
  replies=$(grep -c '^    "hash": "' "$work/out" || true)
  errors=$(wc -l <"$work/err")
  if [ "$replies" -eq "$want" ] && [ "$errors" -eq 0 ]; then echo ok; else
    echo "ANSWERED $replies OF $want, $errors ERROR LINES"; fi
}
go_answered() {
  local want=$1
  if grep -qx "ok $want failed 0" "$work/out"; then echo ok; else
    echo "NOT ALL ANSWERED: $(cat "$work/out")"; fi
}

median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

for config in "${configs[@]}"; do
  workers=${config%x*}
  transfers=${config#*x}
  total=$((workers * transfers))
  : >"$work/tool.runs"
  : >"$work/go.runs"
  echo "== $workers workers x $transfers transfers ($total transfers a run)"
  for run in $(seq "$runs"); do
    read -r cpu rss wall node < <(timed "$build/chainperf" "$ip" transferperf 1FromAddr 1ToAddr \
                                        0.01 "$workers" "$transfers")
    echo "$cpu $rss $wall $node" >>"$work/tool.runs"
    echo "  run $run tool: cpu ${cpu}s, peak RSS $((rss / 1024)) MiB, wall ${wall}s," \
         "node cpu ${node}s, $(tool_answered "$total"), load $(cut -d' ' -f1 /proc/loadavg)"
    if [ -n "$go_client" ]; then
      read -r cpu rss wall node < <(timed "$go_client" -addr "$ip:8802" -n "$workers" \
                                          -d "$transfers")
      echo "$cpu $rss $wall $node" >>"$work/go.runs"
      echo "  run $run Go:   cpu ${cpu}s, peak RSS $((rss / 1024)) MiB, wall ${wall}s," \
           "node cpu ${node}s, $(go_answered "$total"), load $(cut -d' ' -f1 /proc/loadavg)"
    fi
  done
  t_cpu=$(cut -d' ' -f1 "$work/tool.runs" | median)
  t_rss=$(cut -d' ' -f2 "$work/tool.runs" | median)
  t_wall=$(cut -d' ' -f3 "$work/tool.runs" | median)
  t_node=$(cut -d' ' -f4 "$work/tool.runs" | median)
  echo "  medians tool: cpu ${t_cpu}s = $(echo "scale=1; $t_cpu * 1000000 / $total" | bc)" \
       "us/transfer, peak RSS $((t_rss / 1024)) MiB, wall ${t_wall}s, node cpu ${t_node}s"
  if [ -n "$go_client" ]; then
    g_cpu=$(cut -d' ' -f1 "$work/go.runs" | median)
    g_rss=$(cut -d' ' -f2 "$work/go.runs" | median)
    g_wall=$(cut -d' ' -f3 "$work/go.runs" | median)
    g_node=$(cut -d' ' -f4 "$work/go.runs" | median)
    echo "  medians Go:   cpu ${g_cpu}s = $(echo "scale=1; $g_cpu * 1000000 / $total" | bc)" \
         "us/transfer, peak RSS $((g_rss / 1024)) MiB, wall ${g_wall}s, node cpu ${g_node}s" \
         "(the Go client also pauses after its last transfer)"
    echo "  ratio tool/Go: CPU per transfer $(echo "scale=2; $t_cpu / $g_cpu" | bc)" \
         "(goal <= 0.7), peak RSS $(echo "scale=2; $t_rss / $g_rss" | bc)" \
         "(goal <= 0.5 at 20000 x 3)"
  fi
done

if [ -n "$scale" ]; then
  echo "== the tool alone, 2 transfers a worker"
  for workers in ${scale//,/ }; do
    read -r cpu rss wall node < <(timed "$build/chainperf" "$ip" transferperf 1FromAddr 1ToAddr \
                                        0.01 "$workers" 2)
    echo "  $workers workers: peak RSS $((rss / 1024)) MiB = $((rss * 1024 / workers))" \
         "bytes/worker, cpu ${cpu}s, wall ${wall}s, node cpu ${node}s," \
         "$(tool_answered $((workers * 2))), load $(cut -d' ' -f1 /proc/loadavg)"
  done
fi

echo "load after: $(uptime | sed 's/.*load average: //')"
kill "$node_pid"
wait "$node_pid" || true
node_pid=
echo "node: $(grep '^served' "$work/node.log")"
