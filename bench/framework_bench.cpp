// The framework: a plain dataset::DataTable "client" in a dataset::DataSet "Quillomar" (CaseSensitive
// false, Locale "zh-CN"), with the workload's eleven columns (AllowDBNull false) and the primary key
// UniqueConstraint "Constraint1" on clientid, used through the untyped interface only.
//
//   framework/add               NewRow + set_ItemArray (a fresh std::vector<Object> per row) + Rows().Add
//   framework/find              Rows().Find(key) for 1,000,000 keys (half lower case) and 100,000 misses;
//                               the keys are made dataset::String before the measured part
//   framework/read              for (DataRow* r : Rows()) Cast<int32_t>(r->get_Item(column)), cached column
//   framework/write             r->set_Item(column, value) on every row, no subscriber
//   framework/write+RowChanged  the same with one RowChanged handler that counts its calls
//
// The rows stay in state Added after the build (no AcceptChanges), as a freshly loaded table.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "bench/workload.h"
#include "framework_contract/data/constraint_collection.h"
#include "framework_contract/data/data_column.h"
#include "framework_contract/data/data_column_collection.h"
#include "framework_contract/data/data_row.h"
#include "framework_contract/data/data_row_change_event_args.h"
#include "framework_contract/data/data_row_collection.h"
#include "framework_contract/data/data_set.h"
#include "framework_contract/data/data_table.h"
#include "framework_contract/data/unique_constraint.h"
#include "framework_contract/values/culture_info.h"
#include "framework_contract/values/object.h"

namespace bench {
namespace {

using dataset::Cast;
using dataset::DataColumn;
using dataset::DataRow;
using dataset::Object;
using dataset::String;

enum Col { kId, kName, kSex, kAge, kDef, kTel, kLog, kLei, kBookNum, kMoney, kDely, kColumnCount };

class FrameworkTable {
 public:
  // The data set, the table, its columns and key; no rows.
  FrameworkTable() : set(std::make_unique<dataset::DataSet>(String("Quillomar"))) {
    set->set_CaseSensitive(false);
    set->set_Locale(dataset::CultureInfo("zh-CN"));
    table = set->get_Tables().Add(String("client"));
    struct Spec {
      const char* name;
      dataset::Type type;
    };
    const std::array<Spec, kColumnCount> specs = {{{"clientid", dataset::Type::String()},
                                                   {"clientname", dataset::Type::String()},
                                                   {"clientsex", dataset::Type::String()},
                                                   {"clientage", dataset::Type::Int32()},
                                                   {"clientdef", dataset::Type::String()},
                                                   {"clienttel", dataset::Type::String()},
                                                   {"clientlog", dataset::Type::DateTime()},
                                                   {"clientlei", dataset::Type::String()},
                                                   {"clientbooknum", dataset::Type::Int32()},
                                                   {"clientmoney", dataset::Type::Int32()},
                                                   {"clientdely", dataset::Type::Int32()}}};
    for (size_t k = 0; k < specs.size(); ++k) {
      dataset::Ref<DataColumn> c = table->get_Columns().Add(String(specs[k].name), specs[k].type);
      c->set_AllowDBNull(false);
      cols[k] = c.get();
    }
    table->get_Constraints().Add(
        dataset::MakeRef<dataset::UniqueConstraint>(String("Constraint1"), std::vector<DataColumn*>{cols[kId]}, true));
  }

  void AddAll(const Workload& w) {
    dataset::DataRowCollection& rows = table->get_Rows();
    for (const ClientRecord& r : w.rows) {
      dataset::Ref<DataRow> row = table->NewRow();
      row->set_ItemArray({Object(r.clientid), Object(r.clientname), Object(r.clientsex), Object(r.clientage),
                          Object(r.clientdef), Object(r.clienttel), Object(r.clientlog), Object(r.clientlei),
                          Object(r.clientbooknum), Object(r.clientmoney), Object(r.clientdely)});
      rows.Add(row);
    }
  }

  int64_t SumMoney() const {
    const DataColumn* money = cols[kMoney];
    int64_t sum = 0;
    for (DataRow* r : table->get_Rows()) sum += Cast<int32_t>(r->get_Item(money));
    return sum;
  }

  RowDigest Digest() const {
    RowDigest d;
    for (DataRow* r : table->get_Rows()) {
      auto text = [&](Col c) { return Cast<String>(r->get_Item(cols[c])); };
      auto int32 = [&](Col c) { return Cast<int32_t>(r->get_Item(cols[c])); };
      const String id = text(kId), name = text(kName), sex = text(kSex), def = text(kDef), tel = text(kTel),
                   lei = text(kLei);
      d.Add(id.view(), name.view(), sex.view(), int32(kAge), def.view(), tel.view(),
            Cast<dataset::DateTime>(r->get_Item(cols[kLog])).Ticks(), lei.view(), int32(kBookNum), int32(kMoney),
            int32(kDely));
    }
    return d;
  }

