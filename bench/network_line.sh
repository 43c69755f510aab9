#!/usr/bin/env bash
# A status exchange and a parameter-set save with rk50-cli over the simulator's pseudo-terminal
# directly, and through ser2net on the loopback by RFC 2217 and by raw TCP, interleaved in one
# run so that the machine's load weighs on all three alike. The simulator keeps its wire time
# (9600 Bd, 8E1). Each run is a whole rk50-cli: start, open (for a network line: connect and
# negotiate), exchanges, close.
#   bench/network_line.sh [BUILD_DIR] [STATUS_RUNS] [SAVE_RUNS]
set -euo pipefail
build=${1:-build}
status_runs=${2:-40}
save_runs=${3:-3}
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT
"$build/tools/sim/vexa04-sim" --link "$work/tty" --station 1 >"$work/sim.out" &
pids+=($!)
for _ in $(seq 50); do [ -e "$work/tty" ] && break; sleep 0.1; done
tty=$(readlink "$work/tty")
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
rfc=$(free_port)
raw=$(free_port)
cat >"$work/ser2net.yaml" <<YAML
connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
  connector: serialdev,$tty,9600e81,local
  options:
    kickolduser: true
    mdns: false
connection: &raw
  accepter: tcp,127.0.0.1,$raw
  connector: serialdev,$tty,9600e81,local
  options:
    kickolduser: true
    mdns: false
YAML
/usr/sbin/ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" 2>"$work/ser2net.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -qi ":$(printf '%04X' "$rfc") .* 0A " /proc/net/tcp && grep -qi ":$(printf '%04X' "$raw") .* 0A " /proc/net/tcp && break
  sleep 0.1
done
python3 - "$build/tools/cli/rk50-cli" "$tty" "rfc2217://127.0.0.1:$rfc" "tcp://127.0.0.1:$raw" \
  "$status_runs" "$save_runs" "$work" <<'PY'
import fcntl, os, statistics, struct, subprocess, sys, termios, time
cli, tty, rfc, raw, status_runs, save_runs, work = sys.argv[1:]
TIOCGEXCL = 0x80045440
def terminal_free():
    # ser2net lets go of the terminal a moment after its client has gone.
    fd = os.open(tty, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        excl = struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, b"\0" * 4))[0]
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return excl == 0
    except OSError:
        return False
    finally:
        os.close(fd)
paths = [("pseudo-terminal", tty), ("RFC 2217", rfc), ("raw TCP", raw)]
def run(device, args):
    if device == tty:
        end = time.monotonic() + 10
        while not terminal_free() and time.monotonic() < end:
            time.sleep(0.002)
    t0 = time.perf_counter()
    r = subprocess.run([cli, "--device", device, "--da", "1"] + args, capture_output=True)
    return time.perf_counter() - t0, r.returncode == 0
def measure(label, args, n):
    times = {name: [] for name, _ in paths}
    failed = {name: 0 for name, _ in paths}
    for _ in range(n):  # interleaved: one of each, then the next round
        for name, device in paths:
            t, ok = run(device, args)
            # A run that failed (a reply cut by a late scheduler) times something else.
            if ok:
                times[name].append(t)
            else:
                failed[name] += 1
    base = statistics.median(times[paths[0][0]] or [float("nan")])
    print(f"{label} ({n} runs each; median, min, ratio of medians to the pseudo-terminal, failed runs)")
    for name, _ in paths:
        if not times[name]:
            print(f"  {name:16s} every run failed")
            continue
        m = statistics.median(times[name])
        print(f"  {name:16s} {m * 1000:9.1f} ms  {min(times[name]) * 1000:9.1f} ms  {m / base:5.2f}  {failed[name]}")
measure("status", ["status"], int(status_runs))
measure("params save", ["params", "save", work + "/set.txt"], int(save_runs))
PY
