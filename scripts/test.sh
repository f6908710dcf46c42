#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, warnings as errors: in
# a gcc Release build (-O3, as the package is built; it also makes the Debian
# package and checks it, and checks the layer order of the includes), in the
# Windows build (mingw-w64) under Wine with whole runs against the simulated
# boards, and under AddressSanitizer + UndefinedBehaviorSanitizer (clang), where
# the HEX reader's fuzz target also runs for a while. Ends with CTest's summary;
# fails when any stage failed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# ccache keeps its files under $HOME; without one, in the build folder.
[ -n "${HOME:-}" ] || export CCACHE_DIR="$PWD/build/ccache"
status=0

echo "== gcc Release build and tests, the Debian package"
CC=gcc CXX=g++ cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVANE_WERROR=ON -DCORVANE_BUILD_BENCH=ON
cmake --build build/release -j "$jobs"
# The tests spend most of their time waiting on simulated wires and time-outs:
# the sanitizer build below runs beside them on the processors they leave idle,
# and their lines follow it.
release_log=build/release/tests.log
ctest --test-dir build/release --output-on-failure -j "$jobs" >"$release_log" 2>&1 &
release_tests=$!

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (beside the Release tests)"
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCORVANE_WERROR=ON -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_FUZZ=ON
cmake --build build/asan -j "$jobs" --target corvane_tested || status=1

echo "== gcc Release tests"
wait "$release_tests" || status=1
cat "$release_log"

# The sanitizer tests wait on simulated wires too: they run beside the Windows
# step's cross build, and their lines follow it.
asan_log=build/asan/tests.log
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" >"$asan_log" 2>&1 &
asan_tests=$!

echo "== Windows build (mingw-w64), its tests and whole runs under Wine (beside the sanitizer tests)"
scripts/test-windows.sh build/release || status=1

echo "== AddressSanitizer + UndefinedBehaviorSanitizer tests, with fuzzing"
wait "$asan_tests" || status=1
cat "$asan_log"
exit "$status"
