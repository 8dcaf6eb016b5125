// DataRelation: a named link from parent columns of one table to child columns of another (or the
// same) table of one data set.
//
//   auto rel = dataset::MakeRef<dataset::DataRelation>("customer_orders", customerId, orderCustomerId);
//   set.get_Relations().Add(rel);           // with createConstraints (the default) it adds a unique
//                                           // key on the parent and a foreign key on the child
//   auto orders = customerRow->GetChildRows(rel.get());
//
// A reference object made with MakeRef; owned by the data set's relation collection. The columns
// must be equal in number and value type on each side (ArgumentException otherwise).
#pragma once

#include <vector>

#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>

namespace dataset {

class DataColumn;
class DataSet;
class DataTable;
class ForeignKeyConstraint;
class UniqueConstraint;
namespace internal {
class DataRelationInternal;
}

class DataRelation : public RefCounted {
 public:
  DataRelation(String name, DataColumn* parentColumn, DataColumn* childColumn, bool createConstraints = true);
  DataRelation(String name, std::vector<DataColumn*> parentColumns, std::vector<DataColumn*> childColumns,
               bool createConstraints = true);

  const String& get_RelationName() const noexcept { return name_; }
  // Renames; DuplicateNameException when the collection holds another relation of that name.
  void set_RelationName(String name);
  const std::vector<Ref<DataColumn>>& get_ParentColumns() const noexcept { return parent_; }
  const std::vector<Ref<DataColumn>>& get_ChildColumns() const noexcept { return child_; }
  DataTable* get_ParentTable() const noexcept;
  DataTable* get_ChildTable() const noexcept;
  // The data set whose collection holds the relation, or null.
  DataSet* get_DataSet() const noexcept { return set_; }
  bool get_Nested() const noexcept { return nested_; }
  void set_Nested(bool nested) noexcept { nested_ = nested; }
  bool get_CreateConstraints() const noexcept { return create_constraints_; }
  // The constraints the relation made or found when it joined a data set; null otherwise.
  UniqueConstraint* get_ParentKeyConstraint() const noexcept { return parent_key_.get(); }
  ForeignKeyConstraint* get_ChildKeyConstraint() const noexcept { return child_key_.get(); }

 protected:
  ~DataRelation() override;

 private:
  friend class internal::DataRelationInternal;
  friend class DataRelationCollection;
  String name_;
  std::vector<Ref<DataColumn>> parent_;
  std::vector<Ref<DataColumn>> child_;
  bool create_constraints_;
  bool nested_ = false;
  DataSet* set_ = nullptr;
  Ref<UniqueConstraint> parent_key_;
  Ref<ForeignKeyConstraint> child_key_;
};

}  // namespace dataset
