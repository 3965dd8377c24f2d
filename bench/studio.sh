#!/usr/bin/env bash
# Recording studio benchmark, through a private PulseAudio server started here
# (a pipe source as the microphone, fed in real time with a 440 Hz tone, and a
# null sink). The studio is the program's own window in a driver of its own,
# bench/parlanda-bench-studio, under Xvfb when it is installed (offscreen
# otherwise): it records prompt 1 at once, and measures its own CPU time and
# memory from inside. It prints:
#  - the studio's CPU time while recording 20 s, meter and waveform live, as a
#    share of the wall time of the same take (goal: at most 5%);
#  - its resident memory at the end of a 30 s take against its resident
#    memory when the take started (goal: at most 2 MB more).
#   bench/studio.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bench/parlanda-bench-studio
[ -x "$program" ] || { echo "missing $program: build first (cmake --build $build --target parlanda-bench-studio)" >&2; exit 1; }
for tool in pulseaudio pactl sox; do
  command -v "$tool" >/dev/null || { echo "missing $tool (Debian packages pulseaudio, pulseaudio-utils, sox)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-studio.XXXXXX")
server=
feeder=
cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
chmod 700 "$XDG_RUNTIME_DIR"
fifo=$work/mic.fifo
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
  -L module-native-protocol-unix \
  -L "module-pipe-source source_name=mic file=$fifo format=s16le rate=44100 channels=1" \
  -L "module-null-sink sink_name=spk" >"$work/pulseaudio.log" 2>&1 &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { echo "pulseaudio did not start:" >&2; cat "$work/pulseaudio.log" >&2; exit 1; }
pactl set-default-source mic

# 0.1 s of tone, written into the pipe source every 0.1 s of wall time.
sox -n -r 44100 -c 1 -b 16 -e signed -t raw "$work/chunk.raw" synth 0.1 sine 440 vol 0.3
# Starts once the studio records (its hidden take file is there), so that no
# tone waits in the pipe before the take.
feed() {
  local seconds=$1 folder=$2 start i
  for _ in $(seq 300); do [ -e "$folder/.After.wav.take" ] && break; sleep 0.05; done
  exec 3>"$fifo"
  start=${EPOCHREALTIME/./}
  for ((i = 1; i <= seconds * 10; i++)); do
    cat "$work/chunk.raw" >&3
    local due=$((start + i * 100000)) now=${EPOCHREALTIME/./}
    ((due > now)) && sleep "$(awk -v d=$((due - now)) 'BEGIN { printf "%.6f", d / 1e6 }')"
  done
  exec 3>&-
}

display=(env QT_QPA_PLATFORM=offscreen)
command -v xvfb-run >/dev/null && display=(xvfb-run -a -s "-screen 0 1280x1024x24")

# One take of `seconds` (31: the studio ends it at 30 s); prints the figures.
take() {
  local seconds=$1 folder=$work/rec$1
  feed $((seconds + 3)) "$folder" &
  feeder=$!
  mkdir -p "$folder"
  "${display[@]}" "$program" "$folder" "$seconds" 2>"$work/stderr$seconds.log"
  grep '^box: ' "$work/stderr$seconds.log" >>"$work/boxes.log" || true
  kill "$feeder" 2>/dev/null || true
  wait "$feeder" 2>/dev/null || true
  feeder=
}

value() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }

short=$(take 20)
long=$(take 31)
[ -s "$work/boxes.log" ] && { echo "the program showed boxes:" >&2; cat "$work/boxes.log" >&2; }

echo "Recording 20 s (take of $(value take_seconds "$short") s):"
echo "  wall time            $(value wall_seconds "$short") s"
echo "  studio's CPU time    $(value cpu_seconds "$short") s"
echo "  CPU share            $(value cpu_share_percent "$short") % of the wall time   (goal: at most 5 %)"
echo "A 30 s take (take of $(value take_seconds "$long") s):"
echo "  memory at its start  $(value rss_start_kb "$long") kB"
echo "  memory at its end    $(value rss_end_kb "$long") kB"
echo "  growth               $(value rss_growth_kb "$long") kB   (goal: at most 2048 kB)"
