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

started=$(date +%s)
stage() { echo "== $1 ($(( ($(date +%s) - started) / 60 )) min in)"; }
log=$(mktemp)
qt_log=$(mktemp)
# Qt for Windows is the longest piece and needs nothing from the stages before the Windows one:
# it is built beside them at a lower priority, on the cores they leave idle (the tests' waits, the
# fuzzers' single core). A second run finds it in its cache.
# A process group of its own (job control on) so that it can be ended whole, in this session so
# that its lower priority counts against the stages (the kernel's autogroups weigh sessions).
set -m
nice -n 10 scripts/build-qt-windows.sh >"$qt_log" 2>&1 &
qt_pid=$!
set +m
trap 'kill -- -"$qt_pid" 2>/dev/null || true; rm -f "$log" "$qt_log"' EXIT
# Stopped from outside, the command takes the build beside it down too.
trap 'exit 130' INT
trap 'exit 143' TERM HUP

stage "dev build and suite"
scripts/build.sh
ctest --preset dev -j"$jobs" | tee -a "$log"

stage "sanitizer build and suite"
# Sanitizers: the core, the simulator, the command line and the windows (the sanitized build
# leaves out what no test runs: benchmarks, rk50-shots, the package's files).
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"
ctest --preset asan -j"$jobs" | tee -a "$log"

stage fuzzers
# Fuzzers: a bounded run of each (RK50_FUZZ_SECONDS, default 20 seconds a target).
scripts/fuzz.sh build-asan "${RK50_FUZZ_SECONDS:-20}"

stage package
# The Debian package: built from build/, installed, checked and removed (as root only).
scripts/test-package.sh

stage Windows
# Windows: the core, the simulator model and rk50-cli cross-built and tested under Wine; then the
# windows, once Qt is there (the script's lock waits for the build beside; had that failed, the
# script builds Qt again and says why).
scripts/test-windows.sh | tee -a "$log"
grep -E '^Qt for Windows built' "$qt_log" || true

# One closing line for all ctest runs (each stops the script on a failure, so none failed).
total=$(grep -oE 'tests failed out of [0-9]+' "$log" | awk '{ n += $5 } END { print n + 0 }')
echo "all: $total passed, 0 failed ($(( ($(date +%s) - started) / 60 )) min)"
