#!/usr/bin/env bash
# The studio's whole road driven as a user would, every key counted: Parlanda
# started on an empty recordings folder (parlanda --studio FOLDER), 59 takes
# spoken with the keyboard, "Crea voce...", "Invia al navigatore..." and the
# pack on a device. The keys are real X key events (xdotool) into the real
# windows on a virtual X server; the microphone is a private PulseAudio pipe
# source fed with a speech-like tone; the device is a folder laid out as one
# (ttgo.bif and voices/) in a mount table of the script's own.
#   bench/studio-road.sh [build folder]
# PARLANDA_BENCH_TAKES=N records only N takes (to try the driver out); the
# road then stops before "Crea voce...".
# PARLANDA_BENCH_AUTO_END=0 records with "Fine automatica" off (Space to stop).
# PARLANDA_BENCH_CONTINUOUS=1 (the default) records with "Registrazione
# continua" on: one Space, then the phrases one after another, fed in real
# time; 0 presses Space for every take.
# PARLANDA_BENCH_SHOT=PICTURE.png speaks the first take 40 dB too quietly and
# saves a picture of the screen right after it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/cmake/install-deps.sh"
build=$(cd "${1:-$root/build}" && pwd)
program=$build/dist/Parlanda
[ -x "$program" ] && [ -x "$build/dist/parlanda-rec" ] ||
  { echo "missing $program or parlanda-rec: build first (cmake --build $build)" >&2; exit 1; }
