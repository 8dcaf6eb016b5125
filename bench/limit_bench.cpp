// The limit: the fastest honest table of the workload's rows in plain C++, a std::vector of the rows
// and a std::unordered_map from the case-folded (ASCII lower-case) id to the row's position. It does
// what the framework must do (store eleven fields, find a key regardless of letter case, refuse a
// repeated key) and nothing more, so it bounds what any table can reach on this machine.
//
//   limit/add     build from the workload's rows (each row copied, key folded and indexed)
//   limit/find    1,000,000 existing keys (half lower case) and 100,000 misses
//   limit/read    sum clientmoney over all rows
//   limit/write   set clientmoney of every row
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/harness.h"
#include "bench/workload.h"

namespace bench {
namespace {

class LimitTable {
 public:
  // Appends a copy of r; std::invalid_argument when its key (ignoring case) is present.
  void Add(const ClientRecord& r) {
    auto [it, inserted] = index_.emplace(LowerAscii(r.clientid), rows_.size());
    if (!inserted) throw std::invalid_argument("repeated key " + r.clientid);
    rows_.push_back(r);
  }
  // The row whose key equals key ignoring ASCII case, or null. fold is scratch space for the folded key.
  ClientRecord* Find(const std::string& key, std::string& fold) {
    fold.assign(key);
    for (char& c : fold)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto it = index_.find(fold);
    return it == index_.end() ? nullptr : &rows_[it->second];
  }
  std::vector<ClientRecord>& rows() { return rows_; }
  size_t IndexSize() const { return index_.size(); }

  uint32_t generation = 0;  // the write generation the rows' clientmoney holds

 private:
  std::vector<ClientRecord> rows_;
  std::unordered_map<std::string, size_t> index_;
};

std::unique_ptr<LimitTable> g_table;

std::unique_ptr<LimitTable> Build(const Workload& w) {
  auto t = std::make_unique<LimitTable>();
  for (const ClientRecord& r : w.rows) t->Add(r);
  return t;
}

LimitTable& Table(const Workload& w) {
  if (!g_table) g_table = Build(w);
  return *g_table;
}

void Add(benchmark::State& state, const Workload& w) {
  IterationTimer timer(state);
  MemoryProbe memory;
  for (auto _ : state) {
    g_table.reset();
    memory.Begin();
    timer.Start();
    g_table = Build(w);
    timer.Stop();
    memory.End();
  }
  RowDigest digest;
  for (const ClientRecord& r : g_table->rows()) digest.Add(r);
  const bool ok = digest.rows() == w.n && digest.value() == w.row_digest && g_table->IndexSize() == w.n;
  Finish(state, timer, w.n, ok, "row", "rows read back differ from the workload");
  memory.SetCounters(state, w.n);
}

void Find(benchmark::State& state, const Workload& w) {
  LimitTable& t = Table(w);
  IterationTimer timer(state);
  std::string fold;
  int64_t money = 0;
  size_t hits = 0, false_hits = 0;
  for (auto _ : state) {
    money = 0;
    hits = false_hits = 0;
    timer.Start();
    for (const std::string& key : w.lookups) {
      if (const ClientRecord* r = t.Find(key, fold)) {
        money += r->clientmoney;
        ++hits;
      }
    }
    for (const std::string& key : w.misses)
      if (t.Find(key, fold)) ++false_hits;
    timer.Stop();
    benchmark::DoNotOptimize(money);
  }
  const bool ok = hits == w.lookups.size() && false_hits == 0 && money == w.LookupMoneySum(t.generation);
  Finish(state, timer, w.lookups.size() + w.misses.size(), ok, "lookup");
}

void Read(benchmark::State& state, const Workload& w) {
  LimitTable& t = Table(w);
  IterationTimer timer(state);
  int64_t sum = 0;
  for (auto _ : state) {
    timer.Start();
    sum = 0;
    for (const ClientRecord& r : t.rows()) sum += r.clientmoney;
    benchmark::DoNotOptimize(sum);
    timer.Stop();
  }
  Finish(state, timer, w.n, sum == w.MoneySum(t.generation));
}

void Write(benchmark::State& state, const Workload& w) {
  LimitTable& t = Table(w);
  IterationTimer timer(state);
  for (auto _ : state) {
    const uint32_t g = ++t.generation;
    timer.Start();
    size_t i = 0;
    for (ClientRecord& r : t.rows()) r.clientmoney = Workload::Money(i++, g);
    benchmark::ClobberMemory();
    timer.Stop();
  }
  int64_t sum = 0;
  for (const ClientRecord& r : t.rows()) sum += r.clientmoney;
  Finish(state, timer, w.n, sum == w.MoneySum(t.generation));
}

}  // namespace

void RegisterLimitBenchmarks(const Workload& w) {
  const Workload* pw = &w;
  Register("limit/add", [pw](benchmark::State& s) { Add(s, *pw); })->Iterations(1);
  Register("limit/find", [pw](benchmark::State& s) { Find(s, *pw); })->MinTime(0.5);
  Register("limit/read", [pw](benchmark::State& s) { Read(s, *pw); })->MinTime(0.5);
  Register("limit/write", [pw](benchmark::State& s) { Write(s, *pw); })->MinTime(0.5);
}

}  // namespace bench
