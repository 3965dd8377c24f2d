#!/usr/bin/env bash
# Sending a voice onto a device. On a pack of 59 prompts of 2 s of noise
# (a few MB, like a real voice), in one run it prints:
#  - the wall time of `parlanda-cli send --overwrite` (pack check by the pack
#    tool, write, flush, read back, compare, rename) as a ratio to the least
#    a careful copy does by hand: `cp` of both files, `sync -f` and `cmp` of
#    each against its source;
#  - the same ratio for a plain chained pack, indexed on the way;
#  - send's peak memory.
# The device is a folder on the file system of TMPDIR. Times are medians over
# the rounds, each send round right after its baseline round.
#   bench/send.sh [build folder]     (default: build; ROUNDS=7)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-7}
cli=$build/dist/parlanda-cli
viftool=$build/dist/Data/viftool/viftool.exe
for f in "$cli" "$viftool"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done
command -v sox >/dev/null || { echo "missing sox (Debian package sox)" >&2; exit 1; }
command -v oggenc >/dev/null || { echo "missing oggenc (Debian package vorbis-tools)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-send.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The 59 prompts under their names, then the pack and a plain chain of them.
mkdir -p "$work/prompts" "$work/packs/plain" "$work/device/voices"
names=$(sed -n '/PromptNames = {/,/};/p' "$root/workspace/PromptTable.cpp" | grep -o '"[^"]*\.ogg"' | tr -d '"')
k=0
for name in $names; do
  k=$((k + 1))
  sox -n -r 22050 -c 1 -b 16 -e signed-integer "$work/t.wav" synth 2 whitenoise vol 0.3 2>/dev/null
  oggenc -Q -q 3 -s $((1000 + k)) -o "$work/prompts/$name" "$work/t.wav"
done
[ "$k" -eq 59 ] || { echo "expected 59 prompt names, found $k" >&2; exit 1; }
(cd "$work/prompts" && "$viftool" join 61 "Banco" data61.vif >/dev/null)
mv "$work/prompts/data61.chk" "$work/prompts/data61.vif" "$work/packs/"
(cd "$work/prompts" && for name in $names; do cat "$name"; done) >"$work/packs/plain/data61.chk"
cp "$work/packs/data61.vif" "$work/packs/plain/"

baseline() {
  local dest=$work/device/voices
  cp "$1" "$dest/data61.chk"
  cp "${1%.chk}.vif" "$dest/data61.vif"
  sync -f "$dest"
  cmp -s "$1" "$dest/data61.chk"
  cmp -s "${1%.chk}.vif" "$dest/data61.vif"
}
send() { "$cli" --quiet send --overwrite "$1" "$work/device" >/dev/null; }

measure() {
  local pack=$1 base=() own=() r t0
  for ((r = 0; r < rounds; r++)); do
    t0=$(now); baseline "$pack"; base+=("$(elapsed "$t0" "$(now)")")
    t0=$(now); send "$pack"; own+=("$(elapsed "$t0" "$(now)")")
  done
  local b s
  b=$(printf '%s\n' "${base[@]}" | median)
  s=$(printf '%s\n' "${own[@]}" | median)
  echo "$b $s"
}

size=$(stat -c %s "$work/packs/data61.chk")
read -r b s < <(measure "$work/packs/data61.chk")
echo "pack of $size bytes, $rounds rounds"
echo "send, indexed pack:   ${s} s against ${b} s for cp + sync + cmp: ratio $(ratio "$s" "$b")"
read -r b s < <(measure "$work/packs/plain/data61.chk")
echo "send, plain pack:     ${s} s against ${b} s for cp + sync + cmp: ratio $(ratio "$s" "$b")"
peak=$(/usr/bin/time -f %M "$cli" --quiet send --overwrite "$work/packs/data61.chk" "$work/device" 2>&1 >/dev/null | tail -1)
echo "send's peak memory:   ${peak} KB"
