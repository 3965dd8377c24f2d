#!/usr/bin/env bash
# Create-voice on Windows: parlanda-cli.exe of the Windows build, run under
# wine, makes a pack from the 59 test recordings (2-second stereo 44.1 kHz),
# and in the same run the Linux build's parlanda-cli makes one from the same
# recordings. Prints each one's wall time (median over the rounds) and the
# Windows build's as a ratio to the Linux build's. Then, on Linux, our encoder
# (build/codec/vorbisenc, the Windows build's oggenc.exe) against Debian's
# oggenc on the same 59 recordings with the options a create passes, one run
# each over all files: the wall-time ratio, and how far the outputs lie apart
# in loudness (LU, as parlanda-cli check measures it) and in duration. Wine's own start is part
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
for f in "$recordings" "$build/dist/parlanda-cli" "$build/codec/vorbisenc" "$windist/parlanda-cli.exe" "$windist/parlanda-cmd.exe" \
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

# Our encoder against Debian's: a copy of the recordings each, both encoders
# over all 59 files in one run, with a create's options (quality 3, 16 kHz,
# mixed to mono).
encoder_round() {  # name, program
  rm -rf "$work/enc-$1" && cp -a "$work/recordings" "$work/enc-$1"
  "$2" -Q -q3 --resample 16000 --downmix "$work/enc-$1"/*.wav
}
declare -A enc
for contender in ours debian; do enc[$contender]=""; done
for ((r = 1; r <= rounds; r++)); do
  for contender in ours debian; do
    program=$build/codec/vorbisenc
    [ "$contender" = debian ] && program=$(command -v oggenc)
    start=$(now)
    encoder_round "$contender" "$program"
    enc[$contender]+="$(awk -v s="$start" -v e="$(now)" 'BEGIN { printf "%.3f ", e - s }')"
  done
done
ours=$(median "${enc[ours]}")
debian=$(median "${enc[debian]}")
# Loudness and duration of each output, decoded by Debian's oggdec and measured by check.
for contender in ours debian; do
  rm -f "$work/enc-$contender"/*.wav
  oggdec -Q "$work/enc-$contender"/*.ogg
  "$work/linux/parlanda-cli" check --json "$work/enc-$contender" >"$work/enc-$contender.json" || true
done
echo "our encoder against Debian's oggenc (59 files in one run, -q3 --resample 16000 --downmix), median of $rounds rounds"
echo "  Debian's oggenc:                     ${debian} s"
echo "  ours (vorbisenc):                    ${ours} s"
awk -v o="$ours" -v d="$debian" 'BEGIN { printf "  ratio ours/Debian:                   %.2f\n", o / d }'
python3 - "$work/enc-ours.json" "$work/enc-debian.json" <<'PY'
import json, sys
def prompts(path):
    return {r["file"]: r for r in json.load(open(path)) if r.get("file")}
ours, debian = prompts(sys.argv[1]), prompts(sys.argv[2])
lu = [abs(ours[f]["loudness_lufs"] - debian[f]["loudness_lufs"]) for f in ours if f in debian
      and ours[f].get("loudness_lufs") is not None and debian[f].get("loudness_lufs") is not None]
ms = [abs(ours[f]["duration"] - debian[f]["duration"]) * 1000 for f in ours if f in debian
      and ours[f].get("duration") is not None and debian[f].get("duration") is not None]
print("  largest loudness difference:         %s" % ("%.2f LU over %d prompts" % (max(lu), len(lu)) if lu else "not measured"))
print("  largest duration difference:         %s" % ("%.1f ms over %d prompts" % (max(ms), len(ms)) if ms else "not measured"))
PY
