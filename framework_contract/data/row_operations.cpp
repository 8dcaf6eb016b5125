// The row state machine: records, adding, changing, deleting, removing, accepting and rejecting
// rows, with their rules and events. Each operation checks everything before it changes anything,
// so a refused operation leaves the table as it was.
#include <algorithm>
#include <exception>
#include <unordered_set>

#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>

namespace dataset::internal {

namespace {

// Appended to a new string: a literal joined to a std::string draws a false -Wrestrict from g++ 12
// at -O3.
std::string Quote(const String& s) {
  std::string quoted(1, '\'');
  quoted += s.view();
  quoted += '\'';
  return quoted;
}

// Foreign keys fail the cast and are skipped; only unique constraints carry an index here. Callers
// run this before FreeRecord, so that no index still refers to a record number that may be handed
// out again.
void EraseFromIndexes(DataTable& t, int32_t record) {
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Erase(record);
}

// Runs whether or not constraints are enforced, and does no checking itself: callers that must
// refuse a repeated key call CheckJoin or CheckMove first.
void InsertIntoIndexes(DataTable& t, int32_t record) {
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Insert(record);
}

void CheckNulls(const DataTable& t, int32_t record) {
  // Stops at the first offending column in column order, so the message names one column even when
  // several are null.
  for (const DataColumn* c : t.get_Columns())
    if (!c->get_AllowDBNull() && DataColumnInternal::Storage(*c).IsNull(record))
      throw NoNullAllowedException("column " + Quote(c->get_ColumnName()) + " of table " + Quote(t.get_TableName()) +
                                   " does not allow nulls");
}

// Checks a row about to join the table with the values of record.
void CheckJoin(const DataTable& t, const DataRow& row, int32_t record) {
  // Nulls are tested before constraints, so a row that breaks both rules is reported as a null
  // error.
  CheckNulls(t, record);
  for (const Constraint* c : t.get_Constraints()) ConstraintInternal::CheckAdd(*c, &row, record);
}

// Checks a row of the table moving from oldRecord to newRecord.
void CheckMove(const DataTable& t, const DataRow& row, int32_t oldRecord, int32_t newRecord) {
  // Beyond its own constraints, the row may be the parent of other rows: parent_side lists the
  // foreign keys that refer to this table, and each one judges whether the old key may go away in
  // favour of the new one.
  CheckNulls(t, newRecord);
  for (const Constraint* c : t.get_Constraints()) ConstraintInternal::CheckChange(*c, &row, oldRecord, newRecord);
  for (const Constraint* fk : DataTableInternal::Store(t).parent_side)
    ConstraintInternal::CheckParentLeaves(*fk, &row, oldRecord, newRecord);
}

// Checks that a row may give up its current values. The -1 stands for "no new record", where
// CheckMove passes the record that takes over.
void CheckLeave(const DataTable& t, const DataRow& row, int32_t record) {
  for (const Constraint* fk : DataTableInternal::Store(t).parent_side)
    ConstraintInternal::CheckParentLeaves(*fk, &row, record, -1);
}

// True when a constraint (unique key, foreign key on either side) involves one of columns.
bool TouchesConstraint(std::span<const DataColumn* const> columns) {
  // One key column among those written is enough to send WriteValues down the path that copies the
  // record and checks it.
  for (const DataColumn* c : columns)
    if (DataColumnInternal::InKey(*c)) return true;
  return false;
}

}  // namespace

// The table states case sensitivity, the key rules state the opposite, hence the negation.
KeyRules DataTableInternal::Rules(const DataTable& t) { return KeyRules{t.get_Locale(), !t.get_CaseSensitive()}; }

// Hands out a record number: a freed one first, the latest freed before the others, otherwise the
// next one never used. The numbers from 0 up to high have been handed out at least once, and used
// tells which of them are taken now. The record's values are not set here; callers fill them.
int32_t DataTableInternal::NewRecord(DataTable& t, DataRow* owner) {
  TableStore& s = *t.store_;
  int32_t rec;
  if (!s.free.empty()) {
    rec = s.free.back();
    s.free.pop_back();
  } else {
    if (s.high == s.capacity) {
      // Small tables double; past one page of records they grow a page at a time, so the spare
      // room stays under a page per column (see PagedArray).
      constexpr int64_t kPage = PagedArray<int32_t>::kPageSize;
      // An empty table goes to 16 records, then 32, 64 and so on up to 4096; from there each step
      // adds 4096, giving 8192, then 12288. The arithmetic is in 64 bits so that it cannot
      // overflow before the limit is applied below.
      int64_t cap = s.capacity < kPage ? std::min<int64_t>(kPage, std::max<int64_t>(16, int64_t{s.capacity} * 2))
                                       : int64_t{s.capacity} + kPage;
      cap = std::max<int64_t>(cap, t.get_MinimumCapacity());
      if (cap > INT32_MAX) cap = INT32_MAX;
      // Equality is possible only when capacity already stands at INT32_MAX, since in other cases
      // cap has grown past high.
      if (s.high == cap) throw InvalidOperationException("table " + Quote(t.get_TableName()) + " is full");
      for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Resize(static_cast<int32_t>(cap));
      s.owners.resize(static_cast<size_t>(cap), nullptr);
      s.used.resize(static_cast<size_t>(cap), false);
      // Capacity is raised last, once the columns, owners and used flags all have room, because it
      // is what later calls rely on when they skip the growth.
      s.capacity = static_cast<int32_t>(cap);
    }
    rec = s.high++;
  }
  s.owners[static_cast<size_t>(rec)] = owner;
  s.used[static_cast<size_t>(rec)] = true;
  return rec;
}

// Makes room for a known number of rows in one step instead of the gradual growth of NewRecord.
// Freed records count as room: with capacity 100, high 90 and 5 free records there is room for 15,
// so asking for 50 raises the capacity to 135.
void DataTableInternal::ReserveRows(DataTable& t, size_t more) {
  TableStore& s = *t.store_;
  const size_t room = s.free.size() + static_cast<size_t>(s.capacity - s.high);
  if (room < more) {
    const int64_t cap = std::min<int64_t>(int64_t{s.capacity} + static_cast<int64_t>(more - room), INT32_MAX);
    for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Resize(static_cast<int32_t>(cap));
    s.owners.resize(static_cast<size_t>(cap), nullptr);
    s.used.resize(static_cast<size_t>(cap), false);
    s.capacity = static_cast<int32_t>(cap);
  }
  // The row list and the unique indexes grow with each added row even when freed records are
  // reused, so they are reserved whether or not the columns had to grow.
  t.rows_.items_.reserve(t.rows_.items_.size() + more);
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Reserve(more, s.capacity);
}

void DataTableInternal::FreeRecord(DataTable& t, int32_t record) {
  TableStore& s = *t.store_;
  // A number out of range or already free is ignored, so a second call for the same record cannot
  // put it on the free list twice and give it to two rows.
  if (record < 0 || record >= s.high || !s.used[static_cast<size_t>(record)]) return;
  // Values are nulled on release, not on reuse, so a record taken from the free list starts with
  // nulls in every column.
  for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).SetNull(record);
  s.owners[static_cast<size_t>(record)] = nullptr;
  s.used[static_cast<size_t>(record)] = false;
  s.free.push_back(record);
}

