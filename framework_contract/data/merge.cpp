// Merging: DataSet::Merge (of a data set, a table or rows) and DataTable::Merge.
//
//   target.Merge(incoming);                         // tables, columns, keys, relations and rows come in
//   target.Merge(incoming, /*preserveChanges=*/true);   // local values stay; incoming ones become original
//   target.Merge(incoming, false, dataset::MissingSchemaAction::Error);   // refuse what target lacks
//
// A merge works in three stages. It plans first: which source table goes to which target table
// (the one of the same name and namespace; tables of one name in two namespaces are two tables),
// and whether the target lacks tables or columns; the refusals (MissingSchemaException under
// Error, DataException for a column whose type differs, ArgumentException for a bad argument) come
// before anything changes. It then changes the target with the target's constraints suspended and
// writes each step into an undo log: the tables, columns, constraints and relations it adds, the
// rows it appends and the rows it overwrites (with their former records and state). Finally it
// checks the rules once. When that check, a row-event handler or anything else throws, the log is
// undone in reverse order, the former records come back, and the target is as it was; the error
// propagates. On success the former records of overwritten rows are freed.
//
// Details a caller can see:
// - Add and AddWithKey act alike: missing tables, columns, unique keys (the primary key among them,
//   when the target has none), foreign keys and relations come in. Ignore and Error add no schema.
// - A row is matched by the target's primary key, probed with the source row's original key when it
//   has one (else its current key), first among the rows standing under that key, then among the
//   target's deleted rows and rows whose key changed, by their original key. Target columns the
//   source lacks keep the target row's values (an appended row gets the columns' defaults).
// - A target row takes the values of one source row only. When a second source row matches a row
//   that the merge has already appended or overwritten (keys that differ only under the source's
//   rules, such as "c1" and "C1" from a case-sensitive source into a case-insensitive target, or a
//   source that does not enforce its key), the merge is refused with a ConstraintException, since
//   keeping either row would silently drop the other. When both rows keep their keys this is seen
//   before any row changes (no row event); a row whose key changes onto another's is seen when it
//   comes, and the merge is undone as for any failure.
// - Rows raise Changing/Changed with Add (appended, deleted ones too) or Change (overwritten). An
//   undone row raises Changing/Changed with Rollback; what handlers throw during the undo is dropped.
// - Changes that handlers make to the target during the merge are not undone.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/key_index.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

