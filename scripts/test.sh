#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then every test
# again under AddressSanitizer and UndefinedBehaviorSanitizer (windows included), each fuzzer
# for a short while, the Debian package's checks and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

scripts/build.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs") | tee -a "$log"

# Sanitizers: the core, the simulator, the command line and the windows.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRK50_WERROR=ON \
  -DRK50_GUI=ON -DRK50_BENCH=OFF -DRK50_SANITIZE=ON -DRK50_FUZZ=ON >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" -L 'core|sim|e2e|gui') |
  tee -a "$log"

# Fuzzers: a bounded run of each (RK50_FUZZ_SECONDS, default 20 seconds a target).
scripts/fuzz.sh build-asan "${RK50_FUZZ_SECONDS:-20}"

# The Debian package: built from build/, installed, checked and removed (as root only).
scripts/test-package.sh

# Windows: the core, the simulator model and rk50-cli cross-built and tested under Wine.
scripts/test-windows.sh | tee -a "$log"

# One closing line for all ctest runs (each stops the script on a failure, so none failed).
total=$(grep -oE 'tests failed out of [0-9]+' "$log" | awk '{ n += $5 } END { print n + 0 }')
echo "all: $total passed, 0 failed"