// The new record belongs to owner but is not yet the row's current one; the caller checks it, then
// either installs it or frees it.
int32_t DataTableInternal::CopyRecord(DataTable& t, int32_t from, DataRow* owner) {
  int32_t rec = NewRecord(t, owner);
  for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Copy(from, rec);
  return rec;
}

void DataTableInternal::SetRecordValue(DataTable&, int32_t record, const DataColumn& c, const Object& converted) {
  DataColumnInternal::Storage(c).Set(record, converted);
}

// Makes a detached row with a record of its own. Pass defaults as false only when every column is
// written straight afterwards, as LoadNewRow does.
Ref<DataRow> DataTableInternal::MakeRow(DataTable& t, bool defaults) {
  int32_t rec = NewRecord(t, nullptr);
  if (defaults)
    for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Set(rec, c->get_DefaultValue());
  return MakeRowFor(t, rec, &FreeRecord);
}

// Wraps an existing record in a row through the table's overridable factory. The record is already
// claimed, so each failure must return it; give_back says how, since a parked record must also
// leave the indexes (UnparkRecord) while a plain one is just freed (FreeRecord).
Ref<DataRow> DataTableInternal::MakeRowFor(DataTable& t, int32_t rec, void (*give_back)(DataTable&, int32_t)) {
  Ref<DataRow> row;
  try {
    DataRowBuilder builder(&t, rec);
    row = t.NewRowFromBuilder(builder);
  } catch (...) {
    give_back(t, rec);
    throw;
  }
  // An override may return null, a row of another table, or a row it made earlier. Accepting one
  // of those would leave rec without the row that is meant to hold it.
  if (!row || row->table_ != &t || row->current_ != rec) {
    row.reset();
    give_back(t, rec);
    throw InvalidOperationException("NewRowFromBuilder of table " + Quote(t.get_TableName()) +
                                    " did not return a row made from its builder");
  }
  return row;
}

void DataTableInternal::RaiseChanging(DataTable& t, DataRow& row, DataRowAction a) {
  t.OnRowChanging(DataRowChangeEventArgs(&row, a));
}
void DataTableInternal::RaiseChanged(DataTable& t, DataRow& row, DataRowAction a) {
  t.OnRowChanged(DataRowChangeEventArgs(&row, a));
}
void DataTableInternal::RaiseDeleting(DataTable& t, DataRow& row, DataRowAction a) {
  t.OnRowDeleting(DataRowChangeEventArgs(&row, a));
}
void DataTableInternal::RaiseDeleted(DataTable& t, DataRow& row, DataRowAction a) {
  t.OnRowDeleted(DataRowChangeEventArgs(&row, a));
}

