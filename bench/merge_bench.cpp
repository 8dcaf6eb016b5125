// merge_bench: the time of DataSet::Merge, Clone and Copy on the workload's client rows (100,000 by
// default), through the untyped framework interface. A plain program (no benchmark library): each
// case runs three times on fresh data and reports the best time; every result is checked against
// the workload's row count, clientmoney sum and row digest, so a fast wrong answer fails loudly.
//
//   merge_bench [rows]
//
//   build                 NewRow + set_ItemArray + Rows().Add of every row, then AcceptChanges (the source)
//   clone                 DataSet::Clone of the source (schema only)
//   copy                  DataSet::Copy of the source
//   merge/new table       Merge into an empty data set: the table comes in as a clone, rows appended
//   merge/column-less     Merge into a data set holding a column-less "client" (the loading sequence)
//   merge/match           Merge onto a target holding the same rows: each matched by key and overwritten
//   merge/match+preserve  the same with preserveChanges
//   merge/match lower     the same with every source id lower-cased (matched under the target's case rule)
//   merge/failed          merge/match whose last source row lacks a required value: the final check
//                         fails and the whole merge is undone
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client_table.h"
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
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/object.h>

namespace {

using bench::ClientRecord;
using bench::Workload;
using dataset::Cast;
using dataset::DataColumn;
using dataset::DataRow;
using dataset::DataSet;
using dataset::DataTable;
using dataset::Object;
using dataset::Ref;
using dataset::String;

// A data set "Quillomar" (zh-CN, case-insensitive) with the workload's table "client" (columns and
// key only withTable).
std::unique_ptr<DataSet> MakeSet(bool withTable) { return bench::MakeClientSet(withTable); }

void Fill(DataSet& set, const Workload& w, bool lowerIds) {
  Ref<DataTable> t = set.get_Tables().get_Item("client");
  for (const ClientRecord& r : w.rows) {
    Ref<DataRow> row = t->NewRow();
    std::vector<Object> values = bench::ClientValues(r);
    if (lowerIds) values[bench::kId] = Object(bench::LowerAscii(r.clientid));
    row->set_ItemArray(values);
    t->get_Rows().Add(row);
  }
  set.AcceptChanges();
}

// Checks the table "client" of set against the workload: count, money sum and (unless the ids were
// lower-cased) the row digest.
void Verify(const DataSet& set, const Workload& w, const char* what, bool digest = true) {
  Ref<DataTable> t = set.get_Tables().get_Item("client");
  if (!t || static_cast<size_t>(t->get_Rows().get_Count()) != w.n) {
    std::fprintf(stderr, "%s: wrong row count\n", what);
    std::exit(1);
  }
  const DataColumn* money = t->get_Columns().Find("clientmoney");
  int64_t sum = 0;
  for (DataRow* r : t->get_Rows()) sum += Cast<int32_t>(r->get_Item(money));
  if (sum != w.money_sum || (digest && bench::DigestClientTable(*t).value() != w.row_digest)) {
    std::fprintf(stderr, "%s: wrong values\n", what);
    std::exit(1);
  }
}

// Runs prepare (untimed), then body (timed), three times; prints the best, per row of n rows (n = 0:
// the total only).
void Measure(const char* name, size_t n, const std::function<void()>& prepare, const std::function<void()>& body) {
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    body();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ms);
  }
  if (n == 0) {
    std::printf("%-22s %10.3f ms\n", name, best);
    return;
  }
  std::printf("%-22s %10.3f ms  %6.0f ns/row  %5.2f M rows/s\n", name, best, best * 1e6 / static_cast<double>(n),
              static_cast<double>(n) / best / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t n = argc > 1 ? static_cast<size_t>(std::strtoull(argv[1], nullptr, 10)) : 100000;
  const Workload w(n);
  std::printf("merge_bench: %zu rows\n", n);

  std::unique_ptr<DataSet> source, lower, target, result;
  Measure(
      "build", n, [&] { source = MakeSet(true); }, [&] { Fill(*source, w, false); });
  Verify(*source, w, "build");
  lower = MakeSet(true);
  Fill(*lower, w, true);

  Measure(
      "clone (schema only)", 0, [&] { result.reset(); }, [&] { result = source->Clone(); });
  if (result->get_Tables().get_Item("client")->get_Rows().get_Count() != 0) return 1;
  Measure(
      "copy", n, [&] { result.reset(); }, [&] { result = source->Copy(); });
  Verify(*result, w, "copy");

  auto empty = [&] {
    target = std::make_unique<DataSet>(String("Quillomar"));
    target->set_Locale(dataset::CultureInfo("zh-CN"));
  };
  Measure("merge/new table", n, empty, [&] { target->Merge(*source); });
  Verify(*target, w, "merge/new table");
  Measure(
      "merge/column-less", n, [&] { target = MakeSet(false); }, [&] { target->Merge(*source); });
  Verify(*target, w, "merge/column-less");

  auto full = [&] {
    target = MakeSet(true);
    Fill(*target, w, false);
  };
  Measure("merge/match", n, full, [&] { target->Merge(*source); });
  Verify(*target, w, "merge/match");
  Measure("merge/match+preserve", n, full, [&] { target->Merge(*source, true); });
  Verify(*target, w, "merge/match+preserve");
  Measure("merge/match lower", n, full, [&] { target->Merge(*lower); });
  Verify(*target, w, "merge/match lower", false);

  // The same source with one required value missing at the end.
  std::unique_ptr<DataSet> broken = source->Copy();
  broken->set_EnforceConstraints(false);
  Ref<DataTable> bt = broken->get_Tables().get_Item("client");
  bt->get_Rows()[static_cast<int32_t>(n - 1)]->set_Item("clientname", dataset::DBNull);
  Measure("merge/failed", n, full, [&] {
    try {
      target->Merge(*broken);
      std::fprintf(stderr, "merge/failed: the merge did not fail\n");
      std::exit(1);
    } catch (const dataset::ConstraintException&) {
    }
  });
  Verify(*target, w, "merge/failed");
  return 0;
}
