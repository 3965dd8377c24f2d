#!/usr/bin/env bash
# Builds the splitter with ThreadSanitizer in its own build folder and runs it
# on a chained file made by the encoder: twice to the end (the second time
# over the parts of the first), once until a part cannot be written (file
# size limit). Fails on any race report or on a
# result other than the expected one.
#   tools/tsan-check.sh [build folder]     (default: build-tsan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build-tsan}
case "$build" in /*) ;; *) build="$root/$build" ;; esac

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLANDA_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$build" --target oggsplit -j2 >/dev/null
splitter="$build/dist/Data/oggsplit.exe"
encoder=$(command -v oggenc)

work=$(mktemp -d "${TMPDIR:-/tmp}/parlanda-tsan.XXXXXX")
trap 'rm -rf "$work"' EXIT
for i in 1 2 3 4 5 6; do
  head -c $(( (20000 + 7000 * i) * 4 )) /dev/urandom |
    "$encoder" -Q -r -R 22050 -C 2 -B 16 -q 3 -o "$work/$i.ogg" -
done
mkdir "$work/all" "$work/limited"
for round in 1 2 3 4 5 6 7 8; do cat "$work/"[1-6].ogg; done >"$work/all/data20.ogg"
cp "$work/all/data20.ogg" "$work/limited/data20.ogg"

export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
# Twice: the second run replaces the parts of the first.
for run in first second; do
  status=0
  "$splitter" "$work/all/data20.ogg" 2>"$work/all.log" || status=$?
  parts=$(find "$work/all" -name 'data20.c*' | wc -l)
  hidden=$(find "$work/all" -name '.*' -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$parts" -ne 48 ] || [ "$hidden" -ne 0 ] || grep -q ThreadSanitizer "$work/all.log"; then
    echo "splitter under ThreadSanitizer, $run run: exit $status, $parts parts (48 expected)," \
      "$hidden hidden files" >&2
    cat "$work/all.log" >&2
    exit 1
  fi
done

status=0
# In the C locale the splitter speaks its own (Italian) words, whatever the
# machine's language.
(cd "$work/limited" && ulimit -f 20 && LC_ALL=C exec "$splitter" data20.ogg) 2>"$work/limited.log" || status=$?
temporaries=$(find "$work/limited" -name '.*' -type f | wc -l)
if [ "$status" -ne 1 ] || [ "$temporaries" -ne 0 ] || grep -q ThreadSanitizer "$work/limited.log" ||
   ! grep -q "il file è troppo grande" "$work/limited.log"; then
  echo "splitter under ThreadSanitizer, with a file size limit: exit $status (1 expected)," \
    "$temporaries temporaries left" >&2
  cat "$work/limited.log" >&2
  exit 1
fi
echo "oggsplit under ThreadSanitizer: 48 parts made and replaced, and a stop at the file size limit, no reports"