namespace dataset {

// --- the row and constraint steps (they need the framework's private parts) ---

namespace internal {

namespace {

void EraseKeys(DataTable& t, int32_t record) {
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Erase(record);
}

void InsertKeys(DataTable& t, int32_t record) {
  for (Constraint* c : t.get_Constraints())
    if (auto* u = dynamic_cast<UniqueConstraint*>(c)) ConstraintInternal::Index(*u)->Insert(record);
}

// True when the row's current record is in the unique indexes.
bool Indexed(DataRowState state, int32_t current) { return state != DataRowState::Deleted && current >= 0; }

}  // namespace

int32_t DataTableInternal::MergeRecord(DataTable& t, DataRow* owner, int32_t base, int32_t sourceRecord,
                                       std::span<const MergeColumn> columns) {
  int32_t rec;
  if (base >= 0) {
    rec = CopyRecord(t, base, owner);
  } else {
    rec = NewRecord(t, owner);
    for (const DataColumn* c : t.get_Columns()) DataColumnInternal::Storage(*c).Set(rec, c->get_DefaultValue());
  }
  for (const MergeColumn& m : columns)
    DataColumnInternal::Storage(*m.target).Set(rec, DataColumnInternal::Storage(*m.source).Get(sourceRecord));
  return rec;
}

void DataTableInternal::SetImage(DataTable& t, DataRow& row, const RowImage& image) {
  const bool was = Indexed(row.state_, row.current_);
  const bool will = Indexed(image.state, image.current);
  if (!(was && will && row.current_ == image.current)) {
    if (was) EraseKeys(t, row.current_);
    if (will) InsertKeys(t, image.current);
  }
  row.current_ = image.current;
  row.original_ = image.original;
  row.state_ = image.state;
}

void DataTableInternal::FreeUnused(DataTable& t, const DataRow& row, const RowImage& image) {
  auto unused = [&](int32_t rec) { return rec >= 0 && rec != row.current_ && rec != row.original_; };
  if (unused(image.current)) FreeRecord(t, image.current);
  if (image.original != image.current && unused(image.original)) FreeRecord(t, image.original);
}

void DataTableInternal::JoinRow(DataTable& t, DataRow& row, const RowImage& image) {
  row.current_ = image.current;
  row.original_ = image.original;
  row.state_ = image.state;
  if (Indexed(image.state, image.current)) InsertKeys(t, image.current);
  t.rows_.items_.emplace_back(&row);
  ++t.rows_.version_;
}

void DataTableInternal::UnjoinRow(DataTable& t, DataRow& row) {
  if (row.state_ == DataRowState::Detached) return;
  if (Indexed(row.state_, row.current_)) EraseKeys(t, row.current_);
  auto& items = t.rows_.items_;
  for (size_t i = items.size(); i-- > 0;)
    if (items[i].get() == &row) {
      Ref<DataRow> keep = items[i];
      KeepWhileIterated(t, keep);
      items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
      ++t.rows_.version_;
      Detach(t, row, row.current_, row.original_);
      return;
    }
}

void DataTableInternal::DropConstraint(DataTable& t, Constraint& c) {
  auto& items = t.constraints_.items_;
  auto it = std::find_if(items.begin(), items.end(), [&](const Ref<Constraint>& x) { return x.get() == &c; });
  if (it == items.end()) return;
  Ref<Constraint> keep = *it;
  items.erase(it);
  if (t.primary_key_ == &c) t.primary_key_ = nullptr;
  ConstraintInternal::Attach(c, nullptr);
  t.constraints_.changed_.Invoke(&t.constraints_, CollectionChangeEventArgs(CollectionChangeAction::Remove, keep));
}

}  // namespace internal

// --- the merge ---

namespace {

using internal::ConstraintInternal;
using internal::DataColumnInternal;
using internal::DataRowInternal;
using internal::DataSetInternal;
using internal::DataTableInternal;
using MergeColumn = DataTableInternal::MergeColumn;
using RowImage = DataTableInternal::RowImage;

std::string Quote(const String& s) { return "'" + s.str() + "'"; }

bool AddsSchema(MissingSchemaAction a) { return a == MissingSchemaAction::Add || a == MissingSchemaAction::AddWithKey; }

void CheckAction(MissingSchemaAction a) {
  int v = static_cast<int>(a);
  if (v < 1 || v > 4)
    throw ArgumentOutOfRangeException("missing-schema action " + std::to_string(v) + " is not defined");
}

// The target table of the source's name and namespace, or null. Tables of one name in two
// namespaces are two tables, so a table is never matched by its name alone.
DataTable* FindTable(const DataSet& set, const DataTable& source) {
  return set.get_Tables().Find(source.get_TableName().view(), source.get_Namespace().view());
}

// True when both lists hold the same columns, in any order.
bool SameColumns(const std::vector<Ref<DataColumn>>& a, const std::vector<DataColumn*>& b) {
  if (a.size() != b.size()) return false;
  for (const auto& c : a)
    if (std::find(b.begin(), b.end(), c.get()) == b.end()) return false;
  return true;
}

// True when both lists hold the same columns in the same order.
bool SameList(const std::vector<Ref<DataColumn>>& a, const std::vector<DataColumn*>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].get() != b[i]) return false;
  return true;
}

void CheckTypes(const DataColumn& source, const DataColumn& target) {
  if (!(source.get_DataType() == target.get_DataType()))
    throw DataException("column " + Quote(target.get_ColumnName()) + " of table " +
                        Quote(target.get_Table()->get_TableName()) + " holds " + target.get_DataType().Name() +
                        " but the merged column of that name holds " + source.get_DataType().Name());
}

// One merge into one target: planned through AddSource and AddRelations, then carried out by Run.
// Lives for one call on the caller's stack; holds the undo log until Run returns.
class Merger {
 public:
  // set: the target data set, or null for a table in no data set (then fixed must be given).
  Merger(DataSet* set, bool preserve, MissingSchemaAction action) : set_(set), preserve_(preserve), action_(action) {}

  // Plans a source table. fixed: the target table (DataTable::Merge), or null to find it by name;
  // rows: the rows to merge unless allRows. Throws MissingSchemaException (Error) and
  // DataException (a column of another type) before anything changes.
  void AddSource(DataTable& source, DataTable* fixed, std::vector<const DataRow*> rows, bool allRows) {
    Plan p;
    p.source = &source;
    p.target = fixed ? fixed : FindTable(*set_, source);
    p.rows = std::move(rows);
    p.all_rows = allRows;
    if (!p.target) {
      if (action_ == MissingSchemaAction::Error)
        throw MissingSchemaException("the target has no table " + Quote(source.get_TableName()));
      if (action_ == MissingSchemaAction::Ignore) return;
      p.add_table = true;
    } else {
      for (const DataColumn* c : source.get_Columns()) {
        const DataColumn* t = p.target->get_Columns().Find(c->get_ColumnName().view());
        if (t) {
          CheckTypes(*c, *t);
        } else if (action_ == MissingSchemaAction::Error) {
          throw MissingSchemaException("table " + Quote(p.target->get_TableName()) + " has no column " +
                                       Quote(c->get_ColumnName()));
        }
      }
    }
    plans_.push_back(std::move(p));
  }

