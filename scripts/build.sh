#!/usr/bin/env bash
# Configures and builds into build/ (warnings as errors). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRK50_WERROR=ON "$@" >/dev/null
cmake --build build -j"$(nproc)"
