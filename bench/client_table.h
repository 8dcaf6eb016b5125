// The workload's table "client" as a plain framework table, shared by the benchmarks that use the
// framework without the typed layer.
//
//   std::unique_ptr<dataset::DataSet> set = bench::MakeClientSet();
//   for (const bench::ClientRecord& r : w.rows) client->get_Rows().Add(bench::ClientValues(r));
//   bool same = bench::DigestClientTable(*client).value() == w.row_digest;
#pragma once

#include <memory>
#include <vector>

#include "workload.h"
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/values/object.h>

namespace bench {

// The columns in table order.
enum Col { kId, kName, kSex, kAge, kDef, kTel, kLog, kLei, kBookNum, kMoney, kDely, kColumnCount };

// A data set "Quillomar" (culture zh-CN, keys ignoring letter case) holding the table "client". With
// columns, the table has the workload's eleven required columns and the primary key "Constraint1" on
// clientid; without, it has no columns at all.
std::unique_ptr<dataset::DataSet> MakeClientSet(bool columns = true);

// The eleven values of a record, in column order; every text a new String.
std::vector<dataset::Object> ClientValues(const ClientRecord& r);

// The digest of every row of a table with the workload's columns, in the workload's terms.
RowDigest DigestClientTable(const dataset::DataTable& t);

}  // namespace bench
