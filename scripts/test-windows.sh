#!/usr/bin/env bash
# The Windows stage: cross-builds the core, the simulator model and rk50-cli for 64-bit Windows
# with MinGW-w64 (warnings as errors) into build-win/, runs their tests under Wine, then runs the
# end-to-end CLI tests of the native build (build/) with rk50-cli.exe under Wine, its COM port
# mapped in the Wine prefix to the simulator's pseudo-terminal. Needs the packages of
# scripts/deps.sh; builds build/'s end-to-end tests when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
root=$PWD

# A fresh prefix inside the build folder for every run; the user's ~/.wine is never touched.
export WINEPREFIX=$root/build-win/wineprefix
export WINEDEBUG=-all
if [ -d "$WINEPREFIX" ]; then
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WINEPREFIX"
fi
mkdir -p "$WINEPREFIX"
# Wine's helper processes inherit the descriptors of whoever starts them and outlive it: started
# here with nothing of ours, they never hold a pipe that a caller (ctest, tee) waits on.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1

cmake -S . -B build-win -G Ninja --toolchain cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DRK50_WERROR=ON -DRK50_GUI=OFF -DRK50_BENCH=OFF -DRK50_WINEPREFIX="$WINEPREFIX" >/dev/null
cmake --build build-win -j"$jobs"
# Under load Wine now and then fails to start a test program at all (no output, a hundredth of
# a second); such a test gets one more run. A test that really fails, fails twice.
retry=(--repeat until-pass:2)
(cd build-win && ctest --output-on-failure -j"$jobs" "${retry[@]}")

# The CLI tests of the native build, each run of rk50-cli being the Windows program.
[ -f build/build.ninja ] || scripts/build.sh
cmake --build build -j"$jobs" --target e2e_tests
# Not the two that pin the record listing's dates to the environment's C and Czech locales: on
# Windows the user's regional settings decide them.
(cd build && RK50_CLI_WINE="$root/build-win/tools/cli/rk50-cli.exe" \
  ctest --output-on-failure -j"$jobs" "${retry[@]}" -L e2e -R '^Cli' \
  -E 'CliRecord\.(RecordPrintsTheListingNewestFirst|DatesAndTheDecimalSeparatorFollowTheLocale)')
