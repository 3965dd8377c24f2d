#!/usr/bin/env bash
# Test drive benchmark. From a pack made of 59 recordings (1.5 s, 44.1 kHz
# mono, encoded for GO at 22000 Hz), in one run it prints:
#  - the wall time of `parlanda-cli drive --out route.wav PACK` (the whole
#    route's WAV and its report) as a ratio to decoding the pack's 59 prompts
#    with oggdec one after another, the floor of any job that hears them
#    (goal: at most 1.2);
#  - the drive's peak memory (goal: at most 64 MB).
# Times are medians over the rounds, each drive round right after its
# baseline round.
#   bench/drive.sh [build folder]     (default: build; ROUNDS=7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-7}

cli=$build/dist/parlanda-cli
recordings=$build/bench/parlanda-bench-recordings
for f in "$cli" "$recordings" "$build/dist/Data/oggdec.exe"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-drive.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

mkdir "$work/rec" "$work/pack" "$work/ogg"
"$recordings" "$work/rec" 1.5 44100 1 named >/dev/null
"$cli" --quiet create --voice Bench --device go "$work/rec" "$work/pack"
pack=$work/pack/data61.chk
"$cli" --quiet extract "$pack" "$work/ogg"
oggs=("$work/ogg/"*.ogg)
[ ${#oggs[@]} -eq 59 ] || { echo "expected 59 prompts, found ${#oggs[@]}" >&2; exit 1; }
cat "$pack" "${oggs[@]}" >/dev/null  # into the page cache for both sides

run_oggdec() {
  local f
  for f in "${oggs[@]}"; do
    "$build/dist/Data/oggdec.exe" -Q -o "$work/prompt.wav" "$f"
  done
}
run_drive() {
  local status=0
  "$cli" drive --overwrite --out "$work/route.wav" "$pack" >"$work/drive.out" 2>"$work/drive.err" || status=$?
  # 0: no problems, 1: some; anything else is a failure of the benchmark.
  if [ "$status" -gt 1 ]; then
    cat "$work/drive.err" >&2
    exit 1
  fi
}

oggdec_times=() drive_times=()
for ((r = 0; r < rounds; r++)); do
  t0=$(now); run_oggdec; t1=$(now)
  oggdec_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); run_drive; t1=$(now)
  drive_times+=("$(elapsed "$t0" "$t1")")
done
oggdec_s=$(printf '%s\n' "${oggdec_times[@]}" | median)
drive_s=$(printf '%s\n' "${drive_times[@]}" | median)

/usr/bin/time -f '%M' -o "$work/rss" "$cli" drive --overwrite --out "$work/route.wav" "$pack" >/dev/null 2>&1 || true
rss_kb=$(tail -n 1 "$work/rss")
route_s=$(awk -v b="$(stat -c %s "$work/route.wav")" 'BEGIN { printf "%.1f", (b - 44) / 2 / 22000 }')

echo "test drive of a pack of 59 prompts (1.5 s each, 22000 Hz), $rounds rounds, with: $cli"
printf '  drive --out route.wav:      %.3f s  (route %s s of sound)\n' "$drive_s" "$route_s"
printf '  oggdec x 59, in turn:       %.3f s\n' "$oggdec_s"
echo "  ratio drive/oggdec:         $(ratio "$drive_s" "$oggdec_s")  (goal: at most 1.2)"
echo "  drive peak memory:          $(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }') MB  (goal: at most 64 MB)"
echo "  $(tail -n 1 "$work/drive.out")"
