#!/bin/bash
# Sends voice 80 with `parlanda-cli send --overwrite` and, at a random moment
# of it, starts a second job on the same device: a listing, a remove of 80,
# or a send of 80 from a second program folder. After both have ended,
# `parlanda-cli voices` must show exactly one voice 80, the old one or the
# new one, whole (byte for byte one of the two packs and its description),
# with no temporary left; or none when the remove ran after the send and
# said so. The second job waits for the card as long as the program does
# (five seconds, longer than a send here) or, in half the rounds, 0.1 s, so
# that it finds the device busy.
#
#   bench/device-race.sh [BUILD_FOLDER] [RUNS] [PROMPT_SECONDS]
#
# BUILD_FOLDER defaults to build, RUNS to 50; PROMPT_SECONDS (default 20)
# sets the length of each of the 59 noisy prompts, and so the pack's size.
# The device is a folder; DEVICE_DIR names another (a mounted card, say).
set -u
build=$(realpath "${1:-build}")
runs=${2:-50}
seconds=${3:-20}
. "$(dirname "$0")/device-common.sh"
# The second send runs from a program folder of its own: one folder runs one
# job at a time.
cp -a "$dist" "$work/program2"
cli2=$work/program2/parlanda-cli

measure_span

declare -A outcome  # job,what -> rounds
jobs=(voices remove send)
good=0 bad=0
for run in $(seq 1 "$runs"); do
  reset_device
  job=${jobs[$((RANDOM % 3))]}
  wait_ms=5000
  [ $((RANDOM % 2)) -eq 0 ] && wait_ms=100
  delay=$(( RANDOM % (span_ms + 1) ))
  "$cli" send --overwrite --chk 80 "$work/new/data80.chk" "$device" >"$work/send.out" 2>&1 &
  pid=$!
  sleep "$(awk -v d="$delay" 'BEGIN { printf "%.3f", d / 1000 }')"
  export PARLANDA_TEST_DEVICE_WAIT_MS=$wait_ms
  case $job in
    voices) "$cli2" voices "$device" >"$work/second.out" 2>&1 ;;
    remove) "$cli2" remove "$device" 80 >"$work/second.out" 2>&1 ;;
    send) "$cli2" send --overwrite --chk 80 "$work/old/data80.chk" "$device" >"$work/second.out" 2>&1 ;;
  esac
  second=$?
  unset PARLANDA_TEST_DEVICE_WAIT_MS
  wait "$pid"
  first=$?
  # What the second job did: ran (before or after the send), waited and
  # found the device busy, or listed without repairing.
  if grep -q "busy with another job\|occupato da un altro lavoro" "$work/second.out"; then
    said=busy
  elif [ "$second" -eq 0 ]; then
    said=ran
  else
    said=failed
  fi
  look_at_device
  removed=no
  [ "$job" = remove ] && [ "$said" = ran ] && removed=yes
  if [ "$first" -eq 0 ] && [ "$left" -eq 0 ] && [ "$said" != failed ] &&
     { { [ "$count" -eq 1 ] && [ "$which" != none ] && [ "$pack_ok" = yes ]; } ||
       { [ "$count" -eq 0 ] && [ "$removed" = yes ]; }; }; then
    good=$((good + 1))
    [ "$count" -eq 0 ] && which=removed
    key="$job,$wait_ms,$said,$which"
    outcome[$key]=$(( ${outcome[$key]:-0} + 1 ))
  else
    bad=$((bad + 1))
    echo "run $run ($job at $delay ms): send exit $first, $job exit $second ($said), $count voices numbered 80," \
         "files $which, $left temporaries left" >&2
    cat "$work/send.out" "$work/second.out" >&2
    ls -lA "$device/voices" >&2
  fi
done
printf '%-8s %-8s %-8s %-9s %s\n' "second" "wait ms" "it" "voice 80" "rounds"
for key in $(printf '%s\n' "${!outcome[@]}" | sort); do
  IFS=, read -r job wait_ms said which <<<"$key"
  printf '%-8s %-8s %-8s %-9s %s\n' "$job" "$wait_ms" "$said" "$which" "${outcome[$key]}"
done
echo "rounds: $runs; whole afterwards: $good; not whole: $bad"
[ "$bad" -eq 0 ]
