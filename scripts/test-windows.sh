#!/usr/bin/env bash
# The Windows stage: cross-builds the core, the simulator model and rk50-cli for 64-bit Windows
# with MinGW-w64 (warnings as errors) into build-win/, runs their tests under Wine, then runs the
# end-to-end CLI tests of the native build (build/) with rk50-cli.exe under Wine, its COM port
# mapped in the Wine prefix to the simulator's pseudo-terminal. Then the windows: against a Qt
# for Windows of our own making (scripts/build-qt-windows.sh, built once into a cache outside
# the checkout) rk50.exe, rk50-shots.exe and the window tests are cross-built into
# build-win-gui/, the window tests run under Wine on the offscreen platform, and the installer
# is made, installed silently, its rk50.exe run on Xvfb against the simulator, and uninstalled.
# Needs the packages of scripts/deps.sh; builds build/'s end-to-end tests and simulator when
# they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
root=$PWD
export WINEDEBUG=-all

# Fresh prefixes inside the build folders for every run; the user's ~/.wine is never touched.
prefixes=()
cleanup() {
  for p in "${prefixes[@]}"; do
    WINEPREFIX=$p wineserver -k >/dev/null 2>&1 || true
  done
}
trap cleanup EXIT
new_prefix() {
  if [ -d "$1" ]; then
    WINEPREFIX=$1 wineserver -k >/dev/null 2>&1 || true
    rm -rf "$1"
  fi
  mkdir -p "$1"
  prefixes+=("$1")
  # Wine's helper processes inherit the descriptors of whoever starts them and outlive it:
  # started here with nothing of ours, they never hold a pipe that a caller (ctest, tee) waits on.
  WINEPREFIX=$1 wineserver -p </dev/null >/dev/null 2>&1
  WINEPREFIX=$1 wineboot -i </dev/null >/dev/null 2>&1
}
export WINEPREFIX=$root/build-win/wineprefix
new_prefix "$WINEPREFIX"

cmake --preset windows-core -DRK50_WINEPREFIX="$WINEPREFIX" >/dev/null
cmake --build --preset windows-core -j"$jobs"
# Under load Wine now and then fails to start a test program at all (no output, a hundredth of
# a second); such a test gets one more run. A test that really fails, fails twice.
retry=(--repeat until-pass:2)
(cd build-win && ctest --output-on-failure -j"$jobs" "${retry[@]}")

# The CLI tests of the native build, each run of rk50-cli being the Windows program.
[ -f build/build.ninja ] || scripts/build.sh
cmake --build build -j"$jobs" --target e2e_tests
# Not the two that pin the record listing's dates to the environment's C and Czech locales: on
# Windows the user's regional settings decide them. Nor the two that need POSIX files: a named
# pipe and the owner-only mode of a file with passwords are Unix facts a Windows program does
# not see.
(cd build && RK50_CLI_WINE="$root/build-win/tools/cli/rk50-cli.exe" \
  ctest --output-on-failure -j"$jobs" "${retry[@]}" -L e2e -R '^Cli' \
  -E 'CliRecord\.(RecordPrintsTheListingNewestFirst|DatesAndTheDecimalSeparatorFollowTheLocale)|CliParams\.(NamedPipesAndUnwritableTargetsFailAtOnceBeforeAnyTelegram|PasswordsAreShownAsDifferentOnlyAndTheirFileIsTheOwnersAlone)')

# The windows, against our Qt for Windows: built here once (some 35 minutes on two cores), then
# taken from the cache.
qt=$(scripts/build-qt-windows.sh | tail -n 1)
gui=$root/build-win-gui
RK50_QT_WIN=$qt cmake --preset windows-gui -DRK50_WINEPREFIX="$gui/wineprefix" >/dev/null
cmake --build "$gui" -j"$jobs" --target rk50 rk50-cli rk50-report rk50-shots gui_tests
cmake --build build -j"$jobs" --target vexa04-sim

# A Windows path for a path of this machine (Wine's drive Z: is the root).
winpath() { printf 'Z:%s' "${1//\//\\}"; }
# A variable of the user's environment in the prefix: Wine hands the programs no QT_* variable
# of ours, but every program started in the prefix reads these.
user_env() { wine reg add 'HKCU\Environment' /v "$1" /t REG_SZ /d "$2" /f >/dev/null; }

# The window tests on the offscreen platform, in a prefix of their own: Qt's DLLs and the MinGW
# run-time on its PATH, DejaVu as the offscreen platform's fonts (it finds none on Windows), and
# Qt's messages on standard error (without a console they go to the debugger).
export WINEPREFIX=$gui/wineprefix
new_prefix "$WINEPREFIX"
user_env PATH "$(winpath "$qt/bin");$(winpath "$gui/mingw-runtime")"
user_env QT_QPA_PLATFORM offscreen
user_env QT_QPA_FONTDIR "$(winpath /usr/share/fonts/truetype/dejavu)"
user_env QT_FORCE_STDERR_LOGGING 1
(cd "$gui" && ctest --output-on-failure -j"$jobs" "${retry[@]}" -L gui)

# The installer: made, installed silently, run and uninstalled.
scripts/test-windows-installer.sh "$gui"
