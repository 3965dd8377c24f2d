#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a bounded time from the seed corpus kept in tools/fuzz/corpus/.
# Fails on any crash, leak, timeout or sanitizer report.
#   tools/fuzz/run-fuzz.sh [build folder]     (default: build-fuzz; FUZZ_SECONDS=25)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build-fuzz}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
seconds=${FUZZ_SECONDS:-25}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPARLANDA_FUZZ=ON -DPARLANDA_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_ogg_pages fuzz_vorbis_stream fuzz_voice_pack -j2

status=0
for pair in fuzz_ogg_pages:pages fuzz_vorbis_stream:stream fuzz_voice_pack:pack; do
  target=${pair%%:*}
  seeds="$root/tools/fuzz/corpus/${pair#*:}"
  work="$build/fuzz-work/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus"
  echo "-- $target (${seconds}s)"
  # New inputs go to the work folder; the seeds in the repository stay as they are.
  if "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
       -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$seeds" >"$work/log" 2>&1 &&
     ! grep -qE "ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:" "$work/log"; then
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$work/log" | tail -2 || true
  else
    echo "$target failed; its log ($work/log) ends with:" >&2
    tail -40 "$work/log" >&2
    status=1
  fi
done
exit $status
