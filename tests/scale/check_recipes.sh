#!/usr/bin/env bash
# check_recipes.sh BIN RECIPES WORK ENGINE: runs the recipes of docs/scale as their engine would on
# this one machine, with the programs of BIN on PATH.
#   library   makes the small library the engines share (WORK/video library)
#   parallel  parallel-shards.sh, three shards at once on this machine
#   ssh       parallel-shards.sh --sshloginfile, three hosts reached through a stand-in for ssh
#   slurm     slurm-array.sbatch, once per task of an array of three
#   k8s       k8s-shard.sh, once per completion index 0 to 2, with the environment the Job gives
# Each engine's run must do every video exactly once across its shards, the merged JSON lines must
# name each one (the broken file failed), and the folders must mirror the library. Then a run killed
# half-way (SIGKILL to everything it started) and run again must skip what was finished, leaving
# those files untouched, and do the rest.
set -uo pipefail
bin=$(realpath -- "$1") recipes=$(realpath -- "$2") work=$(realpath -m -- "$3") engine=$4
export PATH="$bin:$PATH"
library="$work/video library"
videos=$work/videos.tsv # each video's path in the library and the status a first run gives it
shards=3
# Choices that make the killed run slow enough to be caught half-way in the long video.
slow_options="--whole --format png"

failures=0
fail() {
  echo "FAIL ($engine): $*" >&2
  failures=$((failures + 1))
}

make_library() {
  rm -rf "$work" && mkdir -p "$work"
  local -a table=(
    # path in the library | generator options
    "intro.mp4|--codec f4v --seconds 1"
    "2024/spring/walk.mkv|--codec h264mkv --seconds 2"
    "2024/spring/rain.mp4|--codec f4v --seconds 3"
    "2024/autumn/leaves.mov|--codec h264mov --seconds 4"
    "2024/autumn/wind.webm|--codec vp8webm --seconds 2"
    "clips/a.flv|--codec flv1 --seconds 1"
    "clips/b.avi|--codec mpeg4avi --seconds 2"
    "clips/c.ts|--codec h264ts --seconds 3"
    # a space in a name: every recipe must quote it, over ssh too
    "clips/with space.mp4|--codec f4v --seconds 2"
  )
  local row path options
  for row in "${table[@]}"; do
    IFS='|' read -r path options <<<"$row"
    mkdir -p "$library/$(dirname "$path")"
    # shellcheck disable=SC2086 # options is a list of options
    quorvane-testvideo $options --size 160x120 "$library/$path" >/dev/null || fail "cannot make $path"
    printf '%s\tdone\n' "$path" >>"$videos"
  done
  # The video a killed run is caught in: its 150 PNGs take a second or more.
  mkdir -p "$library/long"
  quorvane-testvideo --codec f4v --size 320x240 --seconds 6 "$library/long/feature.mp4" >/dev/null ||
    fail "cannot make the long video"
  printf '%s\tdone\n' long/feature.mp4 >>"$videos"
  quorvane-testvideo --broken garbage "$library/clips/broken.mp4" >/dev/null || fail "cannot make the broken file"
  printf '%s\tfailed\n' clips/broken.mp4 >>"$videos"
}

