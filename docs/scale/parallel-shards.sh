#!/usr/bin/env bash
# Makes the thumbnails of a video library in SHARDS shards run by GNU parallel: on this machine, or
# with --sshloginfile FILE on the hosts it lists (LIBRARY and OUT on storage that every host mounts
# at the same path, quorvane-thumbs on every host's PATH).
#   parallel-shards.sh [--sshloginfile FILE] LIBRARY OUT SHARDS
# Shard K writes its thumbnails under OUT and its JSON lines to RESULTS/shard-K.jsonl.
# Environment (the same on every run, or the records of finished videos no longer match):
#   QUORVANE_OPTIONS  the thumbnail choices, e.g. "--pieces 6 --size 320" (default: none)
#   QUORVANE_THUMBS   the program (default: quorvane-thumbs)
#   JOBS              videos at once in a shard (default: auto, one per core)
#   SLOTS             shards at once on each host (default: 1)
#   TIMEOUT           seconds a video may take before it fails (default: 600)
#   RESULTS           the folder of the JSON lines (default: OUT/.shards)
# Exit status: 0 when every shard exited 0, else the highest status a shard exited with (1 a video
# failed, 2 usage error, 130 or 143 stopped); 255 when parallel itself failed.
set -euo pipefail
logins=()
if [[ ${1:-} == --sshloginfile ]]; then
  logins=(--sshloginfile "$(realpath -- "$2")")
  shift 2
fi
if (($# != 3)); then
  sed -n '2,15p' "$0" >&2
  exit 2
fi
library=$(realpath -- "$1")
out=$(realpath -m -- "$2")
shards=$3
results=$(realpath -m -- "${RESULTS:-$out/.shards}")
mkdir -p -- "$out" "$results"

# The command of shard {}, quoted here: a host run over SSH sees none of this environment.
# shellcheck disable=SC2086 # QUORVANE_OPTIONS is a list of options
run=$(printf '%q ' "${QUORVANE_THUMBS:-quorvane-thumbs}" --recursive --skip-done --json \
  --jobs "${JOBS:-auto}" --timeout "${TIMEOUT:-600}" ${QUORVANE_OPTIONS:-} --out "$out")
input=$(printf '%q' "$library")
save=$(printf '%q' "$results/shard-")
joblog=$results/parallel.joblog

status=0
parallel --jobs "${SLOTS:-1}" "${logins[@]}" --joblog "$joblog" \
  "$run --shard {}/$shards -- $input > ${save}{}.jsonl" ::: $(seq "$shards") || status=$?
# parallel's own status counts the shards that failed; the shards' statuses say how.
# A shard ended by a signal counts as 128 + the signal, as a shell would say.
highest=$(awk -F '\t' 'NR > 1 { s = $8 > 0 ? 128 + $8 : $7 + 0; if (s > highest) highest = s }
  END { print highest + 0 }' "$joblog")
if ((status > 100 && highest == 0)); then
  exit 255
fi
exit "$highest"
