#!/usr/bin/env bash
# Splitter and voice-pack tool benchmark. In one run it prints:
#  - oggsplit on a chained file of at least 100 MB made of real Vorbis streams:
#    wall time as a ratio to cp of the same file (goal: at most 2.0), and the
#    splitter's peak memory (goal: at most 16 MB);
#  - viftool join of 59 prompts (the pack with its device index and record
#    heads) as a ratio to cat of the same files into one (goal: at most 3.0).
# Times are medians over the rounds, each measured right after its baseline.
#   bench/tools.sh [build folder]     (default: build; ROUNDS=9: timings on a shared
#   machine vary by a quarter from one run to the next)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-9}
data="$build/dist/Data"
for tool in "$data/oggenc.exe" "$data/oggsplit.exe" "$data/viftool/viftool.exe"; do
  [ -x "$tool" ] || { echo "missing $tool: build first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Prompts for the join: noise and silence encoded by the real encoder.
mkdir "$work/prompts"
prompt_names=(After 50 80 100 200 300 400 500 600 700 800 Meters Arrive TurnRight
  2ndLeft 2ndRight 3rdLeft 3rdRight AhExit AhExitLeft AhExitRight AhFerry AhKeepLeft
  AhKeepRight AhLeftTurn AhRightTurn AhUTurn BearLeft BearRight Charge Depart KeepLeft
  KeepRight LnLeft LnRight MwEnter MwExit MwExitLeft MwExitRight RbBack RbCross RbExit1
  RbExit2 RbExit3 RbExit4 RbExit5 RbExit6 RbLeft RbRight RoadEnd SharpLeft SharpRight
  Straight TakeFerry Then TryUTurn TurnLeft UTurn Yards)
i=0
for name in "${prompt_names[@]}"; do
  i=$((i + 1))
  # 1 to 2 seconds of 22.05 kHz mono: noise for every third prompt, silence otherwise.
  bytes=$(( (22050 + 300 * i) * 2 ))
  if [ $((i % 3)) -eq 0 ]; then
    head -c "$bytes" /dev/urandom
  else
    head -c "$bytes" /dev/zero
  fi | "$data/oggenc.exe" -Q -r -R 22050 -C 1 -B 16 -q 3 -o "$work/prompts/$name.ogg" - &
  [ $((i % 2)) -eq 0 ] && wait
done
wait

pack_size=$(cat "$work/prompts/"*.ogg | wc -c)

# The big chained file: eight longer streams (4 to 11 seconds of stereo
# 44.1 kHz noise), over and over, so that it holds some hundreds of streams.
mkdir "$work/long" "$work/split"
for i in 1 2 3 4 5 6 7 8; do
  head -c $(( (3 + i) * 44100 * 4 )) /dev/urandom |
    "$data/oggenc.exe" -Q -r -R 44100 -C 2 -B 16 -q 3 -o "$work/long/$i.ogg" - &
  [ $((i % 2)) -eq 0 ] && wait
done
wait
big="$work/split/data20.ogg"
target=$((100 * 1024 * 1024))
while [ ! -s "$big" ] || [ "$(stat -c %s "$big")" -lt "$target" ]; do
  cat "$work/long/"[1-8].ogg >>"$big"
done
big_size=$(stat -c %s "$big")
cat "$big" >/dev/null  # into the page cache for both sides

split_times=() cp_times=()
for ((r = 0; r < rounds; r++)); do
  rm -f "$work/copy.ogg"
  t0=$(now); cp "$big" "$work/copy.ogg"; t1=$(now)
  cp_times+=("$(elapsed "$t0" "$t1")")
  find "$work/split" -name 'data20.c*' -delete
  t0=$(now); "$data/oggsplit.exe" "$big"; t1=$(now)
  split_times+=("$(elapsed "$t0" "$t1")")
done
streams=$(find "$work/split" -name 'data20.c*' | wc -l)
find "$work/split" -name 'data20.c*' -delete
peak_kb=$(/usr/bin/time -f %M "$data/oggsplit.exe" "$big" 2>&1 >/dev/null | tail -1)
rm -f "$work/copy.ogg"

cp_median=$(printf '%s\n' "${cp_times[@]}" | median)
split_median=$(printf '%s\n' "${split_times[@]}" | median)

# Join: viftool join in the prompts folder against cat of the same 59 files.
files=()
for name in "${prompt_names[@]}"; do files+=("$name.ogg"); done
join_times=() cat_times=()
cd "$work/prompts"
repeat=20
for ((r = 0; r < rounds; r++)); do
  t0=$(now)
  for ((j = 0; j < repeat; j++)); do cat "${files[@]}" >"$work/cat.chk"; done
  t1=$(now)
  cat_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now)
  for ((j = 0; j < repeat; j++)); do "$data/viftool/viftool.exe" join 61 "Voce" data61.vif; done
  t1=$(now)
  join_times+=("$(elapsed "$t0" "$t1")")
done
# What was timed must be a sound pack in the device layout.
"$data/viftool/viftool.exe" info data61.chk >/dev/null ||
  { echo "viftool info does not accept the joined pack" >&2; exit 1; }
cat_median=$(printf '%s\n' "${cat_times[@]}" | median)
join_median=$(printf '%s\n' "${join_times[@]}" | median)

printf 'oggsplit: %d MB chained file, %d streams; %.3f s against cp %.3f s: ratio %s (goal <= 2.0)\n' \
  $((big_size / 1024 / 1024)) "$streams" "$split_median" "$cp_median" "$(ratio "$split_median" "$cp_median")"
printf 'oggsplit: peak memory %.1f MB (goal <= 16 MB)\n' "$(awk -v k="$peak_kb" 'BEGIN { print k / 1024 }')"
printf 'viftool join: 59 prompts (%d KB), %d runs: %.3f s against cat %.3f s: ratio %s (goal <= 3.0)\n' \
  $((pack_size / 1024)) "$repeat" "$join_median" "$cat_median" "$(ratio "$join_median" "$cat_median")"