  void AddRelations(const DataRelationCollection& relations) {
    for (DataRelation* r : relations) relations_.push_back(r);
  }

  // Changes the target, checks it, and undoes everything when any step throws (then rethrows).
  void Run() {
    const bool was = set_ ? set_->get_EnforceConstraints() : true;
    if (set_) DataSetInternal::SetEnforce(*set_, false);
    try {
      Schema();
      for (Plan& p : plans_) RefuseRepeatedKeys(p);
      for (Plan& p : plans_) Rows(p);
      Check(was);
    } catch (...) {
      Undo();
      if (set_) DataSetInternal::SetEnforce(*set_, was);
      throw;
    }
    // Committed: the former records of overwritten rows go.
    for (RowStep& s : row_log_)
      if (s.overwritten && s.row->get_Table()) DataTableInternal::FreeUnused(*s.row->get_Table(), *s.row, s.before);
  }

 private:
  struct Plan {
    DataTable* source = nullptr;
    DataTable* target = nullptr;
    bool add_table = false;
    bool all_rows = true;
    std::vector<const DataRow*> rows;
    std::vector<MergeColumn> columns;
  };

  enum class Step { Table, Column, Constraint, Promoted, AllowNull, Relation };
  struct SchemaStep {
    Step kind;
    Ref<DataTable> table;
    Ref<DataColumn> column;
    Ref<Constraint> constraint;
    Ref<DataRelation> relation;
  };
  struct RowStep {
    Ref<DataRow> row;
    bool overwritten;  // else appended
    RowImage before;
  };
  struct Counters {
    DataTable* table;
    int32_t columns;
    int32_t constraints;
  };

  bool Fresh(const DataTable* t) const { return added_.count(t) > 0; }

  // --- schema ---

  void Schema() {
    for (Plan& p : plans_) {
      if (p.add_table) {
        // An earlier source of this merge may have added the table already.
        if (DataTable* t = FindTable(*set_, *p.source)) {
          p.target = t;
        } else {
          Ref<DataTable> clone = DataSetInternal::CloneTable(*p.source);
          const String ns = p.source->get_Namespace();
          const String here = clone->IsNamespaceSet() ? clone->get_Namespace() : set_->get_Namespace();
          if (!(here == ns)) clone->set_Namespace(ns);
          set_->get_Tables().Add(clone);
          schema_log_.push_back({Step::Table, clone, nullptr, nullptr, nullptr});
          added_.insert(clone.get());
          p.target = clone.get();
        }
      }
      DataTable& t = *p.target;
      if (!Fresh(&t) &&
          std::none_of(counters_.begin(), counters_.end(), [&](const Counters& c) { return c.table == &t; }))
        counters_.push_back({&t, DataTableInternal::ColumnNameCounter(t), DataTableInternal::ConstraintNameCounter(t)});
      for (const DataColumn* c : p.source->get_Columns()) {
        DataColumn* tc = t.get_Columns().Find(c->get_ColumnName().view());
        if (!tc && AddsSchema(action_)) tc = AddColumn(t, *c);
        if (!tc) continue;
        CheckTypes(*c, *tc);
        p.columns.push_back({c, tc});
      }
    }
    if (!AddsSchema(action_)) return;
    for (Plan& p : plans_) AddUniques(p);
    for (Plan& p : plans_) AddForeignKeys(p);
    AddRelationsToTarget();
  }

  DataColumn* AddColumn(DataTable& t, const DataColumn& c) {
    auto copy = MakeRef<DataColumn>(c.get_ColumnName(), c.get_DataType(), String(), c.get_ColumnMapping());
    copy->set_AllowDBNull(c.get_AllowDBNull());
    copy->set_DefaultValue(c.get_DefaultValue());
    copy->set_Namespace(c.get_Namespace());
    copy->set_Prefix(c.get_Prefix());
    t.get_Columns().Add(copy);
    schema_log_.push_back({Step::Column, Ref<DataTable>(&t), copy, nullptr, nullptr});
    return copy.get();
  }

  // The target columns of source columns of p, or an empty list when one has no counterpart.
  static std::vector<DataColumn*> Map(const Plan& p, const std::vector<Ref<DataColumn>>& cols) {
    std::vector<DataColumn*> out;
    for (const auto& c : cols) {
      auto it =
          std::find_if(p.columns.begin(), p.columns.end(), [&](const MergeColumn& m) { return m.source == c.get(); });
      if (it == p.columns.end()) return {};
      out.push_back(const_cast<DataColumn*>(it->target));
    }
    return out;
  }

  const Plan* PlanOf(const DataTable* source) const {
    for (const Plan& p : plans_)
      if (p.source == source && p.target) return &p;
    return nullptr;
  }

