#!/usr/bin/env bash
# Builds the table benchmarks in Release mode (build-bench/) and runs them through
# scripts/bench-tables.sh: the limit (plain C++), SQLite in memory, the framework and the typed layer
# on the same workload, each in its own pinned process, three runs each, then the scaling series and
# a summary of every figure with its ratio to the limit and to SQLite and the goals (bench/README.md,
# "How scripts/bench.sh measures"). Arguments go to table_bench.
# It also builds the other benchmark programs, run by hand: build-bench/bench/merge_bench (merge,
# clone, copy), build-bench/bench/xml_bench (XML throughput) and build-bench/bench/record_bench
# (records and their bytes beside XML); scripts/bench-db.sh runs build-bench/bench/database_bench.
#
#   scripts/bench.sh                                      # everything, a few minutes
#   scripts/bench.sh --benchmark_filter='limit|sqlite'    # the peers only
#   QUILLOMAR_BENCH_ROWS=10000 scripts/bench.sh           # a quick trial on fewer rows
#   QUILLOMAR_BENCH_FRAMEWORK=OFF scripts/bench.sh        # build and run the peers without the framework
#   QUILLOMAR_JOBS=4 scripts/bench.sh                     # build with 4 jobs (default: every core)
#
# Exits with table_bench's status: 1 when a check sum failed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
build="${QUILLOMAR_BENCH_BUILD_DIR:-$root/build-bench}"
# Warnings are not errors here: a benchmark run is not the place to enforce them (CI does).
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DQUILLOMAR_WERROR=OFF \
      -DQUILLOMAR_BUILD_BENCH=ON -DQUILLOMAR_BUILD_TESTS=OFF \
      -DQUILLOMAR_BENCH_FRAMEWORK="${QUILLOMAR_BENCH_FRAMEWORK:-ON}" >/dev/null
cmake --build "$build" -j"${QUILLOMAR_JOBS:-$(nproc)}" --target table_bench merge_bench xml_bench record_bench database_bench
# The table benchmarks, one pinned process per implementation and run, then the scaling series.
exec "$root/scripts/bench-tables.sh" "$build" "$@"
