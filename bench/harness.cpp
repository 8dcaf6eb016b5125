// Harness: timing, memory probes, checks and the summary of the table benchmarks.
#include "harness.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

namespace bench {
namespace {

// Usual operations of the summary, in their order; other operations follow in the order reported.
constexpr std::string_view kUsualOperations[] = {"add",       "find",          "read", "write", "write+RowChanged",
                                                 "bytes/row", "peak bytes/row"};

// Turns benchmark runs into figures and figures into tables. Register wraps each benchmark body,
// SummaryReporter passes finished runs to Collect, and Collect files their counters in one
// process-wide list by implementation and operation; Fail marks an entry there as failed.
// PrintSummary shows that list directly, while AppendFigures adds it to a text file from which
// PrintFileSummary later combines several processes. Ratios are worked out only when printing, so
// the order in which implementations run does not matter. MemoryProbe supplies the memory counters
// that take the same path.
struct Figure {
  std::string implementation;
  std::string operation;
  std::string compare_as;  // the operation of the limit and SQLite that the ratios use
  std::string unit;
  std::vector<double> samples;  // single runs, when the library reports no aggregates
  double median = 0;            // the library's median of the repetitions
  bool has_median = false;
  bool ok = true;
  std::string failure;

  double value() const {
    // The library's median wins over single samples. With neither, the result is 0, so callers
    // that must tell "not measured" from zero test has_median and samples themselves.
    if (has_median || samples.empty()) return median;
    std::vector<double> sorted = samples;
    std::sort(sorted.begin(), sorted.end());
    const size_t m = sorted.size() / 2;
    return sorted.size() % 2 ? sorted[m] : (sorted[m - 1] + sorted[m]) / 2;
  }
};

// The figures in the order they were first reported.
std::vector<Figure>& Figures() {
  // Built on first use, so it does not depend on the order in which static objects of other source
  // files are initialized.
  static std::vector<Figure> figures;
  return figures;
}
// Set by Fail and never cleared, so one failed check decides the result of the whole process.
bool g_failed = false;
// Register's wrapper sets it before each body, because Fail receives only the state and needs the
// name to find the figure.
std::string g_running;  // name of the benchmark that runs now

// "<implementation>/<operation>" split at the first '/'.
std::pair<std::string, std::string> SplitName(std::string_view name) {
  const size_t slash = name.find('/');
  // A name without a slash is all implementation and has an empty operation.
  if (slash == std::string_view::npos) return {std::string(name), std::string()};
  return {std::string(name.substr(0, slash)), std::string(name.substr(slash + 1))};
}

// Finds the figure or appends a new one. The reference points into a vector, so it must not be
// kept across another call that may append.
Figure& Slot(const std::string& implementation, const std::string& operation) {
  for (Figure& f : Figures())
    if (f.implementation == implementation && f.operation == operation) return f;
  Figure f;
  f.implementation = implementation;
  f.operation = operation;
  // "write+RowChanged" is compared as "write", so it can be set against peers that have no such
  // variant. Without a '+', find returns npos and the whole name is kept.
  f.compare_as = operation.substr(0, operation.find('+'));
  Figures().push_back(std::move(f));
  return Figures().back();
}

// Failed figures are passed over, so a peer whose check failed never serves as the base of a
// ratio.
const Figure* FindFigure(std::string_view implementation, std::string_view operation) {
  for (const Figure& f : Figures())
    if (f.implementation == implementation && f.operation == operation && f.ok) return &f;
  return nullptr;
}

// Takes the figures of one reported run: its median aggregate, or a single run.
void Collect(const benchmark::BenchmarkReporter::Run& run, bool is_median) {
  // One run can feed several figures: its time goes under the benchmark's own operation, and its
  // memory counters go under "bytes/row" and "peak bytes/row".
  const auto [implementation, operation] = SplitName(run.run_name.function_name);
  for (const auto& [name, counter] : run.counters) {
    std::string figure_operation, unit;
    if (name == "bytes_per_row") {
      figure_operation = "bytes/row";
      unit = "bytes/row";
    } else if (name == "peak_bytes_per_row") {
      figure_operation = "peak bytes/row";
      unit = "bytes/row";
    } else if (name.rfind("ns_per_", 0) == 0) {
      figure_operation = operation;
      // Cuts the seven characters of "ns_per_", so "ns_per_row" becomes the unit "ns/row".
      unit = "ns/" + name.substr(7);
    } else {
      // Other counters, such as a count of event calls, get no line in the summary.
      continue;
    }
    Figure& f = Slot(implementation, figure_operation);
    f.unit = unit;
    if (is_median) {
      f.median = counter.value;
      f.has_median = true;
    } else {
      f.samples.push_back(counter.value);
    }
  }
}

// Figures measured earlier for the peers on this kind of machine (ns per row or lookup, bytes per row).
struct Reference {
  std::string_view implementation, operation;
  double value;
};
constexpr Reference kReferences[] = {
    {kLimit, "add", 1230},      {kLimit, "find", 900},      {kLimit, "read", 15},    {kLimit, "write", 23},
    {kLimit, "bytes/row", 300}, {kSqlite, "add", 4200},     {kSqlite, "find", 4100}, {kSqlite, "read", 230},
    {kSqlite, "write", 7300},   {kSqlite, "bytes/row", 87},
};

// Drops the decimals from 100 up to keep the columns narrow: 1230 prints as "1230", 15 as "15.0".
std::string Number(double v) {
  char buf[32];
  if (v >= 100 || v <= -100)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

std::string Ratio(const Figure& f, std::string_view peer) {
  const Figure* p = FindFigure(peer, f.compare_as);
  // A peer value of zero or less cannot be a divisor, and a negative own value is the mark of a
  // peak that could not be measured. Both give "-".
  if (!f.ok || !p || p->value() <= 0 || f.value() < 0) return "-";
  const double r = f.value() / p->value();
  char buf[32];
  // Keeps about the same precision at every size: 12.3 prints as "12x", 1.5 as "1.50x" and 0.123
  // as "0.12x".
  if (r >= 10)
    std::snprintf(buf, sizeof buf, "%.0fx", r);
  else if (r >= 1)
    std::snprintf(buf, sizeof buf, "%.2fx", r);
  else
    std::snprintf(buf, sizeof buf, "%.2gx", r);
  return buf;
}

std::string Pad(std::string s, size_t width, bool right) {
  // Widths count bytes; every text in the table is ASCII.
  if (s.size() >= width) return s;
  return right ? std::string(width - s.size(), ' ') + s : s + std::string(width - s.size(), ' ');
}

size_t HeapInUse() {
  const struct mallinfo2 m = mallinfo2();
  // Large blocks come from mmap and are counted in hblkhd, not in uordblks. Without it, big arrays
  // would be missing from the bytes per row.
  return m.uordblks + m.hblkhd;
}

size_t RssBytes() {
  std::ifstream in("/proc/self/statm");
  size_t total = 0, resident = 0;
  in >> total >> resident;
  // The second field of statm is the resident size in pages, hence the multiplication by the page
  // size.
  return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t PeakRssBytes() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // VmHWM is the highest resident size so far, given in kB. If the line is absent, the function
    // returns 0.
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      size_t kb = 0;
      fields >> kb;
      return kb * 1024;
    }
  }
  return 0;
}

}  // namespace

