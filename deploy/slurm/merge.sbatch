#!/bin/bash
# Merges the shard reports of bench.sbatch into one report and judges it. The job's exit status
# is merge's: 0, 99 when a threshold fails, 2 when a report is missing or unusable.
#
#   sbatch --dependency=afterok:<bench job> merge.sbatch RESULTS [--threshold EXPR]...
#
# RESULTS   the folder the shards wrote; the job writes RESULTS/merged.html (the whole report)
#           and RESULTS/merged.json (the merged figures, as `chainperf merge` prints them)
# CHAINPERF the program (default: chainperf on the PATH)
#
# afterok starts it once every shard ended with status 0; when one did not, the dependency can
# never be met and Slurm cancels the merge rather than keep it pending.
#SBATCH --job-name=chainperf-merge
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --output=chainperf-merge-%j.out
#SBATCH --kill-on-invalid-dep=yes
#SBATCH --no-requeue
set -euo pipefail

if [ $# -lt 1 ]; then
  echo "usage: sbatch --dependency=afterok:<bench job> merge.sbatch RESULTS [--threshold EXPR]..." >&2
  exit 2
fi
results=$1
shift
exec "${CHAINPERF:-chainperf}" merge "$results"/shard-*.json --report "$results/merged.html" "$@" \
  >"$results/merged.json"
