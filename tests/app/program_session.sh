#!/usr/bin/env bash
# One whole session of the program on a real X server, driven by real input events (xdotool):
# a start with a video named on the command line (a name that is no UTF-8: a lone byte 0xE9), a
# second copy that ends at once, a video opened
# by typing its path into the file dialog, GENERATE, the thumbnails on disk, the completion dialog,
# a second video handed over by another start and played to its end, Exit, and a new start once the
# first copy has ended, back where the first was moved.
#   program_session.sh PROGRAM DECODER_LIBRARY TESTVIDEO_TOOL
# Ends with 77 (skipped) when there is no X display to use.
set -euo pipefail
program=$1 decoder=$2 testvideo=$3

if [[ -z "${DISPLAY:-}" ]] || ! xdpyinfo >/dev/null 2>&1; then
  echo "no X display: skipped"
  exit 77
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# A private copy of the program with its build folder's marker: without a save folder the
# thumbnails land in its own folder, as for a program run where it was built.
mkdir -m 700 "$work/prog" "$work/run"
cp "$program" "$decoder" "$(dirname "$program")/quorvane-build-tree" "$work/prog/"
quorvane="$work/prog/$(basename "$program")"
video="$work/session clip.flv"
"$testvideo" --size 320x240 --rate 25 --frames 50 "$video" >/dev/null
# Names the file system holds as bytes that are no UTF-8 reach the decoder as those bytes.
odd="$work/caf"$'\xe9'" clip.flv"
cp "$video" "$odd"
second="$work/second clip "$'\xe9'".mp4"
"$testvideo" --codec mpeg4mp4 --size 320x240 --rate 25 --frames 75 "$second" >/dev/null

# Its own settings too: a user's kept mode or save folder must not steer the session.
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb
unset SDL_VIDEODRIVER

# The id of the visible window with exactly that title, once there is one (bounded wait).
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
wait_gone() {
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
# Waits for a process to end and gives its exit code (124 when it did not end in time).
wait_exit() {
  for _ in $(seq 300); do
    if ! kill -0 "$1" 2>/dev/null; then
      local rc=0
      wait "$1" || rc=$?
      echo "$rc"
      return 0
    fi
    sleep 0.1
  done
  echo 124
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
# The frame index the video area shows: a 320x240 picture fills the height of the 395x193 area at
# (37, 151), 257 pixels wide and centred.
panel_frame() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "257x193+$((X + 37 + 69))+$((Y + 151))" -quality 95 "$work/panel.jpg"
  "$testvideo" --read "$work/panel.jpg" 2>/dev/null || true
}
# Opens the Action menu with its mnemonic and picks Exit.
exit_program() {
  xdotool windowfocus --sync "$1"
  xdotool key --delay 100 alt+a e
}

"$quorvane" "$odd" &
pids+=($!)
first=$!
main=$(wait_window '.*Quorvane') || fail "the main window did not appear"

# The video named on the command line is open once the window is up, its first frame on show.
shown=
for _ in $(seq 50); do
  shown=$(panel_frame "$main")
  [[ $shown == 0 ]] && break
  sleep 0.1
done
[[ $shown == 0 ]] || fail "the video area shows frame '$shown' after the start with a video, not frame 0"

# A second copy ends at once with 0 and shows nothing.
rc=0
timeout 20 "$quorvane" || rc=$?
[[ $rc -eq 0 ]] || fail "the second copy ended with $rc"
[[ $(xdotool search --onlyvisible --name 'Quorvane$' | wc -l) -eq 1 ]] || fail "the second copy showed a window"
kill -0 "$first" || fail "the first copy ended"

# "Open a Video" (485, 136, 281 x 44), then the path typed into the file dialog.
click "$main" 625 160
dialog=$(wait_window Open) || fail "the file dialog did not appear"
xdotool windowfocus --sync "$dialog"
sleep 0.3
xdotool type --delay 2 "$video"
xdotool key Return
wait_gone Open || fail "the file dialog stayed open"

# The first frame is on show right after the open, given a few seconds on a busy machine.
shown=
for _ in $(seq 20); do
  sleep 0.25
  shown=$(panel_frame "$main")
  [[ $shown == 0 ]] && break
done
[[ $shown == 0 ]] || fail "the video area shows frame '$shown' after the open, not frame 0"

# GENERATE (485, 413, 281 x 44) in the default mode, the whole video.
sleep 0.5
click "$main" 625 435
done_dialog=$(wait_window Congratulations) || fail "no completion dialog"
output="$work/prog/session clip"
count=$(find "$output" -name '*.jpg' 2>/dev/null | wc -l)
[[ $count -eq 50 ]] || fail "$count thumbnails in $output, not 50"
[[ $("$testvideo" --read "$output/session clip_49.jpg") == 49 ]] || fail "the last thumbnail is not frame 49"

xdotool windowfocus --sync "$done_dialog"
xdotool key Return
wait_gone Congratulations || fail "the completion dialog stayed open"

# Another start with a video, named relative to its own folder, hands it to the running copy and
# ends at once. Played to its end, the video area shows the second video's last frame, 74.
rc=0
(cd "$work" && timeout 20 "$quorvane" "$(basename "$second")") || rc=$?
[[ $rc -eq 0 ]] || fail "the start handing over a video ended with $rc"
[[ $(xdotool search --onlyvisible --name 'Quorvane$' | wc -l) -eq 1 ]] || fail "the handing start showed a window"
sleep 0.5
click "$main" 233 390
for _ in $(seq 100); do
  shown=$(panel_frame "$main")
  [[ $shown == 74 ]] && break
  sleep 0.1
done
[[ $shown == 74 ]] || fail "the handed-over video did not play to its last frame 74: the area shows '$shown'"

# Moved, then closed: the next start comes back there instead of the centre.
xdotool windowmove --sync "$main" 40 30
sleep 0.3
exit_program "$main"
rc=$(wait_exit "$first")
[[ $rc -eq 0 ]] || fail "the program ended with $rc"

# The lock went with the first copy: a new one starts and shows its window.
"$quorvane" &
pids+=($!)
again=$!
main=$(wait_window '.*Quorvane') || fail "a new copy did not start after the first ended"
sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$main")"
[[ "$X,$Y" == "40,30" ]] || fail "the window came back at $X,$Y, not where it was closed (40,30)"
exit_program "$main"
rc=$(wait_exit "$again")
[[ $rc -eq 0 ]] || fail "the new copy ended with $rc"
echo "session passed"
