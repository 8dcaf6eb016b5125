// DataTable: a table of rows over a set of columns, with constraints, change tracking and row
// events.
//
//   auto t = dataset::MakeRef<dataset::DataTable>("client");
//   auto id = t->get_Columns().Add("id", dataset::Type::String());
//   t->get_Constraints().Add(dataset::MakeRef<dataset::UniqueConstraint>("pk", id.get(), true));
//   auto row = t->NewRow();
//   row->set_Item(id, dataset::String("C1"));
//   t->get_Rows().Add(row);
//   t->add_RowChanged(dataset::DataRowChangeEventHandler(&me, &Me::OnChanged));
//
// A reference object made with MakeRef (derived tables too). Owned by the data set's table
// collection while it stands there; a Ref held elsewhere keeps it alive after removal, rows
// included. It owns its columns, constraints and rows. Namespace, Locale and CaseSensitive follow
// the data set's unless set on the table (Is...Set tells). Row events run on the thread that makes
// the change, nested when a handler changes rows itself. Not thread-safe: use a table from one
// thread at a time.
//
// Derived tables override the protected hooks: NewRowFromBuilder (every row the table makes comes
// from it), CreateInstance (Clone makes its copy through it), GetRowType, and the four row-event
// hooks, whose base versions raise the public events.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/data/constraint_collection.h>
#include <quillomar/framework_contract/data/data_column_collection.h>
#include <quillomar/framework_contract/data/data_row_builder.h>
#include <quillomar/framework_contract/data/data_row_change_event_args.h>
#include <quillomar/framework_contract/data/data_row_collection.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset {

class DataSet;
class DataRelation;
class UniqueConstraint;
namespace internal {
class DataTableInternal;
struct TableStore;
}  // namespace internal

class DataTable : public RefCounted {
 public:
  DataTable();
  explicit DataTable(String tableName);
  DataTable(String tableName, String tableNamespace);

  const String& get_TableName() const noexcept { return name_; }
  // Renames; DuplicateNameException when the data set holds another table of that name.
  void set_TableName(String name);
  // The table's namespace, or the data set's when not set on the table.
  String get_Namespace() const;
  void set_Namespace(String ns);
  bool IsNamespaceSet() const noexcept { return ns_set_; }
  const String& get_Prefix() const noexcept { return prefix_; }
  void set_Prefix(String prefix) { prefix_ = prefix.IsNull() ? String("") : std::move(prefix); }
  // The table's culture, or the data set's when not set on the table. A table in no data set has
  // its own: the invariant culture unless set, or the one its source had when it is a copy.
  CultureInfo get_Locale() const;
  // Re-keys the indexes under the new culture; refused with ConstraintException, the setting left
  // as it was, when two keys would then collide while constraints are enforced.
  void set_Locale(const CultureInfo& culture);
  bool IsLocaleSet() const noexcept { return locale_set_; }
  // The table's case rule, or the data set's when not set on the table; as get_Locale for a table
  // in no data set (false unless set or copied).
  bool get_CaseSensitive() const;
  // As set_Locale, for the case rule.
  void set_CaseSensitive(bool caseSensitive);
  bool IsCaseSensitiveSet() const noexcept { return case_set_; }
  // The number of rows the table prepares room for; 50 unless set. Negative: ArgumentOutOfRange.
  int32_t get_MinimumCapacity() const noexcept { return min_capacity_; }
  void set_MinimumCapacity(int32_t capacity);
  // Kept as text; never evaluated.
  const String& get_DisplayExpression() const noexcept { return display_expression_; }
  void set_DisplayExpression(String expression) {
    display_expression_ = expression.IsNull() ? String("") : std::move(expression);
  }

  DataColumnCollection& get_Columns() noexcept { return columns_; }
  const DataColumnCollection& get_Columns() const noexcept { return columns_; }
  ConstraintCollection& get_Constraints() noexcept { return constraints_; }
  const ConstraintCollection& get_Constraints() const noexcept { return constraints_; }
  DataRowCollection& get_Rows() noexcept { return rows_; }
  const DataRowCollection& get_Rows() const noexcept { return rows_; }
  // The columns of the primary key, empty when there is none.
  std::vector<Ref<DataColumn>> get_PrimaryKey() const;
  // Makes columns the primary key (a primary-key UniqueConstraint, or an equal unique one promoted
  // to be the key) in place of the old key; an empty list removes the key, the current key's
  // columns change nothing. Refused with the old key left in place: ArgumentException when the old
  // key is needed by a relation or a foreign key, or a column is null, named twice or of another
  // table; while constraints are enforced, DataException when a key column holds a null and
  // ConstraintException when the columns hold a repeated key.
  void set_PrimaryKey(const std::vector<DataColumn*>& columns);
  UniqueConstraint* get_PrimaryKeyConstraint() const noexcept { return primary_key_; }
  // The data set whose collection holds the table, or null.
  DataSet* get_DataSet() const noexcept { return set_; }
  // Relations in which this table is the parent / the child.
  std::vector<DataRelation*> get_ChildRelations() const;
  std::vector<DataRelation*> get_ParentRelations() const;
  // True when the rules are checked: the data set's EnforceConstraints, or always without one.
  bool EnforcesConstraints() const noexcept;

