// Constraint, UniqueConstraint, ForeignKeyConstraint and ConstraintCollection.
#include <algorithm>

#include <quillomar/framework_contract/data/constraint_collection.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

namespace dataset {

using internal::ConstraintInternal;
using internal::DataColumnInternal;
using internal::DataRowInternal;
using internal::DataTableInternal;

namespace {

std::string Quote(const String& s) { return "'" + s.str() + "'"; }

// Checks the columns given for a key and takes a counted reference to each, in the order given.
// That order is part of the key: column lists are later compared and paired by position.
std::vector<Ref<DataColumn>> Hold(const std::vector<DataColumn*>& columns, const char* what) {
  if (columns.empty()) throw ArgumentException(std::string(what) + " needs at least one column");
  std::vector<Ref<DataColumn>> out;
  for (DataColumn* c : columns) {
    if (!c) throw ArgumentNullException(std::string(what) + ": a column is a null reference");
    // Compares columns by identity, not by name, against those already accepted.
    if (std::any_of(out.begin(), out.end(), [&](const Ref<DataColumn>& x) { return x.get() == c; }))
      throw ArgumentException(std::string(what) + ": column " + Quote(c->get_ColumnName()) + " is named twice");
    // columns[0] is safe to read here because the first pass has already refused a null there.
    // Columns that stand in no table yet all give null and so agree with each other;
    // ConstraintCollection::Add tests the owning table later.
    if (c->get_Table() != columns[0]->get_Table())
      throw ArgumentException(std::string(what) + ": the columns belong to different tables");
    out.emplace_back(c);
  }
  return out;
}

std::string Names(const std::vector<Ref<DataColumn>>& cols) {
  std::string s;
  for (const auto& c : cols) s += (s.empty() ? "" : ", ") + c->get_ColumnName().str();
  return s;
}

// Reads from a record, not a row, so an error message can show the proposed values before the row
// takes them over.
std::string Values(const std::vector<Ref<DataColumn>>& cols, int32_t record) {
  std::string s;
  for (const auto& c : cols) s += (s.empty() ? "" : ", ") + DataColumnInternal::Storage(*c).Get(record).ToString();
  return s;
}

// One null is enough: a key of (7, null) counts as null as a whole, and the foreign key code then
// treats it as referring to nothing.
bool AnyNull(const std::vector<Ref<DataColumn>>& cols, int32_t record) {
  for (const auto& c : cols)
    if (DataColumnInternal::Storage(*c).IsNull(record)) return true;
  return false;
}

// The pointers are borrowed from the columns, in key order. They hold only as long as each column
// keeps the same storage object.
std::vector<const internal::ColumnStorage*> Storages(const std::vector<Ref<DataColumn>>& cols) {
  std::vector<const internal::ColumnStorage*> out;
  for (const auto& c : cols) out.push_back(&DataColumnInternal::Storage(*c));
  return out;
}

}  // namespace

// --- Constraint ---

void Constraint::set_ConstraintName(String name) {
  // Null and empty names are folded into one, so an unnamed constraint can be recognised by
  // empty() alone.
  if (name.IsNull()) name = String("");
  DataTable* t = get_Table();
  // Outside a collection there is nothing to collide with, and an unchanged name needs no lookup.
  // Find compares exactly, so "Key" and "KEY" count as two names.
  if (t && name.view() != name_.view()) {
    Constraint* other = t->get_Constraints().Find(name.view());
    if (other && other != this)
      throw DuplicateNameException("a constraint named " + Quote(name) + " already belongs to table " +
                                   Quote(t->get_TableName()));
  }
  name_ = std::move(name);
}

// --- UniqueConstraint ---

UniqueConstraint::UniqueConstraint(String name, std::vector<DataColumn*> columns, bool isPrimaryKey)
    : Constraint(name.IsNull() ? String("") : std::move(name)),
      columns_(Hold(columns, "a unique constraint")),
      primary_(isPrimaryKey) {}
UniqueConstraint::UniqueConstraint(String name, DataColumn* column, bool isPrimaryKey)
    : UniqueConstraint(std::move(name), std::vector<DataColumn*>{column}, isPrimaryKey) {}
UniqueConstraint::UniqueConstraint(std::vector<DataColumn*> columns, bool isPrimaryKey)
    : UniqueConstraint(String(""), std::move(columns), isPrimaryKey) {}
UniqueConstraint::~UniqueConstraint() = default;

// Joining and leaving are the same operation, told apart by whether table is null. It keeps the
// use count of the key columns in step and builds or drops the index that Find and the checks
// read.
void UniqueConstraint::Attach(DataTable* table) {
  // The negations reduce both pointers to attached or not, so the count moves only when that
  // changes: null to a table adds 1, a table to null takes 1 away, and a repeated attach leaves it
  // alone.
  if (!table_ != !table)
    for (const auto& c : columns_) DataColumnInternal::AddKeyUse(*c, table ? 1 : -1);
  table_ = table;
  // From here on there is no index. The Check methods use index_ without testing it, so they may
  // be called only while the constraint stands in a table.
  if (!table) {
    index_.reset();
    return;
  }
  index_ = std::make_unique<internal::KeyIndex>(Storages(columns_), DataTableInternal::Rules(*table));
  // Fills the index from the records already live in the table. Repeated keys do not stop this
  // step; CheckAll reports them afterwards.
  index_->Rebuild(DataTableInternal::LiveRecords(*table), DataTableInternal::Rules(*table));
}

// Looks a row up by its key values, given in the order of the constraint's columns. Returns null
// when no row matches; throws when the constraint is detached or the number of values is wrong.
Ref<DataRow> UniqueConstraint::Find(std::span<const Object> key) const {
  if (!table_) throw InvalidOperationException("constraint " + Quote(get_ConstraintName()) + " belongs to no table");
  if (key.size() != columns_.size())
    throw ArgumentException("the key of constraint " + Quote(get_ConstraintName()) + " has " +
                            std::to_string(columns_.size()) + " values; " + std::to_string(key.size()) + " were given");
  int32_t rec;
  if (columns_.size() == 1) {
    // The usual probe already has the key column's type: no conversion, no copy.
    if (key[0].Code() == columns_[0]->get_DataType().Code()) {
      rec = index_->Find(key.data(), &DataTableInternal::Store(*table_).owners);
    } else {
      // Conversion is needed because the storages hash and compare a value of another type as if
      // it were the null marker, so an unconverted probe could miss its row or match a null.
      Object v = columns_[0]->ConvertValue(key[0]);
      rec = index_->Find(&v);
    }
  } else {
    std::vector<Object> converted;
    converted.reserve(key.size());
    for (size_t i = 0; i < key.size(); ++i) converted.push_back(columns_[i]->ConvertValue(key[i]));
    rec = index_->Find(converted.data());
  }
  if (rec < 0) return nullptr;
  // The index answers with a record number, and owners gives the row that record belongs to.
  return Ref<DataRow>(DataTableInternal::Store(*table_).owners[static_cast<size_t>(rec)]);
}

// A shortcut for a key of one text column, which probes with the bytes and makes no Object. Every
// other case goes through Find, which converts the key or raises the error for a detached
// constraint or a wrong number of values.
Ref<DataRow> UniqueConstraint::FindText(const String& key) const {
  if (!table_ || columns_.size() != 1 || key.IsNull() || columns_[0]->get_DataType().Code() != TypeCode::String) {
    const Object value[1] = {Object(key)};
    return Find(std::span<const Object>(value));
  }
  const int32_t rec = index_->FindText(key.view(), &DataTableInternal::Store(*table_).owners);
  if (rec < 0) return nullptr;
  return Ref<DataRow>(DataTableInternal::Store(*table_).owners[static_cast<size_t>(rec)]);
}

// The new record is not in the index yet while it is checked, so a hit means that another row
// already holds the key.
void UniqueConstraint::CheckAdd(const DataRow*, int32_t record) const {
  if (index_->FindEqual(record) >= 0)
    throw ConstraintException("column(s) " + Names(columns_) + " of table " + Quote(table_->get_TableName()) +
                              " are constrained by " + Quote(get_ConstraintName()) + " to be unique; value(s) " +
                              Values(columns_, record) + " are already present");
}

void UniqueConstraint::CheckChange(const DataRow* row, int32_t oldRecord, int32_t newRecord) const {
  (void)row;
  // The row's present values are still in the index, so oldRecord is passed along to keep the row
  // from colliding with itself. Without it, a row with key 5 that changes only some other column
  // would be refused.
  if (index_->FindEqual(newRecord, oldRecord) >= 0)
    throw ConstraintException("column(s) " + Names(columns_) + " of table " + Quote(table_->get_TableName()) +
                              " are constrained by " + Quote(get_ConstraintName()) + " to be unique; value(s) " +
                              Values(columns_, newRecord) + " are already present");
}

// Relies on the index that Attach has just built, so it must run after Attach.
void UniqueConstraint::CheckAll() const {
  if (index_->HasDuplicates())
    throw ConstraintException("column(s) " + Names(columns_) + " of table " + Quote(table_->get_TableName()) +
                              " hold repeated values, which constraint " + Quote(get_ConstraintName()) + " forbids");
}

// --- ForeignKeyConstraint ---

ForeignKeyConstraint::ForeignKeyConstraint(String name, std::vector<DataColumn*> parentColumns,
                                           std::vector<DataColumn*> childColumns)
    : Constraint(name.IsNull() ? String("") : std::move(name)),
      parent_(Hold(parentColumns, "a foreign key")),
      child_(Hold(childColumns, "a foreign key")) {
  // Hold has already refused empty lists, so parent_[0] and child_[0] exist from here on. Parent
  // and child columns pair up by position, and each pair must have the same type: an Int32 column
  // cannot refer to an Int64 one.
  if (parent_.size() != child_.size())
    throw ArgumentException("a foreign key needs as many parent columns as child columns");
  for (size_t i = 0; i < parent_.size(); ++i)
    if (!(parent_[i]->get_DataType() == child_[i]->get_DataType()))
      throw ArgumentException("foreign key columns " + Quote(parent_[i]->get_ColumnName()) + " and " +
                              Quote(child_[i]->get_ColumnName()) + " hold different types");
}
ForeignKeyConstraint::ForeignKeyConstraint(std::vector<DataColumn*> parentColumns, std::vector<DataColumn*> childColumns)
    : ForeignKeyConstraint(String(""), std::move(parentColumns), std::move(childColumns)) {}
// The parent table lists this constraint by plain pointer, so a constraint destroyed while still
// attached has to take itself off that list or leave a dangling entry.
ForeignKeyConstraint::~ForeignKeyConstraint() {
  if (table_)
    if (DataTable* p = get_RelatedTable()) DataTableInternal::RegisterParentSide(*p, this, false);
}

// Asked of the first parent column each time rather than stored. The result is null when that
// column stands in no table, and callers have to allow for that.
DataTable* ForeignKeyConstraint::get_RelatedTable() const noexcept { return parent_[0]->get_Table(); }

void ForeignKeyConstraint::Attach(DataTable* table) {
  if (!table_ != !table) {
    // Both sides count as key columns, so the parent table's columns are marked as in use too,
    // although the constraint stands in the child table's collection.
    for (const auto& c : child_) DataColumnInternal::AddKeyUse(*c, table ? 1 : -1);
    for (const auto& c : parent_) DataColumnInternal::AddKeyUse(*c, table ? 1 : -1);
  }
  DataTable* parent = get_RelatedTable();
  // Takes the old registration off before making a new one, so that attaching twice does not list
  // the constraint twice with the parent.
  if (table_ && parent) DataTableInternal::RegisterParentSide(*parent, this, false);
  table_ = table;
  if (table_ && parent) DataTableInternal::RegisterParentSide(*parent, this, true);
}

// Finds the parent row for the key held in childRecord. Null can mean no match, but also a missing
// parent table, a negative record or a null in the key, so a caller that must tell these apart
// tests for them itself, as CheckAdd does.
Ref<DataRow> ForeignKeyConstraint::FindParent(int32_t childRecord) const {
  DataTable* parent = get_RelatedTable();
  if (!parent || childRecord < 0 || AnyNull(child_, childRecord)) return nullptr;
  std::vector<Object> key;
  for (size_t i = 0; i < child_.size(); ++i)
    key.push_back(parent_[i]->ConvertValue(DataColumnInternal::Storage(*child_[i]).Get(childRecord)));
  // Use a unique index over exactly the parent columns when there is one.
  for (Constraint* c : parent->get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c); u && u->get_Columns() == parent_) return u->Find(key);
  // Without a unique constraint on the same columns in the same order, each row of the parent
  // table is compared in turn. A constraint over (b, a) does not serve a key over (a, b).
  internal::KeyRules rules = DataTableInternal::Rules(*parent);
  for (DataRow* r : parent->get_Rows()) {
    int32_t rec = DataRowInternal::Current(*r);
    // A deleted row cannot act as a parent, and a negative number means the row has no current
    // record to read.
    if (r->get_RowState() == DataRowState::Deleted || rec < 0) continue;
    bool match = true;
    for (size_t i = 0; i < parent_.size() && match; ++i)
      match = DataColumnInternal::Storage(*parent_[i]).Equals(rec, key[i], rules);
    if (match) return Ref<DataRow>(r);
  }
  return nullptr;
}