// Read once and then fixed, so registration and the summary's heading agree. Unset or empty gives
// 3; "0", a negative number or a text that is no number gives 1.
int Repetitions() {
  static const int n = [] {
    const char* env = std::getenv("QUILLOMAR_BENCH_REPETITIONS");
    const int v = env && *env ? std::atoi(env) : 3;
    return v > 0 ? v : 1;
  }();
  return n;
}

// Wraps the body so that an exception becomes a failed check and the remaining benchmarks still
// run. The name and the function are copied into the wrapper because it runs long after this call
// returns. With manual time, only what the body reports as iteration time counts. With more than
// one repetition the reporter is shown aggregates only, which is why Collect can take a median or
// a single run.
benchmark::internal::Benchmark* Register(const std::string& name, std::function<void(benchmark::State&)> fn) {
  return benchmark::RegisterBenchmark(name.c_str(),
                                      [name, fn = std::move(fn)](benchmark::State& state) {
                                        g_running = name;
                                        try {
                                          fn(state);
                                        } catch (const std::exception& e) {
                                          Fail(state, e.what());
                                        }
                                      })
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(Repetitions())
      ->DisplayAggregatesOnly(Repetitions() > 1);
}

// Divides the total time by units and iterations: 0.5 s for 2 iterations over 1,000,000 rows is
// 250 ns per row. No iterations give 0 instead of a division by zero; units must be above 0. The
// name of the counter, such as "ns_per_row", is what Collect later recognizes.
double Finish(benchmark::State& state, const IterationTimer& timer, size_t units, bool ok, std::string_view unit_name,
              std::string_view what_failed) {
  const double per_unit =
      timer.iterations()
          ? timer.seconds() * 1e9 / (static_cast<double>(units) * static_cast<double>(timer.iterations()))
          : 0;
  state.counters["ns_per_" + std::string(unit_name)] = per_unit;
  if (!ok) Fail(state, what_failed);
  return per_unit;
}

