// DataRow: field access by column, name and position; the state changes go through the table.
#include <quillomar/framework_contract/data/data_row.h>

#include <cstddef>
#include <mutex>
#include <new>
#include <type_traits>

#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>

namespace dataset {

using internal::DataColumnInternal;
using internal::DataTableInternal;

namespace {
// Being noreturn, it lets callers use table_ without a further test once they have passed the null
// check.
[[noreturn]] void ThrowTableGone() {
  throw RowNotInTableException("the row's table no longer exists");
}
}  // namespace

namespace {

// RowPool: the memory of row objects of at most kCell bytes, in cells carved from 64 KiB chunks and
// kept on a free list. Rows are made and destroyed on any thread, so the list is guarded by a mutex.
// Freed cells are reused by later rows and never returned to the system (the pool lives until the
// program ends). Under AddressSanitizer the pool is bypassed, so that a use of a destroyed row is
// still reported.
#if defined(__SANITIZE_ADDRESS__)
#define QUILLOMAR_ROW_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The __has_feature call sits in a nested #if because a preprocessor that lacks it could not parse
// the call in the same condition as the defined() test.
#define QUILLOMAR_ROW_POOL 0
#endif
#endif
#ifndef QUILLOMAR_ROW_POOL
#define QUILLOMAR_ROW_POOL 1
#endif

// Must divide the chunk size exactly: 65536 / 32 gives 2048 cells, so next_ lands on end_. With 48
// it would step past end_, and the equality test in Allocate would never see the chunk as used up.
// It must also have room for the link of a free cell.
constexpr size_t kCell = 32;

class RowPool {
 public:
  // Takes the most recently freed cell if there is one, otherwise the next uncarved cell, and asks
  // the system for memory only when the current chunk is used up.
  void* Allocate() {
    std::lock_guard<std::mutex> hold(lock_);
    if (free_) {
      Cell* c = free_;
      free_ = c->next;
      return c;
    }
    if (next_ == end_) {
      constexpr size_t kChunk = size_t{64} << 10;
      // If this allocation throws, next_ and end_ are still equal, so the pool stays consistent
      // and a later call tries again.
      next_ = static_cast<std::byte*>(::operator new(kChunk));
      end_ = next_ + kChunk;
    }
    void* p = next_;
    next_ += kCell;
    return p;
  }
  // Pushes the cell on the head of the free list. The link overwrites the first bytes of the cell,
  // so the object in it must already be destroyed, and a cell must be freed only once or the list
  // would loop.
  void Free(void* p) noexcept {
    std::lock_guard<std::mutex> hold(lock_);
    Cell* c = static_cast<Cell*>(p);
    c->next = free_;
    free_ = c;
  }

