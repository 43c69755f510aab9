#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then the core
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzzers briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

scripts/build.sh
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs")

# Sanitizers: the core and the simulator, without the GUI.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRK50_WERROR=ON \
  -DRK50_GUI=OFF -DRK50_BENCH=OFF -DRK50_SANITIZE=ON -DRK50_FUZZ=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ctest --output-on-failure -j"$jobs" -L 'core|sim|e2e')

# Fuzzers: a bounded run each (about a minute in all).
scripts/fuzz.sh build-asan "${RK50_FUZZ_SECONDS:-20}"
