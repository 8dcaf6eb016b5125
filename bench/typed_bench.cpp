// The typed layer's benchmarks: My::Quillomar and its clientDataTable, beside the framework's.
//
//   typed/add                  AddclientRow(eleven values) per row (a fresh String per text field)
//   typed/find                 FindByclientid over the lookups (half lower case) and the misses,
//                              then get_clientmoney on each hit; keys made String beforehand
//   typed/read                 row->get_clientmoney() over every row (range-for over the table)
//   typed/write                row->set_clientmoney(...) on every row, no subscriber
//   typed/write+clientRowChanged  the same with one clientRowChanged handler counting its calls
#include <memory>
#include <vector>

#include "bench/harness.h"
#include "bench/workload.h"
#include "typed_dataset/quillomar.h"

namespace bench {
namespace {

using dataset::String;
using My::Quillomar;

struct TypedSet {
  std::unique_ptr<Quillomar> set = std::make_unique<Quillomar>();
  uint32_t generation = 0;
  Quillomar::clientDataTable& table() { return *set->get_client(); }

  void AddAll(const Workload& w) {
    Quillomar::clientDataTable& t = table();
    for (const ClientRecord& r : w.rows)
      t.AddclientRow(String(r.clientid), String(r.clientname), String(r.clientsex), r.clientage, String(r.clientdef),
                     String(r.clienttel), r.clientlog, String(r.clientlei), r.clientbooknum, r.clientmoney,
                     r.clientdely);
  }
  RowDigest Digest() {
    RowDigest d;
    for (Quillomar::clientRow* r : table())
      d.Add(r->get_clientid().view(), r->get_clientname().view(), r->get_clientsex().view(), r->get_clientage(),
            r->get_clientdef().view(), r->get_clienttel().view(), r->get_clientlog().Ticks(),
            r->get_clientlei().view(), r->get_clientbooknum(), r->get_clientmoney(), r->get_clientdely());
    return d;
  }
  int64_t SumMoney() {
    int64_t sum = 0;
    for (Quillomar::clientRow* r : table()) sum += r->get_clientmoney();
    return sum;
  }
};

std::unique_ptr<TypedSet> g_typed;

TypedSet& Typed(const Workload& w) {
  if (!g_typed) {
    g_typed = std::make_unique<TypedSet>();
    g_typed->AddAll(w);
  }
  return *g_typed;
}

void Add(benchmark::State& state, const Workload& w) {
  IterationTimer timer(state);
  MemoryProbe memory;
  for (auto _ : state) {
    g_typed.reset();
    memory.Begin();
    auto t = std::make_unique<TypedSet>();
    timer.Start();
    t->AddAll(w);
    timer.Stop();
    memory.End();
    g_typed = std::move(t);
  }
  const RowDigest d = g_typed->Digest();
  const bool ok = d.rows() == w.n && d.value() == w.row_digest && g_typed->table().get_Count() == static_cast<int32_t>(w.n);
  Finish(state, timer, w.n, ok, "row", "rows read back differ from the workload");
  memory.SetCounters(state, w.n);
}

void Find(benchmark::State& state, const Workload& w) {
  TypedSet& t = Typed(w);
  std::vector<String> lookups(w.lookups.begin(), w.lookups.end());
  std::vector<String> misses(w.misses.begin(), w.misses.end());
  Quillomar::clientDataTable& table = t.table();
  IterationTimer timer(state);
  int64_t money = 0;
  size_t hits = 0, false_hits = 0;
  for (auto _ : state) {
    money = 0;
    hits = false_hits = 0;
    timer.Start();
    for (const String& key : lookups)
      if (auto r = table.FindByclientid(key)) {
        money += r->get_clientmoney();
        ++hits;
      }
    for (const String& key : misses)
      if (table.FindByclientid(key)) ++false_hits;
    timer.Stop();
  }
  const bool ok = hits == w.lookups.size() && false_hits == 0 && money == w.LookupMoneySum(t.generation);
  Finish(state, timer, w.lookups.size() + w.misses.size(), ok, "lookup");
}

void Read(benchmark::State& state, const Workload& w) {
  TypedSet& t = Typed(w);
  IterationTimer timer(state);
  int64_t sum = 0;
  for (auto _ : state) {
    timer.Start();
    sum = 0;
    for (Quillomar::clientRow* r : t.table()) sum += r->get_clientmoney();
    benchmark::DoNotOptimize(sum);
    timer.Stop();
  }
  Finish(state, timer, w.n, sum == w.MoneySum(t.generation));
}

struct Counter {
  uint64_t calls = 0;
  void OnChanged(dataset::ReferenceObject*, const Quillomar::clientRowChangeEvent& e) {
    if (e.get_Action() == dataset::DataRowAction::Change) ++calls;
  }
};

void Write(benchmark::State& state, const Workload& w, bool with_subscriber) {
  TypedSet& t = Typed(w);
  Counter counter;
  const Quillomar::clientRowChangeEventHandler handler(&counter, &Counter::OnChanged);
  if (with_subscriber) t.table().add_clientRowChanged(handler);
  IterationTimer timer(state);
  for (auto _ : state) {
    const uint32_t g = ++t.generation;
    timer.Start();
    size_t i = 0;
    for (Quillomar::clientRow* r : t.table()) r->set_clientmoney(Workload::Money(i++, g));
    timer.Stop();
  }
  if (with_subscriber) t.table().remove_clientRowChanged(handler);
  const uint64_t expected = with_subscriber ? w.n * timer.iterations() : 0;
  const bool ok = counter.calls == expected && t.SumMoney() == w.MoneySum(t.generation);
  Finish(state, timer, w.n, ok, "row", counter.calls != expected ? "wrong number of clientRowChanged calls" : "wrong check sum");
}

}  // namespace

void RegisterTypedBenchmarks(const Workload& w) {
  const Workload* pw = &w;
  Register("typed/add", [pw](benchmark::State& s) { Add(s, *pw); })->Iterations(1);
  Register("typed/find", [pw](benchmark::State& s) { Find(s, *pw); })->MinTime(0.5);
  Register("typed/read", [pw](benchmark::State& s) { Read(s, *pw); })->MinTime(0.5);
  Register("typed/write", [pw](benchmark::State& s) { Write(s, *pw, false); })->MinTime(0.5);
  Register("typed/write+clientRowChanged", [pw](benchmark::State& s) { Write(s, *pw, true); })->MinTime(0.5);
}

}  // namespace bench
