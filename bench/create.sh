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

# --- parlanda-cli create (begin) ---------------------------------------------
# The same job without a window: `parlanda-cli create` in the same private
# program folder against the same shell loop, alternating round by round.
# Goals: at most 1.05 times the loop's wall time; the program's own CPU time
# (its tools' not counted) under 3% of its wall time.
own_cpu=$build/bench/parlanda-bench-own-cpu
if [ -x "$work/program/parlanda-cli" ] && [ -x "$own_cpu" ]; then
  cli_walls=() cli_cpus=() cli_loops=()
  for i in $(seq 1 "$rounds"); do
    rm -rf "$work/cli-dest" && mkdir "$work/cli-dest"
    out=$("$own_cpu" "$work/program/parlanda-cli" --quiet create --voice "Voce di prova" \
      "$work/recordings" "$work/cli-dest")
    if [ "$(awk '$1 == "status" { print $2 }' <<<"$out")" != 0 ] || [ ! -s "$work/cli-dest/data61.chk" ]; then
      echo "parlanda-cli create failed" >&2
      exit 1
    fi
    cli_walls+=("$(awk '$1 == "wall_s" { print $2 }' <<<"$out")")
    cli_cpus+=("$(awk '$1 == "cpu_s" { print $2 }' <<<"$out")")
    cli_loops+=("$(loop_round)")
  done
  cli_wall=$(printf '%s\n' "${cli_walls[@]}" | median)
  cli_cpu=$(printf '%s\n' "${cli_cpus[@]}" | median)
  cli_loop=$(printf '%s\n' "${cli_loops[@]}" | median)
  echo "parlanda-cli create (59 prompts, quality 3, 16000 Hz), $rounds rounds"
  echo "  parlanda-cli wall ${cli_wall} s (own CPU ${cli_cpu} s), shell loop wall ${cli_loop} s"
  awk -v w="$cli_wall" -v l="$cli_loop" 'BEGIN { printf "  wall time ratio parlanda-cli/loop: %.3f (goal: at most 1.05)\n", w / l }'
  awk -v w="$cli_wall" -v c="$cli_cpu" 'BEGIN { printf "  own CPU share of wall time: %.1f%% (goal: under 3%%)\n", 100 * c / w }'
else
  echo "parlanda-cli create: not measured (build parlanda-cli and parlanda-bench-own-cpu first)" >&2
fi
# --- parlanda-cli create (end) -----------------------------------------------
