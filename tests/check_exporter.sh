#!/usr/bin/env bash
# rk50-exporter against vexa04-sim on a pseudo-terminal, scraped every second by Debian's
# Prometheus on the loopback with a temporary configuration and data folder: the series in
# Prometheus equal what rk50-cli measure reads, a silent station and one with garbled replies
# are down and counted, --scan keeps the latter, a lost device takes every station down and
# its return brings them back, idle and slow clients do not hold up a scrape, and promtool
# accepts the exposition and the alerting rules and passes their tests. Everything started
# here is stopped here.
#   tests/check_exporter.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1
build=$2
sim=$build/tools/sim/vexa04-sim
exporter=$build/tools/exporter/rk50-exporter
cli=$build/tools/cli/rk50-cli
for tool in prometheus promtool curl; do
  command -v $tool >/dev/null || { echo "missing $tool (scripts/deps.sh installs it)"; exit 1; }
done
py=/usr/bin/python3
[ -x $py ] || py=python3

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log; do echo "== $f"; tail -20 "$f"; done; exit 1; }

# A port on the loopback that nobody listens on now.
free_port() {
  $py -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  for _ in $(seq $((limit * 10))); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

good=(1 2 5)
silent=9
garbled=7
start_sim() {
  "$sim" --station 1 --station 2:firmware=LX-T-40-01 --station 5 --station $silent:fault=silent \
    --station $garbled:fault=badcrc --link "$work/line" >>"$work/sim.log" 2>&1 &
  sim_pid=$!
  pids+=($sim_pid)
  wait_for 10 test -e "$work/line" || fail "the simulator did not start"
}
start_sim

# Bad options exit with 2, in the same words as rk50-cli's.
set +e
"$exporter" --device "$work/line" --stations 1,200 >"$work/bad.log" 2>&1
[ $? -eq 2 ] || fail "a bad station list did not exit with 2"
"$exporter" --com=9 --scan >"$work/bad.log" 2>&1
[ $? -eq 2 ] || fail "--com=9 did not exit with 2"
"$cli" --com=9 status >"$work/bad-cli.log" 2>&1
[ "$(head -1 "$work/bad.log" | sed 's/^rk50-exporter: //')" = "$(head -1 "$work/bad-cli.log" | sed 's/^rk50-cli: //')" ] ||
  fail "rk50-exporter and rk50-cli word --com=9 differently"
set -e

eport=$(free_port)
"$exporter" --device "$work/line" --stations 1,2,5,$garbled,$silent --interval 1 \
  --listen 127.0.0.1:$eport >"$work/exporter.log" 2>&1 &
exporter_pid=$!
pids+=($exporter_pid)
url=http://127.0.0.1:$eport
# A page read whole before it is searched: with pipefail, grep -q leaving at its first match
# would fail the scrape that was still writing (curl's write error), at random under load.
page_has() {
  local page
  page=$(curl -sf "$1") || return 1
  grep -q "$2" <<<"$page"
}
metric() { page_has "$url/metrics" "^$1\$"; }
up_of() { metric "rk50_up{station=\"$1\"} $2"; }
all_up_are() { for s in "${good[@]}"; do up_of "$s" "$1" || return 1; done; }
wait_for 20 all_up_are 1 || fail "the stations are not up"
wait_for 20 up_of $silent 0 || fail "the silent station is not down"
wait_for 20 up_of $garbled 0 || fail "the station with garbled replies is not down"
page_has "$url/metrics" "^rk50_exchanges_total{station=\"$garbled\",verdict=\"checksum\"} [1-9]" ||
  fail "the garbled replies are not counted as checksum failures"
page_has "$url/" '/metrics' || fail "/ does not name /metrics"
[ "$(curl -s -o /dev/null -w '%{http_code}' -X POST --data x "$url/metrics")" = 405 ] ||
  fail "POST /metrics is not refused with 405"

# Idle connections and clients that send a byte now and then must not hold up a scrape.
$py - "$eport" >"$work/clients.log" 2>&1 <<'PY' &
import socket, sys, time
port = int(sys.argv[1])
idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(16)]
slow = [socket.create_connection(("127.0.0.1", port)) for _ in range(8)]
for s in slow:
    s.sendall(b"GET /metrics HTTP/1.1\r\n")
