#!/usr/bin/env bash
#SBATCH --job-name=quorvane-thumbs
#SBATCH --array=1-8
#SBATCH --cpus-per-task=4
#SBATCH --time=04:00:00
#SBATCH --output=quorvane-thumbs-%A_%a.log
# One shard of a video library per task of a Slurm job array; LIBRARY and OUT on storage that every
# node mounts at the same path, quorvane-thumbs on every node's PATH. Submit with the number of
# shards as the array, from 1:
#   sbatch --array=1-N slurm-array.sbatch LIBRARY OUT
# Task K of N runs --shard K/N, writes its thumbnails under OUT and its JSON lines to
# RESULTS/shard-K.jsonl. Slurm hands the script the submitting shell's environment:
#   QUORVANE_OPTIONS  the thumbnail choices, e.g. "--pieces 6 --size 320" (default: none); the same
#                     on every run, or the records of finished videos no longer match
#   QUORVANE_THUMBS   the program (default: quorvane-thumbs)
#   TIMEOUT           seconds a video may take before it fails (default: 600)
#   RESULTS           the folder of the JSON lines (default: OUT/.shards)
# Videos at once: the task's CPUs (--cpus-per-task). The task exits as quorvane-thumbs does.
set -euo pipefail
if (($# != 2)); then
  echo "usage: sbatch --array=1-N slurm-array.sbatch LIBRARY OUT" >&2
  exit 2
fi
shard=${SLURM_ARRAY_TASK_ID:?run as a task of a job array: sbatch --array=1-N}
count=${SLURM_ARRAY_TASK_COUNT:?run as a task of a job array: sbatch --array=1-N}
out=$2
results=${RESULTS:-$out/.shards}
mkdir -p -- "$out" "$results"

# shellcheck disable=SC2086 # QUORVANE_OPTIONS is a list of options
exec "${QUORVANE_THUMBS:-quorvane-thumbs}" --recursive --skip-done --json \
  --jobs "${SLURM_CPUS_PER_TASK:-auto}" --timeout "${TIMEOUT:-600}" ${QUORVANE_OPTIONS:-} \
  --out "$out" --shard "$shard/$count" -- "$1" >"$results/shard-$shard.jsonl"
