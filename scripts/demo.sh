#!/usr/bin/env bash
# The monitor against the simulated regulator: installs what is missing, builds rk50 and
# vexa04-sim, serves two simulated VEXA 04 stations (addresses 0 and 58) on a pseudo-terminal
# and opens rk50 on it. The demo keeps its settings in a folder of its own (build/demo/config),
# so a real configuration in ~/.config is never read or overwritten. The simulator stops
# when rk50 exits.
#
# In rk50: "Start" begins the once-a-second measuring; Nástroje > Komunikace shows the port
# settings, where "Najít adresy" scans the line.
#
# Environment (all optional):
#   RK50_BUILD_DIR      build folder (default: build)
#   RK50_DEMO_SECONDS   end the demo after this many seconds (unattended runs)
#
# Needs a display. Without one it runs itself on a virtual display (xvfb-run) for
# RK50_DEMO_SECONDS (default 30) seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  # No screen to show the window on: run it on a virtual display for a while, so the command
  # still proves the whole chain works. On a desktop the window simply opens.
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set)." >&2
  echo "Running the demo on a virtual display for ${RK50_DEMO_SECONDS:-30} s:" >&2
  echo "  xvfb-run -a scripts/demo.sh   (RK50_DEMO_SECONDS sets the time)" >&2
  export RK50_DEMO_SECONDS=${RK50_DEMO_SECONDS:-30}
  exec xvfb-run -a "$0" "$@"
fi

build=${RK50_BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRK50_WERROR=ON >/dev/null
fi
cmake --build "$build" --target rk50 vexa04-sim -j"$(nproc)"

demo="$build/demo"
config="$demo/config"
tty="$demo/ttyVEXA04"
mkdir -p "$config"

# The demo's own settings: COM 1 is the simulator's terminal. Whatever else the demo stored
# last time (window position, addresses) is kept; the port sections are written afresh.
ini="$config/OrbelLX_T40.ini"
touch "$ini"
awk '/^\[/ { skip = ($0 == "[PORTMAP]" || $0 == "[PORT]") } !skip' "$ini" >"$ini.tmp"
{
  cat "$ini.tmp"
  printf '\n[PORTMAP]\nCOM1=%s\n\n[PORT]\nCOM=1\n' "$tty"
} >"$ini"
rm -f "$ini.tmp"

"$build/tools/sim/vexa04-sim" --link "$tty" --station 0 --station 58 >"$demo/sim.out" &
sim=$!
cleanup() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

for _ in $(seq 50); do
  [ -e "$tty" ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "vexa04-sim did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$tty" ]; then
  echo "vexa04-sim did not create $tty" >&2
  exit 1
fi
echo "simulated regulators at addresses 0 and 58 on $(head -n1 "$demo/sim.out") ($tty)"
echo "settings of the demo: $ini"

status=0
if [ -n "${RK50_DEMO_SECONDS:-}" ]; then
  XDG_CONFIG_HOME="$config" timeout "$RK50_DEMO_SECONDS" "$build/src/rk50" || status=$?
  # The time limit ending the demo is not a failure.
  [ "$status" -eq 124 ] && status=0
else
  XDG_CONFIG_HOME="$config" "$build/src/rk50" || status=$?
fi
exit "$status"
