#!/usr/bin/env bash
# Runs every libFuzzer target of a build for a bounded time and fails on the first crash.
#   scripts/fuzz.sh BUILD_DIR SECONDS
# Each target keeps its corpus in BUILD_DIR/fuzz-corpus/<target>, so later runs go on from
# what earlier runs found; a crashing input is left in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
case "$seconds" in
  ''|*[!0-9]*) echo "SECONDS must be a whole number, not '$seconds'" >&2; exit 2 ;;
esac
shopt -s nullglob
targets=()
for f in "$build"/fuzz/fuzz_*; do
  [ -f "$f" ] && [ -x "$f" ] && targets+=("$f")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz (configure with -DRK50_FUZZ=ON and build first)" >&2
  exit 1
fi
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
# Seeds (real telegrams, settings, command lines, texts), made afresh by the build's own tool.
seeds="$build/fuzz-seeds"
if [ -x "$build/fuzz/make_fuzz_seeds" ]; then
  rm -rf "$seeds"
  "$build/fuzz/make_fuzz_seeds" "$seeds" >/dev/null
fi
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  log="$build/fuzz-$name.log"
  echo "fuzzing $name for ${seconds}s (corpus $corpus)"
  dirs=("$corpus")
  [ -d "$seeds/$name" ] && dirs+=("$seeds/$name")
  # A parameter file is longer than a telegram or a command line.
  max_len=512
  [ "$name" = fuzz_parameter_set ] && max_len=4096
  if ! "$t" -max_total_time="$seconds" -max_len="$max_len" -print_final_stats=1 \
      -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "$name: crash, see $log and $artifacts" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  edges=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
  echo "$name: ${runs:-?} runs, ${speed:-?} exec/s, ${edges:-?} edges, no crash"
done