  // Logs the columns whose AllowDBNull went from true to false (as a new primary key makes it).
  void LogRequired(const std::vector<DataColumn*>& cols, const std::vector<bool>& before) {
    for (size_t i = 0; i < cols.size(); ++i)
      if (before[i] != cols[i]->get_AllowDBNull())
        schema_log_.push_back({Step::AllowNull, nullptr, Ref<DataColumn>(cols[i]), nullptr, nullptr});
  }

  static std::vector<bool> AllowNulls(const std::vector<DataColumn*>& cols) {
    std::vector<bool> out;
    for (const DataColumn* c : cols) out.push_back(c->get_AllowDBNull());
    return out;
  }

  void AddUniques(Plan& p) {
    DataTable& t = *p.target;
    for (const Constraint* c : p.source->get_Constraints()) {
      auto* u = dynamic_cast<const UniqueConstraint*>(c);
      if (!u) continue;
      std::vector<DataColumn*> cols = Map(p, u->get_Columns());
      if (cols.empty()) continue;
      UniqueConstraint* present = nullptr;
      for (Constraint* tc : t.get_Constraints())
        if (auto* tu = dynamic_cast<UniqueConstraint*>(tc); tu && SameColumns(tu->get_Columns(), cols)) present = tu;
      const bool key = u->get_IsPrimaryKey() && !t.get_PrimaryKeyConstraint();
      std::vector<bool> before = AllowNulls(cols);
      if (present) {
        if (!key) continue;
        // The target makes these columns unique already: that constraint becomes the key.
        ConstraintInternal::SetPrimary(*present, true);
        DataTableInternal::SetPrimaryKey(t, present);
        schema_log_.push_back({Step::Promoted, Ref<DataTable>(&t), nullptr, Ref<Constraint>(present), nullptr});
        for (DataColumn* col : cols) col->set_AllowDBNull(false);
      } else {
        String name = t.get_Constraints().Find(u->get_ConstraintName().view()) ? String("") : u->get_ConstraintName();
        auto added = MakeRef<UniqueConstraint>(name, cols, key);
        t.get_Constraints().Add(added);
        schema_log_.push_back({Step::Constraint, Ref<DataTable>(&t), nullptr, added, nullptr});
      }
      LogRequired(cols, before);
    }
  }

  void AddForeignKeys(Plan& p) {
    DataTable& t = *p.target;
    for (const Constraint* c : p.source->get_Constraints()) {
      auto* f = dynamic_cast<const ForeignKeyConstraint*>(c);
      if (!f) continue;
      const Plan* parent = PlanOf(f->get_RelatedTable());
      if (!parent) continue;
      std::vector<DataColumn*> child = Map(p, f->get_Columns());
      std::vector<DataColumn*> par = Map(*parent, f->get_RelatedColumns());
      if (child.empty() || par.empty()) continue;
      bool present = false;
      for (const Constraint* tc : t.get_Constraints())
        if (auto* tf = dynamic_cast<const ForeignKeyConstraint*>(tc))
          present = present || (SameList(tf->get_Columns(), child) && SameList(tf->get_RelatedColumns(), par));
      if (present) continue;
      String name = t.get_Constraints().Find(f->get_ConstraintName().view()) ? String("") : f->get_ConstraintName();
      auto added = MakeRef<ForeignKeyConstraint>(name, par, child);
      t.get_Constraints().Add(added);
      schema_log_.push_back({Step::Constraint, Ref<DataTable>(&t), nullptr, added, nullptr});
    }
  }

  void AddRelationsToTarget() {
    for (const DataRelation* r : relations_) {
      const Plan* parent = PlanOf(r->get_ParentTable());
      const Plan* child = PlanOf(r->get_ChildTable());
      if (!parent || !child) continue;
      std::vector<DataColumn*> pc = Map(*parent, r->get_ParentColumns());
      std::vector<DataColumn*> cc = Map(*child, r->get_ChildColumns());
      if (pc.empty() || cc.empty()) continue;
      if (set_->get_Relations().Find(r->get_RelationName().view())) continue;
      bool present = false;
      for (const DataRelation* tr : set_->get_Relations())
        present = present || (SameList(tr->get_ParentColumns(), pc) && SameList(tr->get_ChildColumns(), cc));
      if (present) continue;
      auto rel = MakeRef<DataRelation>(r->get_RelationName(), pc, cc, r->get_ChildKeyConstraint() != nullptr);
      rel->set_Nested(r->get_Nested());
      DataTable* pt = parent->target;
      DataTable* ct = child->target;
      const int32_t pn = pt->get_Constraints().get_Count();
      const int32_t cn = ct->get_Constraints().get_Count();
      set_->get_Relations().Add(rel);
      // Keys the relation made for itself are the merge's too: they leave with it.
      for (int32_t i = pn; i < pt->get_Constraints().get_Count(); ++i)
        schema_log_.push_back(
            {Step::Constraint, Ref<DataTable>(pt), nullptr, pt->get_Constraints().get_Item(i), nullptr});
      if (ct != pt)
        for (int32_t i = cn; i < ct->get_Constraints().get_Count(); ++i)
          schema_log_.push_back(
              {Step::Constraint, Ref<DataTable>(ct), nullptr, ct->get_Constraints().get_Item(i), nullptr});
      schema_log_.push_back({Step::Relation, nullptr, nullptr, nullptr, rel});
    }
  }