// Has to be called while a registered benchmark runs, since g_running names the figure to mark.
// The failure is kept in the figure for the summary, printed at once to stderr and passed to the
// library, which then reports the run as an error.
void Fail(benchmark::State& state, std::string_view what) {
  g_failed = true;
  const auto [implementation, operation] = SplitName(g_running);
  Figure& f = Slot(implementation, operation);
  f.ok = false;
  f.failure = std::string(what);
  const std::string message = g_running + ": " + f.failure;
  std::fprintf(stderr, "CHECK FAILED: %s\n", message.c_str());
  state.SkipWithError(message.c_str());
}

bool AllChecksPassed() {
  if (g_failed) return false;
  for (const Figure& f : Figures())
    if (!f.ok) return false;
  return true;
}

// Colors are used only when stdout is a terminal, so redirected output has no escape codes.
SummaryReporter::SummaryReporter() : benchmark::ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

void SummaryReporter::ReportRuns(const std::vector<Run>& reports) {
  for (const Run& run : reports) {
    // A failed run adds no values; Fail has already marked its figure.
    if (run.error_occurred) continue;
    // The library also reports aggregates such as the mean and standard deviation, and only the
    // median is kept. With one repetition there are no aggregates, so the next line takes the
    // plain run.
    if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") Collect(run, true);
    if (run.run_type == Run::RT_Iteration) Collect(run, false);
  }
  // The base class still prints all the runs, including the failed ones.
  benchmark::ConsoleReporter::ReportRuns(reports);
}

// Lists the figures grouped by operation, so the implementations of one operation stand together,
// in the order in which they were first reported.
void PrintSummary(std::ostream& out) {
  std::vector<std::string> operations(std::begin(kUsualOperations), std::end(kUsualOperations));
  for (const Figure& f : Figures()) {
    bool seen = false;
    for (const std::string& o : operations) seen = seen || o == f.operation;
    // Operations outside the usual list go to the end, each once.
    if (!seen) operations.push_back(f.operation);
  }
  const Workload& w = Workload::Get();
  out << "\nSummary (" << w.n << " rows; " << w.lookups.size() << " lookups + " << w.misses.size()
      << " misses; median of " << Repetitions() << " runs; lower is better)\n";
  out << Pad("operation", 30, false) << Pad("implementation", 16, false) << Pad("value", 10, true)
      << Pad("unit", 11, true) << Pad("vs limit", 10, true) << Pad("vs SQLite", 11, true) << Pad("earlier", 9, true)
      << "  check\n";
  for (const std::string& op : operations) {
    for (const Figure& f : Figures()) {
      if (f.operation != op) continue;
      std::string reference = "-";
      // Shows a stored peer figure only where both implementation and operation match, so other
      // lines keep "-".
      for (const Reference& r : kReferences)
        if (r.implementation == f.implementation && r.operation == f.operation) reference = Number(r.value);
      const bool measured = f.has_median || !f.samples.empty();
      out << Pad(f.operation, 30, false) << Pad(f.implementation, 16, false)
          << Pad(measured ? Number(f.value()) : "-", 10, true) << Pad(f.unit, 11, true)
          << Pad(Ratio(f, kLimit), 10, true) << Pad(Ratio(f, kSqlite), 11, true) << Pad(reference, 9, true) << "  "
          << (f.ok ? "ok" : "FAILED: " + f.failure) << "\n";
    }
  }
  out << "\"earlier\": the peers' figures measured before on this kind of machine. sqlite write is by key\n"
         "(UPDATE ... WHERE clientid = ?). write+X compares with write. A failed figure has no ratios.\n";
}

