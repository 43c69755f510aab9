#!/usr/bin/env bash
# Times one status exchange and one silent station through rk50-cli, the native program and the
# Windows build under Wine, against vexa04-sim on a pseudo-terminal (no wire time, no turnaround).
# Run after scripts/test-windows.sh (needs build/ and build-win/). Usage: bench/wine_exchange.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-21}
root=$PWD
export WINEPREFIX=$root/build-win/wineprefix WINEDEBUG=-all
wineserver -p </dev/null >/dev/null 2>&1 || true # already running
trap 'kill "$sim" 2>/dev/null || true; wineserver -k >/dev/null 2>&1 || true' EXIT

stations=()
for a in $(seq 0 99); do stations+=(--station "$a"); done
out=$(mktemp)
build/tools/sim/vexa04-sim --no-wire-time --turnaround-us 0 "${stations[@]}" >"$out" 2>&1 &
sim=$!
for _ in $(seq 100); do [ -s "$out" ] && break; sleep 0.05; done
pty=$(head -1 "$out")
rm -f "$out"
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com99"

now() { date +%s%N; }
# Milliseconds one run of the CLI with these arguments takes.
run_ms() {
  local t0 t1
  # Wine leaves the terminal with settings that its next open cannot set again.
  stty -F "$pty" -noflsh
  t0=$(now)
  "$@" >/dev/null || true
  t1=$(now)
  echo $(( (t1 - t0) / 1000 ))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

for kind in native wine; do
  if [ $kind = native ]; then cli=(build/tools/cli/rk50-cli --device "$pty")
  else cli=(/usr/bin/wine build-win/tools/cli/rk50-cli.exe --device COM99); fi
  status=() silent=() start=()
  for _ in $(seq "$runs"); do
    base=$(run_ms "${cli[@]}" scan 0 0)          # start, open, one exchange, close
    many=$(run_ms "${cli[@]}" scan 0 99)         # 99 more answering stations
    one=$(( (many - base) / 99 ))
    status+=("$one")
    start+=("$(( base - one ))")
    # Four silent stations instead of one answering; a second each, so fewer runs.
    if [ ${#silent[@]} -lt 3 ]; then
      none=$(run_ms "${cli[@]}" scan 100 103)
      silent+=("$(( (none - base + one) / 4 ))")
    fi
  done
  s=$(printf '%s\n' "${status[@]}" | median)
  q=$(printf '%s\n' "${silent[@]}" | median)
  p=$(printf '%s\n' "${start[@]}" | median)
  printf '%-6s status exchange %d.%03d ms, silent station %d.%01d ms, one run without exchanges %d ms (medians of %d runs)\n' \
    $kind $((s / 1000)) $((s % 1000)) $((q / 1000)) $((q % 1000 / 100)) $((p / 1000)) "$runs"
done