  std::unique_ptr<dataset::DataSet> set;
  dataset::Ref<dataset::DataTable> table;
  std::array<DataColumn*, kColumnCount> cols{};  // owned by the table
  uint32_t generation = 0;                       // the write generation the rows' clientmoney holds
};

// Counts the RowChanged calls that report a change of a field.
struct ChangeCounter {
  void OnChanged(dataset::ReferenceObject*, const dataset::DataRowChangeEventArgs& e) {
    if (e.get_Action() == dataset::DataRowAction::Change) ++calls;
  }
  uint64_t calls = 0;
};

std::unique_ptr<FrameworkTable> g_table;

FrameworkTable& Table(const Workload& w) {
  if (!g_table) {
    g_table = std::make_unique<FrameworkTable>();
    g_table->AddAll(w);
  }
  return *g_table;
}

void Add(benchmark::State& state, const Workload& w) {
  IterationTimer timer(state);
  MemoryProbe memory;
  for (auto _ : state) {
    g_table.reset();
    memory.Begin();
    auto t = std::make_unique<FrameworkTable>();
    timer.Start();
    t->AddAll(w);
    timer.Stop();
    memory.End();
    g_table = std::move(t);
  }
  const RowDigest d = g_table->Digest();
  const bool ok = d.rows() == w.n && d.value() == w.row_digest &&
                  g_table->table->get_Rows().get_Count() == static_cast<int32_t>(w.n);
  Finish(state, timer, w.n, ok, "row", "rows read back differ from the workload");
  memory.SetCounters(state, w.n);
}

void Find(benchmark::State& state, const Workload& w) {
  FrameworkTable& t = Table(w);
  std::vector<Object> lookups(w.lookups.begin(), w.lookups.end());
  std::vector<Object> misses(w.misses.begin(), w.misses.end());
  const DataColumn* money_col = t.cols[kMoney];
  const dataset::DataRowCollection& rows = t.table->get_Rows();
  IterationTimer timer(state);
  int64_t money = 0;
  size_t hits = 0, false_hits = 0;
  for (auto _ : state) {
    money = 0;
    hits = false_hits = 0;
    timer.Start();
    for (const Object& key : lookups) {
      if (dataset::Ref<DataRow> r = rows.Find(key)) {
        money += Cast<int32_t>(r->get_Item(money_col));
        ++hits;
      }
    }
    for (const Object& key : misses)
      if (rows.Find(key)) ++false_hits;
    timer.Stop();
  }
  const bool ok = hits == w.lookups.size() && false_hits == 0 && money == w.LookupMoneySum(t.generation);
  Finish(state, timer, w.lookups.size() + w.misses.size(), ok, "lookup");
}

void Read(benchmark::State& state, const Workload& w) {
  FrameworkTable& t = Table(w);
  const DataColumn* money = t.cols[kMoney];
  IterationTimer timer(state);
  int64_t sum = 0;
  for (auto _ : state) {
    timer.Start();
    sum = 0;
    for (DataRow* r : t.table->get_Rows()) sum += Cast<int32_t>(r->get_Item(money));
    benchmark::DoNotOptimize(sum);
    timer.Stop();
  }
  Finish(state, timer, w.n, sum == w.MoneySum(t.generation));
}

void Write(benchmark::State& state, const Workload& w, bool with_subscriber) {
  FrameworkTable& t = Table(w);
  const DataColumn* money = t.cols[kMoney];
  ChangeCounter counter;
  const dataset::DataRowChangeEventHandler handler(&counter, &ChangeCounter::OnChanged);
  if (with_subscriber) t.table->add_RowChanged(handler);
  IterationTimer timer(state);
  for (auto _ : state) {
    const uint32_t g = ++t.generation;
    timer.Start();
    size_t i = 0;
    for (DataRow* r : t.table->get_Rows()) r->set_Item(money, Object(Workload::Money(i++, g)));
    timer.Stop();
  }
  if (with_subscriber) t.table->remove_RowChanged(handler);
  const uint64_t expected_calls = with_subscriber ? w.n * timer.iterations() : 0;
  const bool ok = counter.calls == expected_calls && t.SumMoney() == w.MoneySum(t.generation);
  if (with_subscriber) state.counters["RowChanged_calls"] = static_cast<double>(counter.calls);
  Finish(state, timer, w.n, ok, "row",
         counter.calls != expected_calls ? "wrong number of RowChanged calls" : "wrong check sum");
}

}  // namespace

void RegisterFrameworkBenchmarks(const Workload& w) {
  const Workload* pw = &w;
  Register("framework/add", [pw](benchmark::State& s) { Add(s, *pw); })->Iterations(1);
  Register("framework/find", [pw](benchmark::State& s) { Find(s, *pw); })->MinTime(0.5);
  Register("framework/read", [pw](benchmark::State& s) { Read(s, *pw); })->MinTime(0.5);
  Register("framework/write", [pw](benchmark::State& s) { Write(s, *pw, false); })->MinTime(0.5);
  Register("framework/write+RowChanged", [pw](benchmark::State& s) { Write(s, *pw, true); })->MinTime(0.5);
}

}  // namespace bench
