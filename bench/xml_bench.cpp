// xml_bench: the XML throughput of data sets on the workload's client rows, beside two peers: writing
// (DataSet::WriteXml into a std::string, compact and indented) against a plain hand-written escaping
// writer of the same bytes, and reading (DataSet::ReadXml into an empty data set with the schema)
// against pugixml's raw parse of the same bytes; then a summary in MB/s with each ratio and its goal,
// and the peak memory of reading against the document's size.
//
//   build-bench/bench/xml_bench                               # 100,000 rows, every implementation
//   QUILLOMAR_BENCH_ROWS=10000 build-bench/bench/xml_bench    # a quick trial
//   build-bench/bench/xml_bench --benchmark_filter='^pugixml/'   # one implementation
//   QUILLOMAR_BENCH_FIGURES=f.txt build-bench/bench/xml_bench ...   # also append the figures to f.txt
//   build-bench/bench/xml_bench --summary=f.txt               # the summary of figures from several runs
//
// scripts/bench.sh runs each implementation in its own process, pinned to one CPU, and prints the
// summary of all of them (bench/README.md).
//
//   plain/write            the document from the plain records: fixed tags, text escaped (& < > CR),
//                          integers by std::to_chars, the date-time by DateTime::ToXmlString
//   plain/write-indented   the same with each row and column element on its own line, indented
//   framework/write        DataSet::WriteXml(XmlTextWriter over a std::string, IgnoreSchema)
//   framework/write-indented   the same with XmlWriterSettings::Indent
//   pugixml/parse          pugi::xml_document::load_buffer of the document (default options)
//   framework/read         XmlTextReader over a MemoryStream of the document (made before the
//                          measured part) and DataSet::ReadXml into a data set with the table's
//                          schema and no rows
//   framework/read-pull    the same with the direct walk over the parse tree turned off: every
//                          row read through the XML reader's pull interface
//   xmlreader/walk         the XML reader alone: XmlTextReader over the same MemoryStream, Read() to
//                          the end, asking each node for its type, local name, namespace and value
//                          (what the data reader asks); it shows how much of framework/read is the
//                          XML reader's
//
// Checks: the framework writes exactly the plain writer's bytes; the rows read back give the
// workload's digest. The schema is the table benchmarks' (bench/framework_bench.cpp) in the namespace
// of the typed data set. Exits with status 1 when a check failed.
#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "client_table.h"
#include "figures.h"
#include "harness.h"
#include "workload.h"
#include <quillomar/framework_contract/data/constraint_collection.h>
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_column_collection.h>
#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/data_row_collection.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/data/xml_data_reader.h>
#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace bench {
namespace {

using dataset::Cast;
using dataset::DataColumn;
using dataset::DataRow;
using dataset::Object;
using dataset::String;

constexpr const char* kNamespace = "http://quillomar.dev/Quillomar.xsd";

constexpr std::array<const char*, kColumnCount> kNames = {"clientid",      "clientname",  "clientsex", "clientage",
                                                          "clientdef",     "clienttel",   "clientlog", "clientlei",
                                                          "clientbooknum", "clientmoney", "clientdely"};

size_t Rows() {
  const char* env = std::getenv("QUILLOMAR_BENCH_ROWS");
  const long v = env && *env ? std::atol(env) : 100000;
  return v > 0 ? static_cast<size_t>(v) : 100000;
}

// The data set "Quillomar" with the table "client" and its schema, no rows, in the namespace of the
// typed data set.
std::unique_ptr<dataset::DataSet> MakeSet() {
  std::unique_ptr<dataset::DataSet> set = MakeClientSet();
  set->set_Namespace(String(kNamespace));
  return set;
}

void Fill(dataset::DataSet& set, const Workload& w) {
  dataset::DataTable& t = *set.get_Tables().get_Item(0);
  for (const ClientRecord& r : w.rows)
    t.get_Rows().Add(ClientValues(r));
}

RowDigest Digest(const dataset::DataSet& set) { return DigestClientTable(*set.get_Tables().get_Item(0)); }

// --- the plain writer ---

void Escaped(std::string& out, std::string_view s) {
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* rep;
    switch (s[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '\r':
        rep = "&#xD;";
        break;
      default:
        continue;
    }
    out.append(s.data() + run, i - run);
    out.append(rep);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

void Open(std::string& out, Col c) {
  out.push_back('<');
  out.append(kNames[c]);
  out.push_back('>');
}
void Close(std::string& out, Col c) {
  out.append("</");
  out.append(kNames[c]);
  out.push_back('>');
}
void Text(std::string& out, Col c, std::string_view v) {
  Open(out, c);
  Escaped(out, v);
  Close(out, c);
}
void Int(std::string& out, Col c, int32_t v) {
  char buf[16];
  Open(out, c);
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  Close(out, c);
}

// Line breaks and indentation before a row element and before a column element; both empty for
// the compact document.
struct Layout {
  std::string_view row, column;
};
constexpr Layout kCompact{"", ""};
constexpr Layout kIndented{"\n  ", "\n    "};

void PlainWrite(const Workload& w, std::string& out, Layout layout) {
  const std::string_view col = layout.column;
  out.append("<Quillomar xmlns=\"").append(kNamespace).append("\">");
  for (const ClientRecord& r : w.rows) {
    out.append(layout.row);
    out.append("<client>");
    out.append(col);
    Text(out, kId, r.clientid);
    out.append(col);
    Text(out, kName, r.clientname);
    out.append(col);
    Text(out, kSex, r.clientsex);
    out.append(col);
    Int(out, kAge, r.clientage);
    out.append(col);
    Text(out, kDef, r.clientdef);
    out.append(col);
    Text(out, kTel, r.clienttel);
    out.append(col);
    Open(out, kLog);
    out.append(r.clientlog.ToXmlString());
    Close(out, kLog);
    out.append(col);
    Text(out, kLei, r.clientlei);
    out.append(col);
    Int(out, kBookNum, r.clientbooknum);
    out.append(col);
    Int(out, kMoney, r.clientmoney);
    out.append(col);
    Int(out, kDely, r.clientdely);
    out.append(layout.row);
    out.append("</client>");
  }
  if (!layout.row.empty()) out.push_back('\n');
  out.append("</Quillomar>");
}

// --- the benchmarks ---

struct Shared {
  explicit Shared(size_t n) : w(n), source(MakeSet()) {
    Fill(*source, w);
    PlainWrite(w, document, kCompact);
    PlainWrite(w, indented, kIndented);
  }
  Workload w;
  std::unique_ptr<dataset::DataSet> source;
  std::string document;  // the plain writer's bytes: what the framework must write too
  std::string indented;  // the same, indented
};

// The samples of every run (one per repetition) behind the summary.
Figures g_figures;

void SetThroughput(benchmark::State& state, const char* name, const IterationTimer& timer, size_t bytes) {
  const double seconds = timer.seconds();
  const double mb_per_s =
      seconds > 0 ? static_cast<double>(bytes) * static_cast<double>(timer.iterations()) / seconds / 1e6 : 0;
  state.counters["MB_per_s"] = mb_per_s;
  state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
  g_figures.Add(name, "MB_per_s", mb_per_s);
}

void PlainWriteBench(benchmark::State& state, const Shared& s, bool indent) {
  IterationTimer timer(state);
  const std::string& want = indent ? s.indented : s.document;
  std::string out;
  for (auto _ : state) {
    out.clear();  // keeps its capacity: neither writer pays for growing the output
    timer.Start();
    PlainWrite(s.w, out, indent ? kIndented : kCompact);
    timer.Stop();
  }
  SetThroughput(state, indent ? "plain/write-indented" : "plain/write", timer, want.size());
  Finish(state, timer, s.w.n, out == want);
}

void FrameworkWrite(benchmark::State& state, const Shared& s, bool indent) {
  IterationTimer timer(state);
  const std::string& want = indent ? s.indented : s.document;
  dataset::XmlWriterSettings settings;
  settings.Indent = indent;
  std::string out;
  for (auto _ : state) {
    out.clear();  // keeps its capacity: neither writer pays for growing the output
    timer.Start();
    {
      dataset::XmlTextWriter writer(out, nullptr, settings);
      s.source->WriteXml(writer, dataset::XmlWriteMode::IgnoreSchema);
    }
    timer.Stop();
  }
  SetThroughput(state, indent ? "framework/write-indented" : "framework/write", timer, want.size());
  Finish(state, timer, s.w.n, out == want, "row", "the written document differs from the plain writer's");
}

void PugiParse(benchmark::State& state, const Shared& s) {
  IterationTimer timer(state);
  bool ok = true;
  for (auto _ : state) {
    auto doc = std::make_unique<pugi::xml_document>();
    timer.Start();
    const pugi::xml_parse_result r = doc->load_buffer(s.document.data(), s.document.size());
    timer.Stop();
    ok = ok && static_cast<bool>(r);
  }
  SetThroughput(state, "pugixml/parse", timer, s.document.size());
  Finish(state, timer, s.w.n, ok, "row", "pugixml refused the document");
}

void ReaderWalk(benchmark::State& state, const Shared& s) {
  IterationTimer timer(state);
  size_t elements = 0;
  for (auto _ : state) {
    auto input = std::make_unique<dataset::MemoryStream>(s.document);
    elements = 0;
    size_t sink = 0;
    timer.Start();
    {
      dataset::XmlTextReader reader(*input);
      while (reader.Read()) {
        if (reader.NodeType() == dataset::XmlNodeType::Element) ++elements;
        sink += reader.LocalName().size() + reader.NamespaceURI().size() + reader.Value().size();
      }
    }
    timer.Stop();
    benchmark::DoNotOptimize(sink);
  }
  SetThroughput(state, "xmlreader/walk", timer, s.document.size());
  Finish(state, timer, s.w.n, elements == 1 + s.w.n * (1 + kColumnCount), "row", "the reader missed elements");
}

void FrameworkRead(benchmark::State& state, const Shared& s, bool direct = true) {
  dataset::internal::XmlDataReader::UseDirectWalkForTesting(direct);
  IterationTimer timer(state);
  std::unique_ptr<dataset::DataSet> set;
  bool ok = true;
  auto read = [&] {
    dataset::MemoryStream input(s.document);
    dataset::XmlTextReader reader(input);
    ok = ok && set->ReadXml(reader) == dataset::XmlReadMode::IgnoreSchema;
  };
  // Timed reads: the previous data set is gone and its memory free for this one, as the peer's
  // previous tree is (no memory is handed back to the system in between).
  for (auto _ : state) {
    set.reset();
    set = MakeSet();
    auto input = std::make_unique<dataset::MemoryStream>(s.document);
    timer.Start();
    {
      dataset::XmlTextReader reader(*input);
      ok = ok && set->ReadXml(reader) == dataset::XmlReadMode::IgnoreSchema;
    }
    timer.Stop();
  }
  // One more read, untimed, for the memory: from a trimmed heap, so that the high-water mark
  // shows all that the read needed at its worst moment.
  set.reset();
  MemoryProbe memory;
  memory.Begin();
  set = MakeSet();
  read();
  memory.End();
  const bool sliced = dataset::internal::XmlDataReader::LastReadWasSlicedForTesting();
  const double peak_ratio =
      memory.PeakBytesPerRow(s.w.n) * static_cast<double>(s.w.n) / static_cast<double>(s.document.size());
  dataset::internal::XmlDataReader::UseDirectWalkForTesting(true);
  const char* name = direct ? "framework/read" : "framework/read-pull";
  SetThroughput(state, name, timer, s.document.size());
  const RowDigest d = Digest(*set);
  ok = ok && d.rows() == s.w.n && d.value() == s.w.row_digest;
  Finish(state, timer, s.w.n, ok, "row", "the rows read differ from the workload");
  memory.SetCounters(state, s.w.n);
  // The rise of the peak RSS while reading (input copies, parse tree and rows) over the document size.
  state.counters["peak_over_document"] = peak_ratio;
  state.counters["heap_over_document"] =
      memory.BytesPerRow(s.w.n) * static_cast<double>(s.w.n) / static_cast<double>(s.document.size());
  // 1 when the document was read a slice of rows at a time (docs/loading.md), 0 when whole.
  state.counters["sliced"] = sliced ? 1 : 0;
  g_figures.Add(name, "peak_over_document", peak_ratio);
  g_figures.Add(name, "heap_over_document", state.counters["heap_over_document"]);
}

// --- the summary ---

// Prints each figure (median of the runs) and each ratio with its spread and its goal.
void PrintXmlSummary(std::ostream& out, const Figures& f) {
  char line[320];
  const double rows = f.Median("document", "rows"), bytes = f.Median("document", "bytes");
  const double indented = f.Median("document", "indented_bytes");
  std::snprintf(line, sizeof line,
                "\nXML summary: %.0f rows, document %.1f MB (indented %.1f MB); MB/s as the median of the runs, "
                "each ratio with its range [worst-best run]\n",
                rows, bytes / 1e6, indented / 1e6);
  out << line;
  auto figure = [&](const char* what) {
    const Figures::Stat a = f.Get(what, "MB_per_s");
    std::snprintf(line, sizeof line, "  %-26s %8.0f MB/s\n", what, a.median);
    out << line;
  };
  // at_least: the goal is ratio >= goal, else ratio <= goal; goal 0: none.
  auto ratio = [&](const char* what, const char* peer, double goal, const char* note) {
    const Figures::Stat a = f.Get(what, "MB_per_s"), b = f.Get(peer, "MB_per_s");
    const double r = b.median > 0 ? a.median / b.median : 0;
    std::string verdict = note;
    if (goal > 0) {
      char g[64];
      std::snprintf(g, sizeof g, "goal >= %.1fx: %s", goal, a.present && b.present && r >= goal ? "met" : "NOT MET");
      verdict = g;
    }
    std::snprintf(line, sizeof line, "  %-26s %8.0f MB/s   %-18s of %-22s (%s)\n", what, a.median,
                  f.Ratio(a, b).c_str(), peer, verdict.c_str());
    out << line;
  };
  figure("plain/write");
  ratio("framework/write", "plain/write", 0, "no goal");
  figure("plain/write-indented");
  ratio("framework/write-indented", "plain/write-indented", 0.8, "");
  figure("pugixml/parse");
  ratio("framework/read", "pugixml/parse", 0.5, "");
  ratio("framework/read-pull", "pugixml/parse", 0, "rows read by the pull walk alone");
  ratio("xmlreader/walk", "pugixml/parse", 0, "the XML reader alone");
  const Figures::Stat peak = f.Get("framework/read", "peak_over_document");
  std::snprintf(line, sizeof line,
                "  framework/read peak memory %.1fx the document [%.1f-%.1f] (RSS rise while reading; goal <= 2.5x: "
                "%s); the rows then hold %.1fx\n",
                peak.median, peak.min, peak.max, peak.present && peak.median <= 2.5 ? "met" : "NOT MET",
                f.Median("framework/read", "heap_over_document"));
  out << line;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.rfind("--summary=", 0) == 0) {
      bench::PrintXmlSummary(std::cout, bench::Figures::Load(std::string(arg.substr(10))));
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::Shared shared(bench::Rows());
  // A fixed count of iterations per run, so that the library makes no trial runs: each run of a
  // benchmark gives exactly one sample of the summary.
  constexpr benchmark::IterationCount kIterations = 3;
  std::fprintf(stderr, "xml_bench: %zu rows, document %zu bytes (indented %zu)\n", shared.w.n, shared.document.size(),
               shared.indented.size());
  bench::g_figures.Add("document", "rows", static_cast<double>(shared.w.n));
  bench::g_figures.Add("document", "bytes", static_cast<double>(shared.document.size()));
  bench::g_figures.Add("document", "indented_bytes", static_cast<double>(shared.indented.size()));
  bench::Register("plain/write", [&](benchmark::State& s) { bench::PlainWriteBench(s, shared, false); })->Iterations(kIterations);
  bench::Register("plain/write-indented", [&](benchmark::State& s) { bench::PlainWriteBench(s, shared, true); })->Iterations(kIterations);
  bench::Register("framework/write", [&](benchmark::State& s) { bench::FrameworkWrite(s, shared, false); })->Iterations(kIterations);
  bench::Register("framework/write-indented", [&](benchmark::State& s) { bench::FrameworkWrite(s, shared, true); })->Iterations(kIterations);
  bench::Register("pugixml/parse", [&](benchmark::State& s) { bench::PugiParse(s, shared); })->Iterations(kIterations);
  bench::Register("xmlreader/walk", [&](benchmark::State& s) { bench::ReaderWalk(s, shared); })->Iterations(kIterations);
  bench::Register("framework/read", [&](benchmark::State& s) { bench::FrameworkRead(s, shared); })->Iterations(kIterations);
  bench::Register("framework/read-pull", [&](benchmark::State& s) { bench::FrameworkRead(s, shared, false); })
      ->Iterations(kIterations);
  benchmark::ConsoleReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (const char* path = std::getenv("QUILLOMAR_BENCH_FIGURES"); path && *path) bench::g_figures.AppendTo(path);
  bench::PrintXmlSummary(std::cout, bench::g_figures);
  benchmark::Shutdown();
  return bench::AllChecksPassed() ? 0 : 1;
}
