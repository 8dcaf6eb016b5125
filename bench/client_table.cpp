// The workload's table "client" for the framework benchmarks.
#include "client_table.h"

#include <array>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_column_collection.h>
#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/data_row_collection.h>
#include <quillomar/framework_contract/data/data_table_collection.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/culture_info.h>

namespace bench {

using dataset::Cast;
using dataset::Object;
using dataset::String;

// Builds the table in an order the later steps depend on: the data set's case rule and culture
// first, then the table, its columns and last its key. DigestClientTable and ClientValues go by
// column position, so the order laid down here is the one both assume. The caller owns the
// returned set, and the set holds the table.
std::unique_ptr<dataset::DataSet> MakeClientSet(bool columns) {
  auto set = std::make_unique<dataset::DataSet>(String("Quillomar"));
  set->set_CaseSensitive(false);
  set->set_Locale(dataset::CultureInfo("zh-CN"));
  dataset::Ref<dataset::DataTable> t = set->get_Tables().Add(String("client"));
  if (!columns) return set;
  struct Spec {
    const char* name;
    dataset::Type type;
  };
  // The entries must stand in the order of enum Col, because columns are found by position:
  // "clientage" is the fourth entry, and kAge is 3.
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
  for (const Spec& s : specs) t->get_Columns().Add(String(s.name), s.type)->set_AllowDBNull(false);
  // The key column is looked up by position, so this has to follow the loop that adds the columns.
  t->get_Constraints().Add(dataset::MakeRef<dataset::UniqueConstraint>(String("Constraint1"), t->get_Columns()[kId], true));
  return set;
}

// The values carry no column names, so their order alone decides which column each one lands in.
// It has to change together with Col and with the column list of MakeClientSet.
std::vector<Object> ClientValues(const ClientRecord& r) {
  return {Object(r.clientid), Object(r.clientname), Object(r.clientsex), Object(r.clientage),
          Object(r.clientdef), Object(r.clienttel), Object(r.clientlog), Object(r.clientlei),
          Object(r.clientbooknum), Object(r.clientmoney), Object(r.clientdely)};
}

// Reads each row through the untyped interface and feeds the fields to the digest in column order.
// Callers compare the result with the workload's row_digest, so a changed order or type here would
// make equal rows look different.
RowDigest DigestClientTable(const dataset::DataTable& t) {
  std::array<const dataset::DataColumn*, kColumnCount> cols{};
  // The columns are looked up once rather than for each field of each row.
  for (size_t k = 0; k < kColumnCount; ++k) cols[k] = t.get_Columns()[static_cast<int32_t>(k)];
  RowDigest d;
  for (const dataset::DataRow* r : t.get_Rows()) {
    auto text = [&](Col c) { return Cast<String>(r->get_Item(cols[c])); };
    auto int32 = [&](Col c) { return Cast<int32_t>(r->get_Item(cols[c])); };
    // The named Strings keep the text alive while Add reads it through the views.
    const String id = text(kId), name = text(kName), sex = text(kSex), def = text(kDef), tel = text(kTel),
                 lei = text(kLei);
    // The date enters the digest as its tick count, a plain number, not as text.
    d.Add(id.view(), name.view(), sex.view(), int32(kAge), def.view(), tel.view(),
          Cast<dataset::DateTime>(r->get_Item(cols[kLog])).Ticks(), lei.view(), int32(kBookNum), int32(kMoney),
          int32(kDely));
  }
  return d;
}

}  // namespace bench
