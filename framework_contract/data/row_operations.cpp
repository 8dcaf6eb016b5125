// The row state machine: records, adding, changing, deleting, removing, accepting and rejecting
// rows, with their rules and events. Each operation checks everything before it changes anything,
// so a refused operation leaves the table as it was.
#include <algorithm>

#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>

namespace dataset::internal {

namespace {

std::string Quote(const String& s) { return "'" + s.str() + "'"; }

void EraseFromIndexes(DataTable& t, int32_t record) {
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Erase(record);
}

void InsertIntoIndexes(DataTable& t, int32_t record) {
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Insert(record);
}

void CheckNulls(const DataTable& t, int32_t record) {
  for (const DataColumn* c : t.get_Columns())
    if (!c->get_AllowDBNull() && DataColumnInternal::Storage(*c).IsNull(record))
      throw NoNullAllowedException("column " + Quote(c->get_ColumnName()) + " of table " + Quote(t.get_TableName()) +
                                   " does not allow nulls");
}

// Checks a row about to join the table with the values of record.
void CheckJoin(const DataTable& t, const DataRow& row, int32_t record) {
  CheckNulls(t, record);
  for (const Constraint* c : t.get_Constraints()) ConstraintInternal::CheckAdd(*c, &row, record);
}

// Checks a row of the table moving from oldRecord to newRecord.
void CheckMove(const DataTable& t, const DataRow& row, int32_t oldRecord, int32_t newRecord) {
  CheckNulls(t, newRecord);
  for (const Constraint* c : t.get_Constraints()) ConstraintInternal::CheckChange(*c, &row, oldRecord, newRecord);
  for (const Constraint* fk : DataTableInternal::Store(t).parent_side)
    ConstraintInternal::CheckParentLeaves(*fk, &row, oldRecord, newRecord);
}

void CheckLeave(const DataTable& t, const DataRow& row, int32_t record) {
  for (const Constraint* fk : DataTableInternal::Store(t).parent_side)
    ConstraintInternal::CheckParentLeaves(*fk, &row, record, -1);
}

// True when a constraint (unique key, foreign key on either side) involves one of columns.
bool TouchesConstraint(std::span<const DataColumn* const> columns) {
  for (const DataColumn* c : columns)
    if (DataColumnInternal::InKey(*c)) return true;
  return false;
}

}  // namespace

KeyRules DataTableInternal::Rules(const DataTable& t) { return KeyRules{t.get_Locale(), !t.get_CaseSensitive()}; }

int32_t DataTableInternal::NewRecord(DataTable& t, DataRow* owner) {
  TableStore& s = *t.store_;
  int32_t rec;
  if (!s.free.empty()) {
    rec = s.free.back();
    s.free.pop_back();
  } else {
    if (s.high == s.capacity) {
      int64_t cap = std::max<int64_t>({16, int64_t{s.capacity} * 2, t.get_MinimumCapacity()});
      if (cap > INT32_MAX) cap = INT32_MAX;
      if (s.high == cap) throw InvalidOperationException("table " + Quote(t.get_TableName()) + " is full");
      for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Resize(static_cast<int32_t>(cap));
      s.owners.resize(static_cast<size_t>(cap), nullptr);
      s.used.resize(static_cast<size_t>(cap), false);
      s.capacity = static_cast<int32_t>(cap);
    }
    rec = s.high++;
  }
  s.owners[static_cast<size_t>(rec)] = owner;
  s.used[static_cast<size_t>(rec)] = true;
  return rec;
}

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
  t.rows_.items_.reserve(t.rows_.items_.size() + more);
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Reserve(more);
}

void DataTableInternal::FreeRecord(DataTable& t, int32_t record) {
  TableStore& s = *t.store_;
  if (record < 0 || record >= s.high || !s.used[static_cast<size_t>(record)]) return;
  for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).SetNull(record);
  s.owners[static_cast<size_t>(record)] = nullptr;
  s.used[static_cast<size_t>(record)] = false;
  s.free.push_back(record);
}

int32_t DataTableInternal::CopyRecord(DataTable& t, int32_t from, DataRow* owner) {
  int32_t rec = NewRecord(t, owner);
  for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Copy(from, rec);
  return rec;
}

void DataTableInternal::SetRecordValue(DataTable&, int32_t record, const DataColumn& c, const Object& converted) {
  DataColumnInternal::Storage(c).Set(record, converted);
}

