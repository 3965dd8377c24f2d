#!/usr/bin/env bash
# Picture of the recording studio for the user guide, taken under a virtual X
# server with a private PulseAudio server whose one microphone is a silent
# "Microfono USB": eight takes made up by studio-shot, one with a problem.
#   tests/studio/screenshot.sh <build folder> [picture] [continuous]   (default: docs/studio.png)
# With "continuous": the continuous mode listening between two prompts.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: screenshot.sh <build folder> [picture]}
out=${2:-$root/docs/studio.png}
mode=${3:-}
cmake --build "$build" --target studio-shot parlanda-rec -j2 >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-studio-shot.XXXXXX")
server= xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --system=false --disallow-exit \
  -L module-native-protocol-unix \
  -L "module-null-source source_name=mic description='Microfono USB'" \
  -L "module-null-sink sink_name=spk" >"$work/pulseaudio.log" 2>&1 &
server=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source mic
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/tests/studio/studio-shot" "$work/rec" "$out" $mode
echo "Saved $out"