  // --- rows ---

  // Matching by the target's primary key: the key's columns in the source, and the index of the
  // original keys of rows that the key index does not show under them (deleted rows, rows whose
  // key changed), made when first needed.
  struct Keys {
    UniqueConstraint* pk = nullptr;
    std::vector<const DataColumn*> source;
    std::vector<Object> probe;
    std::unique_ptr<internal::KeyIndex> former;
    bool former_built = false;
    std::vector<uint8_t>* written = nullptr;  // the target table's entry of written_
  };

  // Marks the records of a row this merge has just appended or overwritten.
  static void Mark(Keys& k, const DataRow& row) {
    if (!k.pk) return;
    std::vector<uint8_t>& w = *k.written;
    for (int32_t rec : {DataRowInternal::Current(row), DataRowInternal::Original(row)}) {
      if (rec < 0) continue;
      const auto at = static_cast<size_t>(rec);
      if (at >= w.size()) w.resize(std::max(at + 1, 2 * w.size()));
      w[at] = 1;
    }
  }

  static bool Marked(const Keys& k, int32_t rec) {
    const auto at = static_cast<size_t>(rec);
    return at < k.written->size() && (*k.written)[at];
  }

  // A second source row matched a row that this merge has already given another source row's
  // values (rows whose keys differ only under the source's rules, such as in letter case, or a
  // source that does not enforce its key): keeping either would silently drop the other, so the
  // merge is refused (and undone).
  [[noreturn]] static void Collide(const DataTable& t, const Keys& k) {
    std::string names, values;
    for (size_t i = 0; i < k.source.size(); ++i) {
      if (i) {
        names += ", ";
        values += ", ";
      }
      names += k.pk->get_Columns()[i]->get_ColumnName().view();
      values += k.probe[i].ToString();
    }
    throw ConstraintException("column(s) " + names + " of table " + Quote(t.get_TableName()) + " are constrained by " +
                              Quote(k.pk->get_ConstraintName()) +
                              " to be unique; two merged rows both match value(s) " + values +
                              " under the table's comparison rules, and only one of them could be kept");
  }

  Keys KeysOf(Plan& p) {
    DataTable& t = *p.target;
    Keys keys;
    keys.pk = t.get_PrimaryKeyConstraint();
    keys.written = &written_[&t];
    if (keys.pk) {
      for (const auto& kc : keys.pk->get_Columns()) {
        auto it = std::find_if(p.columns.begin(), p.columns.end(),
                               [&](const MergeColumn& m) { return m.target == kc.get(); });
        if (it == p.columns.end()) {
          keys.pk = nullptr;  // the source lacks a key column: rows cannot be matched
          break;
        }
        keys.source.push_back(it->source);
      }
      keys.probe.resize(keys.source.size());
    }
    return keys;
  }

  // True when the source's own rules already keep its rows' keys apart under the target's key: the
  // source enforces a unique constraint over exactly those columns, under the same comparison rules.
  static bool SourceKeysAreDistinct(const Plan& p, const Keys& k) {
    const DataTable& src = *p.source;
    if (src.get_DataSet() && !src.get_DataSet()->get_EnforceConstraints()) return false;
    const internal::KeyRules a = DataTableInternal::Rules(src), b = DataTableInternal::Rules(*p.target);
    if (a.ignore_case != b.ignore_case || a.culture.Name() != b.culture.Name()) return false;
    for (const Constraint* c : src.get_Constraints()) {
      auto* u = dynamic_cast<const UniqueConstraint*>(c);
      if (!u || u->get_Columns().size() != k.source.size()) continue;
      if (std::all_of(k.source.begin(), k.source.end(), [&](const DataColumn* sc) {
            return std::any_of(u->get_Columns().begin(), u->get_Columns().end(),
                               [&](const Ref<DataColumn>& x) { return x.get() == sc; });
          }))
        return true;
    }
    return false;
  }

