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

#include "client_table.h"
#include "harness.h"
#include "workload.h"
#include <quillomar/framework_contract/data/constraint_collection.h>
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_column_collection.h>
#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/data_row_change_event_args.h>
#include <quillomar/framework_contract/data/data_row_collection.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/object.h>

namespace bench {
namespace {

using dataset::Cast;
using dataset::DataColumn;
using dataset::DataRow;
using dataset::Object;
using dataset::String;

// Counts the RowChanged calls that report a change of a field.
struct ChangeCounter {
  void OnChanged(dataset::ReferenceObject*, const dataset::DataRowChangeEventArgs& e) {
    if (e.get_Action() == dataset::DataRowAction::Change) ++calls;
  }
  uint64_t calls = 0;
};

// The framework's table; the adapter of the measuring bodies in harness.h. Watch subscribes one
// RowChanged handler that counts the changes.
class FrameworkTable {
 public:
  using Key = Object;

  // The data set, the table, its columns and key; no rows.
  FrameworkTable() : set(MakeClientSet()), table(set->get_Tables().get_Item("client")) {
    for (size_t k = 0; k < kColumnCount; ++k) cols[k] = table->get_Columns()[static_cast<int32_t>(k)];
  }

  void AddAll(const Workload& w) {
    dataset::DataRowCollection& rows = table->get_Rows();
    for (const ClientRecord& r : w.rows) {
      dataset::Ref<DataRow> row = table->NewRow();
      row->set_ItemArray(ClientValues(r));
      rows.Add(row);
    }
  }

  int64_t SumMoney() const {
    const DataColumn* money = cols[kMoney];
    int64_t sum = 0;
    for (DataRow* r : table->get_Rows()) sum += Cast<int32_t>(r->get_Item(money));
    return sum;
  }

  // clientmoney of the row with that key (letter case ignored), or -1 on a miss.
  int64_t FindMoney(const Object& key) const {
    if (dataset::Ref<DataRow> r = table->get_Rows().Find(key)) return Cast<int32_t>(r->get_Item(cols[kMoney]));
    return -1;
  }

  // Row i := Money(i, g) through set_Item; returns the rows written.
  size_t WriteMoney(const Workload&, uint32_t g) {
    const DataColumn* money = cols[kMoney];
    size_t i = 0;
    for (DataRow* r : table->get_Rows()) r->set_Item(money, Object(Workload::Money(i++, g)));
    return i;
  }

  size_t Count() const { return static_cast<size_t>(table->get_Rows().get_Count()); }

  void Watch() {
    changes.calls = 0;
    table->add_RowChanged(on_changed);
  }
  void Unwatch() { table->remove_RowChanged(on_changed); }
  uint64_t ChangeCalls() const { return changes.calls; }

  RowDigest Digest() const { return DigestClientTable(*table); }

  std::unique_ptr<dataset::DataSet> set;
  dataset::Ref<dataset::DataTable> table;
  std::array<DataColumn*, kColumnCount> cols{};  // owned by the table
  uint32_t generation = 0;                       // the write generation the rows' clientmoney holds
  ChangeCounter changes;                         // the calls seen while watched
  const dataset::DataRowChangeEventHandler on_changed{&changes, &ChangeCounter::OnChanged};
};

}  // namespace

void RegisterFrameworkBenchmarks(const Workload& w) {
  RegisterUsual<FrameworkTable>(kFramework, w);
  RegisterWatchedWrite<FrameworkTable>("framework/write+RowChanged", w, "RowChanged_calls",
                                       "wrong number of RowChanged calls");
}

}  // namespace bench
