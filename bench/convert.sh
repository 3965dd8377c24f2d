#!/usr/bin/env bash
# Convert-voice benchmark: the program converts a Mobile pack of 59 prompts
# (made from 2-second stereo 44.1 kHz recordings) for GO/Navigator and, in
# the same run, a shell loop runs the same tools: 59 decoder runs, 59 encoder
# runs with the program's options, and the join in table order (the loop gets
# the prompts already split; the program splits the pack itself). Prints the
# program's wall time as a ratio to the loop's and the program's own CPU time
# as a share of its wall time (medians over the rounds).
#   bench/convert.sh [build folder]    (default: build; ROUNDS=3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-3}
. "$root/bench/commands-common.sh"

# The pack to convert, made by the program itself.
"$recordings" "$work/recordings" 2 44100 2 named
mkdir "$work/source"
drive create "$work/program" "$work/recordings" "$work/source" >/dev/null
mapfile -t names < <("$recordings" --names)

program_round() {
  rm -rf "$work/dest" && mkdir "$work/dest"
  drive convert "$work/program" "$work/source/data61.chk" "$work/dest"
}

loop_round() {
  rm -rf "$work/loop" && mkdir "$work/loop"
  cp "$data/viftool/viftool.exe" "$work/loop/"
  # The prompts, split from the pack and named, are the loop's untimed input.
  cp "$work/source/data61.chk" "$work/loop/data20.ogg"
  "$data/oggsplit.exe" "$work/loop/data20.ogg" >/dev/null 2>&1
  rm "$work/loop/data20.ogg"
  local start end k part
  for k in $(seq 1 59); do
    printf -v part '%s/loop/data20.c%02d.g01.ogg' "$work" "$k"
    mv "$part" "$work/loop/${names[k - 1]}"
  done
  start=$(now)
  for k in $(seq 1 59); do
    "$data/oggdec.exe" "$work/loop/${names[k - 1]}" >/dev/null 2>&1
  done
  for k in $(seq 1 59); do
    "$data/oggenc.exe" -q3 --resample 22000 --downmix "$work/loop/${names[k - 1]%.ogg}.wav" >/dev/null 2>&1
  done
  (cd "$work/loop" && ./viftool.exe join 61 "ZariDU" data61.vif >/dev/null 2>&1)
  end=$(now)
  [ -s "$work/loop/data61.chk" ] || { echo "the loop made no pack" >&2; exit 1; }
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

run_rounds "convert (59 prompts, decode, quality 3 at 22000 Hz)"