  // Before any row changes: two source rows that keep their keys and whose keys are equal under the
  // target's rules would both match one target row (or the row the first one adds). Refusing them
  // here raises no row event. Rows whose key changes are left to the check in Match.
  void RefuseRepeatedKeys(Plan& p) {
    Keys k = KeysOf(p);
    if (!k.pk || SourceKeysAreDistinct(p, k)) return;
    std::vector<const internal::ColumnStorage*> storages;
    for (const DataColumn* c : k.source) storages.push_back(&DataColumnInternal::Storage(*c));
    const internal::KeyRules rules = DataTableInternal::Rules(*p.target);
    internal::KeyIndex seen(storages, rules);
    auto consider = [&](const DataRow& r) {
      const DataRowState st = r.get_RowState();
      if (st == DataRowState::Detached || st == DataRowState::Deleted) return;
      const int32_t cur = DataRowInternal::Current(r), orig = DataRowInternal::Original(r);
      for (const internal::ColumnStorage* s : storages)
        if (s->IsNull(cur) || (orig >= 0 && orig != cur && !s->Equals(orig, cur, rules))) return;
      seen.Insert(cur);
      if (seen.FindEqual(cur) < 0) return;
      for (size_t i = 0; i < storages.size(); ++i) k.probe[i] = storages[i]->Get(cur);
      Collide(*p.target, k);
    };
    if (p.all_rows) {
      for (const DataRow* r : p.source->get_Rows()) consider(*r);
    } else {
      for (const DataRow* r : p.rows) consider(*r);
    }
  }

  void Rows(Plan& p) {
    Keys keys = KeysOf(p);
    if (p.all_rows) {
      // Handlers may change the source's rows while the merge runs: hold them first.
      std::vector<Ref<DataRow>> rows(p.source->get_Rows().begin(), p.source->get_Rows().end());
      for (const auto& r : rows) Row(p, keys, *r);
    } else {
      for (const DataRow* r : p.rows) Row(p, keys, *r);
    }
  }

  DataRow* Match(DataTable& t, Keys& k, int32_t sourceRecord) {
    for (size_t i = 0; i < k.source.size(); ++i)
      k.probe[i] = DataColumnInternal::Storage(*k.source[i]).Get(sourceRecord);
    const auto& owners = DataTableInternal::Store(t).owners;
    const internal::KeyIndex& index = *ConstraintInternal::Index(*k.pk);
    int32_t rec = index.Find(k.probe.data());
    if (rec >= 0) {
      // A row this merge has written stands under this key: appending would repeat the key and
      // overwriting would drop that row's values. The key may stand twice while the merge runs
      // (rows that swap keys), so another row under it is taken first.
      if (Marked(k, rec)) {
        rec = index.FindEqual(rec);
        if (rec < 0 || Marked(k, rec)) Collide(t, k);
      }
      return owners[static_cast<size_t>(rec)];
    }
    if (!k.former_built) {
      k.former_built = true;
      std::vector<int32_t> records;
      for (const DataRow* r : t.get_Rows()) {
        int32_t o = DataRowInternal::Original(*r);
        if (o >= 0 && o != DataRowInternal::Current(*r)) records.push_back(o);
      }
      if (!records.empty()) {
        std::vector<const internal::ColumnStorage*> storages;
        for (const auto& c : k.pk->get_Columns()) storages.push_back(&DataColumnInternal::Storage(*c));
        internal::KeyRules rules = DataTableInternal::Rules(t);
        k.former = std::make_unique<internal::KeyIndex>(storages, rules);
        k.former->Rebuild(records, rules);
      }
    }
    if (!k.former) return nullptr;
    rec = k.former->Find(k.probe.data());
    if (rec < 0) return nullptr;
    DataRow* r = owners[static_cast<size_t>(rec)];
    // Handlers may have changed the row since the index was made.
    // A row this merge has written now stands under its new key, by which it was matched already.
    if (!r || DataRowInternal::Original(*r) != rec || r->get_RowState() == DataRowState::Detached || Marked(k, rec))
      return nullptr;
    return r;
  }

  void Row(Plan& p, Keys& k, const DataRow& src) {
    const DataRowState st = src.get_RowState();
    if (st == DataRowState::Detached) return;
    const int32_t scur = st == DataRowState::Deleted ? -1 : DataRowInternal::Current(src);
    const int32_t sorig = DataRowInternal::Original(src);
    DataRow* hit = k.pk ? Match(*p.target, k, sorig >= 0 ? sorig : scur) : nullptr;
    if (hit)
      Overwrite(p, k, *hit, st, scur, sorig);
    else
      Append(p, k, st, scur, sorig);
  }

  void Append(Plan& p, Keys& k, DataRowState st, int32_t scur, int32_t sorig) {
    DataTable& t = *p.target;
    Ref<DataRow> row = DataTableInternal::MakeRow(t);
    const int32_t rec = DataRowInternal::Current(*row);
    const int32_t first = scur >= 0 ? scur : sorig;
    for (const MergeColumn& m : p.columns)
      DataColumnInternal::Storage(*m.target).Set(rec, DataColumnInternal::Storage(*m.source).Get(first));
    DataTableInternal::RaiseChanging(t, *row, DataRowAction::Add);
    if (row->get_RowState() != DataRowState::Detached)
      throw InvalidOperationException("the row joined table " + Quote(t.get_TableName()) +
                                      " while it was being merged");
    RowImage image{rec, -1, st};
    if (st == DataRowState::Deleted) {
      image = {-1, rec, st};
    } else if (sorig >= 0) {
      image.original = sorig == scur ? rec : DataTableInternal::MergeRecord(t, row.get(), -1, sorig, p.columns);
    }
    DataTableInternal::JoinRow(t, *row, image);
    if (!Fresh(&t)) row_log_.push_back({row, false, {}});
    Mark(k, *row);
    DataTableInternal::RaiseChanged(t, *row, DataRowAction::Add);
  }

