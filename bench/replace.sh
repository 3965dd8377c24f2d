#!/usr/bin/env bash
# Prompt replacement benchmark. A pack is made once from 59 recordings of 3 s,
# 44.1 kHz stereo (named set); then, in one run, it prints:
#  - `parlanda-cli replace` of one prompt (a 3 s recording) as a ratio to one
#    bare `oggenc` run on the same recording with the same options, the least
#    any replacement costs;
#  - the same replacement as a ratio to `parlanda-cli create` of the whole
#    pack, the way a prompt was fixed before;
#  - the replacement's peak memory.
# Times are medians over the rounds; each round runs the three in turn.
#   bench/replace.sh [build folder]     (default: build; ROUNDS=5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-5}

cli=$build/dist/parlanda-cli
oggenc=$build/dist/Data/oggenc.exe
recordings=$build/bench/parlanda-bench-recordings
for f in "$cli" "$oggenc" "$recordings"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-replace.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

mkdir "$work/rec" "$work/pack" "$work/out" "$work/made"
"$recordings" "$work/rec" 3 44100 2 named >/dev/null
"$cli" --quiet create --voice Bench "$work/rec" "$work/pack"
cp "$work/rec/Arrive.wav" "$work/new.wav"

run_replace() { "$cli" --quiet replace --overwrite "$work/pack/data61.chk" Arrive "$work/new.wav" "$work/out"; }
run_oggenc() { "$oggenc" -Q -q3 --resample 16000 --downmix -o "$work/bare.ogg" "$work/new.wav"; }
run_create() { "$cli" --quiet create --voice Bench "$work/rec" "$work/made" && rm -f "$work/made/"*; }

oggenc_times=() replace_times=() create_times=()
for ((r = 0; r < rounds; r++)); do
  t0=$(now); run_oggenc; t1=$(now); oggenc_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); run_replace; t1=$(now); replace_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); run_create; t1=$(now); create_times+=("$(elapsed "$t0" "$t1")")
done
oggenc_s=$(printf '%s\n' "${oggenc_times[@]}" | median)
replace_s=$(printf '%s\n' "${replace_times[@]}" | median)
create_s=$(printf '%s\n' "${create_times[@]}" | median)

/usr/bin/time -f '%M' -o "$work/rss" "$cli" --quiet replace --overwrite "$work/pack/data61.chk" Arrive \
  "$work/new.wav" "$work/out"
rss_kb=$(tail -n 1 "$work/rss")

echo "replace of one prompt (3 s, 44.1 kHz stereo) in a pack of 59, $rounds rounds"
printf '  replace:               %.3f s\n' "$replace_s"
printf '  one bare oggenc run:   %.3f s\n' "$oggenc_s"
printf '  create of the pack:    %.3f s\n' "$create_s"
echo "  ratio replace/oggenc:  $(ratio "$replace_s" "$oggenc_s")"
echo "  ratio replace/create:  $(ratio "$replace_s" "$create_s")"
echo "  replace peak memory:   $(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }') MB"
