#!/bin/bash
# A Slurm job array in which task K of N converts shard K of a photo tree:
#   sbatch --array=0-2 convert-shard.sbatch SOURCE DEST REPORTS
# Task K writes REPORTS/report-K.jsonl. The task ids must run from 0 to N-1.
#SBATCH --job-name=quintaro
#SBATCH --cpus-per-task=1
#SBATCH --output=quintaro-%A-%a.out
set -eu
source=$1 dest=$2 reports=$3
shard=$SLURM_ARRAY_TASK_ID/$SLURM_ARRAY_TASK_COUNT
mkdir -p "$dest" "$reports"
exec "${QUINTARO_BATCH:-quintaro-batch}" --recursive --shard "$shard" \
  --report "$reports/report-$SLURM_ARRAY_TASK_ID.jsonl" --jobs "${SLURM_CPUS_PER_TASK:-1}" \
  --size 640 --quiet "$source" "$dest"
