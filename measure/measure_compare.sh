#!/usr/bin/env bash
# The costs of comparing runs and of the pages of long runs, on synthetic reports written by
# measure/run_reports (log-normal times, each second's histograms as full as a real run's):
#  - compare: 3 + 3 reports of SECONDS (600) at RATE (1000) calls a second, the new runs 5%
#    slower. ROUNDS (5) interleaved rounds of `chainperf compare` (summary and JSON; once more
#    writing the page, --report OUT.html) and, as the reference, of reading the same six
#    reports alone (measure/read_reports pull); wall and CPU seconds and peak RSS, medians.
#  - page: the page of one run of PAGE_SECONDS (3600) at RATE calls a second, made by
#    `chainperf merge RUN.json --report page.html`: its size, and when headless Chromium, taking
#    a screenshot, first painted it and finished loading it (the browser's own timings from the
#    navigation's start, logged by a script added to a copy of the page), against an empty page
#    timed the same way, ROUNDS interleaved loads of each, medians.
#   measure/measure_compare.sh BUILD
# Needs no network.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
rounds=${ROUNDS:-5}
seconds=${SECONDS_PER_RUN:-600}
page_seconds=${PAGE_SECONDS:-3600}
rate=${RATE:-1000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/measure/run_reports" "$work" b 3 "$seconds" "$rate"
"$build/measure/run_reports" "$work" n 3 "$seconds" "$rate" 1.05
"$build/measure/run_reports" "$work" hour 1 "$page_seconds" "$rate"
echo "reports: $(du -ch "$work"/[bn]?.json | tail -1 | cut -f1) for 2 x 3 runs of ${seconds} s" \
  "at $rate/s, $(du -h "$work/hour1.json" | cut -f1) for one of ${page_seconds} s"
cat "$work"/*.json >/dev/null  # into the page cache before the first round

timed() {  # timed NAME COMMAND...: appends "NAME wall_s cpu_s KiB"
  local name=$1
  shift
  local status=0
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$@" >/dev/null 2>"$work/err" || status=$?
  if ((status != 0 && status != 98)); then cat "$work/err" >&2; exit 1; fi
  # A status other than 0 puts a line before the figures.
  read -r wall user sys kib < <(tail -1 "$work/time")
  echo "$name $wall $(python3 -c "print(round($user + $sys, 2))") $kib" | tee -a "$work/results"
}

"$build/chainperf" merge "$work/hour1.json" --report "$work/page.html" >/dev/null 2>&1
# The page once more, and an empty page, with a script (for measuring only; pages never hold
# one) that logs when the first paint with content came and when loading ended, in ms from the
# navigation's start; headless Chromium taking a screenshot paints the page and prints the log.
timing='<script>new PerformanceObserver(function(l){l.getEntries().forEach(function(e){if(e.name==="first-contentful-paint")console.log("chainperf-timing fcp "+Math.round(e.startTime));});}).observe({type:"paint",buffered:true});addEventListener("load",function(){setTimeout(function(){var t=performance.timing;console.log("chainperf-timing load "+(t.loadEventEnd-t.navigationStart));},0);});</script>'
sed "0,/<head>/s||<head>$timing|" "$work/page.html" >"$work/timed.html"
echo "<!DOCTYPE html><html><head>$timing<meta charset=\"utf-8\"><title>empty</title></head><body><p>empty</p></body></html>" \
  >"$work/empty.html"
render() {  # render NAME PAGE: appends "NAME fcp_ms load_ms"
  local profile
  profile=$(mktemp -d)
  /usr/bin/chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --window-size=1200,1600 --enable-logging=stderr --v=0 \
    --screenshot="$work/shot.png" "file://$2" 2>&1 >/dev/null |
    grep -o 'chainperf-timing [a-z]* [0-9]*' >"$work/log" || true
  echo "$1 $(grep -o 'fcp [0-9]*' "$work/log" | cut -d' ' -f2) $(grep -o 'load [0-9]*' "$work/log" | cut -d' ' -f2)" |
    tee -a "$work/render"
  rm -rf "$profile"
}

for ((r = 0; r < rounds; r++)); do
  echo "round $((r + 1)), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
  timed read-six "$build/measure/read_reports" pull "$work"/b?.json "$work"/n?.json
  timed compare "$build/chainperf" compare "$work"/b?.json -- "$work"/n?.json
  timed compare+page "$build/chainperf" compare "$work"/b?.json -- "$work"/n?.json \
    --report "$work/compare.html"
  if ((r % 2)); then
    render page "$work/timed.html"
    render empty "$work/empty.html"
  else
    render empty "$work/empty.html"
    render page "$work/timed.html"
  fi
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "page of the ${page_seconds}-s run: $(stat -c %s "$work/page.html") bytes;" \
  "compare page: $(stat -c %s "$work/compare.html") bytes"
python3 - "$work/results" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
med = {}
for n in dict.fromkeys(r[0] for r in rows):
    med[n] = [statistics.median(float(r[i]) for r in rows if r[0] == n) for i in (1, 2, 3)]
for n, (wall, cpu, kib) in med.items():
    print(f"{n:15} median {wall:6.2f} s wall, {cpu:6.2f} s cpu, {kib / 1024:6.1f} MiB peak RSS")
print(f"compare / reading the six reports: {med['compare'][1] / med['read-six'][1]:.2f}x cpu")
PY
python3 - "$work/render" <<'PY'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
for name in ("page", "empty"):
    got = [r for r in rows if r[0] == name and len(r) == 3]
    print(f"{name:5} in headless Chromium ({len(got)} of {sum(r[0] == name for r in rows)} loads "
          f"timed): first paint with content {statistics.median(int(r[1]) for r in got):.0f} ms, "
          f"load ended {statistics.median(int(r[2]) for r in got):.0f} ms after the "
          f"navigation's start (medians)")
PY
