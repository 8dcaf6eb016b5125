// DataRow: one row of a table; values are read and written by column object, name or position.
//
//   dataset::Ref<dataset::DataRow> row = table->NewRow();      // detached, fields at their defaults
//   row->set_Item(idColumn, dataset::String("C1"));
//   table->get_Rows().Add(row);                                // now Added
//   int32_t age = dataset::Cast<int32_t>(row->get_Item("age"));
//   row->AcceptChanges();                                      // now Unchanged
//
// A reference object made only by its table (DataTable::NewRow, or the framework while loading
// and merging), through the table's NewRowFromBuilder hook; a row class derives from DataRow and
// passes the builder on. A row belongs to the table that made it for its whole life. It is owned by
// its table's row collection while it stands there; a Ref held elsewhere keeps it alive after it
// leaves, and a removed row stays readable (its last values) while its table lives. Once its table
// is destroyed, every access raises RowNotInTableException. Not thread-safe.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/data/data_row_builder.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/ref.h>

namespace dataset {

class DataColumn;
class DataTable;
class DataRelation;
namespace internal {
class DataRowInternal;
class DataTableInternal;
}  // namespace internal

class DataRow : public RefCounted {
 public:
  // The table that made the row; null once that table is destroyed.
  DataTable* get_Table() const noexcept { return table_; }
  DataRowState get_RowState() const noexcept { return state_; }

  // The current value of a field. Throws ArgumentNullException for a null column,
  // ArgumentException for a column of another table, IndexOutOfRangeException for a bad
  // position, ArgumentException for an unknown name, DeletedRowInaccessibleException on a deleted
  // row (use the Original version), RowNotInTableException when the table is gone.
  Object get_Item(const DataColumn* column) const;
  Object get_Item(const Ref<DataColumn>& column) const { return get_Item(column.get()); }
  Object get_Item(std::string_view columnName) const;
  Object get_Item(int32_t columnIndex) const;
  // Cast<T>(get_Item(column)) in one call, with the same result and the same errors: what a typed
  // row's getter is. A 32-bit integer comes straight from storage, without an untyped value.
  template <class T>
  T get_ItemAs(const DataColumn* column) const {
    return Cast<T>(get_Item(column));
  }
  // A given version: Original (VersionNotFoundException for an added row), Current, Default.
  Object get_Item(const DataColumn* column, DataRowVersion version) const;

  // Writes a field. The value is converted to the column's type (ArgumentException when it cannot
  // be exactly). For a row in its table: raises RowChanging(Change), checks the null rule and the
  // unique keys on the final values (while constraints are enforced), applies, then raises
  // RowChanged(Change). A refused write changes nothing. Throws DeletedRowInaccessibleException
  // on a deleted row, and the errors of get_Item for a bad column.
  void set_Item(const DataColumn* column, Object value);
  void set_Item(const Ref<DataColumn>& column, Object value) { set_Item(column.get(), std::move(value)); }
  void set_Item(std::string_view columnName, Object value);
  void set_Item(int32_t columnIndex, Object value);

  // All current values in column order.
  std::vector<Object> get_ItemArray() const;
  // Sets the first values.size() fields as one change (one RowChanging/RowChanged pair); more
  // values than columns raises ArgumentException. A null reference leaves that field as it is.
  void set_ItemArray(const std::vector<Object>& values);
  // The same, taking the values: each value of its column's type is moved into the row (values is
  // left holding moved-from values), the others converted as above.
  void set_ItemArray(std::vector<Object>&& values);

  // True when the field holds the null marker.
  bool IsNull(const DataColumn* column) const;
  bool IsNull(const Ref<DataColumn>& column) const { return IsNull(column.get()); }
  bool IsNull(std::string_view columnName) const;
  bool IsNull(int32_t columnIndex) const;
  bool HasVersion(DataRowVersion version) const noexcept;

  // Marks the row deleted (an added row leaves the table at once). Raises RowDeleting and
  // RowDeleted with action Delete. Throws DeletedRowInaccessibleException when already deleted,
  // RowNotInTableException when detached, ConstraintException when a foreign key forbids it.
  void Delete();
  // Makes the current values the original ones (a deleted row leaves the table). Raises
  // RowChanging/RowChanged with action Commit. No effect on a detached or unchanged row.
  void AcceptChanges();
  // Restores the original values (an added row leaves the table). Raises RowChanging/RowChanged
  // with action Rollback. Throws ConstraintException when the restored key would repeat another
  // row's while constraints are enforced; then nothing changes.
  void RejectChanges();

  // The row's error text: empty when it has none. A data adapter that could not write the row sets
  // it (DataAdapter::Update with continue_on_conflict). RowNotInTableException when the table is gone.
  std::string get_RowError() const;
  // Sets the error text; the empty text clears it. Raises no row event.
  void set_RowError(std::string_view error);
  // True when the row has an error text.
  bool get_HasErrors() const noexcept;
  // Clears the error text.
  void ClearErrors() noexcept;

  // The rows of relation's child table whose child key equals this row's parent key.
  std::vector<Ref<DataRow>> GetChildRows(const DataRelation* relation) const;
  // The row of relation's parent table whose key equals this row's child key, or null.
  Ref<DataRow> GetParentRow(const DataRelation* relation) const;

 protected:
  explicit DataRow(const DataRowBuilder& builder);
  ~DataRow() override;

 private:
  friend class internal::DataRowInternal;
  friend class internal::DataTableInternal;
  int32_t RecordFor(DataRowVersion version) const;
  const DataColumn* ColumnAt(int32_t index) const;
  const DataColumn* ColumnNamed(std::string_view name) const;
  void CheckColumn(const DataColumn* column) const;

  // The records and the state first, so that they share the base's last 8 bytes with its count:
  // a row is 32 bytes (asserted in data_row.cpp).
  int32_t current_ = -1;
  int32_t original_ = -1;
  DataRowState state_ = DataRowState::Detached;
  DataTable* table_;

 public:
  // Rows of at most 32 bytes come from a pool of 32-byte cells (a heap block of that size would take
  // 48 with the allocator's header); larger row classes from the heap. See data_row.cpp.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size) noexcept;
};

template <>
int32_t DataRow::get_ItemAs<int32_t>(const DataColumn* column) const;

}  // namespace dataset
