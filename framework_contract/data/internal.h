// The framework's internal operations: what the framework's own parts (rows, tables, constraints,
// XML reading, records, merging) call on each other and users do not. One named friend per class.
// Not part of the public interface: its members may change without notice.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <quillomar/framework_contract/data/column_storage.h>
#include <quillomar/framework_contract/data/constraint.h>
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/key_index.h>
#include <quillomar/framework_contract/data/paged_array.h>
#include <quillomar/framework_contract/data/unique_constraint.h>

namespace dataset::internal {

// Records of one table: which row owns each record, and the free ones.
struct TableStore {
  PagedArray<DataRow*> owners;
  std::vector<bool> used;
  std::vector<int32_t> free;
  int32_t capacity = 0;
  int32_t high = 0;
  // Foreign keys of other tables (or this one) whose parent columns are in this table.
  std::vector<const Constraint*> parent_side;
  // The error texts of the rows that have one (DataRow::set_RowError). Kept beside the rows rather
  // than in them, since few rows ever carry an error; a row's entry leaves with the row object.
  std::unordered_map<const DataRow*, std::string> row_errors;
};

class DataColumnInternal {
 public:
  static ColumnStorage& Storage(const DataColumn& c) { return *c.storage_; }
  static void Attach(DataColumn& c, DataTable* table, int32_t ordinal, int32_t records);
  static void Detach(DataColumn& c);
  static void SetOrdinal(DataColumn& c, int32_t ordinal) { c.ordinal_ = ordinal; }
  // Counts the constraints whose keys include the column, so writes can tell cheaply whether a
  // key is involved.
  static void AddKeyUse(DataColumn& c, int delta) noexcept { c.key_uses_ += delta; }
  static bool InKey(const DataColumn& c) noexcept { return c.key_uses_ > 0; }
};

class DataRowInternal {
 public:
  static int32_t Current(const DataRow& r) noexcept { return r.current_; }
  static int32_t Original(const DataRow& r) noexcept { return r.original_; }
  static void SetTable(DataRow& r, DataTable* t) noexcept { r.table_ = t; }
  // The usual read of an integer field, inline: true, with the value in out, for a column of the
  // row's live table, a row with current values and a field holding an integer; false for every
  // other case (DataRow::get_ItemAs<int32_t> then gives the value or the error).
  static bool TryReadInt32(const DataRow& r, const DataColumn* column, int32_t& out) noexcept {
    return column && r.table_ && column->get_Table() == r.table_ && r.current_ >= 0 &&
           r.state_ != DataRowState::Deleted && DataColumnInternal::Storage(*column).TryReadInt32(r.current_, out);
  }
};

class ConstraintInternal {
 public:
  static void CheckAdd(const Constraint& c, const DataRow* row, int32_t record) { c.CheckAdd(row, record); }
  static void CheckChange(const Constraint& c, const DataRow* row, int32_t oldRecord, int32_t newRecord) {
    c.CheckChange(row, oldRecord, newRecord);
  }
  static void CheckAll(const Constraint& c) { c.CheckAll(); }
  static void Attach(Constraint& c, DataTable* t) { c.Attach(t); }
  // The unique index of a unique constraint.
  static KeyIndex* Index(const UniqueConstraint& u) { return u.index_.get(); }
  static void CheckParentLeaves(const Constraint& fk, const DataRow* parent, int32_t record, int32_t newRecord);
  // Marks a unique constraint as a primary key or not (the table's key pointer is the caller's).
  static void SetPrimary(UniqueConstraint& u, bool primary) noexcept { u.primary_ = primary; }
};

class DataRelationInternal {
 public:
  static void SetDataSet(DataRelation& r, DataSet* s) noexcept { r.set_ = s; }
  static void SetConstraints(DataRelation& r, Ref<UniqueConstraint> parentKey, Ref<ForeignKeyConstraint> childKey);
};

class DataTableInternal {
 public:
  static TableStore& Store(DataTable& t) { return *t.store_; }
  static const TableStore& Store(const DataTable& t) { return *t.store_; }
  // The comparison rules of the table's keys.
  static KeyRules Rules(const DataTable& t);
  static int32_t NewRecord(DataTable& t, DataRow* owner);
  // Makes room for `more` rows (records, the row list, the unique indexes), so that loading that
  // many grows nothing on the way.
  static void ReserveRows(DataTable& t, size_t more);
  static void FreeRecord(DataTable& t, int32_t record);
  // A new record holding a copy of from's values.
  static int32_t CopyRecord(DataTable& t, int32_t from, DataRow* owner);
  static void SetRecordValue(DataTable& t, int32_t record, const DataColumn& c, const Object& converted);