void DataTableInternal::AddRow(DataTable& t, DataRow& row) {
  if (row.table_ != &t)
    throw ArgumentException("the row belongs to another table than " + Quote(t.get_TableName()));
  if (row.state_ != DataRowState::Detached)
    throw ArgumentException("the row already belongs to table " + Quote(t.get_TableName()));
  // Holds the row through the handlers, which may drop the last other reference to it.
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Add);
  // A handler may have added this same row. Going on would list it twice and index its record
  // twice.
  if (row.state_ != DataRowState::Detached)
    throw InvalidOperationException("the row joined table " + Quote(t.get_TableName()) + " while it was being added");
  if (t.EnforcesConstraints()) CheckJoin(t, row, row.current_);
  // The indexes are updated even when constraints are not enforced, so they match the rows when
  // enforcement is consulted later. The check above comes first because it must judge the row
  // against the others before its own key is in.
  InsertIntoIndexes(t, row.current_);
  t.rows_.items_.push_back(keep);
  ++t.rows_.version_;
  row.state_ = DataRowState::Added;
  // The row is fully in by now: an exception from this handler reaches the caller but does not
  // take the row out again.
  RaiseChanged(t, row, DataRowAction::Add);
}

void DataTableInternal::SetValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                                  std::span<const Object> values) {
  WriteValues(t, row, columns, values.data(), nullptr, values.size());
}

void DataTableInternal::TakeValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                                   std::span<Object> values) {
  WriteValues(t, row, columns, values.data(), values.data(), values.size());
}

// Shared body of SetValues and TakeValues; movable is null when the caller's values must stay
// intact. Columns and values pair up by position. A detached row is simply written, while a row in
// the table goes through the Changing event, the checks, the write and the Changed event, in that
// order.
void DataTableInternal::WriteValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                                    const Object* values, Object* movable, size_t count) {
  if (row.state_ == DataRowState::Deleted)
    throw DeletedRowInaccessibleException("the row is deleted: its values cannot be changed");
  // Converted values live on the stack for the usual small writes.
  Object small[16];
  std::vector<Object> large;
  Object* converted = small;
  if (count > std::size(small)) {
    large.resize(count);
    converted = large.data();
  }
  // All values are converted before the first is stored, so one that cannot be converted leaves
  // the row untouched. When taking, values of the column's own type are moved out here, so the
  // caller must not count on them afterwards, even if a handler or a constraint then refuses the
  // change.
  for (size_t i = 0; i < count; ++i) {
    if (movable && movable[i].Code() == columns[i]->get_DataType().Code()) converted[i] = std::move(movable[i]);
    else converted[i] = columns[i]->ConvertValue(values[i]);
  }
  // Writes each converted value once; when taking, texts move on into storage.
  auto write = [&](int32_t record) {
    for (size_t i = 0; i < columns.size(); ++i) {
      ColumnStorage& storage = DataColumnInternal::Storage(*columns[i]);
      if (movable) storage.Take(record, converted[i]);
      else storage.Set(record, converted[i]);
    }
  };
  // No events and no null or constraint checks for a detached row: AddRow checks it as a whole
  // when it joins.
  if (row.state_ == DataRowState::Detached) {
    write(row.current_);
    return;
  }
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Change);
  // The state is read again because the handler may have deleted the row, which leaves current_ at
  // -1, or detached it, in which case it is treated like any detached row.
  if (row.state_ == DataRowState::Deleted)
    throw DeletedRowInaccessibleException("the row was deleted while it was being changed");
  if (row.state_ == DataRowState::Detached) {
    write(row.current_);
    return;
  }
  const bool enforce = t.EnforcesConstraints();
  // Covers the in-place path below, which does not go through CheckMove. Only the written columns
  // need testing, as the others do not change.
  if (enforce)
    for (size_t i = 0; i < columns.size(); ++i)
      if (converted[i].IsDBNull() && !columns[i]->get_AllowDBNull())
        throw NoNullAllowedException("column " + Quote(columns[i]->get_ColumnName()) + " of table " +
                                     Quote(t.get_TableName()) + " does not allow nulls");
  // An unchanged row has current_ equal to original_, and writing in place would destroy the
  // values RejectRow must restore. A key column also forces a copy, because the checks compare the
  // old record with the new one and the indexes must be moved from one to the other.
  if (row.current_ != row.original_ && !TouchesConstraint(columns)) {
    // No key involved and no original values to keep: write in place.
    write(row.current_);
  } else {
    // The row keeps pointing at its old record until the copy has passed the checks, so a refusal
    // only has to free the copy.
    int32_t next = CopyRecord(t, row.current_, &row);
    write(next);
    try {
      if (enforce) CheckMove(t, row, row.current_, next);
    } catch (...) {
      FreeRecord(t, next);
      throw;
    }
    int32_t old = row.current_;
    EraseFromIndexes(t, old);
    InsertIntoIndexes(t, next);
    row.current_ = next;
    // For an unchanged row with both numbers at 7, the change moves current_ to 9 and keeps 7 as
    // the original. A second key change moves current_ to 12 and frees 9, which nothing uses any
    // more.
    if (old != row.original_) FreeRecord(t, old);
    if (row.state_ == DataRowState::Unchanged) row.state_ = DataRowState::Modified;
  }
  RaiseChanged(t, row, DataRowAction::Change);
}

// Leaves the row with exactly one record, so that its values outlive its time in the table. A
// modified row with current 9 and original 7 keeps 9 and frees 7; a deleted row with current -1
// and original 7 keeps 7. The caller must already have dealt with the indexes and the row list.
void DataTableInternal::Detach(DataTable& t, DataRow& row, int32_t current, int32_t original) {
  if (current < 0) {
    current = original;
  } else if (original >= 0 && original != current) {
    FreeRecord(t, original);
  }
  row.current_ = current;
  row.original_ = -1;
  row.state_ = DataRowState::Detached;
}

