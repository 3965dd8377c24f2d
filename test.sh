#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite through ctest:
# first the Windows build of the tools, then the normal build with its tests
# (the Windows tools' tests under wine among them), then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the splitter under
# ThreadSanitizer, then the fuzz targets for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
./cmake/install-deps.sh

jobs=$(nproc)
# ccache, where it is installed, keeps rebuilds short (also across clones:
# paths below the checkout are hashed relative to it); a machine without it
# builds as well.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Before the normal build is configured: the Windows tools' tests (label
# "windows") are set up only where build-windows/dist exists.
echo "== The Windows build of the tools (build-windows/)"
./build-windows.sh

echo "== Build and test (build/)"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "== Build and test with sanitizers (build-asan/)"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DPARLANDA_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build-asan -j "$jobs"
(cd build-asan && ctest --output-on-failure -j "$jobs")

echo "== The splitter's threads under ThreadSanitizer (build-tsan/)"
tools/tsan-check.sh build-tsan

if [ -x tools/fuzz/run-fuzz.sh ]; then
  echo "== Fuzzing (build-fuzz/)"
  tools/fuzz/run-fuzz.sh build-fuzz
fi
