#!/usr/bin/env bash
# Recordings check benchmark. On 59 recordings of 3 s, 44.1 kHz stereo 16-bit
# (named set), in one run it prints:
#  - the check's wall time as a ratio to `sox --i` plus `sox <file> -n stat` on
#    the same files (goal: at most 1.5);
#  - the check's peak memory (goal: under 32 MB).
# The check is `dist/parlanda-cli check` when the build has it, else the same
# command function in bench/parlanda-bench-check. Times are medians over the
# rounds, each check round right after its baseline round.
#   bench/check.sh [build folder]     (default: build; ROUNDS=7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-7}

if [ -x "$build/dist/parlanda-cli" ]; then
  check=("$build/dist/parlanda-cli" check)
else
  check=("$build/bench/parlanda-bench-check")
fi
recordings=$build/bench/parlanda-bench-recordings
for f in "${check[0]}" "$recordings"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "missing sox (Debian package sox)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

mkdir "$work/rec"
"$recordings" "$work/rec" 3 44100 2 named >/dev/null
files=("$work/rec/"*.wav)
[ ${#files[@]} -eq 59 ] || { echo "expected 59 recordings, made ${#files[@]}" >&2; exit 1; }
cat "${files[@]}" >/dev/null  # into the page cache for both sides

run_check() {
  local status=0
  "${check[@]}" "$work/rec" >"$work/check.out" 2>"$work/check.err" || status=$?
  # 0: no problems, 1: some; anything else is a failure of the benchmark.
  if [ "$status" -gt 1 ]; then
    cat "$work/check.err" >&2
    exit 1
  fi
}
run_sox() {
  local f
  for f in "${files[@]}"; do
    sox --i "$f" >/dev/null
    sox "$f" -n stat 2>/dev/null
  done
}

sox_times=() check_times=()
for ((r = 0; r < rounds; r++)); do
  t0=$(now); run_sox; t1=$(now)
  sox_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); run_check; t1=$(now)
  check_times+=("$(elapsed "$t0" "$t1")")
done
sox_s=$(printf '%s\n' "${sox_times[@]}" | median)
check_s=$(printf '%s\n' "${check_times[@]}" | median)

/usr/bin/time -f '%M' -o "$work/rss" "${check[@]}" "$work/rec" >/dev/null 2>&1 || true
rss_kb=$(tail -n 1 "$work/rss")

echo "check of 59 recordings (3 s, 44.1 kHz stereo), $rounds rounds, with: ${check[*]}"
printf '  check:                 %.3f s\n' "$check_s"
printf '  sox --i + sox stat:    %.3f s\n' "$sox_s"
echo "  ratio check/sox:       $(ratio "$check_s" "$sox_s")  (goal: at most 1.5)"
echo "  check peak memory:     $(awk -v k="$rss_kb" 'BEGIN { printf "%.1f", k / 1024 }') MB  (goal: under 32 MB)"
echo "  $(tail -n 1 "$work/check.out")"