// Collects the rows whose current values refer to the key in parentRecord. There is no index on
// the child side, so each call walks the whole child table.
std::vector<Ref<DataRow>> ForeignKeyConstraint::FindChildren(int32_t parentRecord) const {
  std::vector<Ref<DataRow>> out;
  if (!table_ || parentRecord < 0 || AnyNull(parent_, parentRecord)) return out;
  std::vector<Object> key;
  for (size_t i = 0; i < parent_.size(); ++i)
    key.push_back(child_[i]->ConvertValue(DataColumnInternal::Storage(*parent_[i]).Get(parentRecord)));
  DataTable* parent = get_RelatedTable();
  // Texts compare by the parent table's rules, as in FindParent, so both directions agree on which
  // rows belong together. The child table's rules stand in only when the parent columns have no
  // table.
  internal::KeyRules rules = DataTableInternal::Rules(parent ? *parent : *table_);
  for (DataRow* r : table_->get_Rows()) {
    int32_t rec = DataRowInternal::Current(*r);
    if (r->get_RowState() == DataRowState::Deleted || rec < 0) continue;
    bool match = true;
    for (size_t i = 0; i < child_.size() && match; ++i)
      match = DataColumnInternal::Storage(*child_[i]).Equals(rec, key[i], rules);
    if (match) out.emplace_back(r);
  }
  return out;
}