  void Overwrite(Plan& p, Keys& k, DataRow& row, DataRowState st, int32_t scur, int32_t sorig) {
    DataTable& t = *p.target;
    Ref<DataRow> keep(&row);
    DataTableInternal::RaiseChanging(t, row, DataRowAction::Change);
    if (row.get_RowState() == DataRowState::Detached)
      throw InvalidOperationException("the row left table " + Quote(t.get_TableName()) + " while it was being merged");
    const RowImage old = DataTableInternal::Image(row);
    // Fields the source does not have keep the target row's values.
    const int32_t cur_base = old.current >= 0 ? old.current : old.original;
    const int32_t orig_base = old.original >= 0 ? old.original : old.current;
    RowImage now = old;
    if (!preserve_) {
      now.current = scur >= 0 ? DataTableInternal::MergeRecord(t, &row, cur_base, scur, p.columns) : -1;
      if (sorig < 0)
        now.original = -1;
      else if (sorig == scur)
        now.original = now.current;
      else
        now.original = DataTableInternal::MergeRecord(t, &row, orig_base, sorig, p.columns);
      now.state = st;
    } else {
      // The target's current values stay; the source's latest values become the original ones.
      const int32_t from = scur >= 0 ? scur : sorig;
      now.original = DataTableInternal::MergeRecord(t, &row, orig_base, from, p.columns);
      if (old.state != DataRowState::Deleted) {
        if (SameValues(t, old.current, now.original)) {
          DataTableInternal::FreeRecord(t, now.original);
          now.original = old.current;
          now.state = DataRowState::Unchanged;
        } else {
          now.state = DataRowState::Modified;
        }
      }
    }
    DataTableInternal::SetImage(t, row, now);
    if (Fresh(&t))
      DataTableInternal::FreeUnused(t, row, old);
    else
      row_log_.push_back({keep, true, old});
    Mark(k, row);
    DataTableInternal::RaiseChanged(t, row, DataRowAction::Change);
  }

  static bool SameValues(const DataTable& t, int32_t a, int32_t b) {
    for (const DataColumn* c : t.get_Columns()) {
      const internal::ColumnStorage& s = DataColumnInternal::Storage(*c);
      if (!(s.Get(a) == s.Get(b))) return false;
    }
    return true;
  }

  // --- the end: check, or undo ---

  void Check(bool was) {
    if (set_) {
      if (was) set_->set_EnforceConstraints(true);
      return;
    }
    // A table in no data set: its own rules, and the foreign keys of other tables onto it.
    DataTable& t = *plans_.front().target;
    try {
      DataTableInternal::CheckAll(t);
      std::vector<const Constraint*> onto = DataTableInternal::Store(t).parent_side;
      for (const Constraint* fk : onto)
        if (fk->get_Table() != &t) ConstraintInternal::CheckAll(*fk);
    } catch (const NoNullAllowedException& e) {
      throw ConstraintException(std::string("the merge breaks a rule: ") + e.what());
    }
  }

  // Handlers hear of each undone row as of a rollback; what they throw then is dropped, so that the
  // undo completes and the merge's own error reaches the caller.
  template <class F>
  static void Quietly(F f) {
    try {
      f();
    } catch (...) {
    }
  }

  void Undo() {
    for (size_t i = row_log_.size(); i-- > 0;) {
      RowStep& s = row_log_[i];
      DataTable* t = s.row->get_Table();
      if (!t || s.row->get_RowState() == DataRowState::Detached) continue;
      Quietly([&] { DataTableInternal::RaiseChanging(*t, *s.row, DataRowAction::Rollback); });
      if (s.row->get_RowState() == DataRowState::Detached) continue;
      if (s.overwritten) {
        const RowImage merged = DataTableInternal::Image(*s.row);
        DataTableInternal::SetImage(*t, *s.row, s.before);
        DataTableInternal::FreeUnused(*t, *s.row, merged);
      } else {
        DataTableInternal::UnjoinRow(*t, *s.row);
      }
      Quietly([&] { DataTableInternal::RaiseChanged(*t, *s.row, DataRowAction::Rollback); });
    }
    row_log_.clear();
    for (size_t i = schema_log_.size(); i-- > 0;) {
      SchemaStep& s = schema_log_[i];
      Quietly([&] {
        switch (s.kind) {
          case Step::AllowNull:
            s.column->set_AllowDBNull(true);
            break;  // logged only when it went false
          case Step::Promoted:
            ConstraintInternal::SetPrimary(static_cast<UniqueConstraint&>(*s.constraint), false);
            DataTableInternal::SetPrimaryKey(*s.table, nullptr);
            break;
          case Step::Constraint:
            DataTableInternal::DropConstraint(*s.table, *s.constraint);
            break;
          case Step::Relation:
            internal::DataRelationInternal::SetConstraints(*s.relation, nullptr, nullptr);
            set_->get_Relations().Remove(s.relation.get());
            break;
          case Step::Column:
            s.table->get_Columns().Remove(s.column.get());
            break;
          case Step::Table:
            set_->get_Tables().Remove(s.table.get());
            break;
        }
      });
    }
    schema_log_.clear();
    for (const Counters& c : counters_) {
      DataTableInternal::ColumnNameCounter(*c.table) = c.columns;
      DataTableInternal::ConstraintNameCounter(*c.table) = c.constraints;
    }
  }