namespace {
void TakeOut(DataTable& t, DataRow& row) {
  auto& items = DataTableInternal::Items(t);
  // Searches from the end, which finds recently added rows soonest; the decrement inside the
  // condition lets the unsigned counter stop after 0. If the row is not in the list, nothing
  // changes.
  for (size_t i = items.size(); i-- > 0;)
    if (items[i].get() == &row) {
      // The erase below drops the list's own reference, so callers hold a Ref to the row across
      // this call.
      DataTableInternal::KeepWhileIterated(t, items[i]);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      DataTableInternal::Touch(t);
      return;
    }
}
}  // namespace

// A row that was only added has no earlier values to return to, so deleting it takes it out of the
// table at once. Other rows stay in the list as Deleted, holding their original record, until they
// are accepted or rejected.
void DataTableInternal::DeleteRow(DataTable& t, DataRow& row) {
  auto check = [&] {
    if (row.state_ == DataRowState::Deleted) throw DeletedRowInaccessibleException("the row is already deleted");
    if (row.state_ == DataRowState::Detached)
      throw RowNotInTableException("cannot delete a row that does not stand in table " + Quote(t.get_TableName()));
  };
  check();
  Ref<DataRow> keep(&row);
  RaiseDeleting(t, row, DataRowAction::Delete);
  // Repeats the test because a RowDeleting handler may itself have deleted or removed the row.
  check();
  if (t.EnforcesConstraints()) CheckLeave(t, row, row.current_);
  EraseFromIndexes(t, row.current_);
  if (row.state_ == DataRowState::Added) {
    TakeOut(t, row);
    row.state_ = DataRowState::Detached;
  } else {
    // Drops the changed values and keeps the originals, the only ones RejectRow needs. The test
    // guards an unchanged row, whose two numbers name the same record.
    if (row.current_ != row.original_) FreeRecord(t, row.current_);
    row.current_ = -1;
    row.state_ = DataRowState::Deleted;
  }
  RaiseDeleted(t, row, DataRowAction::Delete);
}

// Takes the row out at once whatever its state, unlike DeleteRow, which may leave it waiting for
// acceptance. The row ends detached and cannot be brought back by RejectRow.
void DataTableInternal::RemoveRow(DataTable& t, DataRow& row) {
  auto check = [&] {
    if (row.table_ != &t)
      throw ArgumentException("the row belongs to another table than " + Quote(t.get_TableName()));
    if (row.state_ == DataRowState::Detached)
      throw RowNotInTableException("the row does not stand in the rows of table " + Quote(t.get_TableName()) +
                                   " (it was never added, or was removed)");
  };
  check();
  Ref<DataRow> keep(&row);
  RaiseDeleting(t, row, DataRowAction::Delete);
  check();
  // A deleted row left the indexes and passed the parent check when it was deleted, and it has no
  // current record to check again.
  if (row.state_ != DataRowState::Deleted) {
    if (t.EnforcesConstraints()) CheckLeave(t, row, row.current_);
    EraseFromIndexes(t, row.current_);
  }
  TakeOut(t, row);
  Detach(t, row, row.current_, row.original_);
  RaiseDeleted(t, row, DataRowAction::Delete);
}

