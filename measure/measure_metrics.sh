#!/usr/bin/env bash
# The cost of live metrics: bench's CPU per sent call with --metrics (scraped by a real
# Prometheus server every second) against the same run without, interleaved, median of the
# rounds. Runs in a private network namespace on 127.0.0.239.
#
#   measure/measure_metrics.sh [build-dir] [rate] [seconds] [rounds]
set -euo pipefail
build=$(realpath "${1:-build}")
rate=${2:-2000}
secs=${3:-10}
rounds=${4:-3}
key=4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318

if [ "${CHAINPERF_IN_NETNS:-}" != 1 ]; then
  exec unshare -n env CHAINPERF_IN_NETNS=1 bash "$0" "$build" "$rate" "$secs" "$rounds"
fi
ip link set lo up
ip=127.0.0.239
dir=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$dir"' EXIT

"$build/chainperf-devnode" --listen $ip:8802 --verify=false >/dev/null 2>&1 &
printf 'global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: chainperf\n    static_configs:\n      - targets: ["%s:9464"]\n' \
  $ip >"$dir/prometheus.yml"
prometheus --config.file="$dir/prometheus.yml" --storage.tsdb.path="$dir/data" \
  --web.listen-address=$ip:9090 --log.level=error >/dev/null 2>&1 &
sleep 8  # the node up, and Prometheus past its first target discovery

cpu_of() {  # runs bench with extra flags "$1"; prints "cpu_us_per_call sent"
  local out="$dir/run.json"
  local tf="$dir/time"
  CHAINPERF_PRIVKEY=$key /usr/bin/time -f '%U %S' -o "$tf" \
    "$build/chainperf" $ip bench norm --rate "$rate" --duration "${secs}s" --progress 0 $1 \
    >"$out" 2>/dev/null
  python3 - "$out" "$tf" <<'PY'
import json, sys
sent = json.load(open(sys.argv[1]))["counters"]["sent"]
u, s = map(float, open(sys.argv[2]).read().split()[-2:])
print(f"{(u + s) / sent * 1e6:.2f} {sent}")
PY
}

off=(); on=()
for i in $(seq "$rounds"); do
  read -r a sa < <(cpu_of "")
  read -r b sb < <(cpu_of "--metrics $ip:9464")
  echo "round $i: without ${a} us/call ($sa sent), with ${b} us/call ($sb sent)"
  off+=("$a"); on+=("$b")
done
python3 - "${off[*]}" "${on[*]}" <<'PY'
import statistics, sys
off = [float(x) for x in sys.argv[1].split()]
on = [float(x) for x in sys.argv[2].split()]
mo, mn = statistics.median(off), statistics.median(on)
print(f"median CPU per call: without {mo:.2f} us, with --metrics {mn:.2f} us, ratio {mn / mo:.3f}")
PY
