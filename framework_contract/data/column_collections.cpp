// DataColumnCollection and DataRowCollection.
#include <algorithm>

#include <quillomar/framework_contract/data/data_column_collection.h>
#include <quillomar/framework_contract/data/data_row_collection.h>
#include <quillomar/framework_contract/data/internal.h>

namespace dataset {

using internal::DataColumnInternal;
using internal::DataTableInternal;

namespace {
std::string Quote(const String& s) { return "'" + s.str() + "'"; }
}  // namespace

// --- DataColumnCollection ---

void DataColumnCollection::Add(const Ref<DataColumn>& column) {
  // Every check stands before Attach, so a refused column has not been attached and the collection
  // keeps its columns.
  if (!column) throw ArgumentNullException("column is a null reference");
  // A column belongs to one table at a time. This also refuses adding the same column to this
  // table twice.
  if (column->get_Table())
    throw ArgumentException("column " + Quote(column->get_ColumnName()) + " already belongs to table " +
                            Quote(column->get_Table()->get_TableName()));
  // A column without a name gets the next free one. With the counter at 3 and Column3 already
  // taken, the loop moves on to 4, the column becomes Column4 and the counter is left at 5.
  if (column->get_ColumnName().empty()) {
    while (Find("Column" + std::to_string(next_auto_name_))) ++next_auto_name_;
    column->set_ColumnName(String("Column" + std::to_string(next_auto_name_++)));
  } else if (Find(column->get_ColumnName().view())) {
    // Find compares names exactly, so "id" and "ID" are two different names here.
    throw DuplicateNameException("a column named " + Quote(column->get_ColumnName()) + " already belongs to table " +
                                 Quote(table_->get_TableName()));
  }
  // Read before the column is attached; the uniqueness is asked for again below, once the column
  // is part of the table.
  const bool unique = column->get_Unique();
  // Must run before push_back: get_Count() is then the position the column is about to take, 3
  // when there are already three columns.
  DataColumnInternal::Attach(*column, table_, get_Count(), DataTableInternal::Store(*table_).capacity);
  items_.push_back(column);
  if (unique) {
    try {
      // This can throw after the column is already in the list. The handler then undoes both steps
      // in reverse order, so the caller gets the exception and a column that belongs to no table.
      column->set_Unique(true);
    } catch (...) {
      items_.pop_back();
      DataColumnInternal::Detach(*column);
      throw;
    }
  }
}

Ref<DataColumn> DataColumnCollection::Add(String name, Type type) {
  auto c = MakeRef<DataColumn>(std::move(name), type);
  Add(c);
  return c;
}

Ref<DataColumn> DataColumnCollection::Add(String name) { return Add(std::move(name), Type::String()); }

// All checks come first and the list is changed only after them, so a refused removal changes
// nothing. A null pointer takes the path of a column that is not found, which is why the message
// allows for it.
void DataColumnCollection::Remove(DataColumn* column) {
  int32_t at = IndexOf(column);
  if (at < 0)
    throw ArgumentException("column " + (column ? Quote(column->get_ColumnName()) : std::string("(null)")) +
                            " does not belong to table " + Quote(table_->get_TableName()));
  // Looks at the table's own constraints: a unique one over the column, or a foreign key that has
  // it on the child side. A constraint of another kind leaves cols null and does not block the
  // removal.
  for (const Constraint* c : table_->get_Constraints()) {
    const std::vector<Ref<DataColumn>>* cols = nullptr;
    if (auto* u = dynamic_cast<const UniqueConstraint*>(c)) cols = &u->get_Columns();
    if (auto* f = dynamic_cast<const ForeignKeyConstraint*>(c)) cols = &f->get_Columns();
    if (cols && std::any_of(cols->begin(), cols->end(), [&](const Ref<DataColumn>& x) { return x.get() == column; }))
      throw ArgumentException("cannot remove column " + Quote(column->get_ColumnName()) + ": constraint " +
                              Quote(c->get_ConstraintName()) + " uses it");
  }
  // Foreign keys that have this table as their parent; here the column would be among the related
  // columns. The static_cast relies on parent_side holding nothing but foreign keys.
  for (const Constraint* c : DataTableInternal::Store(*table_).parent_side) {
    const auto& cols = static_cast<const ForeignKeyConstraint*>(c)->get_RelatedColumns();
    if (std::any_of(cols.begin(), cols.end(), [&](const Ref<DataColumn>& x) { return x.get() == column; }))
      throw ArgumentException("cannot remove column " + Quote(column->get_ColumnName()) + ": constraint " +
                              Quote(c->get_ConstraintName()) + " refers to it");
  }
  // items_ may hold the last reference, so this one keeps the column alive across erase until
  // Detach is done.
  Ref<DataColumn> keep = items_[static_cast<size_t>(at)];
  items_.erase(items_.begin() + at);
  DataColumnInternal::Detach(*keep);
  // The columns behind the gap move down by one. With a, b, c, d and b removed, c goes from 2 to 1
  // and d from 3 to 2. IndexOf by name returns the stored ordinal, so it must match the position.
  for (int32_t i = at; i < get_Count(); ++i) DataColumnInternal::SetOrdinal(*items_[static_cast<size_t>(i)], i);
}

void DataColumnCollection::Remove(std::string_view name) {
  DataColumn* c = Find(name);
  if (!c)
    throw ArgumentException("column '" + std::string(name) + "' does not belong to table " +
                            Quote(table_->get_TableName()));
  Remove(c);
}

void DataColumnCollection::RemoveAt(int32_t index) { Remove(At(index, "column").get()); }

// Works from the back, so no remaining column needs a new ordinal. Each step passes the checks in
// Remove, so a column that a constraint uses stops the loop with ArgumentException.
void DataColumnCollection::Clear() {
  while (get_Count() > 0) Remove(items_.back().get());
}

// A name that is not found gives a null reference, not an exception.
Ref<DataColumn> DataColumnCollection::get_Item(std::string_view name) const { return Ref<DataColumn>(Find(name)); }

// A linear search with exact comparison. The pointer returned does not keep the column alive.
DataColumn* DataColumnCollection::Find(std::string_view name) const noexcept {
  for (const auto& c : items_)
    if (c->get_ColumnName().view() == name) return c.get();
  return nullptr;
}

int32_t DataColumnCollection::IndexOf(std::string_view name) const noexcept {
  DataColumn* c = Find(name);
  return c ? c->get_Ordinal() : -1;
}

// --- DataRowCollection ---

namespace {
[[noreturn]] void ThrowRowsChanged(const DataTable* t) {
  throw InvalidOperationException("the rows of table " + (t ? Quote(t->get_TableName()) : std::string("(none)")) +
                                  " were changed during the enumeration; it cannot go on");
}
}  // namespace

// Tells two cases apart: an iterator without a collection, and one whose rows have changed since
// it was made.
void DataRowCollection::iterator::ThrowChanged() const {
  if (!rows_) throw InvalidOperationException("a default-constructed row iterator stands on no rows");
  ThrowRowsChanged(rows_->table_);
}

void DataRowCollection::iterator::ThrowAtEnd() {
  throw InvalidOperationException("the row iterator stands after the last row");
}

// The swap empties kept_ before any row is released. The rows go when drop leaves scope, so code
// run by their destruction finds kept_ already empty.
void DataRowCollection::ReleaseKept() const noexcept {
  if (kept_.empty()) return;
  std::vector<Ref<DataRow>> drop;
  drop.swap(kept_);
}

// Remembers the version of the rows at the start; a later difference is how a change during the
// enumeration is noticed.
DataRowEnumerator::DataRowEnumerator(const DataRowCollection* rows) : rows_(rows), version_(rows->version_) {}

bool DataRowEnumerator::MoveNext() {
  if (rows_->version_ != version_) ThrowRowsChanged(rows_->table_);
  // Stops one past the last row and stays there. With two rows and a start at -1, the calls reach
  // 0 and 1 (true), then 2 (false), and further calls remain at 2.
  if (pos_ < rows_->get_Count()) ++pos_;
  return pos_ < rows_->get_Count();
}

Ref<DataRow> DataRowEnumerator::get_Current() const {
  // Checked before the position, because after a change the same position could name a different
  // row.
  if (rows_->version_ != version_) ThrowRowsChanged(rows_->table_);
  if (pos_ < 0 || pos_ >= rows_->get_Count())
    throw InvalidOperationException("the enumerator stands before the first row or after the last");
  return rows_->get_Item(static_cast<int32_t>(pos_));
}

void DataRowEnumerator::Reset() {
  // Takes over the current version, so an enumerator stopped by a change can start again from the
  // first row.
  version_ = rows_->version_;
  pos_ = -1;
}

void DataRowCollection::Add(const Ref<DataRow>& row) {
  if (!row) throw ArgumentNullException("row is a null reference");
  DataTableInternal::AddRow(*table_, *row);
}

Ref<DataRow> DataRowCollection::Add(const std::vector<Object>& values) {
  Ref<DataRow> row = table_->NewRow();
  // The values are set before the row is added, so AddRow sees a complete row, and values that are
  // refused here never reach the table.
  row->set_ItemArray(values);
  Add(row);
  return row;
}

void DataRowCollection::Remove(DataRow* row) {
  if (!row) throw ArgumentNullException("row is a null reference");
  DataTableInternal::RemoveRow(*table_, *row);
}

void DataRowCollection::RemoveAt(int32_t index) { Remove(At(index, "row").get()); }

void DataRowCollection::Clear() { table_->Clear(); }

int32_t DataRowCollection::RemoveIf(const std::function<bool(const DataRow&)>& match) {
  // Refused at once, so the mistake also shows on a table with no rows, where match might never be
  // called.
  if (!match) throw ArgumentNullException("match is an empty function");
  return DataTableInternal::RemoveRows(*table_, match);
}

Ref<DataRow> DataRowCollection::Find(std::span<const Object> key) const {
  UniqueConstraint* pk = table_->get_PrimaryKeyConstraint();
  // A table without a primary key is reported as an error, so it cannot be mistaken for a search
  // that found nothing.
  if (!pk) throw InvalidOperationException("table " + Quote(table_->get_TableName()) + " has no primary key");
  return pk->Find(key);
}

}  // namespace dataset
