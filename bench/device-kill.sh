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
. "$(dirname "$0")/device-common.sh"

measure_span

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
  look_at_device
  grep -q "interrupted send\|invio interrotto" "$work/voices.err" && repaired=$((repaired + 1))
  if [ "$count" -eq 1 ] && [ "$which" != none ] && [ "$left" -eq 0 ] && [ "$pack_ok" = yes ]; then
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
