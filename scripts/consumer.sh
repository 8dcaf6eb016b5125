#!/usr/bin/env bash
# Installs the library into a temporary prefix, then builds and runs examples/consumer against the
# installed package twice: through CMake (find_package(Quillomar CONFIG)) and through pkg-config.
# Usage: scripts/consumer.sh [build-dir]   (default: a fresh build in a temporary folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=${1:-$work/build}
jobs=$(nproc)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOMAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
cmake --install "$build" --prefix "$work/prefix" >/dev/null

echo "== consumer through find_package(Quillomar CONFIG)"
cmake -S "$root/examples/consumer" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/consumer" -j"$jobs" >/dev/null
"$work/consumer/consumer"

echo "== consumer through pkg-config"
pc_dir=$(dirname "$(find "$work/prefix" -name quillomar.pc | head -n 1)")
# shellcheck disable=SC2046
c++ -std=c++20 "$root/examples/consumer/main.cpp" -o "$work/consumer-pc" \
  $(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs quillomar)
"$work/consumer-pc"
echo "== consumer passed"
