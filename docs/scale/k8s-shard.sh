#!/usr/bin/env bash
# One shard of a video library per completion index of a Kubernetes Indexed Job
# (k8s-indexed-job.yaml). The Job sets JOB_COMPLETION_INDEX, from 0; this is shard index + 1 of
# SHARD_COUNT, which must equal the Job's completions.
#   k8s-shard.sh [LIBRARY OUT]
# Environment: LIBRARY and OUT (when not given as arguments), SHARD_COUNT, and
#   QUORVANE_OPTIONS  the thumbnail choices, e.g. "--pieces 6 --size 320" (default: none); the same
#                     on every run, or the records of finished videos no longer match
#   QUORVANE_THUMBS   the program (default: quorvane-thumbs)
#   JOBS              videos at once (default: auto, one per core of the node, which a CPU limit
#                     does not change: set it to the limit)
#   TIMEOUT           seconds a video may take before it fails (default: 600)
#   RESULTS           the folder of the JSON lines, shard-K.jsonl (default: OUT/.shards)
# Exit status: as quorvane-thumbs, except that a shard whose failed videos are named in its JSON
# lines exits 0: another try of the pod would only fail them again.
set -euo pipefail
library=${1:-${LIBRARY:?LIBRARY or an argument names the library}}
out=${2:-${OUT:?OUT or an argument names the output folder}}
index=${JOB_COMPLETION_INDEX:?run as a pod of an Indexed Job (completionMode: Indexed)}
count=${SHARD_COUNT:?SHARD_COUNT: the number of completions of the Job}
shard=$((index + 1))
results=${RESULTS:-$out/.shards}
lines=$results/shard-$shard.jsonl
mkdir -p -- "$out" "$results"

# shellcheck disable=SC2086 # QUORVANE_OPTIONS is a list of options
"${QUORVANE_THUMBS:-quorvane-thumbs}" --recursive --skip-done --json \
  --jobs "${JOBS:-auto}" --timeout "${TIMEOUT:-600}" ${QUORVANE_OPTIONS:-} \
  --out "$out" --shard "$shard/$count" -- "$library" >"$lines" &
child=$!
# The pod's SIGTERM reaches this shell alone (as PID 1 it would even ignore it): hand it on, so that
# quorvane-thumbs stops after its current file.
trap 'kill -TERM "$child" 2>/dev/null' TERM
trap 'kill -INT "$child" 2>/dev/null' INT
while true; do
  status=0
  wait "$child" || status=$?
  kill -0 "$child" 2>/dev/null || break # else wait was cut short by a signal handed on
done
if ((status == 1)) && [[ -s $lines ]]; then
  status=0
fi
exit "$status"
