// DataTable: settings, schema, records and the table-wide operations.
#include <quillomar/framework_contract/data/data_table.h>

#include <algorithm>
#include <typeinfo>

#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

namespace dataset {

using internal::DataColumnInternal;
using internal::DataRowInternal;
using internal::DataTableInternal;
using internal::TableStore;

namespace {
// Keeps a table's settings, primary key and rows consistent with each other and with the data set
// that may hold the table. Namespace, locale and case sensitivity come from the set until the
// table is given its own. Changes to comparison rules or to the key are checked or rolled back so
// that a refusal leaves the old state. Row records live in a shared store, and most work on them
// goes through DataTableInternal, with the unique constraints' indexes kept in step.
std::string Quote(const String& s) { return "'" + s.str() + "'"; }
}  // namespace

DataTable::DataTable() : DataTable(String("")) {}
DataTable::DataTable(String tableName)
    : name_(tableName.IsNull() ? String("") : std::move(tableName)), store_(std::make_unique<TableStore>()) {}
// Going through set_Namespace marks the namespace as the table's own, so even a null argument,
// stored as "", stops it from being inherited from a data set.
DataTable::DataTable(String tableName, String tableNamespace) : DataTable(std::move(tableName)) {
  set_Namespace(std::move(tableNamespace));
}

DataTable::~DataTable() {
  // Rows and columns held elsewhere outlive the table: cut their links to it.
  for (size_t i = 0; i < store_->owners.size(); ++i)
    if (DataRow* r = store_->owners[i]) DataRowInternal::SetTable(*r, nullptr);
  // This covers rows in the table's list; the loop above goes by record owner and so also reaches
  // rows that own a record without being listed.
  for (DataRow* r : rows_) DataRowInternal::SetTable(*r, nullptr);
  for (Constraint* c : constraints_) internal::ConstraintInternal::Attach(*c, nullptr);
  for (DataColumn* c : columns_) DataColumnInternal::Detach(*c);
}

void DataTable::set_TableName(String name) {
  if (name.IsNull()) name = String("");
  // The checks apply only inside a data set and only to a real change. A table outside any set may
  // have an empty name.
  if (set_ && name.view() != name_.view()) {
    if (name.empty()) throw ArgumentException("a table of a data set needs a name");
    DataTable* other = set_->get_Tables().Find(name.view(), get_Namespace().view());
    // Find may return this very table, for example if it matches names loosely and only the case
    // changes; that is not a conflict.
    if (other && other != this)
      throw DuplicateNameException("a table named " + Quote(name) + " already belongs to data set " +
                                   Quote(set_->get_DataSetName()));
  }
  name_ = std::move(name);
}

String DataTable::get_Namespace() const {
  // The flag decides, not the text: a namespace set to "" still wins over the one of the data set.
  if (ns_set_) return ns_;
  return set_ ? set_->get_Namespace() : String("");
}
void DataTable::set_Namespace(String ns) {
  ns_ = ns.IsNull() ? String("") : std::move(ns);
  ns_set_ = true;
}

CultureInfo DataTable::get_Locale() const {
  if (locale_set_ || !set_) return locale_;
  return set_->get_Locale();
}

void DataTable::set_Locale(const CultureInfo& culture) {
  // The old rules must be captured before locale_ changes, because Rules reads the table's present
  // settings and Rekey needs the previous ones.
  internal::KeyRules previous = DataTableInternal::Rules(*this);
  CultureInfo old = locale_;
  bool old_set = locale_set_;
  locale_ = culture;
  locale_set_ = true;
  try {
    DataTableInternal::Rekey(*this, previous);
  } catch (...) {
    // Both the value and the flag go back, so a table that inherited its locale inherits it again
    // after a failed Rekey.
    locale_ = old;
    locale_set_ = old_set;
    throw;
  }
}

bool DataTable::get_CaseSensitive() const {
  if (case_set_ || !set_) return case_sensitive_;
  return set_->get_CaseSensitive();
}

void DataTable::set_CaseSensitive(bool caseSensitive) {
  // Same order as in set_Locale: take the old rules, change the setting, rekey, and restore value
  // and flag if that throws.
  internal::KeyRules previous = DataTableInternal::Rules(*this);
  bool old = case_sensitive_, old_set = case_set_;
  case_sensitive_ = caseSensitive;
  case_set_ = true;
  try {
    DataTableInternal::Rekey(*this, previous);
  } catch (...) {
    case_sensitive_ = old;
    case_set_ = old_set;
    throw;
  }
}

void DataTable::set_MinimumCapacity(int32_t capacity) {
  if (capacity < 0) throw ArgumentOutOfRangeException("minimum capacity " + std::to_string(capacity) + " is negative");
  min_capacity_ = capacity;
}

std::vector<Ref<DataColumn>> DataTable::get_PrimaryKey() const {
  return primary_key_ ? primary_key_->get_Columns() : std::vector<Ref<DataColumn>>{};
}

void DataTable::set_PrimaryKey(const std::vector<DataColumn*>& columns) {
  // Everything that can refuse the new key is checked before the old key goes, so that a refused
  // change leaves the table as it was.
  UniqueConstraint* old = primary_key_;
  // Order counts: a constraint over (A, B) does not match a request for (B, A), which therefore
  // gets a new constraint.
  auto same_columns = [&](const UniqueConstraint& u) {
    const auto& uc = u.get_Columns();
    return uc.size() == columns.size() &&
           std::equal(uc.begin(), uc.end(), columns.begin(),
                      [](const Ref<DataColumn>& a, const DataColumn* b) { return a.get() == b; });
  };
  if (old && same_columns(*old)) return;
  if (old && !constraints_.CanRemove(old))
    throw ArgumentException("the primary key " + Quote(old->get_ConstraintName()) + " of table " + Quote(name_) +
                            " is needed by a relation or a foreign key; remove that first");
  if (columns.empty()) {
    if (old) constraints_.Remove(old);
    return;
  }
  for (const DataColumn* c : columns) {
    if (!c) throw ArgumentNullException("a column of the primary key is a null reference");
    if (c->get_Table() != this)
      throw ArgumentException("column " + Quote(c->get_ColumnName()) + " does not belong to table " + Quote(name_));
  }
  // A unique constraint over exactly these columns becomes the key; otherwise a new one is made
  // (its constructor refuses a column named twice).
  UniqueConstraint* reuse = nullptr;
  for (Constraint* c : constraints_)
    if (auto* u = dynamic_cast<UniqueConstraint*>(c); u && u != old && same_columns(*u)) reuse = u;
  Ref<UniqueConstraint> fresh = reuse ? Ref<UniqueConstraint>() : MakeRef<UniqueConstraint>(String(""), columns, true);
  // With enforcement off, neither nulls nor repeated values are looked for, and the key is
  // accepted without these checks.
  if (EnforcesConstraints()) {
    for (const DataColumn* c : columns)
      for (const DataRow* r : rows_)
        if (r->get_RowState() != DataRowState::Deleted && r->IsNull(c))
          throw DataException("column " + Quote(c->get_ColumnName()) + " of table " + Quote(name_) +
                              " holds null values and cannot be a primary key");
    // Only a new constraint needs the probe, a temporary index over the live records. With values
    // 1, 2, 2 it reports duplicates and the call throws while the old key is still in place.
    if (fresh) {
      std::vector<const internal::ColumnStorage*> storages;
      for (const DataColumn* c : columns) storages.push_back(&DataColumnInternal::Storage(*c));
      internal::KeyRules rules = DataTableInternal::Rules(*this);
      internal::KeyIndex probe(std::move(storages), rules);
      probe.Rebuild(DataTableInternal::LiveRecords(*this), rules);
      if (probe.HasDuplicates()) {
        std::string names;
        for (const DataColumn* c : columns) names += (names.empty() ? "" : ", ") + c->get_ColumnName().str();
        throw ConstraintException("column(s) " + names + " of table " + Quote(name_) +
                                  " hold repeated values and cannot be its primary key");
      }
    }
  }
  if (old) constraints_.Remove(old);
  if (reuse) {
    // A reused constraint is already in constraints_, so it is marked as primary and the table is
    // pointed at it; a new one was made with the primary flag and is only added.
    internal::ConstraintInternal::SetPrimary(*reuse, true);
    DataTableInternal::SetPrimaryKey(*this, reuse);
  } else {
    constraints_.Add(fresh);
  }
  // Key columns refuse nulls from here on. The columns of a replaced key are not given back their
  // earlier setting here.
  for (DataColumn* c : columns) c->set_AllowDBNull(false);
}

// Relations belong to the data set, so a table outside one has none. A relation from a table to
// itself shows up in both the child and the parent list.
std::vector<DataRelation*> DataTable::get_ChildRelations() const {
  std::vector<DataRelation*> out;
  if (set_)
    for (DataRelation* r : set_->get_Relations())
      if (r->get_ParentTable() == this) out.push_back(r);
  return out;
}

std::vector<DataRelation*> DataTable::get_ParentRelations() const {
  std::vector<DataRelation*> out;
  if (set_)
    for (DataRelation* r : set_->get_Relations())
      if (r->get_ChildTable() == this) out.push_back(r);
  return out;
}

// A table outside a data set enforces its constraints at all times.
bool DataTable::EnforcesConstraints() const noexcept { return set_ ? set_->get_EnforceConstraints() : true; }

Ref<DataRow> DataTable::NewRow() { return DataTableInternal::MakeRow(*this); }

void DataTable::Clear() {
  // All refusals come before the first change. A child row that is not deleted and finds its
  // parent here blocks the clear.
  if (EnforcesConstraints())
    for (const Constraint* c : store_->parent_side) {
      auto* fk = static_cast<const ForeignKeyConstraint*>(c);
      DataTable* child = fk->get_Table();
      // Rows that refer to their own table are no obstacle, since parents and children go
      // together.
      if (!child || child == this) continue;
      for (DataRow* r : child->get_Rows())
        if (r->get_RowState() != DataRowState::Deleted && fk->FindParent(DataRowInternal::Current(*r)))
          throw ConstraintException("cannot clear table " + Quote(name_) + ": rows of table " +
                                    Quote(child->get_TableName()) + " refer to it through " +
                                    Quote(fk->get_ConstraintName()));
    }
  std::vector<Ref<DataRow>> rows;
  // The local vector takes over the references, which keeps the rows alive until they are
  // detached, while the table already appears empty.
  rows.swap(rows_.items_);
  ++rows_.version_;
  for (const auto& r : rows) rows_.KeepWhileIterated(r);
  // The indexes are emptied before the records are detached, so they hold no entries for records
  // that no longer belong to a row.
  for (Constraint* c : constraints_)
    if (auto* u = dynamic_cast<UniqueConstraint*>(c))
      internal::ConstraintInternal::Index(*u)->Rebuild({}, DataTableInternal::Rules(*this));
  for (auto& r : rows) {
    // Both record numbers are read before Detach is called, which takes them as arguments.
    int32_t cur = DataRowInternal::Current(*r), orig = DataRowInternal::Original(*r);
    internal::DataTableInternal::Detach(*this, *r, cur, orig);
  }
}

void DataTable::Reset() {
  // Clear goes first because it can throw; constraints then go before the columns they refer to.
  Clear();
  constraints_.Clear();
  columns_.Clear();
}

void DataTable::AcceptChanges() {
  DataTable* self = this;
  // The table is passed as a span of one, since SettleAll works on a group of tables;
  // RejectChanges differs only in the action.
  DataTableInternal::SettleAll(std::span<DataTable* const>(&self, 1), DataRowAction::Commit);
}

void DataTable::RejectChanges() {
  DataTable* self = this;
  DataTableInternal::SettleAll(std::span<DataTable* const>(&self, 1), DataRowAction::Rollback);
}

bool DataTable::HasChanges() const noexcept {
  for (const DataRow* r : rows_)
    if (r->get_RowState() != DataRowState::Unchanged) return true;
  return false;
}

bool DataTable::get_HasErrors() const noexcept {
  if (store_->row_errors.empty()) return false;
  // An entry in row_errors is not enough: only rows still in the table's list count, so the errors
  // of a detached row are ignored.
  for (const DataRow* r : rows_)
    if (store_->row_errors.count(r)) return true;
  return false;
}

std::vector<Ref<DataRow>> DataTable::GetErrors() const {
  std::vector<Ref<DataRow>> out;
  if (store_->row_errors.empty()) return out;
  for (DataRow* r : rows_)
    if (store_->row_errors.count(r)) out.emplace_back(r);
  return out;
}

void DataTable::ClearErrors() noexcept { store_->row_errors.clear(); }

Ref<DataTable> DataTable::Clone() {
  Ref<DataTable> copy = CreateInstance();
  // CreateInstance is checked before use because CopySchema dereferences the result.
  if (!copy) throw InvalidOperationException("CreateInstance of table " + Quote(name_) + " returned a null reference");
  DataTableInternal::CopySchema(*this, *copy);
  return copy;
}

Ref<DataTable> DataTable::Copy() {
  Ref<DataTable> copy = Clone();
  DataTableInternal::CopyRows(*this, *copy);
  return copy;
}

Ref<DataRow> DataTable::NewRowFromBuilder(const DataRowBuilder& builder) {
  struct PlainRow : DataRow {
    explicit PlainRow(const DataRowBuilder& b) : DataRow(b) {}
  };
  return Ref<DataRow>(new PlainRow(builder));
}

Ref<DataTable> DataTable::CreateInstance() { return MakeRef<DataTable>(); }

Type DataTable::GetRowType() { return Type::Of<DataRow>(); }

// typeid gives the exact dynamic type, so a derived table counts as observed even with no handlers
// attached: it may have its own versions of the On... methods below.
bool DataTable::RowsObserved() const { return typeid(*this) != typeid(DataTable) || HasRowEventHandlers(); }

void DataTable::OnRowChanging(const DataRowChangeEventArgs& e) { row_changing_.Invoke(this, e); }
void DataTable::OnRowChanged(const DataRowChangeEventArgs& e) { row_changed_.Invoke(this, e); }
void DataTable::OnRowDeleting(const DataRowChangeEventArgs& e) { row_deleting_.Invoke(this, e); }
void DataTable::OnRowDeleted(const DataRowChangeEventArgs& e) { row_deleted_.Invoke(this, e); }

}  // namespace dataset
