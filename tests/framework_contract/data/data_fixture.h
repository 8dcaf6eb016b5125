// Builders and printers shared by the framework's data tests.
#pragma once

#include <string>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/object.h>

namespace dataset::testing {

// A data set "shop" with table "customer" (id String key, name String required, age Int32 nullable).
struct Shop {
  DataSet set{String("shop")};
  Ref<DataTable> customers;
  Ref<DataColumn> id, name, age;
  Shop();
  // Adds a customer row and returns it.
  Ref<DataRow> Add(const char* id, const char* name, int32_t age);
};

// One line per row: "state:v1,v2,..." (current values; "-" for a deleted row's current values)
// followed by "|orig:..." when the row has original values.
std::string Dump(const DataTable& t);

// Records row events as "Changing(Add,C1) Changed(Add,C1)"; the row is named by column 0.
struct EventLog {
  std::string text;
  void Attach(DataTable& t);
  void OnChanging(ReferenceObject*, const DataRowChangeEventArgs& e) { Note("Changing", e); }
  void OnChanged(ReferenceObject*, const DataRowChangeEventArgs& e) { Note("Changed", e); }
  void OnDeleting(ReferenceObject*, const DataRowChangeEventArgs& e) { Note("Deleting", e); }
  void OnDeleted(ReferenceObject*, const DataRowChangeEventArgs& e) { Note("Deleted", e); }
  void Note(const char* what, const DataRowChangeEventArgs& e);
};

}  // namespace dataset::testing
