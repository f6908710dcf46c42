#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: in a normal build
# (gcc) and under AddressSanitizer + UndefinedBehaviorSanitizer (clang), where the
# HEX reader's fuzz target also runs for a while; between the two, the Windows
# build runs its tests and whole runs against the simulated boards under Wine.
# Ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# ccache keeps its files under $HOME; without one, in the build folder.
[ -n "${HOME:-}" ] || export CCACHE_DIR="$PWD/build/ccache"

echo "== Normal build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_BENCH=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== Windows build (mingw-w64), its tests and whole runs under Wine"
scripts/test-windows.sh build/release

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests, with fuzzing"
CC=clang CXX=clang++ cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_FUZZ=ON
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