// Removes all matching rows or none. Rows are chosen, handlers heard and child rows checked before
// the first change, and each match is held by a Ref so that it survives leaving the list. Returns
// the number removed.
int32_t DataTableInternal::RemoveRows(DataTable& t, const std::function<bool(const DataRow&)>& match) {
  auto& items = t.rows_.items_;
  // The positions collected below are valid only while the list stays as it is, so the version is
  // compared after each call to match and after each RowDeleting handler.
  const uint64_t version = t.rows_.version_;
  auto refuseChanged = [&](const char* during) {
    if (t.rows_.version_ != version)
      throw InvalidOperationException("the rows of table " + Quote(t.get_TableName()) + " were changed " + during +
                                      "; no row was removed");
  };
  // Choose the rows first, before anything changes.
  std::vector<size_t> positions;
  std::vector<Ref<DataRow>> hits;
  for (size_t i = 0; i < items.size(); ++i) {
    const bool hit = match(*items[i]);
    refuseChanged("while the rows to remove were chosen");
    if (hit) {
      positions.push_back(i);
      hits.push_back(items[i]);
    }
  }
  if (hits.empty()) return 0;
  // Every handler may refuse before any row leaves.
  for (const auto& r : hits) {
    RaiseDeleting(t, *r, DataRowAction::Delete);
    refuseChanged("by a RowDeleting handler");
  }
  if (t.EnforcesConstraints() && !Store(t).parent_side.empty()) {
    // A parent may leave when each of its children leaves with it.
    std::unordered_set<const DataRow*> leaving;
    // Checking rows one at a time would refuse a parent whose child is removed in the same call,
    // as in a table that refers to itself. Collecting the leaving rows first makes the outcome
    // independent of their order.
    for (const auto& r : hits) leaving.insert(r.get());
    for (const auto& r : hits) {
      // A deleted row has no current record to look up children by.
      if (r->state_ == DataRowState::Deleted) continue;
      for (const Constraint* c : Store(t).parent_side) {
        const auto* fk = static_cast<const ForeignKeyConstraint*>(c);
        for (const auto& child : fk->FindChildren(r->current_))
          if (!leaving.contains(child.get())) {
            const DataTable* childTable = fk->get_Table();
            throw ConstraintException("foreign key " + Quote(fk->get_ConstraintName()) + ": a row of table " +
                                      Quote(t.get_TableName()) + " to remove still has child rows in table " +
                                      (childTable ? Quote(childTable->get_TableName()) : std::string("(none)")) +
                                      " that stay; no row was removed");
          }
      }
    }
  }
  // Nothing below refuses: take the rows out together.
  for (const auto& r : hits)
    if (r->state_ != DataRowState::Deleted) EraseFromIndexes(t, r->current_);
  size_t kept = 0;
  // Closes the gaps in a single pass. With 5 rows and positions 1 and 3 leaving, row 2 moves to
  // slot 1, row 4 to slot 2, and the list is cut to 3. Positions are ascending because they were
  // gathered in list order, so one cursor suffices.
  for (size_t i = 0, next = 0; i < items.size(); ++i) {
    if (next < positions.size() && positions[next] == i) {
      KeepWhileIterated(t, items[i]);
      ++next;
      continue;
    }
    if (kept != i) items[kept] = std::move(items[i]);
    ++kept;
  }
  items.resize(kept);
  Touch(t);
  for (const auto& r : hits) Detach(t, *r, r->current_, r->original_);
  // The rows are out: every RowDeleted is raised, and the first error of a handler is passed on.
  std::exception_ptr first;
  // One throwing handler must not silence the events of the remaining rows, which have left the
  // table just the same.
  for (const auto& r : hits) {
    try {
      RaiseDeleted(t, *r, DataRowAction::Delete);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
  return static_cast<int32_t>(hits.size());
}

// Makes the current values the original ones. Added and modified rows end with one record serving
// as both; a deleted row leaves the table for good. Detached and unchanged rows have nothing to
// accept and raise no event.
void DataTableInternal::AcceptRow(DataTable& t, DataRow& row) {
  if (row.state_ == DataRowState::Detached || row.state_ == DataRowState::Unchanged) return;
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Commit);
  switch (row.state_) {
    case DataRowState::Added:
    case DataRowState::Modified:
      if (row.original_ >= 0 && row.original_ != row.current_) FreeRecord(t, row.original_);
      row.original_ = row.current_;
      row.state_ = DataRowState::Unchanged;
      break;
    case DataRowState::Deleted:
      TakeOut(t, row);
      Detach(t, row, row.current_, row.original_);
      break;
    // Reached when the Changing handler has already settled or detached the row; no Changed event
    // follows.
    default: return;
  }
  RaiseChanged(t, row, DataRowAction::Commit);
}

// Returns a row to its original values. Unlike accepting, this can be refused: another row may
// have taken the old key meanwhile, or child rows may depend on the current one.
void DataTableInternal::RejectRow(DataTable& t, DataRow& row) {
  if (row.state_ == DataRowState::Detached || row.state_ == DataRowState::Unchanged) return;
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Rollback);
  const bool enforce = t.EnforcesConstraints();
  switch (row.state_) {
    case DataRowState::Added:
      // An added row may have gained child rows, which would lose their parent when it is taken
      // out.
      if (enforce) CheckLeave(t, row, row.current_);
      EraseFromIndexes(t, row.current_);
      TakeOut(t, row);
      row.state_ = DataRowState::Detached;
      break;
    case DataRowState::Modified:
      if (enforce) CheckMove(t, row, row.current_, row.original_);
      // The current record leaves the indexes before it is freed, and the original takes its place
      // there, since only the current record of a row is indexed.
      EraseFromIndexes(t, row.current_);
      InsertIntoIndexes(t, row.original_);
      FreeRecord(t, row.current_);
      row.current_ = row.original_;
      row.state_ = DataRowState::Unchanged;
      break;
    case DataRowState::Deleted:
      // The deleted row gave up its keys, so it is checked like a newcomer before it returns.
      if (enforce) CheckJoin(t, row, row.original_);
      InsertIntoIndexes(t, row.original_);
      row.current_ = row.original_;
      row.state_ = DataRowState::Unchanged;
      break;
    default: return;
  }
  RaiseChanged(t, row, DataRowAction::Rollback);
}

