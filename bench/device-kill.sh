#!/bin/bash
# Kills `parlanda-cli send --overwrite` at random moments and checks, after
# each kill, that `parlanda-cli voices` shows exactly one voice of that
# number, the old one or the new one, whole (byte for byte one of the two
# packs and its description), and that no temporary is left on the device.
#
#   bench/device-kill.sh [BUILD_FOLDER] [RUNS] [PROMPT_SECONDS]
#
# BUILD_FOLDER defaults to build, RUNS to 50; PROMPT_SECONDS (default 20)
# sets the length of each of the 59 noisy prompts, and so the pack's size.
# The device is a folder; DEVICE_DIR names another (a mounted card, say).
set -u
build=$(realpath "${1:-build}")
runs=${2:-50}
seconds=${3:-20}
dist=$build/dist
for f in "$dist/parlanda-cli" "$dist/Data/oggenc.exe" "$dist/Data/viftool/viftool.exe"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build --target parlanda-cli)" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-kill.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -a "$dist" "$work/program"
cli=$work/program/parlanda-cli
tool=$work/program/Data/viftool/viftool.exe

# Two packs of the same number: the old voice on the device and the new one.
make_pack() {  # folder name hz
  local dir=$1 name=$2 hz=$3
  mkdir -p "$dir"
  for k in $(seq 1 59); do
    sox -n -r 22050 -c 1 -b 16 "$dir/p.wav" synth "$seconds" sine $((hz + 7 * k)) synth "$seconds" whitenoise \
      amod 0.5 2>/dev/null || { echo "sox failed" >&2; exit 1; }
    "$work/program/Data/oggenc.exe" -Q -q 8 -s $((k + hz)) -o "$dir/$k.ogg" "$dir/p.wav" || exit 1
  done
  rm -f "$dir/p.wav"
  # The pack tool joins prompts named as a pack's; it is given them in order.
  (cd "$dir" && for k in $(seq 1 59); do cat "$k.ogg"; done >chain.ogg && rm -f [0-9]*.ogg)
  (cd "$dir" && "$tool" split chain.ogg >/dev/null && rm chain.ogg &&
     "$tool" join 80 "$name" data80.vif >/dev/null) || { echo "the pack tool failed" >&2; exit 1; }
}
echo "making two packs of 59 prompts of $seconds s..." >&2
make_pack "$work/old" Vecchia 300
make_pack "$work/new" Nuova 500
old_size=$(stat -c %s "$work/old/data80.chk")
echo "packs: $old_size and $(stat -c %s "$work/new/data80.chk") bytes" >&2

device=${DEVICE_DIR:-$work/device}
mkdir -p "$device/voices"
echo "[TomTomGo]" >"$device/ttgo.bif"
reset_device() {
  rm -f "$device"/voices/* "$device"/voices/.parlanda-*
  cp "$work/old/data80.chk" "$work/old/data80.vif" "$device/voices/"
}
# How long a whole send takes (the shortest of three), to spread the kills over it.
span_ms=
for try in 1 2 3; do
  reset_device
  start=$(date +%s%N)
  "$cli" send --overwrite --chk 80 "$work/new/data80.chk" "$device" >/dev/null 2>&1 ||
    { echo "a plain send failed" >&2; exit 1; }
  ms=$(( ($(date +%s%N) - start) / 1000000 ))
  [ -z "$span_ms" ] || [ "$ms" -lt "$span_ms" ] && span_ms=$ms
done
echo "a whole send takes $span_ms ms" >&2

good=0 old=0 new=0 done=0 bad=0 repaired=0
for run in $(seq 1 "$runs"); do
  reset_device
  delay=$(( RANDOM % (span_ms * 9 / 10 + 1) ))
  "$cli" send --overwrite --chk 80 "$work/new/data80.chk" "$device" >/dev/null 2>&1 &
  pid=$!
  sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
  kill -9 "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=$?
  [ "$status" -eq 0 ] && done=$((done + 1))
  listing=$("$cli" voices --json "$device" 2>"$work/voices.err")
  grep -q "interrupted send" "$work/voices.err" && repaired=$((repaired + 1))
  count=$(printf '%s' "$listing" | grep -o '"number": 80' | wc -l)
  chk=$device/voices/data80.chk vif=$device/voices/data80.vif
  left=$(ls -A "$device/voices" | grep -c '^\.parlanda-')
  which=none
  if cmp -s "$chk" "$work/old/data80.chk" && cmp -s "$vif" "$work/old/data80.vif"; then which=old; fi
  if cmp -s "$chk" "$work/new/data80.chk" && cmp -s "$vif" "$work/new/data80.vif"; then which=new; fi
  if [ "$count" -eq 1 ] && [ "$which" != none ] && [ "$left" -eq 0 ] &&
     printf '%s' "$listing" | grep -q '"pack_ok": true'; then
    good=$((good + 1))
    [ "$which" = old ] && old=$((old + 1)) || new=$((new + 1))
  else
    bad=$((bad + 1))
    echo "run $run (kill at $delay ms): $count voices numbered 80, files $which, $left temporaries left" >&2
    ls -lA "$device/voices" >&2
  fi
done
echo "kills: $runs; whole afterwards: $good (old voice $old, new voice $new); not whole: $bad;" \
     "sends that ended before the kill: $done; repairs said by voices: $repaired"
[ "$bad" -eq 0 ]
