// record_bench: a Quillomar of the workload's client rows to a serialization record, to its byte
// form and back, beside writing and reading the same data as XML. Prints MB/s and ns per row.
//
//   build-bench/bench/record_bench            # 100,000 rows
//   QUILLOMAR_BENCH_ROWS=10000 build-bench/bench/record_bench
//
//   record/write   DataSetSerializer::Serialize + WriteRecord (the bytes)
//   record/read    ReadRecord + DataSetSerializer::Deserialize<Quillomar>
//   xml/write      DataSet::WriteXml, data only, into a std::string
//   xml/read       ReadXml into a new Quillomar (its own schema governs)
//
// Each round trip is checked: the rows that come back give the workload's sum of clientmoney.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "workload.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

using My::Quillomar;

double BestMs(int rounds, const std::function<void()>& fn) {
  double best = 1e300;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    fn();
    auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

int64_t Money(Quillomar& q) {
  int64_t sum = 0;
  for (Quillomar::clientRow* r : *q.get_client()) sum += r->get_clientmoney();
  return sum;
}

}  // namespace

int main() {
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

  std::vector<uint8_t> bytes;
  const double rec_write = BestMs(3, [&] { bytes = dataset::WriteRecord(dataset::DataSetSerializer::Serialize(source)); });
  std::unique_ptr<Quillomar> back;
  const double rec_read = BestMs(3, [&] {
    back = dataset::DataSetSerializer::Deserialize<Quillomar>(dataset::ReadRecord(bytes), dataset::StreamingContext());
  });
  ok = ok && Money(*back) == expected && back->get_client()->get_Count() == static_cast<int32_t>(n);

  std::string xml;
  const double xml_write = BestMs(3, [&] {
    xml.clear();
    dataset::XmlTextWriter writer(xml);
    source.WriteXml(writer);
  });
  const double xml_read = BestMs(3, [&] {
    Quillomar q;
    dataset::MemoryStream stream;
    stream.Write(reinterpret_cast<const uint8_t*>(xml.data()), xml.size());
    stream.set_Position(0);
    dataset::XmlTextReader reader(stream);
    q.ReadXml(reader);
    ok = ok && Money(q) == expected;
  });

  auto line = [&](const char* name, double ms, size_t size) {
    std::printf("%-14s %9.1f ms %9.1f MB/s %9.0f ns/row\n", name, ms, size / 1e6 / (ms / 1e3), ms * 1e6 / n);
  };
  std::printf("%zu rows; record %zu bytes, XML %zu bytes\n", n, bytes.size(), xml.size());
  line("record/write", rec_write, bytes.size());
  line("record/read", rec_read, bytes.size());
  line("xml/write", xml_write, xml.size());
  line("xml/read", xml_read, xml.size());
  std::printf("checks: %s\n", ok ? "passed" : "FAILED");
  return ok ? 0 : 1;
}
