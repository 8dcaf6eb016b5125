// Helpers for the typed-layer tests: distinct client values, a row builder, an event recorder, and
// the peer through which tests reach the table's library-internal members.
//
//   My::Quillomar set;
//   auto row = typed_test::AddClient(*set.get_client(), "C1");
//   typed_test::EventLog log;
//   log.SubscribeAll(*set.get_client());   // records "Changing(Add,C2) Changed(Add,C2) ..."
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace dataset {
// Readable values in failure messages.
inline void PrintTo(const Object& value, std::ostream* os) { *os << value.ToString(); }
template <class T>
void PrintTo(const Ref<T>& ref, std::ostream* os) {
  *os << static_cast<const void*>(ref.get());
}
}  // namespace dataset

namespace My {

// The one friend the tests use: the table's constructors, InitVars, column handles and row type.
struct TypedLayerTestPeer {
  using Table = Quillomar::clientDataTable;
  static dataset::Ref<Table> NewTable() { return dataset::Ref<Table>(new Table()); }
  static dataset::Ref<Table> Adopt(dataset::DataTable* source) { return dataset::Ref<Table>(new Table(source)); }
  static void InitVars(Table& t) { t.InitVars(); }
  static dataset::Type RowType(Table& t) { return t.GetRowType(); }
  // The eleven handles in column order.
  static std::vector<dataset::DataColumn*> Handles(const Table& t) {
    return {t.get_clientidColumn(),      t.get_clientnameColumn(),  t.get_clientsexColumn(), t.get_clientageColumn(),
            t.get_clientdefColumn(),     t.get_clienttelColumn(),   t.get_clientlogColumn(), t.get_clientleiColumn(),
            t.get_clientbooknumColumn(), t.get_clientmoneyColumn(), t.get_clientdelyColumn()};
  }
};

}  // namespace My

namespace typed_test {

using Table = My::Quillomar::clientDataTable;
using Row = My::Quillomar::clientRow;
using Event = My::Quillomar::clientRowChangeEvent;
using Handler = My::Quillomar::clientRowChangeEventHandler;

inline const std::vector<std::string>& ColumnNames() {
  static const std::vector<std::string> names{"clientid",      "clientname",  "clientsex", "clientage",
                                              "clientdef",     "clienttel",   "clientlog", "clientlei",
                                              "clientbooknum", "clientmoney", "clientdely"};
  return names;
}

// Eleven values that differ from each other, so that a value in the wrong column shows.
struct ClientValues {
  dataset::String id, name, sex;
  int32_t age;
  dataset::String def, tel;
  dataset::DateTime log;
  dataset::String lei;
  int32_t booknum, money, dely;

  static ClientValues For(const std::string& id) {
    return {dataset::String(id),
            dataset::String("name-" + id),
            dataset::String("sex-" + id),
            31,
            dataset::String("def-" + id),
            dataset::String("tel-" + id),
            dataset::DateTime(2021, 6, 7, 8, 9, 10, 11),
            dataset::String("lei-" + id),
            41,
            51,
            61};
  }
  // The values in column order, as the framework stores them.
  std::vector<dataset::Object> InColumnOrder() const {
    return {id, name, sex, age, def, tel, log, lei, booknum, money, dely};
  }
};

inline dataset::Ref<Row> AddClient(Table& t, const ClientValues& v) {
  return t.AddclientRow(v.id, v.name, v.sex, v.age, v.def, v.tel, v.log, v.lei, v.booknum, v.money, v.dely);
}
inline dataset::Ref<Row> AddClient(Table& t, const std::string& id) { return AddClient(t, ClientValues::For(id)); }

inline const char* ActionName(dataset::DataRowAction a) {
  switch (a) {
    case dataset::DataRowAction::Nothing:
      return "Nothing";
    case dataset::DataRowAction::Delete:
      return "Delete";
    case dataset::DataRowAction::Change:
      return "Change";
    case dataset::DataRowAction::Rollback:
      return "Rollback";
    case dataset::DataRowAction::Commit:
      return "Commit";
    case dataset::DataRowAction::Add:
      return "Add";
    case dataset::DataRowAction::ChangeOriginal:
      return "ChangeOriginal";
    case dataset::DataRowAction::ChangeCurrentAndOriginal:
      return "ChangeCurrentAndOriginal";
  }
  return "?";
}

// Records typed events as "Changing(Add,C1) Changed(Add,C1) ..." (the row's clientid; "-" when the
// field is empty or the row null), with each sender and row kept for identity checks.
class EventLog {
 public:
  void OnChanging(dataset::ReferenceObject* sender, const Event& e) { Record("Changing", sender, e); }
  void OnChanged(dataset::ReferenceObject* sender, const Event& e) { Record("Changed", sender, e); }
  void OnDeleting(dataset::ReferenceObject* sender, const Event& e) { Record("Deleting", sender, e); }
  void OnDeleted(dataset::ReferenceObject* sender, const Event& e) { Record("Deleted", sender, e); }

  void SubscribeAll(Table& t) {
    t.add_clientRowChanging(Handler(this, &EventLog::OnChanging));
    t.add_clientRowChanged(Handler(this, &EventLog::OnChanged));
    t.add_clientRowDeleting(Handler(this, &EventLog::OnDeleting));
    t.add_clientRowDeleted(Handler(this, &EventLog::OnDeleted));
  }

  std::string text;
  std::vector<dataset::ReferenceObject*> senders;
  std::vector<Row*> rows;

 private:
  void Record(const char* name, dataset::ReferenceObject* sender, const Event& e) {
    Row* row = e.get_Row();
    std::string id = row ? IdOf(*row) : "-";
    if (!text.empty()) text += ' ';
    text += std::string(name) + "(" + ActionName(e.get_Action()) + "," + id + ")";
    senders.push_back(sender);
    rows.push_back(row);
  }
  // A deleted row shows its original clientid.
  static std::string IdOf(const Row& row) {
    const dataset::DataColumn* id = row.get_Table()->get_Columns().Find("clientid");
    dataset::Object v = row.get_RowState() == dataset::DataRowState::Deleted
                            ? row.get_Item(id, dataset::DataRowVersion::Original)
                            : row.get_Item(id);
    return v.IsDBNull() ? "-" : dataset::Cast<dataset::String>(v).str();
  }
};

}  // namespace typed_test