  // Makes a row through the table's NewRowFromBuilder, its fields at the columns' defaults (or, when
  // defaults is false, as the new record holds them: for a caller that writes every field next).
  static Ref<DataRow> MakeRow(DataTable& t, bool defaults = true);
  // The row NewRowFromBuilder makes for record rec; when that fails, give_back(t, rec) is called
  // (FreeRecord for a new record, UnparkRecord for a parked one) before the error propagates.
  static Ref<DataRow> MakeRowFor(DataTable& t, int32_t rec, void (*give_back)(DataTable&, int32_t));
  // Puts a row into the table as it stands in a copy, a record or a document: current values
  // (null for a deleted row), original values (null for an added row), and state. Values are
  // converted to the columns' types. Checks rules and raises events as an add does (action Add;
  // for rows that are not Added, ChangeCurrentAndOriginal is not used: Add is reported). Returns
  // the row.
  // With index false the row does not go into the table's unique indexes: the caller puts every row
  // it loaded there at once afterwards (IndexLoadedRows), which only a caller that knows nothing can
  // look the rows up in between may do (RowsObserved).
  static Ref<DataRow> LoadRow(DataTable& t, const std::vector<Object>* current, const std::vector<Object>* original,
                              DataRowState state, bool index = true);
  // The loading step of the readers (XML data, records): as LoadRow with state Added or Unchanged,
  // but values of the columns' types are moved into the new record rather than copied (values is
  // left holding moved-from values); others are converted. values has one entry per column.
  static Ref<DataRow> LoadNewRow(DataTable& t, std::vector<Object>& values, DataRowState state, bool index = true);
  // One value of a row being loaded into record: moved in when of the column's type, else converted
  // (ArgumentException when it cannot be).
  static void TakeValue(const DataColumn& c, int32_t record, Object& value) {
    ColumnStorage& storage = DataColumnInternal::Storage(c);
    if (value.Code() == c.get_DataType().Code())
      storage.Take(record, value);
    else
      storage.Set(record, c.ConvertValue(value));
  }
  // The last step of loading an added or unchanged row whose values are in place: its Add events,
  // the table's rules, the indexes and the row list.
  static Ref<DataRow> JoinLoadedRow(DataTable& t, Ref<DataRow> row, DataRowState state, bool index = true);
  // Puts the current records of rows (loaded with index false) into each unique index of t.
  static void IndexLoadedRows(DataTable& t, const Ref<DataRow>* rows, size_t count);
  // Loading in two steps, for a reader that checks a whole document before any row joins. Parking
  // takes a new record, moves values into it as LoadNewRow does and puts it into the unique indexes
  // (so that later keys are checked against it), with no row, no event and nothing in the row list.
  // Unparking takes it out again. Joining makes the record's row through NewRowFromBuilder and joins
  // it as JoinLoadedRow does (events, rules, the row list); when that fails the record is unparked.
  static int32_t ParkRecord(DataTable& t, std::vector<Object>& values);
  static void UnparkRecord(DataTable& t, int32_t record) noexcept;
  static Ref<DataRow> JoinParkedRecord(DataTable& t, int32_t record, DataRowState state);
  // Makes room in the row list for `more` rows.
  static void ReserveRowList(DataTable& t, size_t more) { t.rows_.items_.reserve(t.rows_.items_.size() + more); }
  // True when something may observe the making and joining of rows: a handler of a row event, a
  // subclass that handles the event hooks or makes rows its own way.
  static bool RowsObserved(const DataTable& t) { return t.RowsObserved(); }

