#!/usr/bin/env bash
# The main job: builds the quillomar program (and the library it links) in build/ and runs its demo.
# Installs missing Debian packages first. Environment: QUILLOMAR_JOBS (parallel jobs, default: the
# number of cores). The program is then build/tools/quillomar.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=$root/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${QUILLOMAR_JOBS:-$(nproc)}" --target quillomar_tool
exec "$build/tools/quillomar" demo