namespace {

// One line of a figures file.
struct Sample {
  // The row count is kept with each sample because one file may hold runs over tables of different
  // sizes, which must not be mixed.
  size_t rows = 0;
  std::string implementation, operation, unit;
  double value = 0;
  bool ok = true;
};

struct Stat {
  double median = 0, min = 0, max = 0;
  // 0 means that there was no usable sample. The three numbers above are then only placeholders,
  // so printing code tests this first.
  size_t count = 0;
  bool ok = true;
  std::string unit;
};

// Takes the values by copy because it sorts them. The ok flag comes from the caller and can be
// false even when there are values.
Stat Summarize(std::vector<double> v, bool ok, std::string unit) {
  Stat s;
  s.ok = ok;
  s.unit = std::move(unit);
  s.count = v.size();
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  s.median = v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
  s.min = v.front();
  s.max = v.back();
  return s;
}

std::string RatioWithRange(const Stat& a, const Stat& b) {
  // b.min is tested as well as b.median because both are divisors below.
  if (!a.ok || !b.ok || a.count == 0 || b.count == 0 || b.median <= 0 || b.min <= 0 || a.median < 0) return "-";
  char buf[64];
  // The range is the widest that the samples allow. With a at 100 [90-110] and b at 50 [40-60] it
  // is 90 / 60 to 110 / 40, printed as "2.00x [1.50-2.75]".
  std::snprintf(buf, sizeof buf, "%.2fx [%.2f-%.2f]", a.median / b.median, a.min / b.max, a.max / b.min);
  return buf;
}

// The goals of the typed layer: a ratio to the limit's figure, or (memory) bytes per row.
struct Goal {
  std::string_view operation;
  double at_most;
  bool ratio;  // true: typed / limit; false: the figure itself
};
// Applied only to the typed implementation, and only by PrintFileSummary. The operation names must
// match those in the figures exactly.
constexpr Goal kGoals[] = {{"add", 1.0, true},
                           {"find", 1.0, true},
                           {"read", 1.5, true},
                           {"peak bytes/row", 150, false}};

}  // namespace

// Appends, so several processes can write to the same file one after another. Returns false when
// the file could not be opened or written.
bool AppendFigures(const std::string& path) {
  std::ofstream out(path, std::ios::app);
  const size_t rows = Workload::Get().n;
  for (const Figure& f : Figures()) {
    const bool measured = f.has_median || !f.samples.empty();
    // An unmeasured figure is written only if it failed, so that the failure still reaches the
    // combined summary.
    if (!measured && f.ok) continue;
    // The reader splits lines at blanks, so no field may contain one or be empty. For this reason
    // "peak bytes/row" gets a hyphen and a missing unit becomes "-".
    out << rows << ' ' << f.implementation << ' ' << (f.operation == "bytes/row"        ? "bytes/row"
                                                       : f.operation == "peak bytes/row" ? "peak-bytes/row"
                                                                                         : f.operation)
        << ' ' << (f.unit.empty() ? "-" : f.unit) << ' ' << (measured ? f.value() : 0) << ' '
        << (f.ok ? "ok" : "FAILED") << '\n';
  }
  return static_cast<bool>(out);
}