 private:
  // The link lives inside the free cell itself, so the list needs no memory of its own.
  struct Cell {
    Cell* next;
  };
  std::mutex lock_;
  Cell* free_ = nullptr;
  std::byte* next_ = nullptr;
  std::byte* end_ = nullptr;
};

// Never destroyed: rows may be released by the destructors of other static objects.
RowPool& Pool() {
  static RowPool* pool = new RowPool();
  return *pool;
}

}  // namespace

// Without this check a larger DataRow would still work, but operator new would quietly send every
// row to the general heap.
static_assert(sizeof(DataRow) <= kCell, "a row fits a cell of the row pool");

// The test on size must stay identical to the one in operator delete, so that each block returns
// to the allocator it came from.
void* DataRow::operator new(size_t size) {
  if (QUILLOMAR_ROW_POOL && size <= kCell) return Pool().Allocate();
  return ::operator new(size);
}

void DataRow::operator delete(void* p, size_t size) noexcept {
  if (!p) return;
  if (QUILLOMAR_ROW_POOL && size <= kCell) return Pool().Free(p);
  ::operator delete(p);
}

// Entering the row in owners lets the table find the row object from a record number. A builder
// with no table or a negative record gives a row that is not entered.
DataRow::DataRow(const DataRowBuilder& builder) : current_(builder.record_), table_(builder.table_) {
  if (table_ && current_ >= 0) DataTableInternal::Store(*table_).owners[static_cast<size_t>(current_)] = this;
}

// Gives the row's records back to the table. Errors are cleared first because they are keyed by
// the row's address: the pool may hand the same cell to a later row, which would otherwise inherit
// them. Without a table there is nothing to give back.
DataRow::~DataRow() {
  if (!table_) return;
  ClearErrors();
  // Both versions can share one record, which must then be freed only once, by the next line.
  if (original_ >= 0 && original_ != current_) DataTableInternal::FreeRecord(*table_, original_);
  if (current_ >= 0) DataTableInternal::FreeRecord(*table_, current_);
}

// Out of line and cold: the reads that pass it inline only the fast test above.
[[gnu::noinline, gnu::cold]] void DataRow::CheckColumn(const DataColumn* column) const {
  if (!column) throw ArgumentNullException("column is a null reference");
  if (!table_) ThrowTableGone();
  // Also refuses a column that was removed from its table: its table is null, while table_ is
  // known to be set here.
  if (column->get_Table() != table_)
    throw ArgumentException("column '" + column->get_ColumnName().str() + "' does not belong to table '" +
                            table_->get_TableName().str() + "'");
}

const DataColumn* DataRow::ColumnAt(int32_t index) const {
  if (!table_) ThrowTableGone();
  return table_->get_Columns()[index];
}

const DataColumn* DataRow::ColumnNamed(std::string_view name) const {
  if (!table_) ThrowTableGone();
  const DataColumn* c = table_->get_Columns().Find(name);
  if (!c)
    throw ArgumentException("column '" + std::string(name) + "' does not belong to table '" +
                            table_->get_TableName().str() + "'");
  return c;
}

// Turns a version into the record number used to read column storage. Default, Current and
// Proposed all give the current record. A negative number is never returned; those cases throw.
int32_t DataRow::RecordFor(DataRowVersion version) const {
  switch (version) {
    case DataRowVersion::Original:
      if (original_ < 0)
        throw VersionNotFoundException("the row has no original values (it was added and not yet accepted)");
      return original_;
    case DataRowVersion::Default:
    case DataRowVersion::Current:
    case DataRowVersion::Proposed:
      // Tested before current_, so that a deleted row is reported as deleted and not as holding no
      // values.
      if (state_ == DataRowState::Deleted)
        throw DeletedRowInaccessibleException(
            "the row is deleted: its values can be read only through the original version");
      if (current_ < 0) throw RowNotInTableException("the row holds no values");
      return current_;
  }
  // Reached only by a number cast to the enum that matches no enumerator.
  throw ArgumentOutOfRangeException("row version " + std::to_string(static_cast<int>(version)) + " is not defined");
}

Object DataRow::get_Item(const DataColumn* column) const {
  // The usual read first: a column of this live table, a row with current values.
  if (column && table_ && column->get_Table() == table_ && current_ >= 0 && state_ != DataRowState::Deleted)
    [[likely]] return DataColumnInternal::Storage(*column).Get(current_);
  // Once the fast test has failed, one of these two lines throws: CheckColumn for a null or
  // foreign column or a missing table, RecordFor for a deleted row or one without current values.
  // Their order decides which error the caller sees.
  CheckColumn(column);
  return DataColumnInternal::Storage(*column).Get(RecordFor(DataRowVersion::Current));
}
template <>
int32_t DataRow::get_ItemAs<int32_t>(const DataColumn* column) const {
  // Left uninitialised on purpose: it is read only after TryReadInt32 reports success.
  int32_t v;
  if (internal::DataRowInternal::TryReadInt32(*this, column, v)) [[likely]]
    return v;
  return Cast<int32_t>(get_Item(column));  // every other case, errors included
}

Object DataRow::get_Item(std::string_view columnName) const { return get_Item(ColumnNamed(columnName)); }
Object DataRow::get_Item(int32_t columnIndex) const { return get_Item(ColumnAt(columnIndex)); }
Object DataRow::get_Item(const DataColumn* column, DataRowVersion version) const {
  CheckColumn(column);
  return DataColumnInternal::Storage(*column).Get(RecordFor(version));
}

void DataRow::set_Item(const DataColumn* column, Object value) {
  CheckColumn(column);
  // A single write is passed as a batch of one, so it goes through the same SetValues as
  // set_ItemArray. The spans point at locals and are valid only during the call.
  const DataColumn* columns[1] = {column};
  DataTableInternal::SetValues(*table_, *this, columns, std::span<const Object>(&value, 1));
}
void DataRow::set_Item(std::string_view columnName, Object value) { set_Item(ColumnNamed(columnName), std::move(value)); }
void DataRow::set_Item(int32_t columnIndex, Object value) { set_Item(ColumnAt(columnIndex), std::move(value)); }

std::vector<Object> DataRow::get_ItemArray() const {
  if (!table_) ThrowTableGone();
  // The record is resolved once for all columns, so a deleted row throws before any value is
  // copied.
  int32_t rec = RecordFor(DataRowVersion::Current);
  std::vector<Object> out;
  out.reserve(static_cast<size_t>(table_->get_Columns().get_Count()));
  for (const DataColumn* c : table_->get_Columns()) out.push_back(DataColumnInternal::Storage(*c).Get(rec));
  return out;
}

namespace {
// The columns and values of set_ItemArray: null references leave their fields as they are.
template <class Values>
void CollectItems(const DataTable& table, Values& values, std::vector<const DataColumn*>& targets,
                  std::vector<Object>& given) {
  const auto& cols = table.get_Columns();
  // A longer array is refused, but a shorter one is allowed and leaves the remaining columns
  // alone.
  if (values.size() > static_cast<size_t>(cols.get_Count()))
    throw ArgumentException("the array of " + std::to_string(values.size()) + " values is longer than the " +
                            std::to_string(cols.get_Count()) + " columns of table '" + table.get_TableName().str() +
                            "'");
  targets.reserve(values.size());
  given.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Positions still count when skipped. For four columns, the values 1, null reference, "x" give
    // targets 0 and 2 with 1 and "x"; columns 1 and 3 keep their values. DBNull is not a null
    // reference, so it is collected like any other value.
    if (values[i].IsNullReference()) continue;
    targets.push_back(cols[static_cast<int32_t>(i)]);
    // Values is deduced as const for the copying overload of set_ItemArray and as non-const for
    // the rvalue one, so only the latter moves out of the caller's elements.
    if constexpr (std::is_const_v<Values>) given.push_back(values[i]);
    else given.push_back(std::move(values[i]));
  }
}
}  // namespace

