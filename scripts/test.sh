#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and runs every test; then every test
# again under AddressSanitizer and UndefinedBehaviorSanitizer (windows included), each fuzzer
# for a short while, the Debian package's checks and the Windows build under Wine.
#   scripts/test.sh --quick    the developer's loop: the dev build and the core, sim and e2e tests
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

if [ "${1:-}" = --quick ]; then
  scripts/build.sh
  exec ctest --preset quick -j"$jobs"
elif [ $# -gt 0 ]; then
  echo "usage: $0 [--quick]" >&2
  exit 2
fi

scripts/build.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
ctest --preset dev -j"$jobs" | tee -a "$log"

# Sanitizers: the core, the simulator, the command line and the windows (the sanitized build
# leaves out what no test runs: benchmarks, rk50-shots, the package's files).
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs" | tee -a "$log"

# Fuzzers: a bounded run of each (RK50_FUZZ_SECONDS, default 20 seconds a target).
scripts/fuzz.sh build-asan "${RK50_FUZZ_SECONDS:-20}"

# The Debian package: built from build/, installed, checked and removed (as root only).
scripts/test-package.sh

# Windows: the core, the simulator model and rk50-cli cross-built and tested under Wine.
scripts/test-windows.sh | tee -a "$log"

# One closing line for all ctest runs (each stops the script on a failure, so none failed).
total=$(grep -oE 'tests failed out of [0-9]+' "$log" | awk '{ n += $5 } END { print n + 0 }')
echo "all: $total passed, 0 failed"