// Gathers the samples of all processes by row count, prints one table for each count and, with
// several counts, a scaling table. Returns false when the file cannot be read or a listed figure
// has a failed sample, so the caller can use it as the overall result.
bool PrintFileSummary(const std::string& path, std::ostream& out) {
  std::ifstream in(path);
  if (!in) {
    out << "cannot read figures file " << path << "\n";
    return false;
  }
  // rows -> (implementation, operation) -> samples, in the order first seen.
  std::map<size_t, std::vector<std::pair<std::string, std::string>>> order;
  // The maps give quick access but sort by name, so the order of first appearance is kept
  // separately in the map above.
  std::map<size_t, std::map<std::pair<std::string, std::string>, std::vector<Sample>>> samples;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Sample s;
    std::string ok;
    // A line that does not have all six fields in the right form is skipped and does not count as
    // a failure.
    if (!(fields >> s.rows >> s.implementation >> s.operation >> s.unit >> s.value >> ok)) continue;
    // Undoes the spelling that AppendFigures uses in the file, so the names match kUsualOperations
    // and kGoals again.
    if (s.operation == "peak-bytes/row") s.operation = "peak bytes/row";
    s.ok = ok == "ok";
    auto key = std::make_pair(s.implementation, s.operation);
    auto& list = samples[s.rows][key];
    // An empty list means that this pair is new for this row count, so it enters the order exactly
    // once.
    if (list.empty()) order[s.rows].push_back(key);
    list.push_back(s);
  }
  // Gathers every sample of one figure. A failed sample clears ok but adds no value, so two good
  // runs and a failed one give a count of 2 and ok = false. A figure that does not occur gives a
  // count of 0 with ok still true.
  auto stat_of = [&](size_t rows, const std::string& impl, const std::string& op) {
    std::vector<double> v;
    bool ok = true;
    std::string unit;
    auto r = samples.find(rows);
    if (r != samples.end()) {
      auto it = r->second.find({impl, op});
      if (it != r->second.end())
        for (const Sample& s : it->second) {
          ok = ok && s.ok;
          unit = s.unit;
          if (s.ok) v.push_back(s.value);
        }
    }
    return Summarize(std::move(v), ok, unit);
  };
  bool all_ok = true;
  // The map is sorted by row count, so the tables run from the smallest size to the largest.
  for (const auto& [rows, keys] : order) {
    std::vector<std::string> operations(std::begin(kUsualOperations), std::end(kUsualOperations));
    for (const auto& k : keys)
      if (std::find(operations.begin(), operations.end(), k.second) == operations.end()) operations.push_back(k.second);
    out << "\n" << rows << " rows: median of the runs (one process each) [lowest-highest]; lower is better\n";
    out << Pad("operation", 28, false) << Pad("implementation", 16, false) << Pad("median", 9, true)
        << Pad("[range]", 16, true) << Pad("unit", 11, true) << Pad("runs", 6, true) << Pad("vs limit [range]", 26, true)
        << Pad("vs SQLite [range]", 26, true) << "  goal\n";
    for (const std::string& op : operations) {
      for (const auto& k : keys) {
        if (k.second != op) continue;
        const Stat s = stat_of(rows, k.first, op);
        all_ok = all_ok && s.ok;
        // Finds the peers' figure in the same way as Slot does: "write+RowChanged" is set against
        // "write".
        const std::string compare_as = op.substr(0, op.find('+'));
        const Stat limit = stat_of(rows, std::string(kLimit), compare_as);
        const Stat sqlite = stat_of(rows, std::string(kSqlite), compare_as);
        std::string goal;
        if (k.first == kTyped)
          for (const Goal& g : kGoals) {
            if (g.operation != op || !s.ok || s.count == 0) continue;
            char buf[96];
            // A ratio goal needs the limit's figure for the same row count. Without it the goal
            // column stays empty rather than saying "NOT met".
            if (g.ratio && limit.count && limit.median > 0) {
              const double r = s.median / limit.median;
              std::snprintf(buf, sizeof buf, "at most %.2fx: %s", g.at_most, r <= g.at_most ? "met" : "NOT met");
              goal = buf;
            } else if (!g.ratio) {
              std::snprintf(buf, sizeof buf, "at most %.0f: %s", g.at_most, s.median <= g.at_most ? "met" : "NOT met");
              goal = buf;
            }
          }
        char range[48];
        std::snprintf(range, sizeof range, "[%s-%s]", Number(s.min).c_str(), Number(s.max).c_str());
        // The limit and SQLite are not compared with themselves, so each has "-" in its own
        // column.
        out << Pad(op, 28, false) << Pad(k.first, 16, false) << Pad(s.count ? Number(s.median) : "-", 9, true)
            << Pad(s.count ? range : "-", 16, true) << Pad(s.unit, 11, true) << Pad(std::to_string(s.count), 6, true)
            << Pad(k.first == kLimit ? "-" : RatioWithRange(s, limit), 26, true)
            << Pad(k.first == kSqlite ? "-" : RatioWithRange(s, sqlite), 26, true) << "  "
            << (s.ok ? goal : "FAILED") << "\n";
      }
    }
  }
  // The series shows how costs grow with the table, which takes at least two sizes.
  if (order.size() > 1) {
    out << "\nScaling series (medians): add in ns per row, find in ns per lookup, typed / limit beside them;\n"
           "ReadXml of the framework and pugixml's parse of the same document in MB/s, and ReadXml's speed\n"
           "beside pugixml's (goal: at least 0.5x single-threaded)\n";
    out << Pad("rows", 10, true) << Pad("limit add", 12, true) << Pad("typed add", 12, true) << Pad("ratio", 8, true)
        << Pad("limit find", 12, true) << Pad("typed find", 12, true) << Pad("ratio", 8, true)
        << Pad("typed peak B/row", 18, true) << Pad("ReadXml", 10, true) << Pad("pugixml", 10, true)
        << Pad("speed", 8, true) << "\n";
    for (const auto& [rows, keys] : order) {
      // Gives the median, or "-" where this size has no usable sample, so that every line keeps
      // all its columns.
      auto cell = [&](const char* impl, const char* op) {
        const Stat s = stat_of(rows, impl, op);
        return s.count ? Number(s.median) : std::string("-");
      };
      auto ratio = [&](const char* op) {
        const Stat t = stat_of(rows, std::string(kTyped), op), l = stat_of(rows, std::string(kLimit), op);
        if (!t.count || !l.count || l.median <= 0) return std::string("-");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2fx", t.median / l.median);
        return std::string(buf);
      };
      // ReadXml's speed (MB/s) beside pugixml's parse of the same bytes (goal: at least 0.5x).
      auto speed = [&]() {
        const Stat f = stat_of(rows, std::string(kFramework), "ReadXml"), p = stat_of(rows, "pugixml", "ReadXml");
        if (!f.count || !p.count || p.median <= 0) return std::string("-");
        char buf[32];
        // These figures are speeds, so higher is better, unlike the ratios of times: 60 MB/s
        // against 100 MB/s gives 0.60x, which is above the goal of 0.5x.
        std::snprintf(buf, sizeof buf, "%.2fx", f.median / p.median);
        return std::string(buf);
      };
      out << Pad(std::to_string(rows), 10, true) << Pad(cell("limit", "add"), 12, true)
          << Pad(cell("typed", "add"), 12, true) << Pad(ratio("add"), 8, true) << Pad(cell("limit", "find"), 12, true)
          << Pad(cell("typed", "find"), 12, true) << Pad(ratio("find"), 8, true)
          << Pad(cell("typed", "peak bytes/row"), 18, true) << Pad(cell("framework", "ReadXml"), 10, true)
          << Pad(cell("pugixml", "ReadXml"), 10, true) << Pad(speed(), 8, true) << "\n";
    }
  }
  return all_ok;
}

