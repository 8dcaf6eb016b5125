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
// The usual operations share one measuring body each (MeasureAdd, MeasureFind, MeasureRead,
// MeasureWrite) over a small adapter per implementation, and RegisterUsual registers all four:
//
//   class LimitTable {                                   // the adapter: default-constructible, empty
//    public:
//     void AddAll(const Workload& w);                    // the measured build from w.rows
//     RowDigest Digest();                                // of what the table stores
//     size_t Count();                                    // rows the table holds (or its key index)
//     using Key = std::string;                           // key form, made from w's keys before timing
//     int64_t FindMoney(const Key& key);                 // clientmoney of the row, -1 on a miss
//     int64_t SumMoney();                                // sum of clientmoney over all rows
//     size_t WriteMoney(const Workload& w, uint32_t g);  // row i := Workload::Money(i, g); rows changed
//     uint32_t generation = 0;                           // the generation clientmoney holds
//   };
//   bench::RegisterUsual<LimitTable>(bench::kLimit, w);   // limit/add, limit/find, limit/read, limit/write
//
// Optional adapter members: BeginPass() / EndPass() around each measured pass (SQLite's transaction);
// static SetAddCounters(state, w) for extra counters of the build; Watch() / Unwatch() / ChangeCalls()
// for a write with one change handler subscribed (RegisterWatchedWrite).
//
// Single-threaded: the benchmarks run one after the other on the main thread.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workload.h"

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

// Appends every figure of this run to the figures file path, one line each:
// "<rows> <implementation> <operation> <unit> <value> ok|FAILED" (value: the run's median). A
// run of scripts/bench.sh gathers there the figures of many processes (one per implementation and
// run, several sizes of the workload). Returns false when the file cannot be written.
bool AppendFigures(const std::string& path);
// Prints the summary of a figures file: per workload size, each figure as the median of its
// samples (one per process) with their range, its ratio to the limit's and SQLite's medians with
// the range [lowest sample / highest peer sample, highest / lowest], the goal where the typed layer
// has one and whether it is met; then the scaling series of add and find over the sizes measured.
// Returns false when the file cannot be read or a figure failed.
bool PrintFileSummary(const std::string& path, std::ostream& out);

// The table of implementation Impl that find, read and write use: the one the last MeasureAdd<Impl>
// built, else null. Lives until the program ends.
template <class Impl>
std::unique_ptr<Impl>& SharedTable() {
  static std::unique_ptr<Impl> table;
  return table;
}

// SharedTable<Impl>(), built from w first when there is none. Throws what Impl's build throws.
template <class Impl>
Impl& BuiltTable(const Workload& w) {
  std::unique_ptr<Impl>& table = SharedTable<Impl>();
  if (!table) {
    table = std::make_unique<Impl>();
    table->AddAll(w);
  }
  return *table;
}

namespace internal {

template <class Impl>
void BeginPass(Impl& t) {
  if constexpr (requires { t.BeginPass(); }) t.BeginPass();
}
template <class Impl>
void EndPass(Impl& t) {
  if constexpr (requires { t.EndPass(); }) t.EndPass();
}

// The workload's keys in the form Key; no copy when that form is std::string.
template <class Key>
class KeyList {
 public:
  explicit KeyList(const std::vector<std::string>& keys) : keys_(keys.begin(), keys.end()) {}
  const std::vector<Key>& get() const noexcept { return keys_; }

 private:
  std::vector<Key> keys_;
};
template <>
class KeyList<std::string> {
 public:
  explicit KeyList(const std::vector<std::string>& keys) : keys_(keys) {}
  const std::vector<std::string>& get() const noexcept { return keys_; }

 private:
  const std::vector<std::string>& keys_;
};

}  // namespace internal

// "<implementation>/add": each iteration builds a new, empty Impl from the workload (AddAll timed,
// memory probed), which becomes the shared table; the check reads every row back (Digest) and counts.
template <class Impl>
void MeasureAdd(benchmark::State& state, const Workload& w) {
  std::unique_ptr<Impl>& shared = SharedTable<Impl>();
  IterationTimer timer(state);
  MemoryProbe memory;
  for (auto _ : state) {
    shared.reset();
    memory.Begin();
    auto t = std::make_unique<Impl>();
    timer.Start();
    t->AddAll(w);
    timer.Stop();
    memory.End();
    shared = std::move(t);
  }
  const RowDigest d = shared->Digest();
  const bool ok = d.rows() == w.n && d.value() == w.row_digest && shared->Count() == w.n;
  Finish(state, timer, w.n, ok, "row", "rows read back differ from the workload");
  memory.SetCounters(state, w.n);
  if constexpr (requires { Impl::SetAddCounters(state, w); }) Impl::SetAddCounters(state, w);
}

