#!/usr/bin/env bash
# CPU time the program spends while it waits for a tool: a driver waits for
# `sleep 2` through the event-loop wait of the window, then, in the same run,
# through a plain blocking wait as the baseline. Prints each wait's CPU time
# as a share of its wall time (medians over the rounds); the goal is under 5%.
#   bench/wait-cpu.sh [build folder]     (default: build; ROUNDS=3, SECONDS_PER_WAIT=2)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${ROUNDS:-3}
seconds=${SECONDS_PER_WAIT:-2}
driver="$build/bench/parlanda-bench-wait"
if [[ ! -x $driver ]]; then
  echo "wait-cpu: $driver is missing; build the target parlanda-bench-wait first" >&2
  exit 2
fi

loop_shares=() block_shares=()
for ((i = 0; i < rounds; i++)); do
  while read -r label cpu wall; do
    share=$(awk -v c="$cpu" -v w="$wall" 'BEGIN { printf "%.3f", 100 * c / w }')
    case $label in
      eventloop) loop_shares+=("$share") ;;
      blocking) block_shares+=("$share") ;;
    esac
  done < <(QT_QPA_PLATFORM=offscreen "$driver" "$seconds")
done

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
loop=$(median "${loop_shares[@]}")
block=$(median "${block_shares[@]}")
echo "wait for a ${seconds}-second tool, median of $rounds rounds:"
echo "  event-loop wait: CPU ${loop}% of wall time (goal: under 5%)"
echo "  blocking wait (baseline): CPU ${block}% of wall time"
if awk -v s="$loop" 'BEGIN { exit !(s < 5) }'; then
  echo "  goal met"
else
  echo "  goal NOT met"
  exit 1
fi
