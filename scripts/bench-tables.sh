#!/usr/bin/env bash
# Runs the table benchmarks the way their figures are judged (bench/README.md, "How scripts/bench.sh
# measures"): each implementation (limit, sqlite, framework, typed) in a process of its own, pinned
# with taskset to one CPU, the implementations taking turns, RUNS runs of each (3 by default), one
# measurement per benchmark and process; then the scaling series of add, find and ReadXml at 10^4,
# 10^5 and 10^6 rows (add and find at 10^7 too with QUILLOMAR_BENCH_HUGE=1: a few GB and several
# minutes; ReadXml is not run at 10^7, its peak would be about 30 GB); then the
# summary: medians over the runs, their ranges, the ratios with their ranges and the goals.
# QUILLOMAR_BENCH_REPETITIONS is set to 1 for every process: the runs are the processes.
#
#   scripts/bench-tables.sh <build dir> [table_bench arguments]
#   QUILLOMAR_BENCH_RUNS=5 ...           # runs per implementation and size (default 3)
#   QUILLOMAR_BENCH_SERIES=OFF ...       # the main workload only
#   QUILLOMAR_BENCH_ROWS=10000 ...       # the main workload's rows (default 1000000; no series then)
#   QUILLOMAR_BENCH_CPU=5 ...            # the CPU to pin to (default: the last)
#
# Exits with status 1 when any check failed.
set -euo pipefail
build="$1"
shift
runs="${QUILLOMAR_BENCH_RUNS:-3}"
main_rows="${QUILLOMAR_BENCH_ROWS:-1000000}"
cpu="${QUILLOMAR_BENCH_CPU:-$(($(nproc) - 1))}"
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c "$cpu")
logs="$build/bench-logs"
mkdir -p "$logs"
figures="$logs/table_figures.txt"
rm -f "$figures"
status=0
framework="${QUILLOMAR_BENCH_FRAMEWORK:-ON}"
impls=(limit sqlite)
[ "$framework" = ON ] && impls+=(framework typed)

# One process: table_bench for one implementation at one size, one measurement of each benchmark.
table_run() {  # rows impl filter run
  local log="$logs/table_bench.$1.$2.$4.log"
  QUILLOMAR_BENCH_ROWS="$1" QUILLOMAR_BENCH_REPETITIONS=1 QUILLOMAR_BENCH_FIGURES="$figures" \
    "${pin[@]}" "$build/bench/table_bench" --benchmark_filter="$3" "${@:5}" >"$log" 2>&1 ||
    { status=1; echo "table_bench $2 at $1 rows, run $4, FAILED (see $log)"; }
}

# One process: xml_bench for ReadXml or pugixml's parse; its MB_per_s goes into the figures file.
xml_run() {  # rows benchmark impl run
  local out="$logs/xml_bench.$1.$3.$4.json"
  QUILLOMAR_BENCH_ROWS="$1" QUILLOMAR_BENCH_REPETITIONS=1 "${pin[@]}" "$build/bench/xml_bench" \
    --benchmark_filter="^$2/" --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1 ||
    { status=1; echo "xml_bench $2 at $1 rows, run $4, FAILED"; return; }
  awk -v rows="$1" -v impl="$3" '/"MB_per_s"/ { gsub(/[^0-9.e+-]/, "", $2); print rows, impl, "ReadXml", "MB/s", $2, "ok"; exit }' \
    "$out" >>"$figures"
}

for run in $(seq 1 "$runs"); do
  for impl in "${impls[@]}"; do table_run "$main_rows" "$impl" "^$impl/" "$run" "$@"; done
done
# The series runs with the full workload only (not on a trial's QUILLOMAR_BENCH_ROWS).
if [ "${QUILLOMAR_BENCH_SERIES:-ON}" = ON ] && [ "$main_rows" = 1000000 ]; then
  sizes=(10000 100000 1000000)
  [ "${QUILLOMAR_BENCH_HUGE:-0}" = 1 ] && sizes+=(10000000)
  for rows in "${sizes[@]}"; do
    for run in $(seq 1 "$runs"); do
      # The main size's add and find were measured above.
      if [ "$rows" != "$main_rows" ]; then
        for impl in limit typed; do
          [[ " ${impls[*]} " == *" $impl "* ]] && table_run "$rows" "$impl" "^$impl/(add|find)/" "$run"
        done
      fi
      # ReadXml of 10^7 rows would need about 30 GB at its peak: the series stops at 10^6 there.
      if [ "$framework" = ON ] && [ "$rows" -le 1000000 ]; then
        xml_run "$rows" framework/read framework "$run"
        xml_run "$rows" pugixml/parse pugixml "$run"
      fi
    done
  done
fi
echo "table benchmarks: each implementation in its own process${pin:+, pinned to CPU $cpu}, $runs runs (logs in $logs)"
"$build/bench/table_bench" --summary="$figures" || status=1
exit "$status"
