// Constraint: a rule over the rows of one table, kept in the table's ConstraintCollection.
//
// A reference object made with MakeRef; owned by the constraint collection it stands in. The
// concrete rules are UniqueConstraint and ForeignKeyConstraint. While the data set enforces
// constraints, the table asks every constraint to check each row that joins, changes or leaves.
#pragma once

#include <vector>

#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>

namespace dataset {

class DataColumn;
class DataRow;
class DataTable;
namespace internal {
class ConstraintInternal;
}

class Constraint : public RefCounted {
 public:
  const String& get_ConstraintName() const noexcept { return name_; }
  // Renames; DuplicateNameException when the collection holds another constraint of that name.
  void set_ConstraintName(String name);
  // The table whose collection holds this constraint, or null while it stands in none.
  virtual DataTable* get_Table() const noexcept = 0;

 protected:
  explicit Constraint(String name) : name_(std::move(name)) {}
  ~Constraint() override = default;

  // Hooks the table calls. record is the record holding the values that are being checked.
  // Each throws ConstraintException (or NoNullAllowedException) to refuse; none changes anything.
  // A row is about to join the table with the values of record.
  virtual void CheckAdd(const DataRow* row, int32_t record) const = 0;
  // A row of the table is about to move from the values of oldRecord to those of newRecord.
  virtual void CheckChange(const DataRow* row, int32_t oldRecord, int32_t newRecord) const = 0;
  // Every row of the table (and of related tables) is checked, as when enforcement is turned on.
  virtual void CheckAll() const = 0;
  // Called when the constraint joins (table non-null) or leaves (null) a collection.
  virtual void Attach(DataTable* table) = 0;

 private:
  friend class internal::ConstraintInternal;
  friend class ConstraintCollection;
  String name_;
};

}  // namespace dataset