  // A new detached row, made through NewRowFromBuilder, fields at the columns' defaults.
  Ref<DataRow> NewRow();
  // Removes every row; ConstraintException when another table holds child rows of them.
  void Clear();
  // Removes rows, constraints, relations' use of the table, and columns.
  virtual void Reset();
  // Makes every row's current values its original ones (deleted rows leave the table), as one
  // operation: RowChanging with action Commit for each changed row first, then every row at once,
  // then RowChanged for each. A RowChanging handler that throws leaves every row as it was; when a
  // RowChanged handler throws, the others still run and the first error propagates afterwards.
  // Rows that leave are detached; iterators over the rows are invalidated.
  void AcceptChanges();
  // Restores every row's original values (added rows leave the table) as one operation, as
  // AcceptChanges does with action Rollback. The rules are judged on the result as a whole, so
  // rows that exchanged keys can be rolled back. While constraints are enforced, a result that
  // breaks a rule (a repeated key, a null in a required column, a child row without its parent) is
  // refused with ConstraintException or NoNullAllowedException and every row stays as it was
  // (RowChanging has been raised; RowChanged is not).
  void RejectChanges();
  bool HasChanges() const noexcept;
  // True when a row of the table has an error text (DataRow::get_RowError).
  bool get_HasErrors() const noexcept;
  // The rows of the table that have an error text, in row order.
  std::vector<Ref<DataRow>> GetErrors() const;
  // Clears the error text of every row.
  void ClearErrors() noexcept;

  // A table of the same class (through CreateInstance) with this table's schema and no rows: the
  // columns with all their settings, the constraints that stand on this table alone, the primary
  // key, and the table's settings. The copy has the table's effective culture and case rule, each
  // marked as set or inherited as it is here: an inherited one follows the data set that the copy
  // joins. Columns the new instance already has are replaced.
  virtual Ref<DataTable> Clone();
  // Clone, then every row with its state and original values.
  Ref<DataTable> Copy();
  // Merges table's rows (and schema, as missingSchemaAction says) into this table; see DataSet::Merge.
  void Merge(DataTable& table, bool preserveChanges = false, MissingSchemaAction missingSchemaAction = MissingSchemaAction::Add);

  void add_RowChanging(const DataRowChangeEventHandler& h) { Combine(row_changing_, h); }
  void remove_RowChanging(const DataRowChangeEventHandler& h) { RemoveHandler(row_changing_, h); }
  void add_RowChanged(const DataRowChangeEventHandler& h) { Combine(row_changed_, h); }
  void remove_RowChanged(const DataRowChangeEventHandler& h) { RemoveHandler(row_changed_, h); }
  void add_RowDeleting(const DataRowChangeEventHandler& h) { Combine(row_deleting_, h); }
  void remove_RowDeleting(const DataRowChangeEventHandler& h) { RemoveHandler(row_deleting_, h); }
  void add_RowDeleted(const DataRowChangeEventHandler& h) { Combine(row_deleted_, h); }
  void remove_RowDeleted(const DataRowChangeEventHandler& h) { RemoveHandler(row_deleted_, h); }

 protected:
  ~DataTable() override;

  // Makes the table's rows; a derived table returns its own row class made from builder.
  virtual Ref<DataRow> NewRowFromBuilder(const DataRowBuilder& builder);
  // A new, empty table of this class; Clone fills it.
  virtual Ref<DataTable> CreateInstance();
  // The class of the table's rows.
  virtual Type GetRowType();
  // Row-event hooks; the base versions raise RowChanging, RowChanged, RowDeleting, RowDeleted.
  virtual void OnRowChanging(const DataRowChangeEventArgs& e);
  virtual void OnRowChanged(const DataRowChangeEventArgs& e);
  virtual void OnRowDeleting(const DataRowChangeEventArgs& e);
  virtual void OnRowDeleted(const DataRowChangeEventArgs& e);
  // True when something may observe the making and joining of the table's rows: the base says so
  // for a handler of any of the four row events and for every derived class (whose hooks may do
  // anything). A derived table whose hooks only make its rows and raise its own events overrides it
  // and answers for those. When nothing observes them, the XML reader may check a whole document
  // before it makes any row, and the record reader put a table's keys into its indexes all at once.
  virtual bool RowsObserved() const;
  // True when one of the four row events has a handler.
  bool HasRowEventHandlers() const noexcept {
    return !row_changing_.IsNull() || !row_changed_.IsNull() || !row_deleting_.IsNull() || !row_deleted_.IsNull();
  }

 private:
  friend class internal::DataTableInternal;
  friend class DataTableCollection;
  friend class DataSet;
  static void Combine(DataRowChangeEventHandler& list, const DataRowChangeEventHandler& h) {
    list = DataRowChangeEventHandler::Combine(list, h);
  }
  static void RemoveHandler(DataRowChangeEventHandler& list, const DataRowChangeEventHandler& h) {
    list = DataRowChangeEventHandler::Remove(list, h);
  }

  String name_;
  String ns_;
  String prefix_{""};
  String display_expression_{""};
  // The table's own culture and case rule: in force when set on the table (the flags) or when the
  // table stands in no data set.
  CultureInfo locale_;
  bool ns_set_ = false;
  bool locale_set_ = false;
  bool case_set_ = false;
  bool case_sensitive_ = false;
  int32_t min_capacity_ = 50;
  DataSet* set_ = nullptr;
  UniqueConstraint* primary_key_ = nullptr;
  DataColumnCollection columns_{this};
  ConstraintCollection constraints_{this};
  DataRowCollection rows_{this};
  std::unique_ptr<internal::TableStore> store_;
  DataRowChangeEventHandler row_changing_;
  DataRowChangeEventHandler row_changed_;
  DataRowChangeEventHandler row_deleting_;
  DataRowChangeEventHandler row_deleted_;
};

}  // namespace dataset
