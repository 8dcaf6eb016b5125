// record_bench: a Quillomar of the workload's client rows to a serialization record, to its byte
// form and back, beside writing and reading the same data as XML. Prints MB/s and ns per row (the
// median of three runs of each step, with the fastest and slowest) and the ratio of reading XML to
// reading the record, with its goal.
//
//   build-bench/bench/record_bench                 # 100,000 rows, record and XML in this process
//   QUILLOMAR_BENCH_ROWS=10000 build-bench/bench/record_bench
//   build-bench/bench/record_bench record          # the record steps only (or: xml)
//   QUILLOMAR_BENCH_FIGURES=f.txt build-bench/bench/record_bench record   # also append the figures
//   build-bench/bench/record_bench --summary=f.txt # the summary of figures from several processes
//
//   record/write   DataSetSerializer::Serialize + WriteRecord (the bytes)
//   record/read    ReadRecord + DataSetSerializer::Deserialize<Quillomar>
//   xml/write      DataSet::WriteXml, data only, into a std::string
//   xml/read       a MemoryStream of the document, and ReadXml into a new Quillomar (its own schema
//                  governs)
// The data set a read made is destroyed before the next round, outside the timed part.
//
// Each round trip is checked: the rows that come back give the workload's sum of clientmoney.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "figures.h"
#include "workload.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

using My::Quillomar;

// Runs fn `rounds` times and adds each time (ms) to the figures as name's "ms"; before, when given,
// runs untimed ahead of each round (to drop the previous round's result).
void Measure(bench::Figures& f, const char* name, int rounds, const std::function<void()>& fn,
             const std::function<void()>& before = {}) {
  for (int i = 0; i < rounds; ++i) {
    if (before) before();
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    f.Add(name, "ms", std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
}

void PrintSummary(const bench::Figures& f) {
  const double n = f.Median("sizes", "rows");
  std::printf("%.0f rows; record %.0f bytes, XML %.0f bytes; median of the runs [fastest-slowest]\n", n,
              f.Median("sizes", "record_bytes"), f.Median("sizes", "xml_bytes"));
  auto line = [&](const char* name, const char* bytes) {
    const bench::Figures::Stat s = f.Get(name, "ms");
    if (!s.present) return;
    const double size = f.Median("sizes", bytes);
    std::printf("%-14s %9.1f ms [%.1f-%.1f] %9.1f MB/s %9.0f ns/row\n", name, s.median, s.min, s.max,
                size / 1e6 / (s.median / 1e3), s.median * 1e6 / n);
  };
  line("record/write", "record_bytes");
  line("record/read", "record_bytes");
  line("xml/write", "xml_bytes");
  line("xml/read", "xml_bytes");
  const bench::Figures::Stat rec = f.Get("record/read", "ms"), xml = f.Get("xml/read", "ms");
  if (rec.present && xml.present)
    std::printf("record read is %s as fast as XML read (goal >= 3x: %s)\n", f.Ratio(xml, rec).c_str(),
                xml.median / rec.median >= 3 ? "met" : "NOT MET");
}

int64_t Money(Quillomar& q) {
  int64_t sum = 0;
  for (Quillomar::clientRow* r : *q.get_client()) sum += r->get_clientmoney();
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--summary=", 0) == 0) {
      PrintSummary(bench::Figures::Load(arg.substr(10)));
      return 0;
    }
    if (arg != "record" && arg != "xml") {
      std::fprintf(stderr, "usage: record_bench [record|xml] [--summary=<figures file>]\n");
      return 2;
    }
    only = arg;
  }
  const char* env = std::getenv("QUILLOMAR_BENCH_ROWS");
  const size_t n = env ? std::strtoul(env, nullptr, 10) : 100000;
  bench::Workload w(n);
  Quillomar source;
  for (const bench::ClientRecord& r : w.rows)
    source.get_client()->AddclientRow(dataset::String(r.clientid), dataset::String(r.clientname),
                                      dataset::String(r.clientsex), r.clientage, dataset::String(r.clientdef),
                                      dataset::String(r.clienttel), r.clientlog, dataset::String(r.clientlei),
                                      r.clientbooknum, r.clientmoney, r.clientdely);
  source.AcceptChanges();
  const int64_t expected = w.MoneySum(0);
  bool ok = Money(source) == expected;
  constexpr int kRounds = 3;
  bench::Figures f;
  f.Add("sizes", "rows", static_cast<double>(n));

  // Both sizes are known in every process, whichever steps it measures.
  std::vector<uint8_t> bytes = dataset::WriteRecord(dataset::DataSetSerializer::Serialize(source));
  std::string xml;
  {
    dataset::XmlTextWriter writer(xml);
    source.WriteXml(writer);
  }
  f.Add("sizes", "record_bytes", static_cast<double>(bytes.size()));
  f.Add("sizes", "xml_bytes", static_cast<double>(xml.size()));

  if (only.empty() || only == "record") {
    Measure(f, "record/write", kRounds,
            [&] { bytes = dataset::WriteRecord(dataset::DataSetSerializer::Serialize(source)); });
    std::unique_ptr<Quillomar> back;
    Measure(
        f, "record/read", kRounds,
        [&] {
          back = dataset::DataSetSerializer::Deserialize<Quillomar>(dataset::ReadRecord(bytes),
                                                                    dataset::StreamingContext());
        },
        [&] { back.reset(); });
    ok = ok && Money(*back) == expected && back->get_client()->get_Count() == static_cast<int32_t>(n);
  }
  if (only.empty() || only == "xml") {
    Measure(f, "xml/write", kRounds, [&] {
      xml.clear();
      dataset::XmlTextWriter writer(xml);
      source.WriteXml(writer);
    });
    std::unique_ptr<Quillomar> q;
    Measure(
        f, "xml/read", kRounds,
        [&] {
          q = std::make_unique<Quillomar>();
          dataset::MemoryStream stream;
          stream.Write(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
          stream.set_Position(0);
          dataset::XmlTextReader reader(stream);
          q->ReadXml(reader);
        },
        [&] { q.reset(); });
    ok = ok && Money(*q) == expected;
  }
  if (const char* path = std::getenv("QUILLOMAR_BENCH_FIGURES"); path && *path) f.AppendTo(path);
  PrintSummary(f);
  std::printf("checks: %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