namespace {

// True when the row's current record stands in the unique indexes.
bool Indexed(DataRowState state, int32_t current) {
  // A record number alone does not settle it: a detached row still holds a record, though it is in
  // no index.
  return current >= 0 && state != DataRowState::Deleted && state != DataRowState::Detached;
}

// Moves a row to image, keeping the unique indexes in step. Frees no record.
void Place(DataTable& t, DataRow& row, const DataTableInternal::RowImage& image) {
  const DataTableInternal::RowImage now = DataTableInternal::Image(row);
  const bool was = Indexed(now.state, now.current), will = Indexed(image.state, image.current);
  // Accepting a modified row with current 9 and original 7 leaves 9 indexed, so no index work is
  // needed. Rejecting it takes 9 out and puts 7 in.
  if (!(was && will && now.current == image.current)) {
    if (was) EraseFromIndexes(t, now.current);
    if (will) InsertIntoIndexes(t, image.current);
  }
  DataTableInternal::SetRecords(row, image);
}

// Where an accepted or rejected row ends, from where it stands.
DataTableInternal::RowImage Settled(const DataTableInternal::RowImage& at, DataRowAction action) {
  // Works out the target only and touches neither the row nor the records, so SettleAll can ask
  // again later. It follows the same outcomes as AcceptRow and RejectRow.
  const bool commit = action == DataRowAction::Commit;
  switch (at.state) {
    case DataRowState::Added:
      return commit ? DataTableInternal::RowImage{at.current, at.current, DataRowState::Unchanged}
                    : DataTableInternal::RowImage{at.current, -1, DataRowState::Detached};
    case DataRowState::Modified:
      return commit ? DataTableInternal::RowImage{at.current, at.current, DataRowState::Unchanged}
                    : DataTableInternal::RowImage{at.original, at.original, DataRowState::Unchanged};
    case DataRowState::Deleted:
      // The row leaves with its original record as current, so its values stay readable, as after
      // Detach.
      return commit ? DataTableInternal::RowImage{at.original, -1, DataRowState::Detached}
                    : DataTableInternal::RowImage{at.original, at.original, DataRowState::Unchanged};
    default: return at;
  }
}

}  // namespace

