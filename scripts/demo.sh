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
# Without a display (DISPLAY and WAYLAND_DISPLAY unset) the program runs offscreen for
# RK50_DEMO_SECONDS (default 30) seconds with a log file open, so it resumes measuring after its
# 20-second countdown; the demo then prints the log lines written and saves screenshots of the
# main window (measuring, chart filled) and of the port dialog after a scan into build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/deps.sh
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  export QT_QPA_PLATFORM=offscreen
  export RK50_DEMO_SECONDS=${RK50_DEMO_SECONDS:-30}
  echo "No display found (DISPLAY and WAYLAND_DISPLAY are not set): running the program" \
    "offscreen for $RK50_DEMO_SECONDS s, then saving screenshots." >&2
fi

build=${RK50_BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
if [ ! -f "$build/build.ninja" ]; then
  cmake --preset dev -B "$build" >/dev/null
fi
targets=(rk50 vexa04-sim)
[ "$headless" -eq 1 ] && targets+=(rk50-shots)
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)"

demo="$build/demo"
config="$demo/config"
tty="$demo/ttyVEXA04"
log="$demo/demo-log.txt"
mkdir -p "$config"

# The demo's own settings: COM 1 is the simulator's terminal. Whatever else the demo stored
# last time (window position, addresses) is kept; the port sections are written afresh, and
# without a display also the log file to resume. No blank lines pile up from run to run.
ini="$config/OrbelLX_T40.ini"
touch "$ini"
rewrite='[PORTMAP]|[PORT]'
[ "$headless" -eq 1 ] && rewrite="$rewrite|[ZAZNAM]"
awk -v rewrite="$rewrite" '
  /^\[/ { skip = index("|" rewrite "|", "|" $0 "|") > 0 }
  skip { next }
  /^[[:space:]]*$/ { blank++; next }
  { if (printed && blank) print ""; blank = 0; printed = 1; print }
' "$ini" >"$ini.tmp"
{
  cat "$ini.tmp"
  [ -s "$ini.tmp" ] && echo
  printf '[PORTMAP]\nCOM1=%s\n\n[PORT]\nCOM=1\n' "$tty"
  if [ "$headless" -eq 1 ]; then
    printf '\n[ZAZNAM]\nSTART=1\nNAME=%s\nJ_SOUB=0\nSOUBOR=1\nGRAF=1\n' "$log"
  fi
} >"$ini"
rm -f "$ini.tmp"
if [ "$headless" -eq 1 ] && [ ! -s "$log" ]; then
  printf 'Okruh 1; Okruh 2; Okruh 3; Okruh 4; \xc8as; Datum\r\n' >"$log"
fi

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
lines_before=0
[ -f "$log" ] && lines_before=$(wc -l <"$log")
if [ -n "${RK50_DEMO_SECONDS:-}" ]; then
  # The time limit ends the program with SIGTERM, which it takes as "Konec": the pending log
  # lines and the settings are written.
  XDG_CONFIG_HOME="$config" timeout "$RK50_DEMO_SECONDS" "$build/src/rk50" || status=$?
  [ "$status" -eq 124 ] && status=0
else
  XDG_CONFIG_HOME="$config" "$build/src/rk50" || status=$?
fi
[ "$status" -ne 0 ] && exit "$status"

if [ "$headless" -eq 1 ]; then
  lines_after=$(wc -l <"$log")
  echo "log file $log: $((lines_after - lines_before)) lines written in this run:"
  tail -n "$((lines_after - lines_before))" "$log" | iconv -f CP1250 -t UTF-8 | sed 's/\r$//; s/^/  /'
  shots=$(mktemp -d)
  "$build/src/rk50-shots" "$shots" >/dev/null 2>"$shots/errors" || {
    cat "$shots/errors" >&2
    rm -rf "$shots"
    exit 1
  }
  cp "$shots/main-window.png" "$demo/main-window.png"
  cp "$shots/port.png" "$demo/port-dialog.png"
  rm -rf "$shots"
  echo "screenshot of the main window, measuring with the chart filled: $demo/main-window.png"
  echo "screenshot of the port dialog after a scan: $demo/port-dialog.png"
fi