void ForeignKeyConstraint::CheckAdd(const DataRow*, int32_t record) const {
  // A key with any null in it needs no parent, so (7, null) is accepted even when no parent has 7.
  // The test comes first because FindParent returns null for such a key as well.
  if (AnyNull(child_, record) || FindParent(record)) return;
  // Within one table a row may be its own parent; it is not in the index yet while it is checked.
  if (get_RelatedTable() == table_) {
    // Compares the record with itself, its child columns against its own parent columns. In a
    // table where each row names its manager, a row with id 5 and manager 5 passes here although
    // no stored row has id 5 yet.
    internal::KeyRules rules = DataTableInternal::Rules(*table_);
    bool own = true;
    for (size_t i = 0; i < child_.size() && own; ++i)
      own = DataColumnInternal::Storage(*parent_[i]).Equals(
          record, parent_[i]->ConvertValue(DataColumnInternal::Storage(*child_[i]).Get(record)), rules);
    if (own) return;
  }
  DataTable* parent = get_RelatedTable();
  throw ConstraintException("foreign key " + Quote(get_ConstraintName()) + ": value(s) " + Values(child_, record) +
                            " of column(s) " + Names(child_) + " of table " + Quote(table_->get_TableName()) +
                            " have no parent row in table " + (parent ? Quote(parent->get_TableName()) : "(none)"));
}

