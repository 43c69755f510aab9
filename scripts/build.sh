#!/usr/bin/env bash
# Configures and builds into build/ (the dev preset: warnings as errors). Extra arguments go to
# cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset dev "$@" >/dev/null
cmake --build --preset dev -j"$(nproc)"
