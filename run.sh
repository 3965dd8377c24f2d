#!/usr/bin/env bash
# Sets up what is missing, builds, and starts Parlanda from build/dist/.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "Parlanda needs a graphical display, and none is set: start it from a desktop session, or under a virtual one with: xvfb-run ./run.sh" >&2
  exit 1
fi
exec build/dist/Parlanda "$@"