// Accepts or rejects the pending rows of several tables as one operation. All Changing events come
// first, then every row is placed, then a rejection is checked as a whole and undone if it breaks
// a rule. Checking at the end lets rows swap keys, or a parent and its children return together,
// whatever order they are visited in.
void DataTableInternal::SettleAll(std::span<DataTable* const> tables, DataRowAction action) {
  struct Step {
    DataTable* table;
    Ref<DataRow> row;
    RowImage before;
  };
  std::vector<Step> steps;
  size_t rows = 0;
  for (DataTable* t : tables) rows += t->rows_.items_.size();
  steps.reserve(rows);
  for (DataTable* t : tables)
    for (const Ref<DataRow>& r : t->rows_.items_)
      if (r->state_ == DataRowState::Added || r->state_ == DataRowState::Modified ||
          r->state_ == DataRowState::Deleted)
        steps.push_back({t, r, {}});
  if (steps.empty()) return;

  // Every handler may refuse before anything changes.
  for (Step& s : steps) RaiseChanging(*s.table, *s.row, action);

  // Handlers may have changed rows: each is judged as it stands now.
  size_t kept = 0;
  bool leaving = false;
  for (Step& s : steps) {
    const DataRowState st = s.row->state_;
    if (s.row->table_ != s.table ||
        (st != DataRowState::Added && st != DataRowState::Modified && st != DataRowState::Deleted))
      continue;
    // The former image is what undo returns to. Its records are not freed before the checks have
    // passed, so both sets of values still exist until then.
    s.before = Image(*s.row);
    const RowImage after = Settled(s.before, action);
    leaving = leaving || after.state == DataRowState::Detached;
    Place(*s.table, *s.row, after);
    // Surviving steps are packed to the front; the test avoids moving a step onto itself.
    if (&steps[kept] != &s) steps[kept] = std::move(s);
    ++kept;
  }
  steps.resize(kept);
  if (steps.empty()) return;

  // Tables whose rows leave keep their former row list until the outcome is known (only a
  // rejection can be refused here).
  std::vector<std::pair<DataTable*, std::vector<Ref<DataRow>>>> lists;
  auto undo = [&] {
    // Rows go back in reverse order, each to its saved image, which also returns the indexes to
    // the former records.
    for (size_t i = steps.size(); i-- > 0;) Place(*steps[i].table, *steps[i].row, steps[i].before);
    for (auto& [t, items] : lists) {
      t->rows_.items_ = std::move(items);
      ++t->rows_.version_;
    }
  };
  if (leaving)
    for (DataTable* t : tables) {
      auto& items = t->rows_.items_;
      auto gone = [](const Ref<DataRow>& r) { return r->state_ == DataRowState::Detached; };
      if (std::none_of(items.begin(), items.end(), gone)) continue;
      // Copies the list only when rows leave on a rejection. Accepting is not checked below, so it
      // pays for no copy.
      if (action == DataRowAction::Rollback) lists.emplace_back(t, items);
      std::erase_if(items, gone);
      ++t->rows_.version_;
    }

  // Rejecting brings original values back, which must keep the rules as a whole; accepting keeps
  // every current value and cannot break one.
  if (action == DataRowAction::Rollback) {
    try {
      // Each restored row against every other row as they now stand: the indexes hold the result.
      for (const Step& s : steps) {
        const DataTable& t = *s.table;
        // Rows that were detached by the rejection no longer take part in the table's keys.
        if (!t.EnforcesConstraints() || s.row->state_ == DataRowState::Detached) continue;
        CheckNulls(t, s.row->current_);
        for (const Constraint* c : t.get_Constraints())
          if (auto* u = dynamic_cast<const UniqueConstraint*>(c))
            ConstraintInternal::CheckAdd(*u, s.row.get(), s.row->current_);
      }
      // Foreign keys on either side of a table whose rows changed, over all their child rows.
      std::vector<const Constraint*> foreign;
      // A foreign key between two of the tables would be met twice, once from the child and once
      // from the parent side; checking it once over all child rows is enough.
      auto note = [&](const Constraint* c) {
        if (std::find(foreign.begin(), foreign.end(), c) == foreign.end()) foreign.push_back(c);
      };
      for (DataTable* t : tables) {
        if (!t->EnforcesConstraints() ||
            std::none_of(steps.begin(), steps.end(), [&](const Step& s) { return s.table == t; }))
          continue;
        for (const Constraint* c : t->get_Constraints())
          if (dynamic_cast<const ForeignKeyConstraint*>(c)) note(c);
        for (const Constraint* fk : Store(*t).parent_side) note(fk);
      }
      // Whether a foreign key counts is decided by the child table it belongs to, even when it was
      // found through the parent.
      for (const Constraint* fk : foreign)
        if (fk->get_Table() && fk->get_Table()->EnforcesConstraints()) ConstraintInternal::CheckAll(*fk);
    } catch (...) {
      undo();
      throw;
    }
  }

  // Done: each row gives back the records it no longer uses, and handlers hear of every row; the
  // first error a handler throws reaches the caller after the last row's event.
  std::exception_ptr first;
  for (const Step& s : steps) {
    const RowImage& b = s.before;
    const RowImage now = Settled(b, action);  // where the row stands: no handler has run since
    // Accepting current 9 and original 7 ends at 9 for both, so 7 is unused; rejecting ends at 7,
    // so 9 is. All records are freed before the first Changed handler runs, as handlers may alter
    // rows again.
    auto unused = [&](int32_t rec) { return rec >= 0 && rec != now.current && rec != now.original; };
    if (unused(b.current)) FreeRecord(*s.table, b.current);
    if (b.original != b.current && unused(b.original)) FreeRecord(*s.table, b.original);
  }
  for (const Step& s : steps) {
    try {
      RaiseChanged(*s.table, *s.row, action);
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}

// Last step of loading: the row has its values and is still detached. Pass index as false when its
// record is already in the indexes or will be added later through IndexLoadedRows.
Ref<DataRow> DataTableInternal::JoinLoadedRow(DataTable& t, Ref<DataRow> row, DataRowState state, bool index) {
  RaiseChanging(t, *row, DataRowAction::Add);
  if (t.EnforcesConstraints()) CheckJoin(t, *row, row->current_);
  if (index) InsertIntoIndexes(t, row->current_);
  t.rows_.items_.push_back(row);
  ++t.rows_.version_;
  // An unchanged row uses one record for both versions. For a modified row LoadRow has already set
  // original_, and an added row keeps none.
  if (state == DataRowState::Unchanged) row->original_ = row->current_;
  row->state_ = state;
  RaiseChanged(t, *row, DataRowAction::Add);
  return row;
}

Ref<DataRow> DataTableInternal::LoadRow(DataTable& t, const std::vector<Object>* current,
                                        const std::vector<Object>* original, DataRowState state, bool index) {
  const auto& cols = t.get_Columns();
  auto fill = [&](int32_t record, const std::vector<Object>& values) {
    // Too many values are refused, but fewer are allowed: the remaining columns keep the defaults
    // written beforehand.
    if (values.size() > static_cast<size_t>(cols.get_Count()))
      throw ArgumentException("a row of " + std::to_string(values.size()) + " values does not fit the " +
                              std::to_string(cols.get_Count()) + " columns of table " + Quote(t.get_TableName()));
    for (size_t i = 0; i < values.size(); ++i) {
      const DataColumn* c = cols[static_cast<int32_t>(i)];
      DataColumnInternal::Storage(*c).Set(record, c->ConvertValue(values[i]));
    }
  };
  const bool deleted = state == DataRowState::Deleted;
  // A deleted row has only original values, so those fill its first record; the other states start
  // from the current ones. Missing arguments are refused before MakeRow claims a record.
  const std::vector<Object>* first = deleted ? original : current;
  if (!first) throw ArgumentNullException("the values of the row to load are missing");
  if (state == DataRowState::Modified && !original)
    throw ArgumentNullException("the original values of a modified row are missing");
  if (state == DataRowState::Detached) throw ArgumentException("a detached row cannot be loaded into a table");
  Ref<DataRow> row = MakeRow(t);
  fill(row->current_, *first);
  if (state == DataRowState::Modified) {
    row->original_ = NewRecord(t, row.get());
    for (const DataColumn* c : cols)
      DataColumnInternal::Storage(*c).Set(row->original_, c->get_DefaultValue());
    fill(row->original_, *original);
  }
  // A deleted row goes straight into the list, without events, checks or index entries, as it
  // holds no live keys. Its record becomes the original, ready for a later rejection.
  if (deleted) {
    row->original_ = row->current_;
    row->current_ = -1;
    t.rows_.items_.push_back(row);
    ++t.rows_.version_;
    row->state_ = DataRowState::Deleted;
    return row;
  }
  return JoinLoadedRow(t, std::move(row), state, index);
}

namespace {
void CheckRowWidth(const DataTable& t, const std::vector<Object>& values) {
  const int32_t n = t.get_Columns().get_Count();
  if (values.size() != static_cast<size_t>(n))
    throw ArgumentException("a row of " + std::to_string(values.size()) + " values does not fit the " +
                            std::to_string(n) + " columns of table " + Quote(t.get_TableName()));
}

// Moves values of the columns' types into record, converts the others.
void FillRecord(const DataTable& t, int32_t record, std::vector<Object>& values) {
  const auto& cols = t.get_Columns();
  for (size_t i = 0; i < values.size(); ++i) DataTableInternal::TakeValue(*cols[static_cast<int32_t>(i)], record, values[i]);
}
}  // namespace

// Faster way to load a full row: the width must match exactly, since columns left out would get no
// default. Values may be moved out of the caller's vector.
Ref<DataRow> DataTableInternal::LoadNewRow(DataTable& t, std::vector<Object>& values, DataRowState state,
                                           bool index) {
  if (state != DataRowState::Added && state != DataRowState::Unchanged)
    throw ArgumentException("only an added or unchanged row is loaded from its values alone");
  CheckRowWidth(t, values);
  // Every column gets a value below, so the defaults are not written first.
  Ref<DataRow> row = MakeRow(t, false);
  FillRecord(t, row->current_, values);
  return JoinLoadedRow(t, std::move(row), state, index);
}

// Stores values and indexes them before a row object exists. The record must later go to
// JoinParkedRecord or UnparkRecord. Keys are not checked for repeats here; with enforcement on,
// that happens on joining.
int32_t DataTableInternal::ParkRecord(DataTable& t, std::vector<Object>& values) {
  CheckRowWidth(t, values);
  const int32_t rec = NewRecord(t, nullptr);
  try {
    FillRecord(t, rec, values);
  } catch (...) {
    FreeRecord(t, rec);
    throw;
  }
  // Indexed only after every value is in, so a failed conversion has just the record to free.
  InsertIntoIndexes(t, rec);
  return rec;
}

void DataTableInternal::UnparkRecord(DataTable& t, int32_t record) noexcept {
  EraseFromIndexes(t, record);
  FreeRecord(t, record);
}

// If no proper row can be made, UnparkRecord takes the record out of the indexes as well as
// freeing it.
Ref<DataRow> DataTableInternal::JoinParkedRecord(DataTable& t, int32_t record, DataRowState state) {
  // The record is in the indexes already.
  return JoinLoadedRow(t, MakeRowFor(t, record, &UnparkRecord), state, false);
}

std::vector<int32_t> DataTableInternal::LiveRecords(const DataTable& t) {
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(t.get_Rows().get_Count()));
  for (const DataRow* r : t.get_Rows())
    if (r->state_ != DataRowState::Deleted && r->current_ >= 0) out.push_back(r->current_);
  return out;
}

// Call this after the table has its new locale or case setting, passing the former rules. Keys
// that differed before, such as "a" and "A", may become equal when case is ignored, so the indexes
// are rebuilt and then searched for repeats.
void DataTableInternal::Rekey(DataTable& t, const KeyRules& previous) {
  KeyRules now = Rules(t);
  if (now.culture == previous.culture && now.ignore_case == previous.ignore_case) return;
  std::vector<int32_t> live = LiveRecords(t);
  std::vector<UniqueConstraint*> uniques;
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) uniques.push_back(u);
  for (UniqueConstraint* u : uniques) ConstraintInternal::Index(*u)->Rebuild(live, now);
  if (t.EnforcesConstraints())
    for (UniqueConstraint* u : uniques)
      if (ConstraintInternal::Index(*u)->HasDuplicates()) {
        // Puts every index back, not just the one that failed, as all were rebuilt. Only the
        // indexes are restored here; the table's own settings are left to the caller.
        for (UniqueConstraint* v : uniques) ConstraintInternal::Index(*v)->Rebuild(live, previous);
        throw ConstraintException("changing the comparison rules of table " + Quote(t.get_TableName()) +
                                  " would make keys of constraint " + Quote(u->get_ConstraintName()) + " repeat");
      }
}

