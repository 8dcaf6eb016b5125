// xml_bench: the XML throughput of data sets on the workload's client rows, beside two peers, in one
// run: writing (DataSet::WriteXml into a std::string) against a plain hand-written escaping writer
// of the same bytes, and reading (DataSet::ReadXml into an empty data set with the schema) against
// pugixml's raw parse of the same bytes; then a summary in MB/s with the ratios to the peers, and
// the peak memory of reading against the document's size.
//
//   build-bench/bench/xml_bench                               # 100,000 rows
//   QUILLOMAR_BENCH_ROWS=10000 build-bench/bench/xml_bench    # a quick trial
//   build-bench/bench/xml_bench --benchmark_filter=read       # reading only
//
//   plain/write      the document from the plain records: fixed tags, text escaped (& < > CR),
//                    integers by std::to_chars, the date-time by DateTime::ToXmlString
//   framework/write  DataSet::WriteXml(XmlTextWriter over a std::string, IgnoreSchema)
//   pugixml/parse    pugi::xml_document::load_buffer of the document (default options)
//   framework/read   XmlTextReader over a MemoryStream of the document (made before the measured
//                    part) and DataSet::ReadXml into a data set with the table's schema and no rows
//   xmlreader/walk   the XML reader alone: XmlTextReader over the same MemoryStream, Read() to the
//                    end, asking each node for its type, local name, namespace and value (what the
//                    data reader asks); it shows how much of framework/read is the XML reader's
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

void PlainWrite(const Workload& w, std::string& out) {
  out.append("<Quillomar xmlns=\"").append(kNamespace).append("\">");
  for (const ClientRecord& r : w.rows) {
    out.append("<client>");
    Text(out, kId, r.clientid);
    Text(out, kName, r.clientname);
    Text(out, kSex, r.clientsex);
    Int(out, kAge, r.clientage);
    Text(out, kDef, r.clientdef);
    Text(out, kTel, r.clienttel);
    Open(out, kLog);
    out.append(r.clientlog.ToXmlString());
    Close(out, kLog);
    Text(out, kLei, r.clientlei);
    Int(out, kBookNum, r.clientbooknum);
    Int(out, kMoney, r.clientmoney);
    Int(out, kDely, r.clientdely);
    out.append("</client>");
  }
  out.append("</Quillomar>");
}

// --- the benchmarks ---

struct Shared {
  explicit Shared(size_t n) : w(n), source(MakeSet()) {
    Fill(*source, w);
    PlainWrite(w, document);
  }
  Workload w;
  std::unique_ptr<dataset::DataSet> source;
  std::string document;  // the plain writer's bytes: what the framework must write too
};

void SetThroughput(benchmark::State& state, const IterationTimer& timer, size_t bytes) {
  const double seconds = timer.seconds();
  state.counters["MB_per_s"] =
      seconds > 0 ? static_cast<double>(bytes) * static_cast<double>(timer.iterations()) / seconds / 1e6 : 0;
  state.counters["document_MB"] = static_cast<double>(bytes) / 1e6;
}

void PlainWriteBench(benchmark::State& state, const Shared& s) {
  IterationTimer timer(state);
  std::string out;
  for (auto _ : state) {
    out = std::string();
    timer.Start();
    PlainWrite(s.w, out);
    timer.Stop();
  }
  SetThroughput(state, timer, s.document.size());
  Finish(state, timer, s.w.n, out == s.document);
}

void FrameworkWrite(benchmark::State& state, const Shared& s) {
  IterationTimer timer(state);
  std::string out;
  for (auto _ : state) {
    out = std::string();
    timer.Start();
    {
      dataset::XmlTextWriter writer(out);
      s.source->WriteXml(writer, dataset::XmlWriteMode::IgnoreSchema);
    }
    timer.Stop();
  }
  SetThroughput(state, timer, s.document.size());
  Finish(state, timer, s.w.n, out == s.document, "row", "the written document differs from the plain writer's");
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
  SetThroughput(state, timer, s.document.size());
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
  SetThroughput(state, timer, s.document.size());
  Finish(state, timer, s.w.n, elements == 1 + s.w.n * (1 + kColumnCount), "row", "the reader missed elements");
}

