#!/usr/bin/env bash
# Builds the benchmarks in Release mode (build-bench/) and runs them: first the table benchmarks
# through scripts/bench-tables.sh (the limit in plain C++, SQLite in memory, the framework and the
# typed layer on the same workload, each in its own pinned process, three runs each, then the scaling
# series, and a summary of every figure with its ratio to the limit and to SQLite and the goals;
# bench/README.md, "How scripts/bench.sh measures"); then the loading benchmarks, each
# implementation in a process of its own pinned to one CPU: xml_bench for plain/, framework/,
# pugixml/ and xmlreader/, and record_bench for the record and for XML, each figure the median of
# three runs; then their summaries, each ratio with its range and its goal. Arguments go to
# table_bench. merge_bench (merge, clone, copy) is built too and run by hand, and
# scripts/bench-db.sh runs build-bench/bench/database_bench.
#
#   scripts/bench.sh                                      # everything, a few minutes
#   scripts/bench.sh --benchmark_filter='limit|sqlite'    # the peers only (and the loading benchmarks)
#   QUILLOMAR_BENCH_ROWS=10000 scripts/bench.sh           # a quick trial on fewer rows
#   QUILLOMAR_BENCH_FRAMEWORK=OFF scripts/bench.sh        # build and run the peers without the framework
#   QUILLOMAR_JOBS=4 scripts/bench.sh                     # build with 4 jobs (default: every core)
#   QUILLOMAR_BENCH_LOADING=OFF scripts/bench.sh          # the table benchmarks only
#   QUILLOMAR_BENCH_CPU=5 scripts/bench.sh                # the CPU the loading benchmarks are pinned to
#
# Exits with status 1 when a check of any benchmark failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
build="${QUILLOMAR_BENCH_BUILD_DIR:-$root/build-bench}"
# Warnings are not errors here: a benchmark run is not the place to enforce them (CI does).
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DQUILLOMAR_WERROR=OFF \
      -DQUILLOMAR_BUILD_BENCH=ON -DQUILLOMAR_BUILD_TESTS=OFF \
      -DQUILLOMAR_BENCH_FRAMEWORK="${QUILLOMAR_BENCH_FRAMEWORK:-ON}" >/dev/null
framework="${QUILLOMAR_BENCH_FRAMEWORK:-ON}"
targets=(table_bench)
[ "$framework" = ON ] && targets+=(merge_bench xml_bench record_bench database_bench)
jobs="${QUILLOMAR_JOBS:-$(nproc)}"
cmake --build "$build" -j"$jobs" --target "${targets[@]}"
status=0
# The table benchmarks, one pinned process per implementation and run, then the scaling series.
"$root/scripts/bench-tables.sh" "$build" "$@" || status=1
[ "$framework" = ON ] && [ "${QUILLOMAR_BENCH_LOADING:-ON}" = ON ] || exit "$status"

# One process per implementation, pinned (taskset, when present) to one CPU: the last by default.
cpu="${QUILLOMAR_BENCH_CPU:-$(($(nproc) - 1))}"
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "$cpu")
logs="$build/bench-logs"
mkdir -p "$logs"
xml_figures="$logs/xml_figures.txt"
record_figures="$logs/record_figures.txt"
rm -f "$xml_figures" "$record_figures"
for impl in plain framework pugixml xmlreader; do
  QUILLOMAR_BENCH_FIGURES="$xml_figures" "${pin[@]}" "$build/bench/xml_bench" --benchmark_filter="^$impl/" \
    >"$logs/xml_bench.$impl.log" 2>&1 || { status=1; echo "xml_bench $impl FAILED (see $logs/xml_bench.$impl.log)"; }
done
for part in record xml; do
  QUILLOMAR_BENCH_FIGURES="$record_figures" "${pin[@]}" "$build/bench/record_bench" "$part" \
    >"$logs/record_bench.$part.log" 2>&1 || { status=1; echo "record_bench $part FAILED (see $logs/record_bench.$part.log)"; }
done
echo "loading benchmarks: each implementation in its own process${pin:+, pinned to CPU $cpu} (logs in $logs)"
"$build/bench/xml_bench" --summary="$xml_figures"
echo
"$build/bench/record_bench" --summary="$record_figures"
exit "$status"