# run_shards OUT OPTIONS [SHARD]: the engine's run of every shard (or of SHARD alone), as the engine
# starts them: all at once. Prints the exit status of each shard run as "SHARD STATUS" lines (the
# parallel recipe: one line "all STATUS"); stdout and stderr go to OUT.log.
run_shards() {
  local out=$1 options=$2 only=${3:-} k
  local -a pids=() names=()
  case $engine in
  parallel)
    SLOTS=$shards JOBS=1 QUORVANE_OPTIONS=$options \
      bash "$recipes/parallel-shards.sh" "$library" "$out" "$shards" >>"$out.log" 2>&1 &
    pids+=($!) names+=(all)
    ;;
  ssh)
    printf 'host-%s\n' $(seq "$shards") >"$HOME/ssh-hosts"
    PARALLEL_SSH=$HOME/ssh JOBS=1 QUORVANE_OPTIONS=$options \
      bash "$recipes/parallel-shards.sh" --sshloginfile "$HOME/ssh-hosts" "$library" "$out" "$shards" \
      >>"$out.log" 2>&1 &
    pids+=($!) names+=(all)
    ;;
  slurm | k8s)
    for k in ${only:-$(seq "$shards")}; do
      if [[ $engine == slurm ]]; then
        SLURM_ARRAY_TASK_ID=$k SLURM_ARRAY_TASK_COUNT=$shards SLURM_CPUS_PER_TASK=1 QUORVANE_OPTIONS=$options \
          bash "$recipes/slurm-array.sbatch" "$library" "$out" >>"$out.log" 2>&1 &
      else
        # As the Job runs it: no arguments, the settings in the environment, the index from 0.
        JOB_COMPLETION_INDEX=$((k - 1)) SHARD_COUNT=$shards LIBRARY=$library OUT=$out JOBS=1 \
          QUORVANE_OPTIONS=$options bash "$recipes/k8s-shard.sh" >>"$out.log" 2>&1 &
      fi
      pids+=($!) names+=("$k")
    done
    ;;
  esac
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}"
    echo "${names[$i]} $?"
  done
}

# The exit status each shard run should give: 1 where the broken file lies, else 0; a pod whose
# failed video is named in its lines exits 0, for Kubernetes would only try it again.
expected_statuses() {
  local results=$1 only=${2:-} k
  if [[ $engine == parallel || $engine == ssh ]]; then
    echo "all 1"
    return
  fi
  for k in ${only:-$(seq "$shards")}; do
    if [[ $engine == slurm ]] && grep -q 'broken\.mp4' "$results/shard-$k.jsonl" 2>/dev/null; then
      echo "$k 1"
    else
      echo "$k 0"
    fi
  done
}