  DataSet* set_;
  bool preserve_;
  MissingSchemaAction action_;
  std::vector<Plan> plans_;
  std::vector<const DataRelation*> relations_;
  std::vector<SchemaStep> schema_log_;
  std::vector<RowStep> row_log_;
  std::vector<Counters> counters_;
  std::unordered_set<const DataTable*> added_;
  // Per target table, the records of the rows this merge appended or overwrote (by record number):
  // a source row whose key finds one of them collides with an earlier source row.
  std::unordered_map<const DataTable*, std::vector<uint8_t>> written_;
};

// Runs m for a data set. When it throws, the data set's counters behind automatic table and relation
// names (private to DataSet, so its Merge passes them) are set back, and the error propagates.
void RunKeepingNames(Merger& m, int32_t& table_names, int32_t& relation_names) {
  const int32_t tables = table_names, relations = relation_names;
  try {
    m.Run();
  } catch (...) {
    table_names = tables;
    relation_names = relations;
    throw;
  }
}

}  // namespace

void DataSet::Merge(const DataSet& source, bool preserveChanges, MissingSchemaAction missingSchemaAction) {
  CheckAction(missingSchemaAction);
  if (&source == this) return;
  Merger m(this, preserveChanges, missingSchemaAction);
  for (DataTable* t : source.get_Tables()) m.AddSource(*t, nullptr, {}, true);
  m.AddRelations(source.get_Relations());
  RunKeepingNames(m, tables_.next_auto_name_, relations_.next_auto_name_);
}

void DataSet::Merge(const DataTable& table, bool preserveChanges, MissingSchemaAction missingSchemaAction) {
  CheckAction(missingSchemaAction);
  if (table.get_DataSet() == this) return;
  Merger m(this, preserveChanges, missingSchemaAction);
  // The merge only reads the source; the plan keeps a mutable pointer because a missing table is
  // added as the source's Clone, which the framework declares on a mutable table.
  m.AddSource(const_cast<DataTable&>(table), nullptr, {}, true);
  RunKeepingNames(m, tables_.next_auto_name_, relations_.next_auto_name_);
}

void DataSet::Merge(const std::vector<DataRow*>& rows, bool preserveChanges, MissingSchemaAction missingSchemaAction) {
  CheckAction(missingSchemaAction);
  // The rows grouped by table, in the order the tables first appear; rows of this data set's own
  // tables are already here and are left alone.
  std::vector<std::pair<DataTable*, std::vector<const DataRow*>>> groups;
  std::unordered_set<const DataRow*> seen;
  for (const DataRow* r : rows) {
    if (!r) throw ArgumentNullException("the rows to merge hold a null reference");
    DataTable* t = r->get_Table();
    if (!t) throw ArgumentException("a row to merge belongs to a table that no longer exists");
    if (r->get_RowState() == DataRowState::Detached)
      throw ArgumentException("a row to merge does not stand in its table " + Quote(t->get_TableName()));
    if (t->get_DataSet() == this || !seen.insert(r).second) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == t; });
    if (it == groups.end()) {
      groups.emplace_back(t, std::vector<const DataRow*>{});
      it = groups.end() - 1;
    }
    it->second.push_back(r);
  }
  if (groups.empty()) return;
  Merger m(this, preserveChanges, missingSchemaAction);
  for (auto& g : groups) m.AddSource(*g.first, nullptr, std::move(g.second), false);
  RunKeepingNames(m, tables_.next_auto_name_, relations_.next_auto_name_);
}

void DataTable::Merge(DataTable& table, bool preserveChanges, MissingSchemaAction missingSchemaAction) {
  CheckAction(missingSchemaAction);
  if (&table == this) return;
  Merger m(set_, preserveChanges, missingSchemaAction);
  m.AddSource(table, this, {}, true);
  m.Run();
}

}  // namespace dataset
