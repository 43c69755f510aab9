#!/usr/bin/env bash
# The demo without a display, run twice: it must print the log lines it wrote and the paths of
# its two screenshots, store the program's settings at the end, and keep its settings file
# free of piling blank lines.
#   tests/check_demo.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
ini="$build/demo/config/OrbelLX_T40.ini"
rm -f "$ini" "$build/demo/main-window.png" "$build/demo/port-dialog.png"
for run in 1 2; do
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY RK50_BUILD_DIR="$build" RK50_DEMO_SECONDS=23 \
    "$src/scripts/demo.sh" 2>&1) || { echo "$out"; echo "run $run failed"; exit 1; }
  for want in "screenshot of the main window, measuring with the chart filled: $build/demo/main-window.png" \
              "screenshot of the port dialog after a scan: $build/demo/port-dialog.png"; do
    grep -qF "$want" <<<"$out" || { echo "$out"; echo "missing: $want"; exit 1; }
  done
  lines=$(sed -n 's/.*: \([0-9]*\) lines written in this run:$/\1/p' <<<"$out")
  [ "${lines:-0}" -ge 2 ] || { echo "$out"; echo "run $run: no log lines written"; exit 1; }
  for png in main-window port-dialog; do
    [ "$(head -c 4 "$build/demo/$png.png" | od -An -c | tr -d ' ')" = "211PNG" ] ||
      { echo "$png.png is no PNG"; exit 1; }
  done
  grep -q '^\[DESKTOP\]' "$ini" || { cat "$ini"; echo "settings not stored at the end"; exit 1; }
  if awk 'NR == 1 && /^$/ { bad = 1 } prev == "" && $0 == "" && NR > 1 { bad = 1 } { prev = $0 } END { exit !bad }' "$ini"; then
    cat -A "$ini"; echo "blank lines pile up in $ini"; exit 1
  fi
done
echo "demo: screenshots, log lines and settings as expected"