// Looks for a parent only when the key changes. Equality follows the child table's rules, so where
// case is ignored, changing "abc" to "ABC" is no change of key.
void ForeignKeyConstraint::CheckChange(const DataRow* row, int32_t oldRecord, int32_t newRecord) const {
  internal::KeyRules rules = DataTableInternal::Rules(*table_);
  bool same = true;
  for (const auto& c : child_) same = same && DataColumnInternal::Storage(*c).Equals(oldRecord, newRecord, rules);
  if (!same) CheckAdd(row, newRecord);
}

// Called for the parent side, when a parent row goes away or its key changes. A negative
// newParentRecord means that the row leaves; otherwise the two records are compared, and an
// unchanged key needs no search for children.
void ForeignKeyConstraint::CheckParentLeaves(const DataRow* parent, int32_t parentRecord, int32_t newParentRecord) const {
  if (!table_ || parentRecord < 0) return;
  DataTable* pt = get_RelatedTable();
  if (newParentRecord >= 0 && pt) {
    internal::KeyRules rules = DataTableInternal::Rules(*pt);
    bool same = true;
    for (const auto& c : parent_)
      same = same && DataColumnInternal::Storage(*c).Equals(parentRecord, newParentRecord, rules);
    if (same) return;
  }
  for (const auto& child : FindChildren(parentRecord)) {
    // A row that refers to itself does not count as a child that holds it back. The first other
    // child found is enough to refuse.
    if (child.get() == parent) continue;
    throw ConstraintException("foreign key " + Quote(get_ConstraintName()) + ": the row of table " +
                              (pt ? Quote(pt->get_TableName()) : "(none)") + " with key " +
                              Values(parent_, parentRecord) + " still has child rows in table " +
                              Quote(table_->get_TableName()));
  }
}

