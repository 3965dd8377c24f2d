#!/usr/bin/env bash
# Drives the real program in a private X server: types a voice name, presses
# "Crea Voce (*.chk - *.vif)", answers the open and save dialogs by typing
# paths, confirms every message box, and checks that data61.chk and
# data61.vif are in the destination once the program has ended.
#   xvfb_create.sh <program folder> <recordings generator>
# Everything it starts is killed on exit; it gives up after a deadline.
set -euo pipefail

dist=$1
make_recordings=$2
deadline=$((SECONDS + ${PARLANDA_XVFB_SECONDS:-240}))

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda xvfb.XXXXXX")
xvfb_pid=
app_pid=
cleanup() {
  # A program still running has failed the test; it gets no chance to ask questions.
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$work/parlanda.log" ]; then
    echo "--- Parlanda's output (last lines):" >&2
    tail -n 60 "$work/parlanda.log" >&2
  fi
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -display "$DISPLAY" -window root "${TMPDIR:-/tmp}/parlanda-xvfb-failure.png" 2>/dev/null &&
      echo "screen saved in ${TMPDIR:-/tmp}/parlanda-xvfb-failure.png" >&2
  fi
  exit 1
}
in_time() { [ "$SECONDS" -lt "$deadline" ] || fail "timed out: $1"; }

# A private copy of the program folder, so its Temp/ is its own.
cp -a "$dist" "$work/program"
"$make_recordings" "$work/recordings" 0.3 44100 2 named
mkdir "$work/destination"

# A free display number; another test may take one at the same moment, so
# a server that does not come up moves on to the next number.
display=
for n in $(seq 90 99); do
  [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    if DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
      display=$n
      break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$display" ] && break
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$display" ] || fail "no X server could be started on :90 to :99: $(cat "$work/xvfb.log")"
export DISPLAY=":$display"

unset QT_QPA_PLATFORM
(cd "$work" && exec "$work/program/Parlanda") >"$work/parlanda.log" 2>&1 &
app_pid=$!

# Visible windows whose title matches the pattern, newest last.
windows() { xdotool search --onlyvisible --name "$1" 2>/dev/null || true; }
wait_window() {
  local found
  while :; do
    found=$(windows "$1" | tail -n 1)
    [ -n "$found" ] && { echo "$found"; return; }
    kill -0 "$app_pid" 2>/dev/null || fail "Parlanda ended while waiting for \"$1\""
    in_time "waiting for \"$1\""
    sleep 0.2
  done
}
# The file dialog: a visible window that is neither the main window nor a box.
wait_file_dialog() {
  local w name
  while :; do
    for w in $(windows '.'); do
      name=$(xdotool getwindowname "$w" 2>/dev/null || true)
      case "$name" in
        "Parlanda v 1.00" | Parlanda | "") ;;
        *) echo "$w"; return ;;
      esac
    done
    kill -0 "$app_pid" 2>/dev/null || fail "Parlanda ended while waiting for a file dialog"
    in_time "waiting for a file dialog"
    sleep 0.2
  done
}
# Clicks at a point of the main window's client area (the area below the menu bar).
click_client() {
  local x=$1 y=$2 geometry width height
  eval "$(xdotool getwindowgeometry --shell "$main")"
  # The client area is the bottom 402 pixels of the window.
  xdotool mousemove --sync $((X + x)) $((Y + HEIGHT - 402 + y)) click 1
}
# Types a full path into a file dialog's name field and accepts it.
answer_file_dialog() {
  local dialog=$1 path=$2
  xdotool windowfocus --sync "$dialog"
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 5 "$path"
  xdotool key Return
  while windows '.' | grep -qx "$dialog"; do
    in_time "file dialog closing"
    sleep 0.2
  done
}

main=$(wait_window '^Parlanda v 1\.00$')
sleep 0.5
# Voice name (Edit1 at 96,32, 89 x 21), then "Crea Voce (*.chk - *.vif)" (Button1 at 8,160, 217 x 41).
click_client $((96 + 44)) $((32 + 10))
xdotool type --delay 20 "Voce Xvfb"
click_client $((8 + 108)) $((160 + 20))

answer_file_dialog "$(wait_file_dialog)" "$work/recordings/After.wav"
answer_file_dialog "$(wait_file_dialog)" "$work/destination/Fai Click su Salva"

# Confirm every message box until the program ends. A program that shows no
# box for a long time has stopped somewhere.
boxes=0
last_box=$SECONDS
while kill -0 "$app_pid" 2>/dev/null; do
  in_time "confirming message boxes ($boxes so far)"
  [ $((SECONDS - last_box)) -lt 90 ] || fail "no message box for 90 s ($boxes confirmed)"
  box=$(windows '^Parlanda$' | tail -n 1)
  if [ -n "$box" ]; then
    xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return && boxes=$((boxes + 1))
    last_box=$SECONDS
    sleep 0.1
  else
    sleep 0.2
  fi
done
wait "$app_pid" || fail "Parlanda exited with status $?"
app_pid=

for f in data61.chk data61.vif; do
  [ -s "$work/destination/$f" ] || fail "$f missing from the destination (boxes confirmed: $boxes; found: $(ls "$work/destination"))"
done
[ ! -e "$work/destination/Fai Click su Salva" ] || fail "the save dialog's name was used as a file"
printf 'Voce Xvfb\ndata61.chk\nVoce Xvfb\n1\n-1\n-1\n1\n' | cmp -s - "$work/destination/data61.vif" || fail "data61.vif does not describe the voice"
echo "PASS: data61.chk and data61.vif delivered after $boxes message boxes"
