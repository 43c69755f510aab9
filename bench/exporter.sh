#!/usr/bin/env bash
# rk50-exporter over 32 stations of vexa04-sim at 9600 Bd on a pseudo-terminal, reading back
# to back (--interval 0.1) for SECONDS (default 600): its CPU time and resident memory once a
# minute, stations read per second against the wire-time floor, and the latency of scrapes
# made while the line is busy (curl, one every 0.2 s), in the first half alone and in the
# second with 16 idle connections held open beside them.
#   bench/exporter.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build}
seconds=${2:-600}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
stations=()
for a in $(seq 1 32); do stations+=(--station "$a"); done
"$build/tools/sim/vexa04-sim" --link "$work/tty" "${stations[@]}" >"$work/sim.out" &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
"$build/tools/exporter/rk50-exporter" --device "$work/tty" --stations 1-32 --interval 0.1 \
  --listen 127.0.0.1:$port 2>"$work/exporter.err" &
ex=$!
pids+=($ex)
url=http://127.0.0.1:$port/metrics
for _ in $(seq 100); do curl -sf "$url" >/dev/null && break; sleep 0.1; done
tick=$(getconf CLK_TCK)
accepted() { curl -sf "$url" | awk '/^rk50_exchanges_total\{.*verdict="accepted"\}/ { n += $2 } END { print n + 0 }'; }
sample() {
  local rss cpu
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$ex/status")
  cpu=$(awk -v t="$tick" '{ printf "%.2f", ($14 + $15) / t }' "/proc/$ex/stat")
  echo "$1 $rss $cpu"
}
sleep 10
start_reads=$(accepted)
start_time=$(date +%s.%N)
echo "second rss-KiB cpu-s"
sample 0
# Scrapes while the line is busy, timed by curl; 16 idle connections held in the second half.
( half=$(( $(date +%s) + seconds / 2 )); end=$(( $(date +%s) + seconds ))
  while [ "$(date +%s)" -lt $half ]; do
    curl -s -o /dev/null -w '%{time_total}\n' "$url" >>"$work/latency"; sleep 0.2; done
  python3 -c 'import socket, sys, time
held = [socket.create_connection(("127.0.0.1", int(sys.argv[1]))) for _ in range(16)]
time.sleep(int(sys.argv[2]))' "$port" $((seconds - seconds / 2 + 5)) &
  holder=$!
  while [ "$(date +%s)" -lt $end ]; do
    curl -s -o /dev/null -w '%{time_total}\n' "$url" >>"$work/latency-idle"; sleep 0.2; done
  kill $holder ) &
pids+=($!)
for ((t = 60; t <= seconds; t += 60)); do sleep 60; sample $t; done
rest=$((seconds % 60)); [ $rest -gt 0 ] && { sleep $rest; sample $seconds; }
end_reads=$(accepted)
end_time=$(date +%s.%N)
wait "${pids[-1]}" 2>/dev/null || true
python3 - "$start_reads" "$end_reads" "$start_time" "$end_time" "$work/latency" "$work/latency-idle" <<'PY'
import sys, statistics
a, b, t0, t1 = int(float(sys.argv[1])), int(float(sys.argv[2])), float(sys.argv[3]), float(sys.argv[4])
rate = (b - a) / (t1 - t0)
bits = 11
quiet = 33 / 9600                       # the line quiet for 33 bit times before each request
wire = (10 + 54) * bits / 9600 + quiet  # request and reply on a real line
reply = 54 * bits / 9600 + 0.001 + quiet  # what a pseudo-terminal imposes: the reply and the turnaround
print(f"stations read: {b - a} in {t1 - t0:.1f} s = {rate:.2f}/s")
print(f"floor, request + reply on the wire + quiet time: {1 / wire:.2f}/s (ratio {rate * wire:.3f})")
print(f"floor, reply + turnaround + quiet time (pseudo-terminal): {1 / reply:.2f}/s (ratio {rate * reply:.3f})")
for path, what in ((sys.argv[5], "alone"), (sys.argv[6], "beside 16 idle connections")):
    try:
        lat = sorted(float(x) * 1000 for x in open(path) if x.strip())
    except FileNotFoundError:
        lat = []
    if lat:
        q = lambda p: lat[min(len(lat) - 1, int(p * len(lat)))]
        print(f"scrape latency {what}, {len(lat)} scrapes: median {statistics.median(lat):.2f} ms, "
              f"p99 {q(0.99):.2f} ms, worst {lat[-1]:.2f} ms")
PY