// Treats each row that is not deleted as if it were just joining the table. Without a table there
// is nothing to check and it passes.
void ForeignKeyConstraint::CheckAll() const {
  if (!table_) return;
  for (const DataRow* r : table_->get_Rows())
    if (r->get_RowState() != DataRowState::Deleted) CheckAdd(r, DataRowInternal::Current(*r));
}

namespace internal {
void ConstraintInternal::CheckParentLeaves(const Constraint& fk, const DataRow* parent, int32_t record,
                                           int32_t newRecord) {
  // The cast is unchecked, so the caller must pass a ForeignKeyConstraint. The entries that
  // ForeignKeyConstraint::Attach registers with the parent table meet this.
  static_cast<const ForeignKeyConstraint&>(fk).CheckParentLeaves(parent, record, newRecord);
}
}  // namespace internal

// --- ConstraintCollection ---

void ConstraintCollection::Add(const Ref<Constraint>& constraint) {
  if (!constraint) throw ArgumentNullException("constraint is a null reference");
  if (constraint->get_Table())
    throw ArgumentException("constraint " + Quote(constraint->get_ConstraintName()) + " already belongs to table " +
                            Quote(constraint->get_Table()->get_TableName()));
  auto* unique = dynamic_cast<UniqueConstraint*>(constraint.get());
  auto* fk = dynamic_cast<ForeignKeyConstraint*>(constraint.get());
  // Whatever is not a unique constraint is taken to be a foreign key here, so a third kind of
  // constraint would need a branch of its own.
  const auto& cols = unique ? unique->get_Columns() : fk->get_Columns();
  for (const auto& c : cols)
    if (c->get_Table() != table_)
      throw ArgumentException("constraint " + Quote(constraint->get_ConstraintName()) + ": column " +
                              Quote(c->get_ColumnName()) + " does not belong to table " + Quote(table_->get_TableName()));
  if (fk && !fk->get_RelatedTable())
    throw ArgumentException("foreign key " + Quote(constraint->get_ConstraintName()) +
                            ": its parent columns belong to no table");
  if (unique) {
    // Lists are compared in order below, so unique constraints over (a, b) and over (b, a) can
    // stand side by side.
    if (unique->get_IsPrimaryKey() && table_->get_PrimaryKeyConstraint())
      throw ArgumentException("table " + Quote(table_->get_TableName()) + " already has a primary key");
    for (const auto& c : items_)
      if (auto* u = dynamic_cast<UniqueConstraint*>(c.get()); u && u->get_Columns() == unique->get_Columns())
        throw ArgumentException("constraint " + Quote(u->get_ConstraintName()) + " already makes column(s) " +
                                Names(u->get_Columns()) + " unique");
  }
  if (constraint->get_ConstraintName().empty()) {
    while (Find("Constraint" + std::to_string(next_auto_name_))) ++next_auto_name_;
    // The loop has just shown this name to be free, so it is set directly. If "Constraint1" was
    // already given by hand, the counter moves from 1 to 2, this one becomes "Constraint2", and
    // the next search starts at 3.
    constraint->name_ = String("Constraint" + std::to_string(next_auto_name_++));
  } else if (Find(constraint->get_ConstraintName().view())) {
    throw DuplicateNameException("a constraint named " + Quote(constraint->get_ConstraintName()) +
                                 " already belongs to table " + Quote(table_->get_TableName()));
  }
  // A primary key must hold no nulls, and the uniqueness check looks only for repeats, so nulls
  // are sought separately. Doing it before Attach means there is no attachment to undo on failure.
  if (unique && unique->get_IsPrimaryKey() && table_->EnforcesConstraints())
    for (const auto& c : cols)
      for (DataRow* r : table_->get_Rows())
        if (r->get_RowState() != DataRowState::Deleted && r->IsNull(c.get()))
          throw DataException("column " + Quote(c->get_ColumnName()) + " holds null values and cannot be a primary key");
  // Attaching has to come before checking: a unique constraint gets its index here, and a foreign
  // key without a table would pass CheckAll unchecked.
  ConstraintInternal::Attach(*constraint, table_);
  if (table_->EnforcesConstraints()) {
    try {
      ConstraintInternal::CheckAll(*constraint);
    } catch (...) {
      // Detaching gives back the key uses, the index and the registration with the parent table,
      // and the caller then gets the original exception.
      ConstraintInternal::Attach(*constraint, nullptr);
      throw;
    }
  }
  // The constraint enters the list only once the present rows have passed, so a refused one is
  // never found by name.
  items_.push_back(constraint);
  if (unique && unique->get_IsPrimaryKey()) {
    DataTableInternal::SetPrimaryKey(*table_, unique);
    for (const auto& c : cols) c->set_AllowDBNull(false);
  }
  // Raised last, so that handlers see the constraint listed and any primary key already set.
  changed_.Invoke(this, CollectionChangeEventArgs(CollectionChangeAction::Add, constraint));
}

