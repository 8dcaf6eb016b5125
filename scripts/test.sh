#!/usr/bin/env bash
# Builds everything and runs every test, in its own build folder (build-test/, so that running it
# after scripts/main.sh, which uses build/, rebuilds nothing of that). Installs missing Debian
# packages first.
# Usage: scripts/test.sh [build-dir]   (default: build-test)
# Environment: QUILLOMAR_JOBS (parallel jobs, default: the number of cores), CC/CXX to pick a
# compiler, EXTRA_CMAKE_ARGS.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${1:-$root/build-test}
jobs=${QUILLOMAR_JOBS:-$(nproc)}
# shellcheck disable=SC2086
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOMAR_WERROR=ON ${EXTRA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs" --timeout 300
