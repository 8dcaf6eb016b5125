// Copying a table's schema and rows (Clone and Copy).
#include <algorithm>

#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>

namespace dataset::internal {

void DataTableInternal::CopySchema(const DataTable& source, DataTable& target) {
  // The new instance may come with a schema of its own (a derived table's constructor): the
  // source's schema replaces it.
  target.get_Rows().Clear();
  target.get_Constraints().Clear();
  target.get_Columns().Clear();
  target.name_ = source.name_;
  if (source.ns_set_) target.set_Namespace(source.ns_);
  target.prefix_ = source.prefix_;
  // The copy compares keys as the source does, even outside any data set (a case-sensitive or a
  // Turkic source may hold keys that would collide under the invariant rules); whether each rule
  // was set on the table or followed its data set carries over.
  target.locale_ = source.get_Locale();
  target.locale_set_ = source.locale_set_;
  target.case_sensitive_ = source.get_CaseSensitive();
  target.case_set_ = source.case_set_;
  target.min_capacity_ = source.min_capacity_;
  target.display_expression_ = source.display_expression_;
  for (const DataColumn* c : source.get_Columns()) {
    auto copy = MakeRef<DataColumn>(c->get_ColumnName(), c->get_DataType(), String(), c->get_ColumnMapping());
    copy->set_AllowDBNull(c->get_AllowDBNull());
    copy->set_DefaultValue(c->get_DefaultValue());
    copy->set_Namespace(c->get_Namespace());
    copy->set_Prefix(c->get_Prefix());
    target.get_Columns().Add(copy);
  }
  auto map = [&](const std::vector<Ref<DataColumn>>& cols) {
    std::vector<DataColumn*> out;
    for (const auto& c : cols) out.push_back(target.get_Columns().Find(c->get_ColumnName().view()));
    return out;
  };
  for (const Constraint* c : source.get_Constraints()) {
    if (auto* u = dynamic_cast<const UniqueConstraint*>(c)) {
      target.get_Constraints().Add(MakeRef<UniqueConstraint>(u->get_ConstraintName(), map(u->get_Columns()),
                                                             u->get_IsPrimaryKey()));
    } else if (auto* f = dynamic_cast<const ForeignKeyConstraint*>(c); f && f->get_RelatedTable() == &source) {
      // A foreign key within the table itself stands on this table alone.
      target.get_Constraints().Add(
          MakeRef<ForeignKeyConstraint>(f->get_ConstraintName(), map(f->get_RelatedColumns()), map(f->get_Columns())));
    }
  }
}

void DataTableInternal::CopyRows(const DataTable& source, DataTable& target) {
  const auto& scols = source.get_Columns();
  const auto& tcols = target.get_Columns();
  std::vector<const DataColumn*> from;
  for (const DataColumn* c : tcols) from.push_back(scols.Find(c->get_ColumnName().view()));
  auto values = [&](int32_t record) {
    std::vector<Object> v;
    v.reserve(from.size());
    for (const DataColumn* c : from) v.push_back(c ? DataColumnInternal::Storage(*c).Get(record) : Object(DBNull));
    return v;
  };
  // Rules are checked once at the end: a copy of consistent rows is consistent, and a foreign key
  // within the table may see children before parents.
  DataSet* set = target.get_DataSet();
  bool was = set ? set->get_EnforceConstraints() : true;
  if (set) set->set_EnforceConstraints(false);
  try {
    for (const DataRow* r : source.get_Rows()) {
      DataRowState st = r->get_RowState();
      std::vector<Object> cur, orig;
      if (r->current_ >= 0 && st != DataRowState::Deleted) cur = values(r->current_);
      if (r->original_ >= 0) orig = values(r->original_);
      LoadRow(target, st == DataRowState::Deleted ? nullptr : &cur, r->original_ >= 0 ? &orig : nullptr, st);
    }
    if (set) set->set_EnforceConstraints(was);
  } catch (...) {
    if (set) {
      try {
        set->set_EnforceConstraints(was);
      } catch (...) {
      }
    }
    throw;
  }
}

}  // namespace dataset::internal
