#!/bin/bash
# A Slurm job array in which task K converts shard K of N of a photo tree:
#   sbatch --array=0-99 convert-shard.sbatch 100 SOURCE DEST REPORTS
# Task K writes REPORTS/report-K.jsonl. N is given, not taken from the array, so that one task
# can be submitted again alone (sbatch --array=17 convert-shard.sbatch 100 ...).
#SBATCH --job-name=quintaro
#SBATCH --cpus-per-task=1
#SBATCH --output=quintaro-%A-%a.out
set -eu
shards=$1 source=$2 dest=$3 reports=$4
mkdir -p "$dest" "$reports"
exec "${QUINTARO_BATCH:-quintaro-batch}" --recursive --shard "$SLURM_ARRAY_TASK_ID/$shards" \
  --report "$reports/report-$SLURM_ARRAY_TASK_ID.jsonl" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  --size 640 --quiet "$source" "$dest"