void FrameworkRead(benchmark::State& state, const Shared& s) {
  IterationTimer timer(state);
  MemoryProbe memory;
  std::unique_ptr<dataset::DataSet> set;
  double peak_ratio = 0;
  bool ok = true;
  for (auto _ : state) {
    set.reset();
    memory.Begin();
    set = MakeSet();
    auto input = std::make_unique<dataset::MemoryStream>(s.document);
    timer.Start();
    {
      dataset::XmlTextReader reader(*input);
      ok = ok && set->ReadXml(reader) == dataset::XmlReadMode::IgnoreSchema;
    }
    timer.Stop();
    memory.End();
    peak_ratio = memory.PeakBytesPerRow(s.w.n) * static_cast<double>(s.w.n) / static_cast<double>(s.document.size());
  }
  SetThroughput(state, timer, s.document.size());
  const RowDigest d = Digest(*set);
  ok = ok && d.rows() == s.w.n && d.value() == s.w.row_digest;
  Finish(state, timer, s.w.n, ok, "row", "the rows read differ from the workload");
  memory.SetCounters(state, s.w.n);
  // The rise of the peak RSS while reading (input copies, parse tree and rows) over the document size.
  state.counters["peak_over_document"] = peak_ratio;
  state.counters["heap_over_document"] =
      memory.BytesPerRow(s.w.n) * static_cast<double>(s.w.n) / static_cast<double>(s.document.size());
}

// --- the summary ---

class Reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& reports) override {
    for (const Run& run : reports) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && Repetitions() == 1;
      if (!median && !single) continue;
      for (const auto& [name, counter] : run.counters) figures_[run.run_name.function_name][name] = counter.value;
    }
    benchmark::ConsoleReporter::ReportRuns(reports);
  }

  double Get(const std::string& bench, const std::string& counter) const {
    auto b = figures_.find(bench);
    if (b == figures_.end()) return 0;
    auto c = b->second.find(counter);
    return c == b->second.end() ? 0 : c->second;
  }

  void Print(std::ostream& out, size_t rows, size_t bytes) const {
    char line[256];
    std::snprintf(line, sizeof line, "\nXML summary: %zu rows, document %.1f MB, median of %d runs\n", rows,
                  static_cast<double>(bytes) / 1e6, Repetitions());
    out << line;
    auto ratio = [&](const char* what, const char* peer, const char* goal_text) {
      const double a = Get(what, "MB_per_s"), b = Get(peer, "MB_per_s");
      std::snprintf(line, sizeof line, "  %-16s %8.0f MB/s   %5.2fx %-14s (goal %s: %s)\n", what, a, b > 0 ? a / b : 0,
                    peer, goal_text, b > 0 && a / b >= 0.5 ? "met" : "NOT MET");
      out << line;
    };
    auto plain = [&](const char* what) {
      std::snprintf(line, sizeof line, "  %-16s %8.0f MB/s\n", what, Get(what, "MB_per_s"));
      out << line;
    };
    plain("plain/write");
    ratio("framework/write", "plain/write", ">= 0.5x");
    plain("pugixml/parse");
    ratio("framework/read", "pugixml/parse", ">= 0.5x");
    std::snprintf(
        line, sizeof line, "  %-16s %8.0f MB/s   %5.2fx %-14s (the XML reader alone)\n", "xmlreader/walk",
        Get("xmlreader/walk", "MB_per_s"),
        Get("pugixml/parse", "MB_per_s") > 0 ? Get("xmlreader/walk", "MB_per_s") / Get("pugixml/parse", "MB_per_s") : 0,
        "pugixml/parse");
    out << line;
    std::snprintf(line, sizeof line,
                  "  framework/read   peak memory %.1fx the document (RSS rise while reading); the rows then hold "
                  "%.1fx\n",
                  Get("framework/read", "peak_over_document"), Get("framework/read", "heap_over_document"));
    out << line;
  }

 private:
  std::map<std::string, std::map<std::string, double>> figures_;
};

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const bench::Shared shared(bench::Rows());
  std::fprintf(stderr, "xml_bench: %zu rows, document %zu bytes\n", shared.w.n, shared.document.size());
  bench::Register("plain/write", [&](benchmark::State& s) { bench::PlainWriteBench(s, shared); });
  bench::Register("framework/write", [&](benchmark::State& s) { bench::FrameworkWrite(s, shared); });
  bench::Register("pugixml/parse", [&](benchmark::State& s) { bench::PugiParse(s, shared); });
  bench::Register("xmlreader/walk", [&](benchmark::State& s) { bench::ReaderWalk(s, shared); });
  bench::Register("framework/read", [&](benchmark::State& s) { bench::FrameworkRead(s, shared); });
  bench::Reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print(std::cout, shared.w.n, shared.document.size());
  benchmark::Shutdown();
  return bench::AllChecksPassed() ? 0 : 1;
}
