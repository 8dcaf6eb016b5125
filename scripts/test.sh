#!/usr/bin/env bash
# Builds everything and runs every test. Installs missing Debian packages first.
# Usage: scripts/test.sh [build-dir]   (environment: CC/CXX to pick a compiler, EXTRA_CMAKE_ARGS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${1:-$root/build}
jobs=$(nproc)
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOMAR_WERROR=ON ${EXTRA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
