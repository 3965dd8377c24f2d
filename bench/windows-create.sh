#!/usr/bin/env bash
# Create-voice on Windows: parlanda-cli.exe of the Windows build, run under
# wine, makes a pack from the 59 test recordings (2-second stereo 44.1 kHz),
# and in the same run the Linux build's parlanda-cli makes one from the same
# recordings. Prints each one's wall time (median over the rounds) and the
# Windows build's as a ratio to the Linux build's. Wine's own start is part
# of every Windows round: a wine server kept running for the whole script
# holds it to the program's start, as on Windows.
#   bench/windows-create.sh [build folder] [Windows program folder]
#   (defaults: build, build-windows/dist; ROUNDS=3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
windist=$(cd "${2:-$root/build-windows/dist}" && pwd)
rounds=${ROUNDS:-3}
recordings=$build/bench/parlanda-bench-recordings
for f in "$recordings" "$build/dist/parlanda-cli" "$windist/parlanda-cli.exe" "$windist/parlanda-cmd.exe" \
         "$windist/Data/oggenc.exe" "$windist/Data/viftool/viftool.exe"; do
  [ -e "$f" ] || { echo "missing $f: build first (cmake --build $build; ./build-windows.sh)" >&2; exit 1; }
done
command -v wine >/dev/null || { echo "wine is missing (./cmake/install-deps.sh --windows)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-bench-windows.XXXXXX")
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() { "$wineserver" -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$WINEPREFIX"
"$wineserver" -p
wineboot --init >/dev/null 2>&1 </dev/null

# Private copies of both program folders, so each Temp/ is its own.
cp -a "$build/dist" "$work/linux"
cp -a "$windist" "$work/windows"
"$recordings" "$work/recordings" 2 44100 2 named

now() { date +%s.%N; }
winpath() { printf 'Z:%s' "${1//\//\\}"; }

linux_round() {
  rm -rf "$work/linux-dest" && mkdir "$work/linux-dest"
  "$work/linux/parlanda-cli" --quiet create --voice "Voce di prova" "$work/recordings" "$work/linux-dest"
  [ -s "$work/linux-dest/data61.chk" ] || { echo "the Linux build made no pack" >&2; exit 1; }
}
windows_round() {
  rm -rf "$work/windows-dest" && mkdir "$work/windows-dest"
  wine "$work/windows/parlanda-cli.exe" --quiet create --voice "Voce di prova" \
    "$(winpath "$work/recordings")" "$(winpath "$work/windows-dest")" </dev/null
  [ -s "$work/windows-dest/data61.chk" ] || { echo "the Windows build made no pack" >&2; exit 1; }
}

# Wine's first start of a program sets up more than later ones: one untimed run.
windows_round

declare -A times
for contender in linux windows; do times[$contender]=""; done
for ((r = 1; r <= rounds; r++)); do
  for contender in linux windows; do
    start=$(now)
    "${contender}_round"
    times[$contender]+="$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f ", e - s }')"
  done
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
linux=$(median "${times[linux]}")
windows=$(median "${times[windows]}")
echo "create (59 prompts, 2 s stereo 44.1 kHz, the default options), median of $rounds rounds"
echo "  Linux build, parlanda-cli:           ${linux} s"
echo "  Windows build under wine, .exe:      ${windows} s"
awk -v w="$windows" -v l="$linux" 'BEGIN { printf "  ratio Windows/Linux:                 %.2f\n", w / l }'