print("held", flush=True)
while True:
    for s in slow:
        try:
            s.sendall(b"X")
        except OSError:
            pass
    time.sleep(1)
PY
clients_pid=$!
pids+=($clients_pid)
wait_for 10 grep -q held "$work/clients.log" || fail "the idle and slow clients did not connect"
for _ in 1 2 3; do
  # Two seconds leave room for a busy machine; a held-up server needed five and more.
  curl -sf --max-time 2 "$url/metrics" >/dev/null || fail "a scrape beside 24 idle and slow clients took over two seconds"
done
kill $clients_pid

# The line busy, the port taken: a second exporter waits for it, serving every station down,
# and ends at SIGHUP as at SIGTERM. One on an address in use exits with 1.
bport=$(free_port)
"$exporter" --device "$work/line" --stations 1 --listen 127.0.0.1:$bport >"$work/busy.log" 2>&1 &
busy_pid=$!
pids+=($busy_pid)
busy_metric() { page_has "http://127.0.0.1:$bport/metrics" "^$1\$"; }
wait_for 10 busy_metric 'rk50_exporter_line_open 0' || fail "a second exporter on a busy port does not wait for it"
busy_metric 'rk50_up{station="1"} 0' || fail "a station of an exporter without its device is not down"
kill -HUP $busy_pid
status=0
wait $busy_pid || status=$?
[ $status -eq 0 ] || fail "the exporter ended with $status after SIGHUP"
grep -q "SIGHUP, port uzavřen" "$work/busy.log" || fail "no clean end after SIGHUP"
[ "$(grep -c 'nový pokus každou sekundu' "$work/busy.log")" = 1 ] || fail "the wait for the device is not logged once"
# --scan takes a station whose replies are garbled too, and reads those found while it sweeps.
"$sim" --station 2 --station 4:fault=badcrc --link "$work/line3" >"$work/sim3.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$work/line3" || fail "the third simulator did not start"
sport=$(free_port)
"$exporter" --device "$work/line3" --scan --listen 127.0.0.1:$sport >"$work/scan.log" 2>&1 &
scan_pid=$!
pids+=($scan_pid)
scan_metric() { page_has "http://127.0.0.1:$sport/metrics" "^$1\$"; }
wait_for 30 scan_metric 'rk50_up{station="2"} 1' || fail "--scan does not read the station it found"
wait_for 30 scan_metric 'rk50_up{station="4"} 0' || fail "--scan drops the station with garbled replies"
kill $scan_pid
set +e
"$exporter" --device "$work/line" --stations 3 --listen 127.0.0.1:$eport >"$work/inuse.log" 2>&1
[ $? -eq 1 ] || fail "an address in use did not exit with 1"
set -e
grep -q "nelze naslouchat na 127.0.0.1:$eport" "$work/inuse.log" || fail "no message for the address in use"

curl -sf "$url/metrics" >"$work/exposition.txt"
promtool check metrics <"$work/exposition.txt" || fail "promtool check metrics"
promtool check rules "$src/packaging/exporter/rk50-alerts.yml" >/dev/null || fail "promtool check rules"
(cd "$src/packaging/exporter" && promtool test rules rk50-alerts.test.yml) || fail "promtool test rules"
grep -q '^rk50_regulator_info{station="2",.*firmware="LX-T-40-01"} 1$' "$work/exposition.txt" ||
  fail "no info metric with the firmware of station 2"
grep -q "^rk50_measured_value{station=\"$silent\"" "$work/exposition.txt" &&
  fail "the silent station has measurement series"

