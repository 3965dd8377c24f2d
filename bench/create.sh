#!/usr/bin/env bash
# Create-voice benchmark: the program makes a pack from 59 recordings (2-second
# stereo 44.1 kHz) and, in the same run, a shell loop does the same work with
# the same tools: 59 encoder runs with the program's options, then the join
# by the voice-pack tool in table order. Prints the program's wall time as a
# ratio to the loop's and the program's own CPU time as a share of its wall
# time (medians over the rounds).
#   bench/create.sh [build folder]     (default: build; ROUNDS=3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-3}
. "$root/bench/commands-common.sh"

"$recordings" "$work/recordings" 2 44100 2 named

program_round() {
  rm -rf "$work/dest" && mkdir "$work/dest"
  drive create "$work/program" "$work/recordings" "$work/dest"
}

loop_round() {
  rm -rf "$work/loop" && mkdir "$work/loop"
  cp "$work/recordings/"*.wav "$work/loop/"
  cp "$data/viftool/viftool.exe" "$work/loop/"
  local start end
  start=$(now)
  for wav in "$work/loop/"*.wav; do
    "$data/oggenc.exe" -q3 --resample 16000 --downmix "$wav" >/dev/null 2>&1
  done
  (cd "$work/loop" && ./viftool.exe join 61 "Voce di prova" data61.vif >/dev/null 2>&1)
  end=$(now)
  [ -s "$work/loop/data61.chk" ] || { echo "the loop made no pack" >&2; exit 1; }
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

run_rounds "create (59 prompts, quality 3, 16000 Hz)"