Ref<DataRow> DataTableInternal::MakeRow(DataTable& t, bool defaults) {
  int32_t rec = NewRecord(t, nullptr);
  if (defaults)
    for (DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Set(rec, c->get_DefaultValue());
  Ref<DataRow> row;
  try {
    DataRowBuilder builder(&t, rec);
    row = t.NewRowFromBuilder(builder);
  } catch (...) {
    FreeRecord(t, rec);
    throw;
  }
  if (!row || row->table_ != &t || row->current_ != rec) {
    row.reset();
    FreeRecord(t, rec);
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
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Add);
  if (row.state_ != DataRowState::Detached)
    throw InvalidOperationException("the row joined table " + Quote(t.get_TableName()) + " while it was being added");
  if (t.EnforcesConstraints()) CheckJoin(t, row, row.current_);
  InsertIntoIndexes(t, row.current_);
  t.rows_.items_.push_back(keep);
  ++t.rows_.version_;
  row.state_ = DataRowState::Added;
  RaiseChanged(t, row, DataRowAction::Add);
}

void DataTableInternal::SetValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                                  std::span<const Object> values) {
  if (row.state_ == DataRowState::Deleted)
    throw DeletedRowInaccessibleException("the row is deleted: its values cannot be changed");
  // Converted values live on the stack for the usual small writes.
  Object small[16];
  std::vector<Object> large;
  Object* converted = small;
  if (values.size() > std::size(small)) {
    large.resize(values.size());
    converted = large.data();
  }
  for (size_t i = 0; i < values.size(); ++i) converted[i] = columns[i]->ConvertValue(values[i]);
  auto write = [&](int32_t record) {
    for (size_t i = 0; i < columns.size(); ++i) DataColumnInternal::Storage(*columns[i]).Set(record, converted[i]);
  };
  if (row.state_ == DataRowState::Detached) {
    write(row.current_);
    return;
  }
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Change);
  if (row.state_ == DataRowState::Deleted)
    throw DeletedRowInaccessibleException("the row was deleted while it was being changed");
  if (row.state_ == DataRowState::Detached) {
    write(row.current_);
    return;
  }
  const bool enforce = t.EnforcesConstraints();
  if (enforce)
    for (size_t i = 0; i < columns.size(); ++i)
      if (converted[i].IsDBNull() && !columns[i]->get_AllowDBNull())
        throw NoNullAllowedException("column " + Quote(columns[i]->get_ColumnName()) + " of table " +
                                     Quote(t.get_TableName()) + " does not allow nulls");
  if (row.current_ != row.original_ && !TouchesConstraint(columns)) {
    // No key involved and no original values to keep: write in place.
    write(row.current_);
  } else {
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
    if (old != row.original_) FreeRecord(t, old);
    if (row.state_ == DataRowState::Unchanged) row.state_ = DataRowState::Modified;
  }
  RaiseChanged(t, row, DataRowAction::Change);
}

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
  for (size_t i = items.size(); i-- > 0;)
    if (items[i].get() == &row) {
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      DataTableInternal::Touch(t);
      return;
    }
}
}  // namespace

void DataTableInternal::DeleteRow(DataTable& t, DataRow& row) {
  auto check = [&] {
    if (row.state_ == DataRowState::Deleted) throw DeletedRowInaccessibleException("the row is already deleted");
    if (row.state_ == DataRowState::Detached)
      throw RowNotInTableException("cannot delete a row that does not stand in table " + Quote(t.get_TableName()));
  };
  check();
  Ref<DataRow> keep(&row);
  RaiseDeleting(t, row, DataRowAction::Delete);
  check();
  if (t.EnforcesConstraints()) CheckLeave(t, row, row.current_);
  EraseFromIndexes(t, row.current_);
  if (row.state_ == DataRowState::Added) {
    TakeOut(t, row);
    row.state_ = DataRowState::Detached;
  } else {
    if (row.current_ != row.original_) FreeRecord(t, row.current_);
    row.current_ = -1;
    row.state_ = DataRowState::Deleted;
  }
  RaiseDeleted(t, row, DataRowAction::Delete);
}

void DataTableInternal::RemoveRow(DataTable& t, DataRow& row) {
  auto check = [&] {
    if (row.table_ != &t || row.state_ == DataRowState::Detached)
      throw ArgumentException("the row does not stand in the rows of table " + Quote(t.get_TableName()));
  };
  check();
  Ref<DataRow> keep(&row);
  RaiseDeleting(t, row, DataRowAction::Delete);
  check();
  if (row.state_ != DataRowState::Deleted) {
    if (t.EnforcesConstraints()) CheckLeave(t, row, row.current_);
    EraseFromIndexes(t, row.current_);
  }
  TakeOut(t, row);
  Detach(t, row, row.current_, row.original_);
  RaiseDeleted(t, row, DataRowAction::Delete);
}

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
    default: return;
  }
  RaiseChanged(t, row, DataRowAction::Commit);
}

void DataTableInternal::RejectRow(DataTable& t, DataRow& row) {
  if (row.state_ == DataRowState::Detached || row.state_ == DataRowState::Unchanged) return;
  Ref<DataRow> keep(&row);
  RaiseChanging(t, row, DataRowAction::Rollback);
  const bool enforce = t.EnforcesConstraints();
  switch (row.state_) {
    case DataRowState::Added:
      if (enforce) CheckLeave(t, row, row.current_);
      EraseFromIndexes(t, row.current_);
      TakeOut(t, row);
      row.state_ = DataRowState::Detached;
      break;
    case DataRowState::Modified:
      if (enforce) CheckMove(t, row, row.current_, row.original_);
      EraseFromIndexes(t, row.current_);
      InsertIntoIndexes(t, row.original_);
      FreeRecord(t, row.current_);
      row.current_ = row.original_;
      row.state_ = DataRowState::Unchanged;
      break;
    case DataRowState::Deleted:
      if (enforce) CheckJoin(t, row, row.original_);
      InsertIntoIndexes(t, row.original_);
      row.current_ = row.original_;
      row.state_ = DataRowState::Unchanged;
      break;
    default: return;
  }
  RaiseChanged(t, row, DataRowAction::Rollback);
}