# The device goes away: every station is down within seconds, and up again once it is back.
kill -TERM $sim_pid
wait $sim_pid 2>/dev/null || true
wait_for 15 all_up_are 0 || fail "the stations are not down without their device"
metric 'rk50_exporter_line_open 0' || fail "the lost device is not shown"
value_of() { curl -sf "$url/metrics" | sed -n "s/^$1 //p"; }
rounds=$(value_of rk50_exporter_rounds_total)
failed=$(value_of 'rk50_failed_reads_total{station="1"}')
more_failed() { [ "$(value_of 'rk50_failed_reads_total{station="1"}')" -ge $((failed + 2)) ]; }
wait_for 10 more_failed || fail "rounds without the device do not count as failed reads"
[ "$(value_of rk50_exporter_rounds_total)" = "$rounds" ] || fail "rounds without the device are counted"
start_sim
wait_for 20 all_up_are 1 || fail "the stations are not up again after the device came back"
[ "$(grep -c 'spojení ztraceno' "$work/exporter.log")" = 1 ] || fail "the loss is not logged once"
grep -q "je zpět" "$work/exporter.log" || fail "the return is not logged"

# Prometheus on the loopback, scraping every second.
pport=$(free_port)
cat >"$work/prometheus.yml" <<CONF
global:
  scrape_interval: 1s
  evaluation_interval: 1s
scrape_configs:
  - job_name: rk50
    static_configs:
      - targets: ["127.0.0.1:$eport"]
CONF
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/data" \
  --web.listen-address=127.0.0.1:$pport >"$work/prometheus.log" 2>&1 &
pids+=($!)
api=http://127.0.0.1:$pport/api/v1
wait_for 30 curl -sf "http://127.0.0.1:$pport/-/ready" || fail "prometheus did not get ready"
query() { curl -sf --get --data-urlencode "query=$1" "$api/query"; }
series_count() { query "$1" | $py -c 'import json,sys; print(len(json.load(sys.stdin)["data"]["result"]))'; }
have_all() { [ "$(series_count 'rk50_measured_value')" = $((4 * ${#good[@]})) ] && [ "$(series_count rk50_up)" = 5 ]; }
wait_for 30 have_all || fail "prometheus has not got the series"
# Two more scrapes, so the last values are recent.
sleep 2
query 'rk50_measured_value' >"$work/measured.json"
query 'rk50_setpoint_value' >"$work/setpoint.json"
query 'rk50_up' >"$work/up.json"

# The exporter ends at SIGTERM with the port closed: rk50-cli can open it right after.
kill -TERM $exporter_pid
status=0
wait $exporter_pid || status=$?
[ $status -eq 0 ] || fail "the exporter ended with $status after SIGTERM"
grep -q "SIGTERM, port uzavřen" "$work/exporter.log" || fail "no clean end in the exporter's log"
for s in "${good[@]}"; do
  "$cli" --device "$work/line" --da "$s" measure >"$work/measure-$s.txt" || fail "rk50-cli measure $s"
done

$py - "$work" "$silent" "${good[@]}" <<'PY'
import json, sys
work, silent, good = sys.argv[1], sys.argv[2], sys.argv[3:]
def load(name):
    out = {}
    for r in json.load(open(f"{work}/{name}.json"))["data"]["result"]:
        m = r["metric"]
        out[(m["station"], m.get("circuit"))] = float(r["value"][1])
    return out
measured, setpoint, up = load("measured"), load("setpoint"), load("up")
bad = []
if up.get((silent, None)) != 0:
    bad.append(f"up of the silent station {silent}: {up.get((silent, None))}")
# The loops keep running between the last scrape and the read: a few tenths of a unit.
tolerance = 1.5
for s in good:
    if up.get((s, None)) != 1:
        bad.append(f"up of station {s}: {up.get((s, None))}")
    for line in open(f"{work}/measure-{s}.txt"):
        c, mv, sp = line.split()[:3]
        pm, ps = measured.get((s, c)), setpoint.get((s, c))
        if pm is None or abs(pm - float(mv)) > tolerance:
            bad.append(f"station {s} circuit {c}: measured {pm} in Prometheus, {mv} read")
        if ps is None or abs(ps - float(sp)) > 1e-3:
            bad.append(f"station {s} circuit {c}: setpoint {ps} in Prometheus, {sp} read")
        print(f"station {s} circuit {c}: Prometheus {pm} / {ps}, rk50-cli {mv} / {sp}")
if bad:
    print("\n".join(bad))
    sys.exit(1)
PY
echo "exporter: Prometheus holds what rk50-cli reads; silent and garbled stations down; a lost device and its return; idle clients; promtool content"
