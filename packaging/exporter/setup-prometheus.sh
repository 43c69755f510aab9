#!/usr/bin/env bash
# Points the installed rk50-exporter service at a serial device and its stations, adds its job
# and alerting rules to Debian's Prometheus (checked with promtool; the old configuration is
# kept as prometheus.yml.rk50-backup and put back if the check fails), and only then enables
# and starts the exporter.
#   sudo packaging/exporter/setup-prometheus.sh DEVICE STATIONS
# STATIONS as rk50-exporter --stations takes them (1,3,5-9), or --scan for every address that
# answers (a station that is off when it is found late is watched only from then on).
set -euo pipefail
usage="usage: setup-prometheus.sh DEVICE STATIONS (e.g. /dev/serial/by-id/usb-... 1,3,5-9)"
device=${1:?$usage}
stations=${2:?$usage}
here=$(cd "$(dirname "$0")" && pwd)
config=/etc/prometheus/prometheus.yml
[ -f "$config" ] || { echo "no $config: install the package prometheus first" >&2; exit 2; }
command -v rk50-exporter >/dev/null || { echo "rk50-exporter is not installed" >&2; exit 2; }

choice="--stations $stations"
[ "$stations" = "--scan" ] && choice="--scan"
options="--device $device --baud 9600 $choice --interval 5 --listen 127.0.0.1:10485"
# The options are checked before anything is changed: --help exits 0 only when they parse.
rk50-exporter $options --help >/dev/null || { echo "bad options: $options" >&2; exit 2; }

install -m 0644 "$here/rk50-alerts.yml" /etc/prometheus/rk50-alerts.yml
promtool check rules /etc/prometheus/rk50-alerts.yml >/dev/null
if ! grep -q 'job_name: *rk50' "$config"; then
  cp "$config" "$config.rk50-backup"
  # Debian's file ends with its list of scrape_configs: the job joins it, the rules go first.
  { printf 'rule_files:\n  - /etc/prometheus/rk50-alerts.yml\n\n'
    grep -v '^rule_files:' "$config.rk50-backup" | sed '/^  - "first_rules.yml"/d;/^  # - "first_rules.yml"/d;/^  # - "second_rules.yml"/d'
    printf '\n  - job_name: rk50\n    scrape_interval: 15s\n    static_configs:\n      - targets: ["127.0.0.1:10485"]\n'
  } >"$config"
  if ! promtool check config "$config" >/dev/null; then
    cp "$config.rk50-backup" "$config"
    echo "the rk50 job could not be added to $config; add packaging/exporter/prometheus-scrape.yml by hand" >&2
    exit 1
  fi
fi

sed -i "s|^RK50_EXPORTER_OPTIONS=.*|RK50_EXPORTER_OPTIONS=\"$options\"|" /etc/default/rk50-exporter
systemctl enable rk50-exporter
systemctl restart rk50-exporter
systemctl reload-or-restart prometheus
echo "rk50-exporter: http://127.0.0.1:10485/metrics; Prometheus: http://127.0.0.1:9090/graph?g0.expr=rk50_measured_value"