// Tells whether Remove would accept the constraint. It is false for one that is not in this
// collection, one that a relation of the data set uses on either side, and a unique constraint
// whose columns a foreign key refers to.
bool ConstraintCollection::CanRemove(const Constraint* constraint) const noexcept {
  if (IndexOf(constraint) < 0) return false;
  if (DataSet* set = table_->get_DataSet())
    for (DataRelation* r : set->get_Relations())
      if (r->get_ParentKeyConstraint() == constraint || r->get_ChildKeyConstraint() == constraint) return false;
  if (auto* u = dynamic_cast<const UniqueConstraint*>(constraint))
    for (const Constraint* c : DataTableInternal::Store(*table_).parent_side)
      if (static_cast<const ForeignKeyConstraint*>(c)->get_RelatedColumns() == u->get_Columns()) return false;
  return true;
}

void ConstraintCollection::Remove(Constraint* constraint) {
  int32_t at = IndexOf(constraint);
  if (at < 0)
    throw ArgumentException("constraint " + (constraint ? Quote(constraint->get_ConstraintName()) : "(null)") +
                            " does not belong to table " + Quote(table_->get_TableName()));
  if (!CanRemove(constraint))
    throw ArgumentException("constraint " + Quote(constraint->get_ConstraintName()) +
                            " is needed by a relation or a foreign key; remove that first");
  // Once erased from the list the constraint might have no other owner, so this reference keeps it
  // alive through the detaching and the event.
  Ref<Constraint> keep = items_[static_cast<size_t>(at)];
  items_.erase(items_.begin() + at);
  // The primary key is cleared before the constraint is detached, so the table does not go on
  // naming a key whose index is gone.
  if (table_->get_PrimaryKeyConstraint() == keep.get()) DataTableInternal::SetPrimaryKey(*table_, nullptr);
  ConstraintInternal::Attach(*keep, nullptr);
  changed_.Invoke(this, CollectionChangeEventArgs(CollectionChangeAction::Remove, keep));
}

void ConstraintCollection::Remove(std::string_view name) {
  Constraint* c = Find(name);
  if (!c)
    throw ArgumentException("constraint '" + std::string(name) + "' does not belong to table " +
                            Quote(table_->get_TableName()));
  Remove(c);
}

// Goes through Remove for each constraint, so each one raises its own event and a constraint that
// a relation needs still throws. The first loop runs backwards because erasing an entry shifts
// only those after it, which have already been visited.
void ConstraintCollection::Clear() {
  // Foreign keys first: unique constraints they lean on can go only after them.
  for (size_t i = items_.size(); i-- > 0;)
    if (dynamic_cast<ForeignKeyConstraint*>(items_[i].get())) Remove(items_[i].get());
  while (!items_.empty()) Remove(items_.back().get());
}

Ref<Constraint> ConstraintCollection::get_Item(std::string_view name) const { return Ref<Constraint>(Find(name)); }

// An exact, case-sensitive comparison, whatever rules the table uses for its texts. Returns null
// when no constraint has the name.
Constraint* ConstraintCollection::Find(std::string_view name) const noexcept {
  for (const auto& c : items_)
    if (c->get_ConstraintName().view() == name) return c.get();
  return nullptr;
}

}  // namespace dataset
