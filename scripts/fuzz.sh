#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers) and runs them.
#
#   scripts/fuzz.sh [seconds-per-target=60] [build-dir]   a campaign: each target explores for a while
#   scripts/fuzz.sh --ci [build-dir]                      CI: every committed seed is replayed, then a
#                                                         fixed number of runs from a fixed random seed
#
# The CI form gives the same result on every run of the same code, so CI fails only on a change that
# brings a fault, never on the luck of one exploration; campaigns find new inputs, and each finding
# becomes a seed (tests/fuzz/seeds/<target>/) once the fault is mended.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
mode=campaign
if [ "${1:-}" = "--ci" ]; then
  mode=ci
  shift
  seconds=0
else
  seconds=${1:-60}
  shift || true
fi
build=${1:-$root/build-fuzz}
# A build folder configured for fuzzing already (CI's sanitizer build, say) is used as it is.
if ! grep -qs "^QUILLOMAR_BUILD_FUZZ:BOOL=ON" "$build/CMakeCache.txt"; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLOMAR_BUILD_FUZZ=ON \
    -DQUILLOMAR_BUILD_TESTS=OFF -DQUILLOMAR_SANITIZE=address,undefined >/dev/null
fi
cmake --build "$build" --target fuzz_all -j"${QUILLOMAR_JOBS:-$(nproc)}"
failed=()
for target in "$build"/tests/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  seeds="$root/tests/fuzz/seeds/$name"
  # The XML targets share one dictionary of XML and data-set format tokens.
  case $name in
    record_reader_fuzz) dict="" ;;
    *) dict="$root/tests/fuzz/dictionaries/xml.dict" ;;
  esac
  findings="$build/findings/$name"
  mkdir -p "$findings"
  args=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/")
  [ -n "$dict" ] && args+=(-dict="$dict")
  log="$build/$name.log"
  if [ "$mode" = ci ]; then
    echo "== $name: replaying its seeds, then 5000 runs from random seed 1"
    ok=1
    if [ -d "$seeds" ]; then
      "$target" "${args[@]}" -runs=0 "$seeds" >"$log" 2>&1 || ok=0
    fi
    if [ $ok = 1 ]; then
      corpus=$(mktemp -d)
      [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
      "$target" "${args[@]}" -seed=1 -runs=5000 "$corpus" >>"$log" 2>&1 || ok=0
      rm -rf "$corpus"
    fi
  else
    corpus="$build/corpus/$name"
    mkdir -p "$corpus"
    echo "== fuzzing $name for ${seconds}s"
    dirs=("$corpus")
    [ -d "$seeds" ] && dirs+=("$seeds")
    ok=1
    "$target" "${args[@]}" -max_total_time="$seconds" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1 || ok=0
    grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units" "$log" || true
  fi
  if [ $ok = 0 ]; then
    tail -n 30 "$log"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found something in: ${failed[*]} (logs in $build/<target>.log, inputs in $build/findings/)"
  exit 1
fi
echo "== fuzz targets passed"
