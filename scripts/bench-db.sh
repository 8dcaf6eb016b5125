#!/usr/bin/env bash
# Runs the database benchmark (bench/database_bench.cpp) in the Release build of scripts/bench.sh,
# against SQLite and a private PostgreSQL server started for the run (scripts/postgres.sh), the
# benchmark pinned to one CPU. Arguments go to database_bench (the number of rows).
#
#   scripts/bench-db.sh            # 1,000,000 rows, a few minutes
#   scripts/bench-db.sh 20000      # a quick trial
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
build="${QUILLOMAR_BENCH_BUILD_DIR:-$root/build-bench}"
cmake -S "$root" -B "$build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release -DQUILLOMAR_WERROR=OFF \
      -DQUILLOMAR_BUILD_BENCH=ON -DQUILLOMAR_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target database_bench
if [ -z "${QUILLOMAR_BENCH_POSTGRES:-}" ]; then
  pg_dir=$("$root/scripts/postgres.sh" start)
  trap '"$root/scripts/postgres.sh" stop "$pg_dir"' EXIT
  QUILLOMAR_BENCH_POSTGRES=$(cat "$pg_dir/uri")
  export QUILLOMAR_BENCH_POSTGRES
fi
"$build/bench/database_bench" "$@"