// Completes a load done with index as false by adding all the records to each index in one call.
// Deleted rows are left out, as elsewhere.
void DataTableInternal::IndexLoadedRows(DataTable& t, const Ref<DataRow>* rows, size_t count) {
  std::vector<int32_t> records;
  records.reserve(count);
  for (size_t i = 0; i < count; ++i)
    if (rows[i]->current_ >= 0 && rows[i]->state_ != DataRowState::Deleted) records.push_back(rows[i]->current_);
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->InsertMany(records);
}

// Tests the table as it stands, for rows that entered without checks. Deleted rows are passed
// over, having no current record.
void DataTableInternal::CheckAll(const DataTable& t) {
  for (const DataRow* r : t.get_Rows())
    if (r->state_ != DataRowState::Deleted) CheckNulls(t, r->current_);
  for (const Constraint* c : t.get_Constraints()) ConstraintInternal::CheckAll(*c);
}

// Keeps the parent table's list of foreign keys that refer to it. Adding twice or removing an
// absent one does nothing. The list holds plain pointers, so a constraint must be taken off before
// it is destroyed.
void DataTableInternal::RegisterParentSide(DataTable& t, const Constraint* fk, bool add) {
  auto& v = t.store_->parent_side;
  auto it = std::find(v.begin(), v.end(), fk);
  if (add && it == v.end()) v.push_back(fk);
  if (!add && it != v.end()) v.erase(it);
}

}  // namespace dataset::internal