Ref<DataRow> DataTableInternal::LoadRow(DataTable& t, const std::vector<Object>* current,
                                        const std::vector<Object>* original, DataRowState state) {
  const auto& cols = t.get_Columns();
  auto fill = [&](int32_t record, const std::vector<Object>& values) {
    if (values.size() > static_cast<size_t>(cols.get_Count()))
      throw ArgumentException("a row of " + std::to_string(values.size()) + " values does not fit the " +
                              std::to_string(cols.get_Count()) + " columns of table " + Quote(t.get_TableName()));
    for (size_t i = 0; i < values.size(); ++i) {
      const DataColumn* c = cols[static_cast<int32_t>(i)];
      DataColumnInternal::Storage(*c).Set(record, c->ConvertValue(values[i]));
    }
  };
  const bool deleted = state == DataRowState::Deleted;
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
  if (deleted) {
    row->original_ = row->current_;
    row->current_ = -1;
    t.rows_.items_.push_back(row);
    ++t.rows_.version_;
    row->state_ = DataRowState::Deleted;
    return row;
  }
  RaiseChanging(t, *row, DataRowAction::Add);
  if (t.EnforcesConstraints()) CheckJoin(t, *row, row->current_);
  InsertIntoIndexes(t, row->current_);
  t.rows_.items_.push_back(row);
  ++t.rows_.version_;
  if (state == DataRowState::Unchanged) row->original_ = row->current_;
  row->state_ = state;
  RaiseChanged(t, *row, DataRowAction::Add);
  return row;
}

Ref<DataRow> DataTableInternal::LoadNewRow(DataTable& t, std::vector<Object>& values, DataRowState state) {
  if (state != DataRowState::Added && state != DataRowState::Unchanged)
    throw ArgumentException("only an added or unchanged row is loaded from its values alone");
  const auto& cols = t.get_Columns();
  if (values.size() != static_cast<size_t>(cols.get_Count()))
    throw ArgumentException("a row of " + std::to_string(values.size()) + " values does not fit the " +
                            std::to_string(cols.get_Count()) + " columns of table " + Quote(t.get_TableName()));
  // Every column gets a value below, so the defaults are not written first.
  Ref<DataRow> row = MakeRow(t, false);
  for (size_t i = 0; i < values.size(); ++i) {
    const DataColumn* c = cols[static_cast<int32_t>(i)];
    ColumnStorage& storage = DataColumnInternal::Storage(*c);
    Object& v = values[i];
    if (v.Code() == c->get_DataType().Code())
      storage.Take(row->current_, v);
    else
      storage.Set(row->current_, c->ConvertValue(v));
  }
  RaiseChanging(t, *row, DataRowAction::Add);
  if (t.EnforcesConstraints()) CheckJoin(t, *row, row->current_);
  InsertIntoIndexes(t, row->current_);
  t.rows_.items_.push_back(row);
  ++t.rows_.version_;
  if (state == DataRowState::Unchanged) row->original_ = row->current_;
  row->state_ = state;
  RaiseChanged(t, *row, DataRowAction::Add);
  return row;
}

std::vector<int32_t> DataTableInternal::LiveRecords(const DataTable& t) {
  std::vector<int32_t> out;
  out.reserve(static_cast<size_t>(t.get_Rows().get_Count()));
  for (const DataRow* r : t.get_Rows())
    if (r->state_ != DataRowState::Deleted && r->current_ >= 0) out.push_back(r->current_);
  return out;
}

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
        for (UniqueConstraint* v : uniques) ConstraintInternal::Index(*v)->Rebuild(live, previous);
        throw ConstraintException("changing the comparison rules of table " + Quote(t.get_TableName()) +
                                  " would make keys of constraint " + Quote(u->get_ConstraintName()) + " repeat");
      }
}

void DataTableInternal::CheckAll(const DataTable& t) {
  for (const DataRow* r : t.get_Rows())
    if (r->state_ != DataRowState::Deleted) CheckNulls(t, r->current_);
  for (const Constraint* c : t.get_Constraints()) ConstraintInternal::CheckAll(*c);
}

void DataTableInternal::RegisterParentSide(DataTable& t, const Constraint* fk, bool add) {
  auto& v = t.store_->parent_side;
  auto it = std::find(v.begin(), v.end(), fk);
  if (add && it == v.end()) v.push_back(fk);
  if (!add && it != v.end()) v.erase(it);
}

}  // namespace dataset::internal
