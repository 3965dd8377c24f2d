#!/usr/bin/env bash
# Screenshot of the About box under a virtual X server, for checking its layout
# against the window table by eye.
#   tests/about/screenshot.sh <build folder> [output folder]
set -euo pipefail
build=${1:?usage: screenshot.sh <build folder> [output folder]}
out=${2:-$build/about-shot}
mkdir -p "$out"
cmake --build "$build" --target about-shot -j2 >/dev/null
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/tests/about/about-shot" "$out/about.png" "$out/about-outlined.png"
echo "Saved $out/about.png and $out/about-outlined.png"
