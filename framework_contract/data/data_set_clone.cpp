// DataSet::Clone and DataSet::Copy.
#include <quillomar/framework_contract/data/data_set.h>

#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

namespace dataset {

namespace {

// Finds, for each source column, the column in target with the same table name, namespace and
// column name. The result keeps the order of cols, so the parent and child lists of a key still
// pair up index by index.
std::vector<DataColumn*> MapColumns(DataSet& target, const std::vector<Ref<DataColumn>>& cols) {
  std::vector<DataColumn*> out;
  for (const auto& c : cols) {
    const DataTable* t = c->get_Table();
    DataTable* mt = target.get_Tables().Find(t->get_TableName().view(), t->get_Namespace().view());
    DataColumn* mc = mt ? mt->get_Columns().Find(c->get_ColumnName().view()) : nullptr;
    // mc is null both when the table is missing and when only the column is.
    if (!mc)
      throw InvalidOperationException("column '" + c->get_ColumnName().str() + "' of table '" +
                                      t->get_TableName().str() + "' has no counterpart in the copy");
    out.push_back(mc);
  }
  return out;
}

}  // namespace

std::unique_ptr<DataSet> DataSet::Clone() const {
  std::unique_ptr<DataSet> copy = CreateInstance();
  if (!copy) throw InvalidOperationException("CreateInstance of data set '" + name_.str() + "' returned null");
  // A derived data set may come with tables of its own; the source's schema replaces them.
  copy->Reset();
  copy->set_EnforceConstraints(false);
  // The settings go in while the copy has no tables, so there are no keys to rebuild for the new
  // culture or case rule.
  copy->name_ = name_;
  copy->prefix_ = prefix_;
  copy->ns_ = ns_;
  copy->locale_ = locale_;
  copy->case_sensitive_ = case_sensitive_;
  // Every table must be in place before the loops below, since a key may point to a table later in
  // the collection.
  for (DataTable* t : tables_) copy->get_Tables().Add(internal::DataSetInternal::CloneTable(*t));
  // Foreign keys between tables (a table's own Clone copies only those within the table).
  for (DataTable* t : tables_)
    for (Constraint* c : t->get_Constraints())
      if (auto* fk = dynamic_cast<ForeignKeyConstraint*>(c); fk && fk->get_RelatedTable() != t) {
        auto child = MapColumns(*copy, fk->get_Columns());
        auto parent = MapColumns(*copy, fk->get_RelatedColumns());
        child[0]->get_Table()->get_Constraints().Add(
            MakeRef<ForeignKeyConstraint>(fk->get_ConstraintName(), parent, child));
      }
  for (DataRelation* r : relations_) {
    // The last argument asks for a foreign key only where the source relation has one.
    auto rel = MakeRef<DataRelation>(r->get_RelationName(), MapColumns(*copy, r->get_ParentColumns()),
                                     MapColumns(*copy, r->get_ChildColumns()), r->get_ChildKeyConstraint() != nullptr);
    rel->set_Nested(r->get_Nested());
    copy->get_Relations().Add(rel);
  }
  copy->set_EnforceConstraints(enforce_);
  return copy;
}

std::unique_ptr<DataSet> DataSet::Copy() const {
  std::unique_ptr<DataSet> copy = Clone();
  // Clone has restored the source's setting, so checking goes off again: a child table may be
  // filled before its parent.
  copy->set_EnforceConstraints(false);
  for (DataTable* t : tables_) {
    DataTable* target = copy->get_Tables().Find(t->get_TableName().view(), t->get_Namespace().view());
    internal::DataTableInternal::CopyRows(*t, *target);
  }
  // If the source enforces constraints, this checks all copied rows at once; a ConstraintException
  // here destroys the copy.
  copy->set_EnforceConstraints(enforce_);
  return copy;
}

}  // namespace dataset
