// ForeignKeyConstraint: every row of the child table whose key columns hold values must find a
// row of the parent table with the same key; a parent row that still has children may not be
// deleted or change its key.
//
//   auto fk = dataset::MakeRef<dataset::ForeignKeyConstraint>("FK_order_customer",
//       std::vector<dataset::DataColumn*>{customerId}, std::vector<dataset::DataColumn*>{orderCustomerId});
//   orders->get_Constraints().Add(fk);    // stands in the child table's collection
//
// There is no cascade: a change that would leave children without a parent is refused with
// ConstraintException while constraints are enforced. A child key with a null marker in any column
// needs no parent. Parent keys are matched by the parent table's comparison rules.
#pragma once

#include <vector>

#include <quillomar/framework_contract/data/constraint.h>

namespace dataset {

class ForeignKeyConstraint : public Constraint {
 public:
  // Same number of columns on each side (ArgumentException otherwise), same value types, the parent
  // columns of one table and the child columns of one table.
  ForeignKeyConstraint(String name, std::vector<DataColumn*> parentColumns, std::vector<DataColumn*> childColumns);
  ForeignKeyConstraint(std::vector<DataColumn*> parentColumns, std::vector<DataColumn*> childColumns);

  const std::vector<Ref<DataColumn>>& get_Columns() const noexcept { return child_; }
  const std::vector<Ref<DataColumn>>& get_RelatedColumns() const noexcept { return parent_; }
  DataTable* get_RelatedTable() const noexcept;
  DataTable* get_Table() const noexcept override { return table_; }

  // The parent row of a child record's key, or null (also when the key holds a null marker).
  Ref<DataRow> FindParent(int32_t childRecord) const;
  // The child rows whose key equals the parent record's key.
  std::vector<Ref<DataRow>> FindChildren(int32_t parentRecord) const;

 protected:
  ~ForeignKeyConstraint() override;
  void CheckAdd(const DataRow* row, int32_t record) const override;
  void CheckChange(const DataRow* row, int32_t oldRecord, int32_t newRecord) const override;
  void CheckAll() const override;
  void Attach(DataTable* table) override;

 private:
  friend class internal::ConstraintInternal;
  // Refuses when the parent row moving away from parentRecord still has children.
  void CheckParentLeaves(const DataRow* parent, int32_t parentRecord, int32_t newParentRecord) const;

  std::vector<Ref<DataColumn>> parent_;
  std::vector<Ref<DataColumn>> child_;
  DataTable* table_ = nullptr;
};

}  // namespace dataset