// "<implementation>/find": FindMoney over every lookup (summing the hits' clientmoney) and every miss;
// the keys are made Impl::Key before the measured part.
template <class Impl>
void MeasureFind(benchmark::State& state, const Workload& w) {
  Impl& t = BuiltTable<Impl>(w);
  const internal::KeyList<typename Impl::Key> lookup_list(w.lookups), miss_list(w.misses);
  const auto& lookups = lookup_list.get();
  const auto& misses = miss_list.get();
  IterationTimer timer(state);
  int64_t money = 0;
  size_t hits = 0, false_hits = 0;
  for (auto _ : state) {
    money = 0;
    hits = false_hits = 0;
    timer.Start();
    internal::BeginPass(t);
    for (const auto& key : lookups) {
      const int64_t m = t.FindMoney(key);
      if (m >= 0) {
        money += m;
        ++hits;
      }
    }
    for (const auto& key : misses)
      if (t.FindMoney(key) >= 0) ++false_hits;
    internal::EndPass(t);
    timer.Stop();
    benchmark::DoNotOptimize(money);
  }
  const bool ok = hits == w.lookups.size() && false_hits == 0 && money == w.LookupMoneySum(t.generation);
  Finish(state, timer, w.lookups.size() + w.misses.size(), ok, "lookup");
}

// "<implementation>/read": SumMoney over all rows.
template <class Impl>
void MeasureRead(benchmark::State& state, const Workload& w) {
  Impl& t = BuiltTable<Impl>(w);
  IterationTimer timer(state);
  int64_t sum = 0;
  for (auto _ : state) {
    timer.Start();
    internal::BeginPass(t);
    sum = t.SumMoney();
    internal::EndPass(t);
    benchmark::DoNotOptimize(sum);
    timer.Stop();
  }
  Finish(state, timer, w.n, sum == w.MoneySum(t.generation));
}

// "<implementation>/write": each iteration writes the next generation of clientmoney into every row.
// after(iterations) runs right after the loop and returns what failed, or "" when its own check holds.
template <class Impl, class After>
void MeasureWrite(benchmark::State& state, const Workload& w, After&& after) {
  Impl& t = BuiltTable<Impl>(w);
  IterationTimer timer(state);
  size_t changed = 0;
  for (auto _ : state) {
    const uint32_t g = ++t.generation;
    timer.Start();
    internal::BeginPass(t);
    changed = t.WriteMoney(w, g);
    internal::EndPass(t);
    benchmark::ClobberMemory();
    timer.Stop();
  }
  const std::string_view failed = after(timer.iterations());
  const bool ok = failed.empty() && changed == w.n && t.SumMoney() == w.MoneySum(t.generation);
  Finish(state, timer, w.n, ok, "row", failed.empty() ? std::string_view("wrong check sum") : failed);
}
template <class Impl>
void MeasureWrite(benchmark::State& state, const Workload& w) {
  MeasureWrite<Impl>(state, w, [](uint64_t) { return std::string_view(); });
}

// The write with one change handler subscribed (Impl::Watch, Unwatch, ChangeCalls), which must see one
// change per row and iteration; when calls_counter is not empty it becomes a counter of the calls.
template <class Impl>
void MeasureWatchedWrite(benchmark::State& state, const Workload& w, std::string_view calls_counter,
                         std::string_view what_failed) {
  Impl& t = BuiltTable<Impl>(w);
  t.Watch();
  MeasureWrite<Impl>(state, w, [&](uint64_t iterations) {
    t.Unwatch();
    const uint64_t calls = t.ChangeCalls();
    if (!calls_counter.empty()) state.counters[std::string(calls_counter)] = static_cast<double>(calls);
    return calls == w.n * iterations ? std::string_view() : what_failed;
  });
}

// Registers "<implementation>/add" (one iteration), "/find", "/read" and "/write" of Impl on w.
template <class Impl>
void RegisterUsual(std::string_view implementation, const Workload& w) {
  const Workload* pw = &w;
  const std::string name(implementation);
  Register(name + "/add", [pw](benchmark::State& s) { MeasureAdd<Impl>(s, *pw); })->Iterations(1);
  Register(name + "/find", [pw](benchmark::State& s) { MeasureFind<Impl>(s, *pw); })->MinTime(0.5);
  Register(name + "/read", [pw](benchmark::State& s) { MeasureRead<Impl>(s, *pw); })->MinTime(0.5);
  Register(name + "/write", [pw](benchmark::State& s) { MeasureWrite<Impl>(s, *pw); })->MinTime(0.5);
}

// Registers name (e.g. "framework/write+RowChanged"): MeasureWatchedWrite of Impl on w.
template <class Impl>
void RegisterWatchedWrite(const std::string& name, const Workload& w, std::string_view calls_counter,
                          std::string_view what_failed) {
  const Workload* pw = &w;
  Register(name, [pw, calls_counter, what_failed](benchmark::State& s) {
    MeasureWatchedWrite<Impl>(s, *pw, calls_counter, what_failed);
  })->MinTime(0.5);
}

// The registration functions of the implementations, called by main in this order.
void RegisterLimitBenchmarks(const Workload& w);
void RegisterSqliteBenchmarks(const Workload& w);
void RegisterFrameworkBenchmarks(const Workload& w);
void RegisterTypedBenchmarks(const Workload& w);

}  // namespace bench
