# Shared by create.sh and convert.sh: the build's program folder, the driver,
# a private copy of the program folder, and the rounds with their report.
#
# A script names its contenders in `contenders`; contender NAME is a function
# NAME_round that does the work once and prints "wall_s <seconds>" and, where
# it can tell, "cpu_s <seconds>" (its own CPU time, tools excluded). Rounds
# run every contender in turn. After run_rounds, ${wall[NAME]} and ${cpu[NAME]}
# hold the medians, and `ratio` and `cpu_share` print the figures.
dist=$build/dist
data=$dist/Data
driver=$build/bench/parlanda-bench-commands
recordings=$build/bench/parlanda-bench-recordings
for f in "$driver" "$recordings" "$dist/Parlanda" "$dist/parlanda-cmd" "$data/oggenc.exe" \
         "$data/oggdec.exe" "$data/oggsplit.exe" "$data/viftool/viftool.exe"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done

# The processors this run may use, as the parallel loops use them.
procs=$(nproc)

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A private copy, so that the program's Temp/ is its own.
cp -a "$dist" "$work/program"

now() { date +%s.%N; }
# Prints "wall_s" for the time between two `now` readings.
wall_since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "wall_s %.3f\n", e - s }'; }
# Runs the driver headless; its diagnostics are shown only when it fails.
drive() {
  QT_QPA_PLATFORM=offscreen "$driver" "$@" 2>"$work/driver.err" || {
    cat "$work/driver.err" >&2
    exit 1
  }
}
# Runs `tool fixed-arguments... file` once per file named on standard input
# (one per line), `procs` at a time. xargs's own CPU time (its tools not
# counted) is added to $work/loop-cpu, for comparison with the program's.
own_cpu=$build/bench/parlanda-bench-own-cpu
[ -x "$own_cpu" ] || { echo "missing $own_cpu: build first (cmake --build $build)" >&2; exit 1; }
parallel_each() {
  tr '\n' '\0' | "$own_cpu" --discard-output xargs -0 -r -n 1 -P "$procs" "$@" |
    awk '$1 == "cpu_s" { print $2 }' >>"$work/loop-cpu"
}
# The same runs for the least possible driver of the tools
# (parlanda-bench-bare-loop), which also deletes each input after its run,
# as the program does. bare_each only writes the runs down, one line each
# and an empty line after each step; bare_run then runs them all in one
# process, as the program runs a whole job in one. Its loop's own CPU time
# (measured inside, start and exit not counted) is added to $work/loop-cpu;
# the whole process's (start and exit counted, as for parlanda-cli) goes to
# $work/proc-cpu. spawn_each is the same with the tools started by the C
# library's posix_spawn, as the program starts them, in place of vfork.
bare=$build/bench/parlanda-bench-bare-loop
[ -x "$bare" ] || { echo "missing $bare: build first (cmake --build $build)" >&2; exit 1; }
bare_each() {
  local file
  while IFS= read -r file; do
    printf '%s\t' "$@"
    printf '%s\n' "$file"
  done >>"$work/bare-runs"
  echo >>"$work/bare-runs"
}
spawn_each() { bare_each "$@"; }
bare_run() {
  local out
  out=$("$own_cpu" "$bare" "$@" "$procs" <"$work/bare-runs")
  awk '$1 == "loop_cpu_s" { print $2 }' <<<"$out" >>"$work/loop-cpu"
  awk '$1 == "cpu_s" { print $2 }' <<<"$out" >"$work/proc-cpu"
}
# Starts a round's count of the loop driver's CPU time, and prints it ("cpu_s") at the end.
loop_cpu_start() { : >"$work/loop-cpu"; : >"$work/proc-cpu"; : >"$work/bare-runs"; }
loop_cpu_report() {
  awk '{ s += $1 } END { printf "cpu_s %.4f\n", s }' "$work/loop-cpu"
  if [ -s "$work/proc-cpu" ]; then
    printf 'proc_cpu_s %s\n' "$(cat "$work/proc-cpu")"
  fi
}
# One timed round of a loop whose tool runs go through the driver function
# `each` (parallel_each, bare_each or spawn_each): the script's loop_prepare (untimed),
# loop_tools EACH and loop_join; prints its wall and the driver's CPU time.
timed_loop_round() {
  loop_prepare
  local start
  loop_cpu_start
  start=$(now)
  loop_tools "$1"
  case $1 in
    bare_each) bare_run ;;
    spawn_each) bare_run --posix-spawn ;;
  esac
  loop_join
  wall_since "$start"
  loop_cpu_report
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A wall cpu proc_cpu
# Alternates the contenders for the rounds, then prints the median wall times.
run_rounds() {
  local title=$1 i name out
  declare -A walls cpus proc_cpus
  for i in $(seq 1 "$rounds"); do
    for name in "${contenders[@]}"; do
      out=$("${name}_round")
      walls[$name]+="$(awk '$1 == "wall_s" { print $2 }' <<<"$out")"$'\n'
      cpus[$name]+="$(awk '$1 == "cpu_s" { print $2 }' <<<"$out")"
      cpus[$name]+=$'\n'
      proc_cpus[$name]+="$(awk '$1 == "proc_cpu_s" { print $2 }' <<<"$out")"
      proc_cpus[$name]+=$'\n'
    done
  done
  echo "$title, $rounds rounds, $procs processors"
  for name in "${contenders[@]}"; do
    wall[$name]=$(sed '/^$/d' <<<"${walls[$name]}" | median)
    cpu[$name]=""
    if grep -q . <<<"${cpus[$name]}"; then
      cpu[$name]=$(sed '/^$/d' <<<"${cpus[$name]}" | median)
    fi
    proc_cpu[$name]=""
    if grep -q . <<<"${proc_cpus[$name]}"; then
      proc_cpu[$name]=$(sed '/^$/d' <<<"${proc_cpus[$name]}" | median)
    fi
    if [ -n "${proc_cpu[$name]}" ]; then
      printf '  %-10s wall %s s (own CPU %s s; as a whole process, start and exit counted, %s s)\n' \
        "$name" "${wall[$name]}" "${cpu[$name]}" "${proc_cpu[$name]}"
    elif [ -n "${cpu[$name]}" ]; then
      printf '  %-10s wall %s s (own CPU %s s)\n' "$name" "${wall[$name]}" "${cpu[$name]}"
    else
      printf '  %-10s wall %s s\n' "$name" "${wall[$name]}"
    fi
  done
}
# ratio A B GOAL: A's wall time as a ratio to B's.
ratio() {
  awk -v a="${wall[$1]}" -v b="${wall[$2]}" -v na="$1" -v nb="$2" -v goal="$3" \
    'BEGIN { printf "  wall time ratio %s/%s: %.3f (goal: %s)\n", na, nb, a / b, goal }'
}
# cpu_share NAME GOAL: NAME's own CPU time as a share of its wall time.
# For par_loop it is the CPU time of xargs itself, the loop's own; for
# bare_loop that of the least possible driver, a floor for this machine.
cpu_share() {
  awk -v c="${cpu[$1]}" -v w="${wall[$1]}" -v n="$1" -v goal="$2" \
    'BEGIN { printf "  own CPU share of %s: %.1f%% of wall time (goal: %s)\n", n, 100 * c / w, goal }'
}
# cpu_ratio A B GOAL [whole]: A's own CPU time as a ratio to B's (B: the
# bare loop, the floor measured in the same run). The window's time is
# counted inside its process from the click to the end of the command, so it
# is set against the bare loop's own count of its loop. parlanda-cli's is
# that of its whole process, start and exit included; with "whole" it is set
# against the bare loop's whole process, measured the same way.
cpu_ratio() {
  local b=${cpu[$2]} how="loop alone"
  if [ "${4:-}" = whole ]; then b=${proc_cpu[$2]} how="whole processes"; fi
  awk -v a="${cpu[$1]}" -v b="$b" -v na="$1" -v nb="$2" -v goal="$3" -v how="$how" \
    'BEGIN { printf "  own CPU ratio %s/%s (%s): %.2f (goal: %s)\n", na, nb, how, a / b, goal }'
}