void DataRow::set_ItemArray(const std::vector<Object>& values) {
  if (!table_) ThrowTableGone();
  std::vector<const DataColumn*> targets;
  std::vector<Object> given;
  CollectItems(*table_, values, targets, given);
  DataTableInternal::SetValues(*table_, *this, targets, given);
}

void DataRow::set_ItemArray(std::vector<Object>&& values) {
  if (!table_) ThrowTableGone();
  std::vector<const DataColumn*> targets;
  std::vector<Object> given;
  CollectItems(*table_, values, targets, given);
  DataTableInternal::TakeValues(*table_, *this, targets, given);
}

// Asks the storage directly, without building an Object. Like a normal read, it throws for a
// deleted row.
bool DataRow::IsNull(const DataColumn* column) const {
  CheckColumn(column);
  return DataColumnInternal::Storage(*column).IsNull(RecordFor(DataRowVersion::Current));
}
bool DataRow::IsNull(std::string_view columnName) const { return IsNull(ColumnNamed(columnName)); }
bool DataRow::IsNull(int32_t columnIndex) const { return IsNull(ColumnAt(columnIndex)); }

std::string DataRow::get_RowError() const {
  if (!table_) ThrowTableGone();
  // Errors are kept in a map of the table keyed by row address, so a row without an entry simply
  // has an empty error.
  const auto& errors = DataTableInternal::Store(*table_).row_errors;
  auto it = errors.find(this);
  return it == errors.end() ? std::string() : it->second;
}

void DataRow::set_RowError(std::string_view error) {
  if (!table_) ThrowTableGone();
  auto& errors = DataTableInternal::Store(*table_).row_errors;
  // An empty text removes the entry instead of storing it, because get_HasErrors only tests
  // whether an entry exists.
  if (error.empty()) errors.erase(this);
  else errors[this] = std::string(error);
}

// Unlike get_RowError, this answers false for a row without a table instead of throwing.
bool DataRow::get_HasErrors() const noexcept {
  return table_ && DataTableInternal::Store(*table_).row_errors.count(this) > 0;
}

void DataRow::ClearErrors() noexcept {
  if (table_) DataTableInternal::Store(*table_).row_errors.erase(this);
}

// Mirrors RecordFor without throwing: it is true exactly when RecordFor would return a record. The
// two must change together.
bool DataRow::HasVersion(DataRowVersion version) const noexcept {
  switch (version) {
    case DataRowVersion::Original: return original_ >= 0;
    case DataRowVersion::Current:
    case DataRowVersion::Default:
    case DataRowVersion::Proposed: return current_ >= 0 && state_ != DataRowState::Deleted;
  }
  return false;
}