# check_results OUT EXPECTED: the JSON lines in OUT/.shards, merged, name each video of EXPECTED
# (lines "path<TAB>status") exactly once with its status, and no other; each video's folder mirrors
# its path, holds the files its line counts and, once done, the record; no thumbnail lies elsewhere.
check_results() {
  local out=$1 expected=$2
  local table
  # One row per line: source, status, output, files, expected, error, apart by US (not by a tab:
  # read would take two tabs around an empty field as one).
  if ! table=$(cat "$out"/.shards/shard-*.jsonl |
    jq -r '[.source, .status, .output, .files, .expected, .error] | map(. // "" | tostring) | join("\u001f")'); then
    fail "$out: a result line is no JSON object: $(cat "$out"/.shards/shard-*.jsonl)"
    return
  fi
  local -A status_of=() output_of=() files_of=() expected_of=() error_of=()
  local source status output files expect error twice=
  while IFS=$'\x1f' read -r source status output files expect error; do
    source=${source#"$library/"}
    [[ -n ${status_of[$source]+set} ]] && twice+=" $source"
    status_of[$source]=$status output_of[$source]=$output files_of[$source]=$files
    expected_of[$source]=$expect error_of[$source]=$error
  done <<<"$table"
  [[ -z $twice ]] || fail "$out: done by more than one shard:$twice"
  diff <(cut -f1 "$expected" | sort) <(printf '%s\n' "${!status_of[@]}" | sort) >&2 ||
    fail "$out: the merged lines name other videos (< missing, > extra)"

  local path folder count
  local -a folders=() thumbnails
  while IFS=$'\t' read -r path status; do
    [[ -n ${status_of[$path]+set} ]] || continue
    folder=$out/${path%.*}
    folders+=("$folder")
    [[ ${status_of[$path]} == "$status" ]] || fail "$path: ${status_of[$path]}, not $status"
    [[ ${output_of[$path]} == "$folder/" ]] || fail "$path: output ${output_of[$path]}, not $folder/"
    thumbnails=("$folder"/*)
    [[ -e ${thumbnails[0]} ]] && count=${#thumbnails[@]} || count=0
    files=${files_of[$path]}
    case $status in
    done)
      [[ $files -gt 0 && $files == "${expected_of[$path]}" ]] ||
        fail "$path: $files files of ${expected_of[$path]} expected"
      [[ $count == "$files" ]] || fail "$path: $count files in $folder, the line says $files"
      ;;
    skipped) ((count > 0)) || fail "$path: skipped, but $folder holds no thumbnail" ;;
    failed) [[ ${error_of[$path]} == *"$path"* ]] || fail "$path: the error does not name it: ${error_of[$path]}" ;;
    esac
    if [[ $status == failed ]]; then
      [[ ! -e $folder/.quorvane-done.json ]] || fail "$path: failed, yet recorded as done"
    else
      [[ -f $folder/.quorvane-done.json ]] || fail "$path: no record in $folder"
    fi
  done <"$expected"

  local stray
  stray=$(find "$out" -type f ! -name '.*' ! -path "$out/.shards/*" -printf '%h\n' | sort -u |
    grep -vxF -f <(printf '%s\n' "${folders[@]}"))
  [[ -z $stray ]] || fail "$out: thumbnails outside the videos' folders: $stray"
}

# Every process a run started, however it grouped them (parallel gives each job a group of its own),
# lies in the session of its leader: SIGKILL to each group in it, the leader's first.
kill_session() {
  local leader=$1 group
  kill -KILL -- "-$leader" 2>/dev/null
  wait "$leader" 2>/dev/null
  for _ in $(seq 100); do
    local groups
    groups=$(ps -s "$leader" -o pgid=,stat= | awk '$2 !~ /^Z/ { print $1 }' | sort -u)
    [[ -z $groups ]] && return 0
    for group in $groups; do kill -KILL -- "-$group" 2>/dev/null; done
    sleep 0.05
  done
  fail "processes of the killed run live on: $(ps -s "$leader" -o pid=,args=)"
}

# A run killed while the long video is half made (another video finished by then), run again.
check_killed_and_rerun() {
  local first=$1 out=$work/$engine-killed only=
  rm -rf "$out" "$out.log"
  # Slurm and Kubernetes lose one task; parallel loses the whole run on this machine.
  if [[ $engine == slurm || $engine == k8s ]]; then
    only=$(grep -l 'long/feature\.mp4' "$first"/.shards/shard-*.jsonl | sed 's/.*shard-\([0-9]*\)\.jsonl/\1/')
    [[ -n $only ]] || { fail "no shard of $first did the long video"; return; }
  fi
  # setsid: the run leads a session of its own, which kill_session empties.
  setsid bash "$0" "$bin" "$recipes" "$work" "$engine" --run "$out" "$slow_options" "$only" >/dev/null 2>&1 &
  local leader=$! long=$out/long/feature caught=0
  sleep 0.05
  [[ $(ps -o sid= -p "$leader" | tr -d ' ') == "$leader" ]] || fail "setsid did not make $leader lead a session"
  for _ in $(seq 600); do
    if compgen -G "$long/*.png" >/dev/null && [[ ! -e $long/.quorvane-done.json ]] &&
      [[ -n $(find "$out" -name .quorvane-done.json -print -quit 2>/dev/null) ]]; then
      caught=1
      break
    fi
    sleep 0.05
  done
  kill_session "$leader"
  if ((!caught)); then
    fail "the killed run never reached the long video with another one done: $(cat "$out.log")"
    return
  fi
  [[ ! -e $long/.quorvane-done.json ]] && compgen -G "$long/*.png" >/dev/null ||
    fail "the long video finished before the kill; make it longer"

  # The videos of the killed run's scope, with what the rerun should say of each.
  local expected=$work/$engine-rerun.tsv path status
  : >"$expected"
  while IFS=$'\t' read -r path status; do
    if [[ -n $only ]] && ! grep -qF "\"source\":\"$library/$path\"" "$first/.shards/shard-$only.jsonl"; then
      continue
    fi
    [[ -f $out/${path%.*}/.quorvane-done.json ]] && status=skipped
    printf '%s\t%s\n' "$path" "$status" >>"$expected"
  done <"$videos"
  grep -q $'\tskipped$' "$expected" || fail "no video was done before the kill"
  local before after
  before=$(find "$out" -type f ! -path "$out/.shards/*" -printf '%P\t%T@\n' | sort)

  local statuses
  statuses=$(run_shards "$out" "$slow_options" "$only")
  [[ $statuses == "$(expected_statuses "$out/.shards" "$only")" ]] ||
    fail "rerun exit statuses: $statuses; log: $(cat "$out.log")"
  check_results "$out" "$expected"
  local leftovers
  leftovers=$(find "$out" -name '.*.tmp')
  [[ -z $leftovers ]] || fail "half-written files of the killed run outlive the rerun: $leftovers"
  after=$(find "$out" -type f ! -path "$out/.shards/*" -printf '%P\t%T@\n' | sort)
  while IFS=$'\t' read -r path status; do
    [[ $status == skipped ]] || continue
    local prefix=${path%.*}/
    diff <(awk -F '\t' -v p="$prefix" 'index($1, p) == 1' <<<"$before") \
      <(awk -F '\t' -v p="$prefix" 'index($1, p) == 1' <<<"$after") >&2 ||
      fail "$path: done before the kill, yet its files changed on the rerun"
  done <"$expected"
}

check_engine() {
  local recipe
  case $engine in
  parallel | ssh) recipe=parallel-shards.sh ;;
  slurm) recipe=slurm-array.sbatch ;;
  k8s) recipe=k8s-shard.sh ;;
  esac
  # A branch this run does not take must parse too.
  bash -n "$recipes/$recipe" || fail "$recipe does not parse"
  # GNU parallel's notice goes to a terminal only; its will-cite file keeps it away for certain.
  export HOME=$work/home-$engine
  rm -rf "$HOME" && mkdir -p "$HOME/.parallel" && touch "$HOME/.parallel/will-cite"
  # The stand-in for ssh runs the remote command as sshd would: in the home folder, by the login
  # shell (sh here, so no bash-only quoting passes), with none of the caller's environment.
  printf '%s\n' '#!/usr/bin/env bash' 'shift; [[ ${1:-} == -- ]] && shift; cd "$HOME" || exit 255' \
    'exec env -i HOME="$HOME" PATH="$PATH" SHELL=/bin/sh /bin/sh -c "$*"' >"$HOME/ssh"
  chmod +x "$HOME/ssh"

  local out=$work/$engine-out
  rm -rf "$out" "$out.log"
  local statuses
  statuses=$(run_shards "$out" "--pieces 3")
  [[ $statuses == "$(expected_statuses "$out/.shards")" ]] ||
    fail "exit statuses: $statuses; log: $(cat "$out.log")"
  check_results "$out" "$videos"
  if grep -rqi 'cite' "$out/.shards" "$out.log"; then
    fail "GNU parallel's citation notice got into the results: $(grep -rli cite "$out/.shards" "$out.log")"
  fi
  [[ $engine == ssh ]] || check_killed_and_rerun "$out"
  [[ $engine != k8s ]] || check_pod_stop "$out"
}

# A pod told to stop (SIGTERM to the shard script, PID 1 in its container) stops its shard after the
# current file: the script hands the signal on and exits 143, and nothing of the run lives on.
check_pod_stop() {
  local first=$1 out=$work/k8s-stopped shard
  rm -rf "$out" "$out.log"
  shard=$(grep -l 'long/feature\.mp4' "$first"/.shards/shard-*.jsonl | sed 's/.*shard-\([0-9]*\)\.jsonl/\1/')
  JOB_COMPLETION_INDEX=$((shard - 1)) SHARD_COUNT=$shards LIBRARY=$library OUT=$out JOBS=1 \
    QUORVANE_OPTIONS=$slow_options setsid bash "$recipes/k8s-shard.sh" >"$out.log" 2>&1 &
  local pod=$! long=$out/long/feature
  for _ in $(seq 600); do
    compgen -G "$long/*.png" >/dev/null && break
    sleep 0.05
  done
  kill -TERM "$pod"
  local status=0
  wait "$pod" || status=$?
  [[ $status == 143 ]] || fail "the stopped pod exited $status, not 143: $(cat "$out.log")"
  [[ -z $(ps -s "$pod" -o pid=,stat= | awk '$2 !~ /^Z/') ]] ||
    fail "the stopped pod left processes: $(ps -s "$pod" -o pid=,args=)"
  kill_session "$pod"
  grep -q '"source":"[^"]*long/feature\.mp4".*"status":"stopped"' "$out/.shards/shard-$shard.jsonl" ||
    fail "the long video is not reported stopped: $(cat "$out/.shards/shard-$shard.jsonl")"
}

# The Job, its image and the shard script must agree: the index mode, the script's path, the
# variables it reads, the shard count.
check_k8s_files() {
  local yaml=$recipes/k8s-indexed-job.yaml containerfile=$recipes/Containerfile
  grep -qE '^\s*completionMode:\s*Indexed\s*$' "$yaml" || fail "the Job is not Indexed"
  local command
  command=$(sed -n 's/^\s*command:\s*\["\([^"]*\)".*/\1/p' "$yaml")
  [[ $(basename "$command") == k8s-shard.sh ]] || fail "the Job runs '$command', not k8s-shard.sh"
  grep -qE "k8s-shard\.sh\s+$command\b" "$containerfile" || fail "the image puts no k8s-shard.sh at $command"
  local variable
  for variable in SHARD_COUNT LIBRARY OUT; do
    grep -qE "^\s*- name: $variable\s*$" "$yaml" || fail "the Job sets no $variable"
  done
  local completions count
  completions=$(sed -n 's/^\s*completions:\s*\([0-9]*\)\s*$/\1/p' "$yaml")
  count=$(grep -A1 -E '^\s*- name: SHARD_COUNT' "$yaml" | sed -n 's/^\s*value:\s*"\?\([0-9]*\)"\?\s*$/\1/p')
  [[ -n $completions && $completions == "$count" ]] || fail "completions $completions, SHARD_COUNT $count"
  grep -qx 'FROM debian:12' "$containerfile" || fail "the image is not built FROM debian:12"
  grep -qE 'apt-get install -y .*\./quorvane_\*\.deb' "$containerfile" || fail "the image does not install our package"
}

# sbatch reads #SBATCH lines only up to the first command; later ones are silently ignored.
check_sbatch_header() {
  awk '/^#SBATCH/ { if (command) bad = 1 } !/^#/ && !/^\s*$/ { command = 1 } END { exit bad }' \
    "$recipes/slurm-array.sbatch" || fail "an #SBATCH line follows a command: sbatch ignores it"
}

if [[ ${5:-} == --run ]]; then # a run of check_killed_and_rerun, in a session of its own
  run_shards "$6" "$7" "$8" >/dev/null
  exit 0
fi
case $engine in
library) make_library ;;
parallel | ssh) check_engine ;;
slurm)
  check_sbatch_header
  check_engine
  ;;
k8s)
  check_k8s_files
  check_engine
  ;;
*)
  echo "unknown engine $engine" >&2
  exit 2
  ;;
esac
[[ $failures -eq 0 ]] && echo "$engine ok"
exit $((failures > 0))
