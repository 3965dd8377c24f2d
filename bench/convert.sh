#!/usr/bin/env bash
# Convert-voice benchmark: the program converts a Mobile pack of 59 prompts
# (made from 2-second stereo 44.1 kHz recordings) for GO/Navigator and, in
# the same run, shell loops run the same tools: 59 decoder runs, then 59
# encoder runs with the program's options, one after another (seq_loop) or as
# many at once as there are processors (par_loop, xargs -P), then the join in
# table order (the loops get the prompts already split; the program splits
# the pack itself). Prints the wall time of the program and of
# `parlanda-cli convert` as a ratio to each loop's, and the program's own CPU
# time as a share of its wall time (medians over the rounds). The own CPU
# time of each front end is set against that of the least possible driver of
# the same tool runs (bare_loop), the floor of what running these tools costs
# on this machine: the window's count (from the click to the end) against the
# loop's own count, parlanda-cli's (a whole process) against the bare loop's
# whole process. spawn_loop is the same floor with the tools started by
# posix_spawn, as the program starts them; xargs's share is shown for
# comparison.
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

# The loops' untimed set-up: the prompts, split from the pack and named, and
# the voice-pack tool in a fresh folder.
loop_prepare() {
  rm -rf "$work/loop" && mkdir "$work/loop"
  cp "$data/viftool/viftool.exe" "$work/loop/"
  cp "$work/source/data61.chk" "$work/loop/data20.ogg"
  "$data/oggsplit.exe" "$work/loop/data20.ogg" >/dev/null 2>&1
  rm "$work/loop/data20.ogg"
  local k part
  for k in $(seq 1 59); do
    printf -v part '%s/loop/data20.c%02d.g01.ogg' "$work" "$k"
    mv "$part" "$work/loop/${names[k - 1]}"
  done
}
loop_join() {
  (cd "$work/loop" && ./viftool.exe join 61 "ZariDU" data61.vif >/dev/null 2>&1)
  [ -s "$work/loop/data61.chk" ] || { echo "the loop made no pack" >&2; exit 1; }
}
# The prompts' paths in table order, with the extension given.
prompt_paths() {
  local name
  for name in "${names[@]}"; do printf '%s\n' "$work/loop/${name%.ogg}.$1"; done
}

seq_loop_round() {
  loop_prepare
  local start path
  start=$(now)
  while read -r path; do "$data/oggdec.exe" "$path" >/dev/null 2>&1; done < <(prompt_paths ogg)
  while read -r path; do
    "$data/oggenc.exe" -q3 --resample 22000 --downmix "$path" >/dev/null 2>&1
  done < <(prompt_paths wav)
  loop_join
  wall_since "$start"
}

# The 59 decoder runs, then the 59 encoder runs, each through the driver function $1.
loop_tools() {
  prompt_paths ogg | "$1" "$data/oggdec.exe"
  prompt_paths wav | "$1" "$data/oggenc.exe" -q3 --resample 22000 --downmix
}
par_loop_round() { timed_loop_round parallel_each; }
# The floor: the same decoder and encoder runs by the least possible driver,
# then the join.
bare_loop_round() { timed_loop_round bare_each; }
# The same with posix_spawn in place of vfork: the floor for a driver that
# starts its tools as the program does, shown for comparison.
spawn_loop_round() { timed_loop_round spawn_each; }

# The same job without a window: `parlanda-cli convert` in the same private
# program folder. Its own CPU time (its tools' not counted) comes from
# parlanda-bench-own-cpu.
cli_round() {
  rm -rf "$work/cli-dest" && mkdir "$work/cli-dest"
  local out
  out=$("$own_cpu" "$work/program/parlanda-cli" --quiet convert --device go \
    "$work/source/data61.chk" "$work/cli-dest")
  if [ "$(awk '$1 == "status" { print $2 }' <<<"$out")" != 0 ] ||
    ! compgen -G "$work/cli-dest/*.chk" >/dev/null; then
    echo "parlanda-cli convert failed" >&2
    exit 1
  fi
  grep -E '^(wall_s|cpu_s) ' <<<"$out"
}

contenders=(program seq_loop par_loop bare_loop spawn_loop)
if [ -x "$work/program/parlanda-cli" ]; then
  contenders+=(cli)
else
  echo "parlanda-cli convert: not measured (build parlanda-cli first)" >&2
fi
run_rounds "convert (59 prompts, decode, quality 3 at 22000 Hz)"
ratio program par_loop "at most 1.10"
ratio program seq_loop "at most 0.75 on 2 processors"
cpu_share program "under 5%"
cpu_share par_loop "none; xargs itself, for comparison"
cpu_share bare_loop "none; the least any driver of these tools spends here"
cpu_share spawn_loop "none; the same, starting its tools with posix_spawn"
cpu_ratio program bare_loop "at most 2"
cpu_ratio program spawn_loop "none; against a floor that starts its tools with posix_spawn"
if [[ " ${contenders[*]} " == *" cli "* ]]; then
  ratio cli par_loop "at most 1.10"
  cpu_ratio cli bare_loop "at most 1.5" whole
  cpu_ratio cli bare_loop "none; a start and an exit set against a loop without them"
  cpu_ratio cli spawn_loop "none; against a floor that starts its tools with posix_spawn" whole
fi
