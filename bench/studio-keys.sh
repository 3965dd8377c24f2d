#!/usr/bin/env bash
# Keys a user presses in the studio from an empty folder to 59 clean takes,
# with "Fine automatica" on (the whole road to the pack on a device has a goal
# of at most 59 + 15; "Crea voce..." and the send are not driven yet). The
# studio runs offscreen with a
# private PulseAudio server whose microphone is a pipe source the driver
# speaks into.
#   bench/studio-keys.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
program=$build/bench/parlanda-bench-studio-keys
[ -x "$program" ] || { echo "missing $program: build first (cmake --build $build --target parlanda-bench-studio-keys)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-keys.XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config HOME=$work/home
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$HOME" "$work/rec"
chmod 700 "$XDG_RUNTIME_DIR"
fifo=$work/mic.fifo
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
  -L module-native-protocol-unix \
  -L "module-pipe-source source_name=mic file=$fifo format=s16le rate=44100 channels=1" \
  -L "module-null-sink sink_name=spk" >"$work/pulseaudio.log" 2>&1 &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source mic

# Offscreen: without a window manager an X server never activates a window,
# and the keys' shortcuts need an active one.
display=(env QT_QPA_PLATFORM=offscreen)
"${display[@]}" "$program" "$fifo" "$work/rec" | tee "$work/out.txt"
keys=$(awk '$1 == "keys" { print $2 }' "$work/out.txt")
echo "Keys for 59 takes from an empty folder: $keys   (the 59 takes' share of the goal: 59)"
