// DataSet, DataTableCollection, DataRelation and DataRelationCollection.
#include <quillomar/framework_contract/data/data_set.h>

#include <algorithm>

#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

namespace dataset {

using internal::DataTableInternal;

namespace {
std::string Quote(const String& s) { return "'" + s.str() + "'"; }
// Lets the names, prefixes and namespaces stored here be empty but not null, so that the
// comparisons and messages that use them meet one form of "no name".
String NotNull(String s) { return s.IsNull() ? String("") : std::move(s); }
}  // namespace

// --- DataSet ---

DataSet::DataSet() : DataSet(String("NewDataSet")) {}
// A null name is stored as the empty text; the name "NewDataSet" comes only from the constructor
// without arguments.
DataSet::DataSet(String dataSetName) : name_(NotNull(std::move(dataSetName))) {}

// Tables and relations are shared through Ref and may outlive the data set, so each one's link
// back to it is cut here; otherwise it would point at a destroyed object.
DataSet::~DataSet() {
  for (DataRelation* r : relations_) internal::DataRelationInternal::SetDataSet(*r, nullptr);
  for (DataTable* t : tables_) {
    // A table that outlives the data set keeps the settings it followed (its keys stay indexed
    // under them), still marked as not set on the table.
    if (!t->locale_set_) t->locale_ = locale_;
    if (!t->case_set_) t->case_sensitive_ = case_sensitive_;
    // Comes after the two copies above, while the values the table was following are still at
    // hand.
    DataTableInternal::SetDataSet(*t, nullptr);
  }
}

// The three setters below replace a null with the empty text. They check nothing against the
// tables already in the set.
void DataSet::set_DataSetName(String name) { name_ = NotNull(std::move(name)); }
void DataSet::set_Prefix(String prefix) { prefix_ = NotNull(std::move(prefix)); }
void DataSet::set_Namespace(String ns) { ns_ = NotNull(std::move(ns)); }

namespace {
// Applies a change of the data set's comparison rules to every table that follows them, undoing
// it everywhere when one table refuses.
template <class Apply, class Undo>
void ChangeRules(DataSet& set, Apply apply, Undo undo) {
  // Each table's rules are recorded before apply() runs, because Rekey needs the rules the indexes
  // were built under, and those can no longer be read once the data set's setting has changed.
  std::vector<std::pair<DataTable*, internal::KeyRules>> before;
  for (DataTable* t : set.get_Tables()) before.emplace_back(t, DataTableInternal::Rules(*t));
  apply();
  // Counts the tables already rekeyed. With three tables and a failure on the second, done is 1,
  // so only the first is rebuilt below; the second had its indexes restored by Rekey itself and
  // the third was not touched.
  size_t done = 0;
  try {
    for (; done < before.size(); ++done) DataTableInternal::Rekey(*before[done].first, before[done].second);
  } catch (...) {
    // The old setting must be back before Rules is read in the loop, since the indexes are to be
    // rebuilt under the old rules.
    undo();
    // An error while rebuilding is swallowed, so that the other tables are still handled and the
    // caller gets the error that stopped the change.
    for (size_t i = 0; i < done; ++i) {
      internal::KeyRules now = DataTableInternal::Rules(*before[i].first);
      try {
        DataTableInternal::Rekey(*before[i].first, now);
      } catch (...) {
      }
      (void)now;
    }
    // Rethrows the refusal itself, with its type unchanged; the data set's setting has its old
    // value again by then.
    throw;
  }
}
}  // namespace

void DataSet::set_Locale(const CultureInfo& culture) {
  // A copy, not a reference: the undo step needs the value as it was before the assignment.
  CultureInfo old = locale_;
  ChangeRules(*this, [&] { locale_ = culture; }, [&] { locale_ = old; });
}

void DataSet::set_CaseSensitive(bool caseSensitive) {
  bool old = case_sensitive_;
  ChangeRules(*this, [&] { case_sensitive_ = caseSensitive; }, [&] { case_sensitive_ = old; });
}

// Switching the rules off checks nothing. Switching them on checks every table first, and enforce_
// changes only when all of them pass, so a failure leaves the rules off.
void DataSet::set_EnforceConstraints(bool enforce) {
  if (enforce == enforce_) return;
  if (enforce) {
    // Keys may have repeated while the rules were off, and comparison rules may have changed.
    try {
      for (const DataTable* t : tables_) DataTableInternal::CheckAll(*t);
    } catch (const NoNullAllowedException& e) {
      // A null in a column that forbids it is reported as a ConstraintException here, so that the
      // caller has one error type for both broken nulls and broken keys. Other errors pass through
      // as they are.
      throw ConstraintException(std::string("constraints cannot be enforced: ") + e.what());
    }
  }
  enforce_ = enforce;
}

// Repeatedly looks for a table with no child table still waiting, clears it, takes it off the list
// and starts again from the front. With Customers, Orders and Lines, each the parent of the next,
// the first pass skips two and clears Lines, the second clears Orders, the third Customers.
void DataSet::Clear() {
  // Child tables first, so that no foreign key sees its parents go before its children.
  std::vector<DataTable*> order(tables_.begin(), tables_.end());
  bool progress = true;
  while (!order.empty() && progress) {
    progress = false;
    for (size_t i = 0; i < order.size(); ++i) {
      DataTable* t = order[i];
      // A relation from a table to itself does not count, or such a table would wait for itself
      // and never be picked.
      bool has_child_left = false;
      for (DataRelation* r : t->get_ChildRelations())
        if (r->get_ChildTable() != t &&
            std::find(order.begin(), order.end(), r->get_ChildTable()) != order.end())
          has_child_left = true;
      if (has_child_left) continue;
      t->Clear();
      order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
      progress = true;
      // The erase has shifted the positions, and a table skipped earlier may be ready now, so the
      // scan restarts.
      break;
    }
  }
  // Reached with tables left only when their relations form a ring (A parent of B, B parent of A):
  // no order puts children first, so the rest are cleared in list order.
  for (DataTable* t : order) t->Clear();
}

void DataSet::AcceptChanges() {
  // A list of its own, so that a change to the collection during the call does not disturb the
  // walk. It holds plain pointers and keeps no table alive. All tables go to SettleAll in one call
  // instead of being committed one by one.
  std::vector<DataTable*> tables(tables_.begin(), tables_.end());
  DataTableInternal::SettleAll(tables, DataRowAction::Commit);
}

void DataSet::RejectChanges() {
  // The same path as AcceptChanges, with Rollback as the action.
  std::vector<DataTable*> tables(tables_.begin(), tables_.end());
  DataTableInternal::SettleAll(tables, DataRowAction::Rollback);
}

bool DataSet::get_HasErrors() const noexcept {
  for (const DataTable* t : tables_)
    if (t->get_HasErrors()) return true;
  return false;
}

bool DataSet::HasChanges() const noexcept {
  for (const DataTable* t : tables_)
    if (t->HasChanges()) return true;
  return false;
}

// The order matters: DataTableCollection::Remove refuses a table that a relation or another
// table's foreign key still uses, so those go first, then the rows, then the tables. Tables held
// elsewhere by a Ref live on, without rows.
void DataSet::Reset() {
  relations_.Clear();
  // Foreign keys between tables go before the tables.
  for (DataTable* t : tables_) {
    auto& cs = t->get_Constraints();
    // Runs from the last constraint to the first, because removing one shifts those behind it;
    // going forward would skip the neighbour of each one removed.
    for (int32_t i = cs.get_Count(); i-- > 0;)
      if (dynamic_cast<ForeignKeyConstraint*>(cs[i])) cs.Remove(cs[i]);
  }
  Clear();
  tables_.Clear();
}

// The new set is empty and has the default name; nothing is carried over from this one, its
// comparison rules included.
std::unique_ptr<DataSet> DataSet::CreateInstance() const { return std::make_unique<DataSet>(); }
bool DataSet::ShouldSerializeTables() const { return true; }
bool DataSet::ShouldSerializeRelations() const { return true; }

// --- DataTableCollection ---

void DataTableCollection::Add(const Ref<DataTable>& table) {
  if (!table) throw ArgumentNullException("table is a null reference");
  // A table belongs to at most one data set. This also catches adding the same table twice to this
  // one.
  if (table->get_DataSet())
    throw ArgumentException("table " + Quote(table->get_TableName()) + " already belongs to data set " +
                            Quote(table->get_DataSet()->get_DataSetName()));
  if (table->get_TableName().empty()) {
    while (Find("Table" + std::to_string(next_auto_name_))) ++next_auto_name_;
    // The search above goes by name alone, in whatever namespace, so the generated name is new to
    // the whole set. If the counter stands at 1 and Table1 is taken, the table becomes Table2 and
    // the counter goes to 3.
    table->set_TableName(String("Table" + std::to_string(next_auto_name_++)));
  }
  // The namespace the table would have here.
  String ns = table->IsNamespaceSet() ? table->get_Namespace() : set_->get_Namespace();
  // Two tables may share a name as long as their namespaces differ; only the pair must be unique.
  if (Find(table->get_TableName().view(), ns.view()))
    throw DuplicateNameException("a table named " + Quote(table->get_TableName()) + " already belongs to data set " +
                                 Quote(set_->get_DataSetName()));
  // Taken while the table still stands alone: once it is linked to the set, a setting it does not
  // have itself comes from the set, and its key indexes have to be rebuilt to match.
  internal::KeyRules before = DataTableInternal::Rules(*table);
  DataTableInternal::SetDataSet(*table, set_);
  try {
    DataTableInternal::Rekey(*table, before);
  } catch (...) {
    // Under the set's rules two keys may become equal, for example when case no longer counts. The
    // table then leaves again before it was ever in the list.
    DataTableInternal::SetDataSet(*table, nullptr);
    throw;
  }
  items_.push_back(table);
  // Raised last, when the table is listed and its keys are rebuilt, so a handler sees the finished
  // state.
  changed_.Invoke(this, CollectionChangeEventArgs(CollectionChangeAction::Add, table));
}

Ref<DataTable> DataTableCollection::Add(String name) {
  auto t = MakeRef<DataTable>(std::move(name));
  // Goes through the full checks, so an empty name gets a generated one and a duplicate throws;
  // the new table is then released with t.
  Add(t);
  return t;
}

// A table may not leave while a relation names it on either side, or while another table's foreign
// key refers to it. Its own foreign keys do not hold it back, whichever table they refer to.
bool DataTableCollection::CanRemove(const DataTable* table) const noexcept {
  if (IndexOf(table) < 0) return false;
  for (const DataRelation* r : set_->get_Relations())
    if (r->get_ParentTable() == table || r->get_ChildTable() == table) return false;
  for (const auto& t : items_) {
    if (t.get() == table) continue;
    for (const Constraint* c : t->get_Constraints())
      if (auto* fk = dynamic_cast<const ForeignKeyConstraint*>(c); fk && fk->get_RelatedTable() == table) return false;
  }
  return true;
}

void DataTableCollection::Remove(DataTable* table) {
  int32_t at = IndexOf(table);
  if (at < 0)
    throw ArgumentException("table " + (table ? Quote(table->get_TableName()) : "(null)") +
                            " does not belong to data set " + Quote(set_->get_DataSetName()));
  if (!CanRemove(table))
    throw ArgumentException("table " + Quote(table->get_TableName()) +
                            " is used by a relation or a foreign key; remove that first");
  // The collection may hold the last reference, and the table is still needed after the erase for
  // the rebuild and the event.
  Ref<DataTable> keep = items_[static_cast<size_t>(at)];
  // The table keeps the settings it followed, as its own, only if they were set on it.
  internal::KeyRules before = DataTableInternal::Rules(*keep);
  items_.erase(items_.begin() + at);
  DataTableInternal::SetDataSet(*keep, nullptr);
  try {
    DataTableInternal::Rekey(*keep, before);
  } catch (const ConstraintException&) {
    // Under its own rules two keys would collide: the table keeps the data set's rules as its own
    // (Rekey has already restored the indexes under them).
    keep->locale_ = before.culture;
    keep->locale_set_ = true;
    keep->case_sensitive_ = !before.ignore_case;
    keep->case_set_ = true;
  }
  changed_.Invoke(this, CollectionChangeEventArgs(CollectionChangeAction::Remove, keep));
}

void DataTableCollection::Remove(std::string_view name) {
  DataTable* t = Find(name);
  if (!t)
    throw ArgumentException("table '" + std::string(name) + "' does not belong to data set " +
                            Quote(set_->get_DataSetName()));
  Remove(t);
}

void DataTableCollection::RemoveAt(int32_t index) { Remove(At(index, "table").get()); }

// Relations go first, as they would block every table they name, and take their foreign keys with
// them. A foreign key made without a relation stays: if it refers to the table now at the back
// from one still listed, Remove throws and the remaining tables stay. DataSet::Reset drops such
// keys beforehand.
void DataTableCollection::Clear() {
  set_->get_Relations().Clear();
  while (!items_.empty()) Remove(items_.back().get());
}

Ref<DataTable> DataTableCollection::get_Item(std::string_view name) const { return Ref<DataTable>(Find(name)); }
Ref<DataTable> DataTableCollection::get_Item(std::string_view name, std::string_view ns) const {
  return Ref<DataTable>(Find(name, ns));
}

DataTable* DataTableCollection::Find(std::string_view name) const noexcept {
  // Without a table in the data set's own namespace, the first one of that name in list order is
  // the result; null when there is none.
  DataTable* hit = nullptr;
  for (const auto& t : items_)
    if (t->get_TableName().view() == name) {
      // Prefer the table in the data set's namespace when several share the name.
      if (!hit || t->get_Namespace().view() == set_->get_Namespace().view()) hit = t.get();
    }
  return hit;
}

// Both parts must match exactly, with no fallback to another namespace.
DataTable* DataTableCollection::Find(std::string_view name, std::string_view ns) const noexcept {
  for (const auto& t : items_)
    if (t->get_TableName().view() == name && t->get_Namespace().view() == ns) return t.get();
  return nullptr;
}

int32_t DataTableCollection::IndexOf(std::string_view name) const noexcept { return IndexOf(Find(name)); }

// --- DataRelation ---

DataRelation::DataRelation(String name, DataColumn* parentColumn, DataColumn* childColumn, bool createConstraints)
    : DataRelation(std::move(name), std::vector<DataColumn*>{parentColumn}, std::vector<DataColumn*>{childColumn},
                   createConstraints) {}

// Columns are paired by position: the first parent column with the first child column, and so on.
// Each pair must have the same type, and a parent or child side may not mix columns of several
// tables.
DataRelation::DataRelation(String name, std::vector<DataColumn*> parentColumns, std::vector<DataColumn*> childColumns,
                           bool createConstraints)
    : name_(NotNull(std::move(name))), create_constraints_(createConstraints) {
  if (parentColumns.empty() || parentColumns.size() != childColumns.size())
    throw ArgumentException("relation " + Quote(name_) + " needs as many parent columns as child columns, at least one");
  for (size_t i = 0; i < parentColumns.size(); ++i) {
    DataColumn* p = parentColumns[i];
    DataColumn* c = childColumns[i];
    if (!p || !c) throw ArgumentNullException("relation " + Quote(name_) + ": a column is a null reference");
    if (!(p->get_DataType() == c->get_DataType()))
      throw ArgumentException("relation " + Quote(name_) + ": columns " + Quote(p->get_ColumnName()) + " and " +
                              Quote(c->get_ColumnName()) + " hold different types");
    // Comparing with the first column is enough to prove one table per side; it passed the null
    // check in the first round of the loop.
    if (!p->get_Table() || !c->get_Table() || p->get_Table() != parentColumns[0]->get_Table() ||
        c->get_Table() != childColumns[0]->get_Table())
      throw ArgumentException("relation " + Quote(name_) +
                              ": the parent columns must belong to one table and the child columns to one table");
    parent_.emplace_back(p);
    child_.emplace_back(c);
  }
  // Only the same columns in the same order are refused. A table may be related to itself through
  // different columns, such as a row's id and the id of its parent row.
  if (parent_ == child_) throw ArgumentException("relation " + Quote(name_) + " links columns to themselves");
}

DataRelation::~DataRelation() = default;

void DataRelation::set_RelationName(String name) {
  name = NotNull(std::move(name));
  // Names need to be unique only within a data set, so a relation outside one takes any name. The
  // check comes before the assignment, so a refused name leaves the old one.
  if (set_ && name.view() != name_.view()) {
    DataRelation* other = set_->get_Relations().Find(name.view());
    if (other && other != this) throw DuplicateNameException("a relation named " + Quote(name) + " already exists");
  }
  name_ = std::move(name);
}

// The constructor guarantees at least one column per side, so index 0 exists. The table is asked
// of the column each time, so the result follows the column and can be null;
// DataRelationCollection::Add checks for that.
DataTable* DataRelation::get_ParentTable() const noexcept { return parent_[0]->get_Table(); }
DataTable* DataRelation::get_ChildTable() const noexcept { return child_[0]->get_Table(); }

namespace internal {
// Add passes the keys it found or made, or two nulls when the relation was made without
// constraints; Remove passes two nulls.
void DataRelationInternal::SetConstraints(DataRelation& r, Ref<UniqueConstraint> parentKey,
                                          Ref<ForeignKeyConstraint> childKey) {
  r.parent_key_ = std::move(parentKey);
  r.child_key_ = std::move(childKey);
}
}  // namespace internal

// --- DataRelationCollection ---

void DataRelationCollection::Add(const Ref<DataRelation>& relation) {
  if (!relation) throw ArgumentNullException("relation is a null reference");
  if (relation->get_DataSet()) throw ArgumentException("relation " + Quote(relation->get_RelationName()) + " already belongs to a data set");
  DataTable* parent = relation->get_ParentTable();
  DataTable* child = relation->get_ChildTable();
  if (!parent || !child || parent->get_DataSet() != set_ || child->get_DataSet() != set_)
    throw ArgumentException("relation " + Quote(relation->get_RelationName()) +
                            ": its tables must belong to data set " + Quote(set_->get_DataSetName()));
  if (relation->get_RelationName().empty()) {
    while (Find("Relation" + std::to_string(next_auto_name_))) ++next_auto_name_;
    // Works like the generated table names: the counter skips names in use and moves past the one
    // it gives.
    relation->name_ = String("Relation" + std::to_string(next_auto_name_++));
  } else if (Find(relation->get_RelationName().view())) {
    throw DuplicateNameException("a relation named " + Quote(relation->get_RelationName()) +
                                 " already belongs to data set " + Quote(set_->get_DataSetName()));
  }
  Ref<UniqueConstraint> parent_key;
  Ref<ForeignKeyConstraint> child_key;
  std::vector<DataColumn*> pcols, ccols;
  for (const auto& c : relation->get_ParentColumns()) pcols.push_back(c.get());
  for (const auto& c : relation->get_ChildColumns()) ccols.push_back(c.get());
  bool added_parent_key = false;
  if (relation->get_CreateConstraints()) {
    // A unique key over the same columns in the same order is reused, so the parent does not get a
    // second one.
    for (Constraint* c : parent->get_Constraints())
      if (auto* u = dynamic_cast<UniqueConstraint*>(c); u && u->get_Columns() == relation->get_ParentColumns())
        parent_key = Ref<UniqueConstraint>(u);
    if (!parent_key) {
      parent_key = MakeRef<UniqueConstraint>(String(""), pcols, false);
      parent->get_Constraints().Add(parent_key);
      // Remembers that the key was made here, since only then may it be taken away again if the
      // foreign key is refused; a key that was there before must stay.
      added_parent_key = true;
    }
    for (Constraint* c : child->get_Constraints())
      if (auto* f = dynamic_cast<ForeignKeyConstraint*>(c);
          f && f->get_Columns() == relation->get_ChildColumns() && f->get_RelatedColumns() == relation->get_ParentColumns())
        child_key = Ref<ForeignKeyConstraint>(f);
    if (!child_key) {
      child_key = MakeRef<ForeignKeyConstraint>(relation->get_RelationName(), pcols, ccols);
      // The foreign key takes the relation's name unless another constraint of the child table
      // already has it; then it is added with an empty name instead of clashing.
      if (child->get_Constraints().Find(relation->get_RelationName().view())) child_key->set_ConstraintName(String(""));
      try {
        child->get_Constraints().Add(child_key);
      } catch (...) {
        // Adding the foreign key can fail, for instance when existing child rows have no parent.
        // The relation is not linked or listed yet, so undoing the parent key is all that is
        // needed.
        if (added_parent_key) parent->get_Constraints().Remove(parent_key.get());
        throw;
      }
    }
  }
  internal::DataRelationInternal::SetConstraints(*relation, parent_key, child_key);
  internal::DataRelationInternal::SetDataSet(*relation, set_);
  items_.push_back(relation);
  changed_.Invoke(this, CollectionChangeEventArgs(CollectionChangeAction::Add, relation));
}

Ref<DataRelation> DataRelationCollection::Add(String name, DataColumn* parentColumn, DataColumn* childColumn,
                                              bool createConstraints) {
  auto r = MakeRef<DataRelation>(std::move(name), parentColumn, childColumn, createConstraints);
  Add(r);
  return r;
}

void DataRelationCollection::Remove(DataRelation* relation) {
  int32_t at = IndexOf(relation);
  if (at < 0)
    throw ArgumentException("relation " + (relation ? Quote(relation->get_RelationName()) : "(null)") +
                            " does not belong to data set " + Quote(set_->get_DataSetName()));
  // Keeps the relation alive past the erase, for the steps below and for the event.
  Ref<DataRelation> keep = items_[static_cast<size_t>(at)];
  items_.erase(items_.begin() + at);
  // Held here because the next line makes the relation let go of both its keys. The foreign key
  // then leaves the child table, even if Add found it already there; the parent's unique key
  // stays.
  Ref<ForeignKeyConstraint> fk(keep->get_ChildKeyConstraint());
  internal::DataRelationInternal::SetConstraints(*keep, nullptr, nullptr);
  internal::DataRelationInternal::SetDataSet(*keep, nullptr);
  if (fk && fk->get_Table()) fk->get_Table()->get_Constraints().Remove(fk.get());
  changed_.Invoke(this, CollectionChangeEventArgs(CollectionChangeAction::Remove, keep));
}

void DataRelationCollection::Remove(std::string_view name) {
  DataRelation* r = Find(name);
  if (!r) throw ArgumentException("relation '" + std::string(name) + "' does not belong to data set " + Quote(set_->get_DataSetName()));
  Remove(r);
}

void DataRelationCollection::RemoveAt(int32_t index) { Remove(At(index, "relation").get()); }

// Takes relations from the back, so nothing has to shift, and each removal drops its foreign key
// and raises its own event.
void DataRelationCollection::Clear() {
  while (!items_.empty()) Remove(items_.back().get());
}

Ref<DataRelation> DataRelationCollection::get_Item(std::string_view name) const { return Ref<DataRelation>(Find(name)); }

// Compares names exactly, case included, and gives null on a miss; the callers above turn that
// into an error where a relation is required.
DataRelation* DataRelationCollection::Find(std::string_view name) const noexcept {
  for (const auto& r : items_)
    if (r->get_RelationName().view() == name) return r.get();
  return nullptr;
}

}  // namespace dataset
