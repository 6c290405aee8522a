#!/usr/bin/env bash
# What one connection can make the development node hold, and whether one client's 100,000
# concurrent calls are still all served:
#   - measure/half_open_streams: STREAMS calls opened with their headers only on one connection,
#     then cancelled; the node's resident memory before, with them open, after, and once a
#     second for ten seconds after the client has gone;
#   - transferperf with 100,000 workers of one transfer each against the node: its exit status,
#     the replies, the time, and the node's resident memory at the end and 3 s later.
# Usage: measure/measure_half_open.sh [build folder, default build] [STREAMS, default 50000];
# NODE=path measures another chainperf-devnode (an older build, for the figures before).
# Run it inside a private network namespace:
#   unshare -n bash -c 'ip link set lo up && measure/measure_half_open.sh build'
set -euo pipefail
build=${1:-build}
streams=${2:-50000}
ip=127.0.0.193
source "$(dirname "$0")/server.sh"

start_node() { start_server "${NODE:-$build/chainperf-devnode}" --listen "$ip:8802"; }
rss_mib() { server_rss_mib; }
stop_node() { stop_server; }

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
start_node
"$build/measure/half_open_streams" "$ip:8802" "$node_pid" "$streams"
line="after the client has gone, MiB a second:"
for _ in $(seq 10); do
  sleep 1
  line+=" $(rss_mib)"
done
echo "$line"
stop_node

start_node
t0=$(date +%s.%N)
status=0
"$build/chainperf" "$ip" transferperf 1FromAddr 1ToAddr 0.01 100000 1 >"$work/out" 2>"$work/err" ||
  status=$?
t1=$(date +%s.%N)
printf 'transferperf 100000 workers x 1: exit %d, %d replies, %d error lines, %.1f s; ' \
  "$status" "$(grep -c '"hash"' "$work/out" || true)" "$(wc -l <"$work/err")" \
  "$(echo "$t1 - $t0" | bc -l)"
echo "node RSS $(rss_mib) MiB at the end, $(sleep 3 && rss_mib) MiB 3 s later"
stop_node
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