void DataRow::Delete() {
  if (!table_) ThrowTableGone();
  DataTableInternal::DeleteRow(*table_, *this);
}
void DataRow::AcceptChanges() {
  if (!table_) ThrowTableGone();
  DataTableInternal::AcceptRow(*table_, *this);
}
void DataRow::RejectChanges() {
  if (!table_) ThrowTableGone();
  DataTableInternal::RejectRow(*table_, *this);
}

std::vector<Ref<DataRow>> DataRow::GetChildRows(const DataRelation* relation) const {
  if (!relation) throw ArgumentNullException("relation is a null reference");
  if (!table_) ThrowTableGone();
  if (relation->get_ParentTable() != table_)
    throw ArgumentException("relation '" + relation->get_RelationName().str() + "' does not have table '" +
                            table_->get_TableName().str() + "' as its parent");
  // A deleted row can be read only through its original values, so its children are looked up by
  // the original key.
  int32_t rec = state_ == DataRowState::Deleted ? original_ : current_;
  if (rec < 0) return {};
  std::vector<Ref<DataRow>> out;
  DataTable* child = relation->get_ChildTable();
  if (!child) return out;
  const auto& pc = relation->get_ParentColumns();
  const auto& cc = relation->get_ChildColumns();
  std::vector<Object> key;
  for (const auto& c : pc) key.push_back(DataColumnInternal::Storage(*c).Get(rec));
  // A null in any key column means no children: the key (7, null) matches nothing, not even a
  // child row holding the same pair.
  for (const Object& k : key)
    if (k.IsDBNull()) return out;
  // The comparison happens in the child's storage, so the child table's rules apply; GetParentRow
  // uses the parent's for the same reason.
  internal::KeyRules rules = DataTableInternal::Rules(*child);
  // Scans the whole child table, so the cost grows with its row count. Matches come out in the
  // child table's row order.
  for (DataRow* r : child->get_Rows()) {
    int32_t cr = internal::DataRowInternal::Current(*r);
    if (r->get_RowState() == DataRowState::Deleted || cr < 0) continue;
    bool match = true;
    for (size_t i = 0; i < cc.size() && match; ++i)
      match = DataColumnInternal::Storage(*cc[i]).Equals(cr, cc[i]->ConvertValue(key[i]), rules);
    // Each match is stored as a Ref, so the result keeps its rows alive.
    if (match) out.emplace_back(r);
  }
  return out;
}

// The reverse of GetChildRows: it scans the parent table and returns the first live row whose key
// matches, or null. Further matches are not looked for.
Ref<DataRow> DataRow::GetParentRow(const DataRelation* relation) const {
  if (!relation) throw ArgumentNullException("relation is a null reference");
  if (!table_) ThrowTableGone();
  if (relation->get_ChildTable() != table_)
    throw ArgumentException("relation '" + relation->get_RelationName().str() + "' does not have table '" +
                            table_->get_TableName().str() + "' as its child");
  int32_t rec = state_ == DataRowState::Deleted ? original_ : current_;
  DataTable* parent = relation->get_ParentTable();
  if (rec < 0 || !parent) return nullptr;
  const auto& pc = relation->get_ParentColumns();
  const auto& cc = relation->get_ChildColumns();
  std::vector<Object> key;
  for (size_t i = 0; i < cc.size(); ++i) {
    Object v = DataColumnInternal::Storage(*cc[i]).Get(rec);
    if (v.IsDBNull()) return nullptr;
    // Converted once, before the scan, to the parent column's type, since the key is compared in
    // the parent's storage. Columns pair by position: cc[0] with pc[0], and so on.
    key.push_back(pc[i]->ConvertValue(v));
  }
  internal::KeyRules rules = DataTableInternal::Rules(*parent);
  for (DataRow* r : parent->get_Rows()) {
    int32_t pr = internal::DataRowInternal::Current(*r);
    // Deleted parents and those without current values cannot match, so a child whose only parent
    // was deleted gets null.
    if (r->get_RowState() == DataRowState::Deleted || pr < 0) continue;
    bool match = true;
    for (size_t i = 0; i < pc.size() && match; ++i) match = DataColumnInternal::Storage(*pc[i]).Equals(pr, key[i], rules);
    if (match) return Ref<DataRow>(r);
  }
  return nullptr;
}

}  // namespace dataset
