# Sourced by measure_merge.sh and measure_read.sh: writes the shard reports of a long run into
# $work/indented and $work/lines with $build/measure/shard_reports, SHARDS (64) reports of
# SECONDS_PER_RUN (600) at RATE (250) calls a second each, and reads them into the page cache.
shards=${SHARDS:-64}
seconds=${SECONDS_PER_RUN:-600}
rate=${RATE:-250}
mkdir -p "$work/indented" "$work/lines"
"$build/measure/shard_reports" "$work/indented" "$shards" "$seconds" "$rate" --indented
"$build/measure/shard_reports" "$work/lines" "$shards" "$seconds" "$rate"
echo "reports: $(du -sh "$work/indented" | cut -f1) indented, $(du -sh "$work/lines" | cut -f1)" \
  "one second a line ($shards shards x $seconds s x $rate/s)"
cat "$work"/indented/* "$work"/lines/* >/dev/null  # into the page cache before the first run