  // Row operations (the public members of DataRow and DataRowCollection call these).
  static void AddRow(DataTable& t, DataRow& row);
  // Writes values[i] into columns[i] as one change.
  static void SetValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                        std::span<const Object> values);
  // As SetValues, but values of the columns' types are moved into storage (values is left holding
  // moved-from values), so that a text nobody else holds can be packed.
  static void TakeValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                         std::span<Object> values);
  static void DeleteRow(DataTable& t, DataRow& row);
  static void RemoveRow(DataTable& t, DataRow& row);
  // DataRowCollection::RemoveIf: takes out every row that match selects, all or nothing.
  static int32_t RemoveRows(DataTable& t, const std::function<bool(const DataRow&)>& match);
  static void AcceptRow(DataTable& t, DataRow& row);
  static void RejectRow(DataTable& t, DataRow& row);
  // Accepts (action Commit) or rejects (Rollback) the changes of every row of tables as one
  // operation: RowChanging for each changed row first (a handler's refusal changes nothing), then
  // every row at once, the rules checked on the result as a whole (a refusal puts every row back
  // and propagates), then RowChanged for each row.
  static void SettleAll(std::span<DataTable* const> tables, DataRowAction action);
  // Leaves row detached after it left the collection: it keeps its last values (a deleted row
  // its original ones) and gives the other record back.
  static void Detach(DataTable& t, DataRow& row, int32_t current, int32_t original);
  // Copies source's schema (columns, constraints on source alone, primary key, settings set on the
  // table) into target, replacing target's columns and constraints.
  static void CopySchema(const DataTable& source, DataTable& target);
  // Appends every row of source (values, states, original values) to target, whose columns are
  // matched by name.
  static void CopyRows(const DataTable& source, DataTable& target);

  // Re-keys every index under the table's current rules; refused (ConstraintException) when keys
  // would collide while enforced, after restoring the previous rules.
  static void Rekey(DataTable& t, const KeyRules& previous);
  // Checks every rule over every row (null rule and constraints); throws the first broken one.
  static void CheckAll(const DataTable& t);
  // Records of the rows that stand in the table with current values (deleted rows excluded).
  static std::vector<int32_t> LiveRecords(const DataTable& t);
  static void RegisterParentSide(DataTable& t, const Constraint* fk, bool add);
  static Ref<DataTable> CreateInstance(DataTable& t) { return t.CreateInstance(); }
  static void SetDataSet(DataTable& t, DataSet* s) noexcept { t.set_ = s; }
  static void SetPrimaryKey(DataTable& t, UniqueConstraint* pk) noexcept { t.primary_key_ = pk; }
  static DataRowCollection& Rows(DataTable& t) { return t.rows_; }
  static std::vector<Ref<DataRow>>& Items(DataTable& t) { return t.rows_.items_; }
  static void Touch(DataTable& t) noexcept { ++t.rows_.version_; }
  // To call with a row just before the row collection drops it (see DataRowCollection::iterator).
  static void KeepWhileIterated(DataTable& t, const Ref<DataRow>& row) { t.rows_.KeepWhileIterated(row); }
  static void RaiseChanging(DataTable& t, DataRow& row, DataRowAction a);
  static void RaiseChanged(DataTable& t, DataRow& row, DataRowAction a);
  static void RaiseDeleting(DataTable& t, DataRow& row, DataRowAction a);
  static void RaiseDeleted(DataTable& t, DataRow& row, DataRowAction a);

  // Merging (merge.cpp): the steps a merge takes and undoes. None checks rules or raises events.
  // A column of the merge's source and the target column its values go to (of the same type).
  struct MergeColumn {
    const DataColumn* source;
    const DataColumn* target;
  };
  // Where a row stands: its records and its state.
  struct RowImage {
    int32_t current;
    int32_t original;
    DataRowState state;
  };
  static RowImage Image(const DataRow& row) noexcept { return {row.current_, row.original_, row.state_}; }
  // Sets a row's records and state as image says, touching no index.
  static void SetRecords(DataRow& row, const RowImage& image) noexcept {
    row.current_ = image.current;
    row.original_ = image.original;
    row.state_ = image.state;
  }
  // A new record of t owned by owner: a copy of record base (the columns' defaults when base < 0),
  // then the mapped columns' values taken from sourceRecord of the source table.
  static int32_t MergeRecord(DataTable& t, DataRow* owner, int32_t base, int32_t sourceRecord,
                             std::span<const MergeColumn> columns);
  // Moves a row of t to image (records and state), keeping the unique indexes in step. Frees no record.
  static void SetImage(DataTable& t, DataRow& row, const RowImage& image);
  // Frees the records of image that row no longer uses.
  static void FreeUnused(DataTable& t, const DataRow& row, const RowImage& image);
  // A detached row made by t joins its rows (at the end) as image says.
  static void JoinRow(DataTable& t, DataRow& row, const RowImage& image);
  // Takes a row out of t again: it leaves the indexes and the rows and ends detached.
  static void UnjoinRow(DataTable& t, DataRow& row);
  // Takes a constraint out of t without the checks of ConstraintCollection::Remove (it raises the
  // collection's Remove notification); used to undo a merge.
  static void DropConstraint(DataTable& t, Constraint& c);
  // The counters behind the automatic names "Column<n>" and "Constraint<n>".
  static int32_t& ColumnNameCounter(DataTable& t) noexcept { return t.columns_.next_auto_name_; }
  static int32_t& ConstraintNameCounter(DataTable& t) noexcept { return t.constraints_.next_auto_name_; }

 private:
  // SetValues and TakeValues: movable is values itself when taking, else null.
  static void WriteValues(DataTable& t, DataRow& row, std::span<const DataColumn* const> columns,
                          const Object* values, Object* movable, size_t count);
};

class DataSetInternal {
 public:
  static Ref<DataTable> CloneTable(DataTable& t) { return t.Clone(); }
  static std::unique_ptr<DataSet> CreateInstance(const DataSet& s) { return s.CreateInstance(); }
  // Sets the enforcement flag without the re-check that set_EnforceConstraints(true) runs.
  static void SetEnforce(DataSet& s, bool enforce) noexcept { s.enforce_ = enforce; }
};

}  // namespace dataset::internal
