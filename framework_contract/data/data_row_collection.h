// DataRowCollection: the rows of one table, in order (rows marked deleted included until their
// deletion is accepted). Owns its rows.
//
//   auto& rows = table->get_Rows();
//   rows.Add(row);
//   dataset::Ref<dataset::DataRow> hit = rows.Find(dataset::String("C1"));   // by primary key; null on a miss
//   for (dataset::DataRow* r : rows) ...;
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/named_collection.h>
#include <quillomar/framework_contract/values/object.h>

namespace dataset {
namespace internal {
class DataTableInternal;
}

class DataTable;
class DataRowCollection;

// The enumerator of a row collection: MoveNext, then get_Current. Throws InvalidOperationException
// when the collection changed since the enumerator was made (or since Reset).
class DataRowEnumerator {
 public:
  bool MoveNext();
  // The row at the enumerator's position; InvalidOperationException before the first MoveNext or
  // after the end.
  Ref<DataRow> get_Current() const;
  void Reset();

 private:
  friend class DataRowCollection;
  explicit DataRowEnumerator(const DataRowCollection* rows);
  const DataRowCollection* rows_;
  uint64_t version_;
  int64_t pos_ = -1;
};

class DataRowCollection : public ReferenceObject, public internal::NamedCollection<DataRow> {
 public:
  // Adds a detached row made by this table: raises RowChanging(Add), checks the null rule and
  // unique and foreign keys (while enforced), joins the row as Added, raises RowChanged(Add).
  // ArgumentNullException for null; ArgumentException for a row of another table or one already
  // in the table; NoNullAllowedException / ConstraintException for a broken rule. A refused add
  // changes nothing. Invalidates iterators.
  void Add(const Ref<DataRow>& row);
  // Makes a row from values (as set_ItemArray) and adds it; returns it.
  Ref<DataRow> Add(const std::vector<Object>& values);
  // Takes row out of the table for good (its changes are lost): raises RowDeleting(Delete) and
  // RowDeleted(Delete). ArgumentException for a row of another table; RowNotInTableException for a
  // row of this table that is not in it (never added, or removed); ConstraintException when a
  // foreign key forbids it. The row stays readable, Detached.
  // Invalidates iterators.
  void Remove(DataRow* row);
  void Remove(const Ref<DataRow>& row) { Remove(row.get()); }
  void RemoveAt(int32_t index);
  // Removes every row, as DataTable::Clear.
  void Clear();

  // The row at index; IndexOutOfRangeException outside the rows.
  Ref<DataRow> get_Item(int32_t index) const { return At(index, "row"); }
  DataRow* operator[](int32_t index) const { return At(index, "row").get(); }

  // The row whose primary key equals key, or null when none does: a hash lookup. One value per
  // key column; a one-column key takes a one-element array. Throws InvalidOperationException when the table has no primary key and
  // ArgumentException when key has the wrong length or a value a key column cannot hold.
  Ref<DataRow> Find(const std::vector<Object>& key) const { return Find(std::span<const Object>(key)); }
  Ref<DataRow> Find(const Object& key) const { return Find(std::span<const Object>(&key, 1)); }
  Ref<DataRow> Find(std::span<const Object> key) const;
  // Membership by primary key.
  bool Contains(const Object& key) const { return Find(key) != nullptr; }
  bool Contains(const std::vector<Object>& key) const { return Find(key) != nullptr; }
  using internal::NamedCollection<DataRow>::Contains;

  DataRowEnumerator GetEnumerator() const { return DataRowEnumerator(this); }
  uint64_t VersionForEnumerators() const noexcept { return version_; }

 private:
  friend class DataTable;
  friend class DataRowEnumerator;
  friend class internal::DataTableInternal;
  explicit DataRowCollection(DataTable* table) : table_(table) {}
  DataTable* table_;
  uint64_t version_ = 0;
};

}  // namespace dataset
