#!/usr/bin/env bash
# Installs what is missing, builds, and shows the tool at work on its samples.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"

corvane=build/release/src/cli/corvane
for f in samples/*.hex; do
  echo "\$ corvane info $f"
  "$corvane" info "$f" || true
done
