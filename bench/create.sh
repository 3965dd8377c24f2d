#!/usr/bin/env bash
# Create-voice benchmark: the program makes a pack from 59 recordings (2-second
# stereo 44.1 kHz) and, in the same run, shell loops do the same work with the
# same tools: 59 encoder runs with the program's options, one after another
# (seq_loop) or as many at once as there are processors (par_loop, xargs -P),
# then the join by the voice-pack tool in table order. Prints the program's
# wall time as a ratio to each loop's and the program's own CPU time as a
# share of its wall time (medians over the rounds). The own CPU time of each
# front end is set against that of the least possible driver of the same tool
# runs (bare_loop), the floor of what running these tools costs on this
# machine: the window's count (from the click to the end) against the loop's
# own count, parlanda-cli's (a whole process) against the bare loop's whole
# process. spawn_loop is the same floor with the tools started by posix_spawn,
# as the program starts them; xargs's share is shown for comparison.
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

# The loops' untimed set-up: the recordings and the voice-pack tool in a fresh folder.
loop_prepare() {
  rm -rf "$work/loop" && mkdir "$work/loop"
  cp "$work/recordings/"*.wav "$work/loop/"
  cp "$data/viftool/viftool.exe" "$work/loop/"
}
loop_join() {
  (cd "$work/loop" && ./viftool.exe join 61 "Voce di prova" data61.vif >/dev/null 2>&1)
  [ -s "$work/loop/data61.chk" ] || { echo "the loop made no pack" >&2; exit 1; }
}

seq_loop_round() {
  loop_prepare
  local start wav
  start=$(now)
  for wav in "$work/loop/"*.wav; do
    "$data/oggenc.exe" -q3 --resample 16000 --downmix "$wav" >/dev/null 2>&1
  done
  loop_join
  wall_since "$start"
}

# The 59 encoder runs, each through the driver function $1.
loop_tools() {
  printf '%s\n' "$work/loop/"*.wav | "$1" "$data/oggenc.exe" -q3 --resample 16000 --downmix
}
par_loop_round() { timed_loop_round parallel_each; }
# The floor: the same encoder runs by the least possible driver, then the join.
bare_loop_round() { timed_loop_round bare_each; }
# The same with posix_spawn in place of vfork: the floor for a driver that
# starts its tools as the program does, shown for comparison.
spawn_loop_round() { timed_loop_round spawn_each; }

# The same job without a window: `parlanda-cli create` in the same private
# program folder. Its own CPU time (its tools' not counted) comes from
# parlanda-bench-own-cpu.
cli_round() {
  rm -rf "$work/cli-dest" && mkdir "$work/cli-dest"
  local out
  out=$("$own_cpu" "$work/program/parlanda-cli" --quiet create --voice "Voce di prova" \
    "$work/recordings" "$work/cli-dest")
  if [ "$(awk '$1 == "status" { print $2 }' <<<"$out")" != 0 ] || [ ! -s "$work/cli-dest/data61.chk" ]; then
    echo "parlanda-cli create failed" >&2
    exit 1
  fi
  grep -E '^(wall_s|cpu_s) ' <<<"$out"
}

contenders=(program seq_loop par_loop bare_loop spawn_loop)
if [ -x "$work/program/parlanda-cli" ] && [ -x "$own_cpu" ]; then
  contenders+=(cli)
else
  echo "parlanda-cli create: not measured (build parlanda-cli and parlanda-bench-own-cpu first)" >&2
fi
run_rounds "create (59 prompts, quality 3, 16000 Hz)"
ratio program par_loop "at most 1.10"
ratio program seq_loop "at most 0.75 on 2 processors"
cpu_share program "under 5%"
cpu_share par_loop "none; xargs itself, for comparison"
cpu_share bare_loop "none; the least any driver of these tools spends here"
cpu_share spawn_loop "none; the same, starting its tools with posix_spawn"
cpu_ratio program bare_loop "at most 2"
cpu_ratio program spawn_loop "none; against a floor that starts its tools with posix_spawn"
if [[ " ${contenders[*]} " == *" cli "* ]]; then
  ratio cli par_loop "at most 1.05 (and at most 1.10 for the parallel runs)"
  ratio cli seq_loop "at most 1.05 (and at most 0.75 for the parallel runs)"
  cpu_share cli "under 3%"
  cpu_ratio cli bare_loop "at most 1.5" whole
  cpu_ratio cli bare_loop "none; a start and an exit set against a loop without them"
  cpu_ratio cli spawn_loop "none; against a floor that starts its tools with posix_spawn" whole
fi
