// table_bench: the table benchmarks of the workload (bench/README.md), in one run: the limit (plain
// C++), SQLite in memory, the framework's untyped DataTable and the typed layer, then a summary of
// every figure with its ratio to the limit and to SQLite.
//
//   build-bench/bench/table_bench                                  # everything, about a minute
//   build-bench/bench/table_bench --benchmark_filter='limit|sqlite' # the peers only
//   QUILLOMAR_BENCH_ROWS=10000 build-bench/bench/table_bench        # a quick trial on fewer rows
//   QUILLOMAR_BENCH_FIGURES=f.txt build-bench/bench/table_bench     # also append the figures to f.txt
//   build-bench/bench/table_bench --summary=f.txt                   # the summary of such runs
//
// Exits with status 1 when any benchmark's check failed.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "harness.h"
#include "workload.h"

#ifndef QUILLOMAR_BENCH_FRAMEWORK
#define QUILLOMAR_BENCH_FRAMEWORK 1
#endif

int main(int argc, char** argv) {
  // --summary=<figures file>: print the summary of earlier runs (scripts/bench.sh) and measure nothing.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (arg.rfind("--summary=", 0) == 0)
      return bench::PrintFileSummary(std::string(arg.substr(10)), std::cout) ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const auto start = std::chrono::steady_clock::now();
  const bench::Workload& w = bench::Workload::Get();
  std::fprintf(stderr, "workload: %zu rows, %zu lookups, %zu misses, made in %.0f ms\n", w.n, w.lookups.size(),
               w.misses.size(),
               std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

  bench::RegisterLimitBenchmarks(w);
  bench::RegisterSqliteBenchmarks(w);
#if QUILLOMAR_BENCH_FRAMEWORK
  bench::RegisterFrameworkBenchmarks(w);
  bench::RegisterTypedBenchmarks(w);
#endif
  bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  bench::PrintSummary(std::cout);
  benchmark::Shutdown();
  bool written = true;
  if (const char* figures = std::getenv("QUILLOMAR_BENCH_FIGURES"); figures && *figures)
    written = bench::AppendFigures(figures);
  return bench::AllChecksPassed() && written ? 0 : 1;
}