takes=${PARLANDA_BENCH_TAKES:-59}
auto_end=${PARLANDA_BENCH_AUTO_END:-1}
continuous=${PARLANDA_BENCH_CONTINUOUS:-1}
[ "$auto_end" = 1 ] || continuous=0

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-road.XXXXXX")
server= xvfb= parlanda=
cleanup() {
  [ -n "$parlanda" ] && kill "$parlanda" 2>/dev/null && wait "$parlanda" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work/home
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Parlanda" "$HOME" "$work/rec"
chmod 700 "$XDG_RUNTIME_DIR"
printf '[General]\nautoEnd=%s\ncontinuous=%s\n' "$([ "$auto_end" = 1 ] && echo true || echo false)" \
  "$([ "$continuous" = 1 ] && echo true || echo false)" >"$XDG_CONFIG_HOME/Parlanda/studio.conf"

# The device: a folder laid out as one, found through a mount table.
device=$work/mounts/media/u/TOMTOM
mkdir -p "$device/voices"
printf '[TomTomGo]\n' >"$device/ttgo.bif"
printf '22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 8:17 / /media/u/TOMTOM rw,nosuid - vfat /dev/sdb1 rw\n' \
  >"$work/mounts/mountinfo"
export PARLANDA_TEST_MOUNTS=$work/mounts

fifo=$work/mic.fifo
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
  -L module-native-protocol-unix \
  -L "module-pipe-source source_name=mic file=$fifo format=s16le rate=44100 channels=1" \
  -L "module-null-sink sink_name=spk" >"$work/pulseaudio.log" 2>&1 &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source mic
# A phrase: 0.2 s of silence, 0.6 s of voice-like sound, then the silence
# that ends the take by itself (1.4 s), or the moment the speaker takes to
# press Space (0.2 s).
tail=1.4
[ "$auto_end" = 1 ] || tail=0.2
sox -n -t raw -r 44100 -e signed -b 16 -c 1 "$work/phrase.raw" synth 0.6 sine 180 sine 360 remix - \
  vol 0.35 pad 0.2 "$tail"
sox -t raw -r 44100 -e signed -b 16 -c 1 "$work/phrase.raw" -t raw "$work/quiet.raw" vol 0.01

display=:$((100 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

keys=0
declare -A part
# One key (xdotool's names), counted under `part`, into whatever window has the keyboard.
press() {
  keys=$((keys + 1))
  part[$1]=$((${part[$1]:-0} + 1))
  xdotool key --clearmodifiers "$2"
  sleep 0.15
}
type_text() {
  keys=$((keys + ${#2}))
  part[$1]=$((${part[$1]:-0} + ${#2}))
  xdotool type --delay 30 "$2"
  sleep 0.15
}
# Waits (up to $2 tenths of a second) for `$1` to succeed.
wait_for() {
  for _ in $(seq "${2:-100}"); do eval "$1" && return 0; sleep 0.1; done
  echo "gave up waiting for: $1" >&2
  return 1
}
recording() { [ -n "$(pactl list short source-outputs)" ]; }
window_named() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
focus_named() {
  local id
  id=$(xdotool search --onlyvisible --name "$1" | tail -1)
  xdotool windowfocus --sync "$id"
  sleep 0.3
}

QT_QPA_PLATFORM=xcb "$program" --studio "$work/rec" >"$work/parlanda.log" 2>&1 &
parlanda=$!
wait_for 'window_named "Studio di registrazione"' 200
focus_named "Studio di registrazione"

# Writes a raw file into the microphone 0.1 s of sound every 0.1 s, as a reader speaks.
feed_real_time() {
  local bytes=8820 size at=0 start due now
  size=$(stat -c %s "$1")
  exec 3>"$fifo"
  start=${EPOCHREALTIME/./}
  while ((at < size)); do
    dd if="$1" bs="$bytes" skip=$((at / bytes)) count=1 status=none >&3
    at=$((at + bytes))
    due=$((start + at * 100000 / bytes)) now=${EPOCHREALTIME/./}
    ((due > now)) && sleep "$(awk -v d=$((due - now)) 'BEGIN { printf "%.6f", d / 1e6 }')"
  done
  exec 3>&-
}
wavs() { find "$work/rec" -maxdepth 1 -name '*.wav' | wc -l; }

if [ "$continuous" = 1 ]; then
  # One Space: the studio listens, measures the room, and takes each phrase as it comes.
  press takes space
  wait_for recording 100
  sox -n -t raw -r 44100 -e signed -b 16 -c 1 "$work/room.raw" trim 0 0.7
  feed_real_time "$work/room.raw"
  for ((take = 1; take <= takes; take++)); do
    feed_real_time "$work/phrase.raw"
    wait_for "[ \$(wavs) -ge $take ]" 100
  done
  # The question that offers "Crea voce..." once every prompt has a good take: No,
  # the road goes on with the button as before.
  if [ "$takes" -ge 59 ]; then
    sleep 1
    focus_named "Studio di registrazione"  # the question's box, the newest window of that name
    press create Return
    focus_named "Studio di registrazione"
  fi
  echo "takes on disk after the reading: $(wavs)"
fi
for ((take = 1; take <= takes && continuous != 1; take++)); do
  press takes space
  wait_for recording 100
  if [ "$take" = 1 ] && [ -n "${PARLANDA_BENCH_SHOT:-}" ]; then cat "$work/quiet.raw" >"$fifo"
  else cat "$work/phrase.raw" >"$fifo"; fi
  if [ "$auto_end" != 1 ]; then
    sleep 0.3
    press takes space
  fi
  wait_for '! recording' 200
  if [ "$take" = 1 ] && [ -n "${PARLANDA_BENCH_SHOT:-}" ]; then
    sleep 0.5
    import -window root "$PARLANDA_BENCH_SHOT"
  fi
  # Space works again a second after a take that ended by itself, as a user waits for.
  sleep 1.1
done
recorded=$(find "$work/rec" -maxdepth 1 -name '*.wav' | wc -l)
clean=no
[ "$recorded" -ge 59 ] && "$build/dist/parlanda-cli" check "$work/rec" >"$work/check.txt" 2>&1 && clean=yes

made=
if [ "$takes" -ge 59 ]; then
  # "Crea voce...": the voice's name, Enter makes the pack, Esc closes the dialog.
  press create alt+c
  wait_for 'window_named "^Crea voce$"' 50
  focus_named "^Crea voce$"
  type_text create "Prova"
  press create Return
  wait_for '[ -n "$(find "$HOME" -maxdepth 1 -iname "data*.chk")" ]' 600 && sleep 1
  made=$(find "$HOME" -maxdepth 1 -iname 'data*.chk' | head -1)
  press create Escape
  # "Invia al navigatore...": the pack and the device are filled in; Enter sends,
  # Enter closes the box that says it was sent, Esc closes the dialog.
  focus_named "Studio di registrazione"
  press send alt+n
  wait_for 'window_named "^Invia al navigatore$"' 50
  focus_named "^Invia al navigatore$"
  press send Return
  wait_for '[ -n "$(find "$device/voices" -maxdepth 1 -iname "data*.chk")" ]' 600 && sleep 1
  press send Return
  press send Escape
fi

echo "recordings made: $recorded of $takes"
[ "$recorded" -ge 59 ] && echo "parlanda-cli check finds no problem in them: $clean"
for p in takes create send; do echo "keys $p: ${part[$p]:-0}"; done
echo "keys in all: $keys"
if [ -n "$made" ]; then
  sent=$device/voices/$(basename "$made")
  if cmp -s "$made" "$sent"; then echo "pack on the device: $sent (same bytes as $made)"
  else echo "the pack did not reach the device" >&2; exit 1; fi
fi
goal=$((takes + 15))
[ "$auto_end" = 1 ] || goal=$((2 * takes + 15))
[ "$continuous" = 1 ] && goal=15
echo "goal: at most $goal keys"
