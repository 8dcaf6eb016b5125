// UniqueConstraint: no two rows of a table share the values of these columns; optionally the
// table's primary key.
//
//   auto key = dataset::MakeRef<dataset::UniqueConstraint>("Constraint1",
//       std::vector<dataset::DataColumn*>{idColumn}, true);   // true: the primary key
//   table->get_Constraints().Add(key);
//
// Keys compare by the table's comparison rules: texts by its Locale and CaseSensitive, other
// values exactly. The constraint keeps a hash index of the current key of every row in the table
// (deleted rows excluded), so DataRowCollection::Find is a hash lookup. The index is kept also
// while constraints are not enforced (then a key may repeat, and Find returns one of the rows).
#pragma once

#include <memory>
#include <span>
#include <vector>

#include <quillomar/framework_contract/data/constraint.h>
#include <quillomar/framework_contract/values/object.h>

namespace dataset {

namespace internal {
class KeyIndex;
}

class UniqueConstraint : public Constraint {
 public:
  // columns must be non-empty, distinct, and of one table (ArgumentException otherwise).
  UniqueConstraint(String name, std::vector<DataColumn*> columns, bool isPrimaryKey = false);
  UniqueConstraint(String name, DataColumn* column, bool isPrimaryKey = false);
  explicit UniqueConstraint(std::vector<DataColumn*> columns, bool isPrimaryKey = false);

  const std::vector<Ref<DataColumn>>& get_Columns() const noexcept { return columns_; }
  bool get_IsPrimaryKey() const noexcept { return primary_; }
  DataTable* get_Table() const noexcept override { return table_; }

  // The row whose key equals key (one value per column, converted to the columns' types), or null.
  // Throws ArgumentException when key has the wrong number of values or a value that a key column
  // cannot hold.
  Ref<DataRow> Find(std::span<const Object> key) const;
  // Find of the one-value key {key}, with the same result and errors, without making an Object of
  // key (no count taken on the text): the typed tables' key lookup.
  Ref<DataRow> FindText(const String& key) const;

 protected:
  ~UniqueConstraint() override;
  void CheckAdd(const DataRow* row, int32_t record) const override;
  void CheckChange(const DataRow* row, int32_t oldRecord, int32_t newRecord) const override;
  void CheckAll() const override;
  void Attach(DataTable* table) override;

 private:
  friend class internal::ConstraintInternal;
  std::vector<Ref<DataColumn>> columns_;
  bool primary_;
  DataTable* table_ = nullptr;
  std::unique_ptr<internal::KeyIndex> index_;
};

}  // namespace dataset
