# Shared by create.sh and convert.sh: the build's program folder, the driver,
# a private copy of the program folder, and the rounds with their report.
dist=$build/dist
data=$dist/Data
driver=$build/bench/parlanda-bench-commands
recordings=$build/bench/parlanda-bench-recordings
for f in "$driver" "$recordings" "$dist/Parlanda" "$dist/parlanda-cmd" "$data/oggenc.exe" \
         "$data/oggdec.exe" "$data/oggsplit.exe" "$data/viftool/viftool.exe"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A private copy, so that the program's Temp/ is its own.
cp -a "$dist" "$work/program"

now() { date +%s.%N; }
# Runs the driver headless; its diagnostics are shown only when it fails.
drive() {
  QT_QPA_PLATFORM=offscreen "$driver" "$@" 2>"$work/driver.err" || {
    cat "$work/driver.err" >&2
    exit 1
  }
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Alternates program and loop rounds, then prints the medians and the ratios.
run_rounds() {
  local title=$1 i out walls=() cpus=() loops=()
  for i in $(seq 1 "$rounds"); do
    out=$(program_round)
    walls+=("$(awk '$1 == "wall_s" { print $2 }' <<<"$out")")
    cpus+=("$(awk '$1 == "cpu_s" { print $2 }' <<<"$out")")
    loops+=("$(loop_round)")
  done
  local wall cpu loop
  wall=$(printf '%s\n' "${walls[@]}" | median)
  cpu=$(printf '%s\n' "${cpus[@]}" | median)
  loop=$(printf '%s\n' "${loops[@]}" | median)
  echo "$title, $rounds rounds"
  echo "  program wall ${wall} s (own CPU ${cpu} s), shell loop wall ${loop} s"
  awk -v w="$wall" -v l="$loop" 'BEGIN { printf "  wall time ratio program/loop: %.3f (goal: at most 1.10)\n", w / l }'
  awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "  own CPU share of wall time: %.1f%% (goal: under 5%%)\n", 100 * c / w }'
}