// Takes the starting values just before the measured build. Free heap memory is returned to the
// system first; otherwise the build could reuse pages that are already resident, and its peak
// would look too small.
void MemoryProbe::Begin() {
  malloc_trim(0);
  heap_before_ = HeapInUse();
  {
    std::ofstream clear("/proc/self/clear_refs");
    // On Linux, writing 5 to this file resets the process's peak resident size to the current one.
    // Without that, VmHWM could still show an earlier and larger peak.
    clear << "5";
    // The flush forces the write now, so the stream's state tells whether the kernel accepted it.
    clear.flush();
    peak_reset_ = static_cast<bool>(clear);
  }
  rss_before_ = RssBytes();
}

// Has to be called while the measured data is still alive, because the heap figure counts what is
// in use at this moment. The peak covers the whole time since Begin, including memory already
// freed.
void MemoryProbe::End() {
  heap_after_ = HeapInUse();
  peak_after_ = PeakRssBytes();
}

double MemoryProbe::BytesPerRow(size_t rows) const {
  // Converted to double before subtracting, because the heap may have shrunk and the unsigned
  // difference would wrap around to a huge number. rows must not be 0.
  return (static_cast<double>(heap_after_) - static_cast<double>(heap_before_)) / static_cast<double>(rows);
}

double MemoryProbe::PeakBytesPerRow(size_t rows) const {
  // -1 marks a peak that could not be reset and so says nothing about this build. The ratio
  // functions turn a negative value into "-".
  if (!peak_reset_) return -1;
  return (static_cast<double>(peak_after_) - static_cast<double>(rss_before_)) / static_cast<double>(rows);
}

void MemoryProbe::SetCounters(benchmark::State& state, size_t rows) const {
  // Collect looks for exactly these two counter names; under any other name the values would be
  // left out of the summary.
  state.counters["bytes_per_row"] = BytesPerRow(rows);
  state.counters["peak_bytes_per_row"] = PeakBytesPerRow(rows);
}

}  // namespace bench
