// Harness: what every table benchmark shares: timing, memory probes, the check of the answers, and
// the summary that compares each implementation with the limit and with SQLite.
//
//   bench::Register("limit/read", [&w](benchmark::State& state) {   // "<implementation>/<operation>"
//     bench::IterationTimer timer(state);
//     int64_t sum = 0;
//     for (auto _ : state) {
//       timer.Start();
//       sum = ...;                                                  // the measured work
//       timer.Stop();
//     }
//     bench::Finish(state, timer, w.n, sum == w.MoneySum(0));       // counter ns_per_row, or an error
//   })->MinTime(0.5);
//
// Benchmarks time themselves (UseManualTime), so untimed set-up and checks may sit inside the loop.
// Finish turns the time into the counter "ns_per_<unit>"; a failed check marks the benchmark as an
// error, and the program then exits with status 1. SummaryReporter collects, from the runs the library
// reports, the counters ns_per_row / ns_per_lookup (operation: the benchmark's), bytes_per_row
// ("bytes/row") and peak_bytes_per_row ("peak bytes/row"), taking the median of the repetitions, and
// PrintSummary prints them with their ratios to the limit and to SQLite for the same operation (an
// operation "write+X" compares with "write"). The usual operations come first; every other
// implementation and operation appears in the order it is first reported, so a new one needs no
// change here: registering "typed/find" is enough.
//
// Single-threaded: the benchmarks run one after the other on the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "bench/workload.h"

namespace bench {

// Names of the implementations: the first part of a benchmark's name.
inline constexpr std::string_view kLimit = "limit";
inline constexpr std::string_view kSqlite = "sqlite";
inline constexpr std::string_view kFramework = "framework";
inline constexpr std::string_view kTyped = "typed";

// Registers the benchmark "<implementation>/<operation>" (usual operations: add, find, read, write),
// timed by itself and run Repetitions() times (the console shows the aggregates, the summary the
// median). An exception thrown by fn marks the benchmark as an error (and fails the run) instead of
// ending the program.
benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> fn);
// Runs of each benchmark: QUILLOMAR_BENCH_REPETITIONS when set, else 3.
int Repetitions();

// Manual timing of the measured part of each iteration.
class IterationTimer {
 public:
  explicit IterationTimer(benchmark::State& state) : state_(state) {}
  void Start() { start_ = Clock::now(); }
  // Ends the iteration's measured part and reports it to the library.
  void Stop() {
    const double s = std::chrono::duration<double>(Clock::now() - start_).count();
    state_.SetIterationTime(s);
    seconds_ += s;
    ++iterations_;
  }
  double seconds() const noexcept { return seconds_; }
  uint64_t iterations() const noexcept { return iterations_; }

 private:
  using Clock = std::chrono::steady_clock;
  benchmark::State& state_;
  Clock::time_point start_{};
  double seconds_ = 0;
  uint64_t iterations_ = 0;
};

// After the loop: sets the counter "ns_per_<unit_name>" (units: the rows or lookups of one iteration)
// and returns its value; when ok is false, Fail(state, what_failed).
double Finish(benchmark::State& state, const IterationTimer& timer, size_t units, bool ok,
              std::string_view unit_name = "row", std::string_view what_failed = "wrong check sum");

// Marks the running benchmark's figures as failed: the benchmark reports the error, the summary shows
// it, the run fails.
void Fail(benchmark::State& state, std::string_view what);

// Memory of one build: heap bytes in use (glibc mallinfo2: uordblks + hblkhd) before and after, and
// the process's RSS high-water mark during it (reset through /proc/self/clear_refs, read from VmHWM).
// Begin first drops the previous build's free heap (malloc_trim) so that the high-water mark starts
// from what is in use.
class MemoryProbe {
 public:
  void Begin();
  void End();
  // Heap bytes that the build left in use, per row.
  double BytesPerRow(size_t rows) const;
  // Rise of the RSS high-water mark over the RSS at Begin, per row; negative when the kernel does
  // not let the mark be reset.
  double PeakBytesPerRow(size_t rows) const;
  // Sets the counters bytes_per_row and peak_bytes_per_row.
  void SetCounters(benchmark::State& state, size_t rows) const;

 private:
  size_t heap_before_ = 0, heap_after_ = 0;
  size_t rss_before_ = 0, peak_after_ = 0;
  bool peak_reset_ = false;
};

// The console output of the library, and the collection of the figures for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter();
  void ReportRuns(const std::vector<Run>& reports) override;
};

// Prints the summary: every figure with its ratio to the limit's and SQLite's figure for the same
// operation, and the peers' earlier reference figures.
void PrintSummary(std::ostream& out);
// False when any check failed or any benchmark raised an error.
bool AllChecksPassed();

// The registration functions of the implementations, called by main in this order.
void RegisterLimitBenchmarks(const Workload& w);
void RegisterSqliteBenchmarks(const Workload& w);
void RegisterFrameworkBenchmarks(const Workload& w);
void RegisterTypedBenchmarks(const Workload& w);

}  // namespace bench
