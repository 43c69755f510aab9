#!/usr/bin/env bash
# rk50-exporter against vexa04-sim on a pseudo-terminal, scraped every second by Debian's
# Prometheus on the loopback with a temporary configuration and data folder: the series in
# Prometheus equal what rk50-cli measure reads, a silent station is down, and promtool accepts
# the exposition and the alerting rules. Everything started here is stopped here.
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
"$sim" --station 1 --station 2:firmware=LX-T-40-01 --station 5 --station $silent:fault=silent \
  --link "$work/line" >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$work/line" || fail "the simulator did not start"

# The exporter: bad options, then the real run.
set +e
"$exporter" --device "$work/line" --stations 1,200 >"$work/bad.log" 2>&1
[ $? -eq 2 ] || fail "a bad station list did not exit with 2"
"$exporter" --device "$work/none" --stations 1 >"$work/bad.log" 2>&1
[ $? -eq 2 ] || fail "a missing device did not exit with 2"
set -e

eport=$(free_port)
"$exporter" --device "$work/line" --stations 1,2,5,$silent --interval 1 \
  --listen 127.0.0.1:$eport >"$work/exporter.log" 2>&1 &
exporter_pid=$!
pids+=($exporter_pid)
url=http://127.0.0.1:$eport
up_of() { curl -sf "$url/metrics" | grep -q "^rk50_up{station=\"$1\"} $2\$"; }
for s in "${good[@]}"; do wait_for 20 up_of "$s" 1 || fail "station $s is not up"; done
wait_for 10 up_of $silent 0 || fail "the silent station is not down"
curl -sf "$url/" | grep -q '/metrics' || fail "/ does not name /metrics"

# The line is busy, the port taken: a second exporter on it, or on the same address, exits 2.
set +e
"$exporter" --device "$work/line" --stations 1 --listen 127.0.0.1:$(free_port) >"$work/busy.log" 2>&1
[ $? -eq 2 ] || fail "a second exporter on a busy port did not exit with 2"
sim2=$work/line2
"$sim" --station 3 --link "$sim2" >"$work/sim2.log" 2>&1 &
pids+=($!)
wait_for 10 test -e "$sim2"
"$exporter" --device "$sim2" --stations 3 --listen 127.0.0.1:$eport >"$work/inuse.log" 2>&1
[ $? -eq 2 ] || fail "an address in use did not exit with 2"
grep -q "cannot listen on 127.0.0.1:$eport" "$work/inuse.log" || fail "no message for the address in use"
set -e

curl -sf "$url/metrics" >"$work/exposition.txt"
promtool check metrics <"$work/exposition.txt" || fail "promtool check metrics"
promtool check rules "$src/packaging/exporter/rk50-alerts.yml" >/dev/null || fail "promtool check rules"
grep -q '^rk50_regulator_info{station="2",.*firmware="LX-T-40-01"} 1$' "$work/exposition.txt" ||
  fail "no info metric with the firmware of station 2"
grep -q "^rk50_measured_value{station=\"$silent\"" "$work/exposition.txt" &&
  fail "the silent station has measurement series"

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
have_all() { [ "$(series_count 'rk50_measured_value')" = $((4 * ${#good[@]})) ] && [ "$(series_count rk50_up)" = 4 ]; }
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
grep -q "SIGTERM, port closed" "$work/exporter.log" || fail "no clean end in the exporter's log"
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
echo "exporter: Prometheus holds what rk50-cli reads; silent station down; promtool content"
