#!/bin/bash
# One bench run in shards, one task of a Slurm job array a shard: Slurm gives each task its index
# in SLURM_ARRAY_TASK_ID, `--shard auto/N` (N the number of tasks) makes the task offer every
# N-th arrival from that index, and every task starts its schedule at the same START_AT.
# Together they offer exactly what one process at the full rate would. Task i writes
# RESULTS/shard-i.json; merge.sbatch, submitted with --dependency=afterok:<this job>, merges them.
#
#   sbatch [--array=0-N-1] bench.sbatch RESULTS START_AT NODE WORKLOAD [FLAG...]
#
# RESULTS   a folder that every node of the cluster sees (a shared file system)
# START_AT  the shared start, RFC 3339 or Unix milliseconds: late enough for every task to be
#           running by then (a task that starts more than a second after it ends with status 2)
# NODE WORKLOAD [FLAG...]   the rest of bench's command line: chainperf NODE bench WORKLOAD FLAG...
#           (the key in a file, --key-file: bench takes none on its command line)
# CHAINPERF the program (default: chainperf on the PATH)
#
# The array is 0-N-1, all tasks at once: no step, and no "%limit" that would hold tasks back.
#SBATCH --job-name=chainperf-bench
#SBATCH --array=0-3
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=2
#SBATCH --output=chainperf-bench-%A_%a.out
# A shard run again would send its transactions twice.
#SBATCH --no-requeue
set -euo pipefail

if [ $# -lt 4 ]; then
  echo "usage: sbatch --array=0-N-1 bench.sbatch RESULTS START_AT NODE WORKLOAD [FLAG...]" >&2
  exit 2
fi
if [ -z "${SLURM_ARRAY_TASK_ID:-}" ]; then
  echo "bench.sbatch: not a task of a job array (sbatch --array=0-N-1)" >&2
  exit 2
fi
shards=$SLURM_ARRAY_TASK_COUNT
if [ "$SLURM_ARRAY_TASK_MIN" -ne 0 ] || [ "$SLURM_ARRAY_TASK_MAX" -ne $((shards - 1)) ]; then
  echo "bench.sbatch: the array is $SLURM_ARRAY_TASK_MIN-$SLURM_ARRAY_TASK_MAX in" \
    "$shards tasks; the shards must be 0-$((shards - 1))" >&2
  exit 2
fi
results=$1 start_at=$2 node=$3
shift 3
mkdir -p "$results"
exec "${CHAINPERF:-chainperf}" "$node" bench "$@" --shard "auto/$shards" --start-at "$start_at" \
  --report "$results/shard-$SLURM_ARRAY_TASK_ID.json"
