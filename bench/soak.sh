#!/usr/bin/env bash
# Soak run: the real rk50 measures vexa04-sim over a pseudo-terminal with the chart and a log
# file fed once a second, for SECONDS (default 600); prints the resident memory and the CPU
# time the program has used, once a minute, and the growth between the first and last minute.
#   bench/soak.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-600}
work=$(mktemp -d)
trap 'kill "$rk" "$sim" 2>/dev/null || true; rm -rf "$work"' EXIT
"$build/tools/sim/vexa04-sim" --link "$work/tty" --station 0 >"$work/sim.out" &
sim=$!
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
mkdir -p "$work/config"
# A log file open at the last exit: the program resumes measuring and logging by itself
# after the 20-second countdown; lines every second, chart points every second.
printf '[PORTMAP]\nCOM1=%s\n\n[PORT]\nCOM=1\n\n[ZAZNAM]\nSTART=1\nNAME=%s\nJ_SOUB=0\nSOUBOR=1\nGRAF=1\n' \
  "$work/tty" "$work/log.txt" >"$work/config/OrbelLX_T40.ini"
printf 'Okruh 1; Okruh 2; Okruh 3; Okruh 4; Čas; Datum\r\n' >"$work/log.txt"
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen "$build/src/rk50" >"$work/rk50.out" 2>&1 &
rk=$!
tick=$(getconf CLK_TCK)
sample() {
  local rss cpu
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$rk/status")
  cpu=$(awk -v t="$tick" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$rk/stat")
  echo "$1 $rss $cpu"
}
sleep 30 # countdown and first polls
first=$(sample 0)
echo "minute rss_kib cpu_s"
echo "$first"
last=$first
for m in $(seq 1 $((seconds / 60))); do
  sleep 60
  last=$(sample "$m")
  echo "$last"
done
lines=$(($(wc -l <"$work/log.txt") - 1))
read -r _ rss0 cpu0 <<<"$first"
read -r _ rss1 cpu1 <<<"$last"
awk -v r0="$rss0" -v r1="$rss1" -v c0="$cpu0" -v c1="$cpu1" -v s="$seconds" -v l="$lines" \
  'BEGIN { printf "RSS %d -> %d KiB (%+d KiB), CPU %.2f s over %d s (%.2f %% of a core), %d log lines\n",
           r0, r1, r1 - r0, c1 - c0, s, (c1 - c0) / s * 100, l }'
