#!/usr/bin/env bash
# Builds chainperf and the development node, starts the node on 127.0.0.1:8802 and runs every
# command of the tool against it once. The node is stopped when the script ends.
#   scripts/demo.sh              build folder build/
#   BUILD_DIR=... JOBS=N         another build folder, another parallelism
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/devnet.sh

scripts/setup.sh
build=${BUILD_DIR:-build}
jobs=${JOBS:-$(nproc)}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$jobs" --target chainperf chainperf-devnode chainperf-devnode-query

tool=$build/chainperf
query=$build/chainperf-devnode-query
node_log=$(mktemp)
net_dir=$(mktemp -d)  # the logs of the three-node network
work=$build/demo  # the reports of the bench runs, kept for a look afterwards
mkdir -p "$work"
node_pid=
cleanup() {
  if [ -n "$node_pid" ]; then
    kill "$node_pid" 2>/dev/null || true
    wait "$node_pid" 2>/dev/null || true
  fi
  stop_devnet
  rm -f "$node_log"
  rm -rf "$net_dir"
}
trap cleanup EXIT

header() { printf '\n=== %s\n' "$*"; }

header "start the development node on 127.0.0.1:8802"
"$build/chainperf-devnode" --listen 127.0.0.1:8802 >"$node_log" &
node_pid=$!
for _ in $(seq 100); do
  grep -q '^listening on ' "$node_log" && break
  if ! kill -0 "$node_pid" 2>/dev/null; then
    echo "demo: the development node did not start" >&2
    exit 1
  fi
  sleep 0.1
done
grep -q '^listening on ' "$node_log" || { echo "demo: the development node did not start" >&2; exit 1; }
cat "$node_log"

# A fresh secp256k1 private key: 32 random bytes in hex (unusable only with odds of 2^-128).
if command -v openssl >/dev/null; then
  key=$(openssl rand -hex 32)
else
  key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n')
fi

header "chainperf 127.0.0.1 sendtoaddress alice bob 1.5 demo"
reply=$("$tool" 127.0.0.1 sendtoaddress alice bob 1.5 demo)
printf '%s\n' "$reply"

header "where the node committed that transfer (its hash from base64 to hex)"
hash_b64=$(printf '%s\n' "$reply" | sed -n 's/.*"hash": "\(.*\)".*/\1/p')
hash_hex=$(printf '%s' "$hash_b64" | base64 -d | od -An -v -tx1 | tr -d ' \n')
"$query" 127.0.0.1:8802 tx "$hash_hex"

header "chainperf 127.0.0.1 normput <key> greeting hello"
"$tool" 127.0.0.1 normput "$key" greeting hello

header "the write is committed: the tip of the chain (height and block hash)"
"$query" 127.0.0.1:8802 tip

header "chainperf 127.0.0.1 normget greeting"
"$tool" 127.0.0.1 normget greeting

header "chainperf 127.0.0.1 transferperf alice bob 0.01 3 2   (3 workers, 2 transfers each)"
"$tool" 127.0.0.1 transferperf alice bob 0.01 3 2

header "chainperf 127.0.0.1 normperf <key> 8 5 2   (5 writes a second of 8-letter values, 2 s)"
"$tool" 127.0.0.1 normperf "$key" 8 5 2

header "CHAINPERF_PRIVKEY=<key> chainperf 127.0.0.1 bench norm --rate 200 --duration 3s"
echo "(open loop at 200 writes a second, commits followed; the summary below, the JSON object of"
echo " the run to $work/bench.json, and an HTML report)"
CHAINPERF_PRIVKEY=$key "$tool" 127.0.0.1 bench norm --rate 200 --duration 3s --progress 0 \
  --threshold "response_p99<2s" --report "$work/bench.html" >"$work/bench.json"
echo "report: $work/bench.html"

header "two shards of one run, then chainperf merge of their reports"
start_at=$(($(date +%s%3N) + 1500))
shards=()
for i in 0 1; do
  CHAINPERF_PRIVKEY=$key "$tool" 127.0.0.1 bench norm --rate 200 --duration 2s --progress 0 \
    --shard "$i/2" --start-at "$start_at" --report "$work/shard$i.json" >/dev/null 2>&1 &
  shards+=($!)
done
wait "${shards[@]}"
"$tool" merge "$work/shard0.json" "$work/shard1.json" >/dev/null

header "stop the development node"
kill "$node_pid"
wait "$node_pid" || true
node_pid=
tail -n 2 "$node_log"

header "a network of three development nodes: one block maker (127.0.0.1), two that follow it"
echo "(every node takes writes and passes them on to the block maker; every node answers"
echo " queries from its own copy of the chain; 127.0.0.3 takes blocks 200 ms late)"
net=(127.0.0.1:8802 127.0.0.2:8802 127.0.0.3:8802)
start_devnet "$build/chainperf-devnode" "$net_dir" "${net[@]}" -- --peer-delay-ms 200
header "chainperf 127.0.0.2 normput <key> net hello   (a write to a node that does not make blocks)"
"$tool" 127.0.0.2 normput "$key" net hello
sleep 0.5
header "every node's tip: the same height and block hash"
for addr in "${net[@]}"; do
  printf '%s  ' "$addr"
  "$query" "$addr" tip
done
header "chainperf 127.0.0.3 normget net   (read from the third node's own copy)"
"$tool" 127.0.0.3 normget net

header "stop the block maker: the others keep answering reads, and writes fail Unavailable"
kill "${devnet_pids[0]}"
wait "${devnet_pids[0]}" || true
"$tool" 127.0.0.2 normget net
"$tool" 127.0.0.2 normput "$key" net again || true

header "stop the network"
stop_devnet
