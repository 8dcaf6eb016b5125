// DataAdapter: Fill, Update and CreateTable over a Connection.
#include <quillomar/framework_contract/database/data_adapter.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include <quillomar/framework_contract/data/internal.h>

namespace dataset::db {

using internal::DataTableInternal;

namespace {

// A parameter can stand for a value but not for a table or column name, so names enter the SQL
// text through this quoting.
std::string Quote(std::string_view name) { return Connection::QuoteIdentifier(name); }

// Compares column objects by address, not by name. Without a primary key the answer is false for
// each column, and MatchOriginal then compares them all exactly.
bool InPrimaryKey(const DataTable& t, const DataColumn* c) {
  const UniqueConstraint* pk = t.get_PrimaryKeyConstraint();
  if (!pk) return false;
  for (const auto& k : pk->get_Columns())
    if (k.get() == c) return true;
  return false;
}

// A primary key is a UniqueConstraint too, so its columns count here along with those of plain
// unique constraints.
bool InUniqueKey(const DataTable& t, const DataColumn* c) {
  for (const Constraint* k : t.get_Constraints())
    if (const auto* u = dynamic_cast<const UniqueConstraint*>(k))
      for (const auto& col : u->get_Columns())
        if (col.get() == c) return true;
  return false;
}

// The row's key for messages: "clientid='C1'" (original values for a deleted row), or its position.
std::string DescribeKey(const DataTable& t, const DataRow& row) {
  const UniqueConstraint* pk = t.get_PrimaryKeyConstraint();
  const DataRowVersion version =
      row.get_RowState() == DataRowState::Deleted ? DataRowVersion::Original : DataRowVersion::Current;
  // Without a primary key the row is named by its position, counted from 0.
  if (!pk) {
    const auto& rows = t.get_Rows();
    for (int32_t i = 0; i < rows.get_Count(); ++i)
      if (rows[i] == &row) return "row " + std::to_string(i);
    return "a row";
  }
  std::string out;
  for (const auto& c : pk->get_Columns()) {
    if (!out.empty()) out += ", ";
    // A key of two columns reads as orderid=7, line=2, in the order of the key and not of the
    // table.
    out += c->get_ColumnName().str() + "=" + row.get_Item(c.get(), version).ToString();
  }
  return out;
}

enum class OpKind { Insert, Update, Delete };
const char* OpName(OpKind k) {
  return k == OpKind::Insert ? "INSERT" : (k == OpKind::Update ? "UPDATE" : "DELETE");
}

// The WHERE clause that finds a row by its original values, parameters from first on.
std::string MatchOriginal(Connection& c, const DataTable& t, int32_t first) {
  std::string sql = " WHERE ";
  const auto& cols = t.get_Columns();
  // Both databases need a comparison that treats two nulls as equal: a plain = yields null there,
  // so an unchanged row with a null field would match nothing and be taken for a conflict.
  const bool pg = c.Kind() == DatabaseKind::PostgreSQL;
  for (int32_t j = 0; j < cols.get_Count(); ++j) {
    const DataColumn* col = cols[j];
    if (j) sql += " AND ";
    const std::string name = Quote(col->get_ColumnName().view());
    const std::string p = c.Parameter(first + j);
    const bool text = col->get_DataType().Code() == TypeCode::String;
    if (InPrimaryKey(t, col)) {
      // The key compares as the database's key does (its collation), so the row is found.
      sql += name + " = " + p;
    } else if (pg) {
      // Other values compare exactly, so a change of letter case by another writer is a conflict too.
      sql += (text ? "(" + name + " COLLATE \"C\")" : name) + " IS NOT DISTINCT FROM " + p;
    } else {
      // BINARY overrides a collation that CreateTableSql may have given the column, so a change
      // from li to Li is noticed here as well.
      sql += name + (text ? " COLLATE BINARY" : "") + " IS " + p;
    }
  }
  return sql;
}

// For customer with key id and a text column name, an UPDATE on PostgreSQL reads: UPDATE
// "customer" SET "id" = $1, "name" = $2 WHERE "id" = $3 AND ("name" COLLATE "C") IS NOT DISTINCT
// FROM $4. The text does not depend on the row, so WriteChanges can prepare it once and reuse it.
std::string BuildSql(Connection& c, const DataTable& t, OpKind kind) {
  const auto& cols = t.get_Columns();
  const int32_t n = cols.get_Count();
  const std::string table = Quote(t.get_TableName().view());
  std::string sql;
  switch (kind) {
    case OpKind::Insert: {
      sql = "INSERT INTO " + table + " (";
      // Filled in the same loop as the column list, so that columns and parameters stay paired by
      // position.
      std::string values;
      for (int32_t j = 0; j < n; ++j) {
        if (j) {
          sql += ", ";
          values += ", ";
        }
        sql += Quote(cols[j]->get_ColumnName().view());
        values += c.Parameter(j + 1);
      }
      sql += ") VALUES (" + values + ")";
      break;
    }
    case OpKind::Update:
      sql = "UPDATE " + table + " SET ";
      for (int32_t j = 0; j < n; ++j) {
        if (j) sql += ", ";
        // Key columns are set as well, so a changed key is written: the new key goes in here while
        // the WHERE clause looks for the old one.
        sql += Quote(cols[j]->get_ColumnName().view()) + " = " + c.Parameter(j + 1);
      }
      sql += MatchOriginal(c, t, n + 1);
      break;
    case OpKind::Delete:
      sql = "DELETE FROM " + table + MatchOriginal(c, t, 1);
      break;
  }
  return sql;
}

struct Op {
  DataTable* table;
  // The row itself is held, not its position, because accepting a row can change the table's row
  // collection while the list is still being worked through.
  Ref<DataRow> row;
  OpKind kind;
};

// Binds the values of op's row: current values, then (for UPDATE and DELETE) the original ones. A
// value the database cannot take is refused naming the table, the column and the row.
void BindRow(Statement& st, const Op& op) {
  const auto& cols = op.table->get_Columns();
  const int32_t n = cols.get_Count();
  // Runs on across both calls of bind: for an UPDATE of three columns the current values take
  // indexes 0 to 2 and the originals 3 to 5. Bind counts from 0, Parameter from 1.
  int32_t p = 0;
  auto bind = [&](DataRowVersion version) {
    for (int32_t j = 0; j < n; ++j) {
      try {
        st.Bind(p++, op.row->get_Item(cols[j], version));
      } catch (const ArgumentException& e) {
        throw ArgumentException("table '" + op.table->get_TableName().str() + "', column '" +
                                cols[j]->get_ColumnName().str() + "', row " + DescribeKey(*op.table, *op.row) +
                                ": " + e.what());
      }
    }
  };
  // This order must match BuildSql, which numbers the SET list before the WHERE clause.
  if (op.kind != OpKind::Delete) bind(DataRowVersion::Current);
  if (op.kind != OpKind::Insert) bind(DataRowVersion::Original);
}

// Works in two phases. First the statements run in the order the caller gave, and the data set is
// only read; after that the written rows are accepted and the conflicting ones marked. A failure
// in the first phase therefore leaves row states and row errors as they were.
UpdateResult WriteChanges(Connection& c, std::vector<Op>& ops, const UpdateOptions& options) {
  UpdateResult result;
  if (ops.empty()) return result;
  // One statement per table and kind, so a hundred modified rows of a table prepare a single
  // UPDATE. Being declared outside the try block, the statements are destroyed after this
  // function's own commit or rollback; an aborted PostgreSQL transaction would refuse the
  // DEALLOCATE they send.
  std::map<std::pair<const DataTable*, OpKind>, std::unique_ptr<Statement>> statements;
  struct Conflict {
    Ref<DataRow> row;
    std::string message;
  };
  std::vector<Conflict> conflicts;
  std::vector<char> written(ops.size(), 0);
  // A transaction the caller opened is neither committed nor rolled back here, also when an
  // exception passes through.
  const bool own = !c.InTransaction();
  if (own) c.Begin();
  try {
    for (size_t i = 0; i < ops.size(); ++i) {
      const Op& op = ops[i];
      auto& st = statements[{op.table, op.kind}];
      if (!st) st = c.Prepare(BuildSql(c, *op.table, op.kind));
      BindRow(*st, op);
      const int64_t changed = st->Execute();
      // Zero changed rows means the WHERE clause matched nothing. The database raised no error for
      // it, so the transaction stays usable for the remaining operations.
      if (op.kind != OpKind::Insert && changed == 0) {
        const std::string table = op.table->get_TableName().str();
        const std::string key = DescribeKey(*op.table, *op.row);
        std::string message = std::string(OpName(op.kind)) + " of table '" + table + "' found no row with key " + key +
                              " and the values it was read with: another writer changed or deleted the row";
        if (!options.continue_on_conflict) throw DBConcurrencyException(c.Name() + ": " + message, table, key, OpName(op.kind));
        // The message is kept aside and not yet set on the row, because a later operation may
        // still fail and the data set must then look untouched.
        conflicts.push_back({op.row, std::move(message)});
        continue;
      }
      written[i] = 1;
    }
    if (own) c.Commit();
  } catch (...) {
    if (own) c.Rollback();
    throw;
  }
  // Committed: the written rows' changes are accepted, the conflicting rows keep theirs.
  for (size_t i = 0; i < ops.size(); ++i) {
    if (!written[i]) continue;
    Op& op = ops[i];
    op.row->ClearErrors();
    switch (op.kind) {
      case OpKind::Insert: ++result.inserted; break;
      case OpKind::Update: ++result.updated; break;
      case OpKind::Delete: ++result.deleted; break;
    }
    // For an inserted or updated row the current values become the original ones, so the next
    // Update searches for what was just written.
    op.row->AcceptChanges();
  }
  for (Conflict& k : conflicts) k.row->set_RowError(k.message);
  result.conflicts = static_cast<int64_t>(conflicts.size());
  return result;
}

}  // namespace

// Walks depth first along the foreign keys and appends a table after its parents. If orders refers
// to customer, visiting orders appends customer first, giving customer, orders.
std::vector<DataTable*> ParentsFirst(const DataSet& set) {
  std::vector<DataTable*> out;
  std::set<const DataTable*> done, active;
  std::function<void(DataTable*)> visit = [&](DataTable* t) {
    // The done set keeps a table reached by two paths from being listed twice; the active set ends
    // the recursion when foreign keys form a cycle.
    if (done.count(t) || active.count(t)) return;
    active.insert(t);
    for (const Constraint* k : t->get_Constraints())
      if (const auto* fk = dynamic_cast<const ForeignKeyConstraint*>(k))
        if (DataTable* parent = fk->get_RelatedTable(); parent && parent != t && parent->get_DataSet() == &set)
          visit(parent);
    active.erase(t);
    done.insert(t);
    out.push_back(t);
  };
  for (DataTable* t : set.get_Tables()) visit(t);
  return out;
}

int64_t DataAdapter::Fill(DataTable& table) {
  // The table name is passed again as keyTable, so that a table without a primary key can take the
  // declared one.
  return Fill(table, "SELECT * FROM " + Quote(table.get_TableName().view()), {}, table.get_TableName().view());
}

int64_t DataAdapter::Fill(DataSet& set) {
  int64_t n = 0;
  for (DataTable* t : ParentsFirst(set)) n += Fill(*t);
  return n;
}

int64_t DataAdapter::Fill(DataTable& table, std::string_view query, std::span<const Object> parameters,
                          std::string_view keyTable) {
  auto st = c_.Prepare(query);
  for (size_t i = 0; i < parameters.size(); ++i) st->Bind(static_cast<int32_t>(i), parameters[i]);
  auto reader = st->Query();
  const int32_t fields = reader->FieldCount();
  auto& cols = table.get_Columns();

  std::vector<Ref<DataColumn>> added_columns;
  std::vector<Ref<DataRow>> added_rows;
  bool added_key = false;
  // Takes additions back in reverse: rows, then the key, then the columns, so that a column goes
  // when neither added rows nor the added key use it any more.
  auto undo = [&] {
    for (size_t i = added_rows.size(); i-- > 0;)
      if (added_rows[i]->get_RowState() != DataRowState::Detached) table.get_Rows().Remove(added_rows[i]);
    if (added_key) table.set_PrimaryKey({});
    for (size_t i = added_columns.size(); i-- > 0;) cols.Remove(added_columns[i].get());
  };

  int64_t count = 0;
  try {
    // The first row is fetched before the columns are set up because ValueType needs a current
    // row. The loading loop starts with this row and advances afterwards, so it is not lost.
    bool has_row = reader->Next();
    // Columns: matched by name, or added with the mapped type (for a field of no declared type,
    // the first row's value decides; text when there is none).
    std::vector<int32_t> ordinal(static_cast<size_t>(fields));
    std::vector<Type> types(static_cast<size_t>(fields));
    for (int32_t i = 0; i < fields; ++i) {
      const std::string name = reader->FieldName(i);
      // Two fields of the same name end up on one column, where the later field's value overwrites
      // the earlier one.
      Ref<DataColumn> col = cols.get_Item(name);
      if (!col) {
        Type t = reader->FieldType(i);
        if (t.IsNull() && has_row) t = reader->ValueType(i);
        if (t.IsNull()) t = Type::String();
        col = cols.Add(String(name), t);
        added_columns.push_back(col);
      }
      ordinal[static_cast<size_t>(i)] = col->get_Ordinal();
      // An existing column's type wins over the field's own, so the reader has to convert to it or
      // refuse the value.
      types[static_cast<size_t>(i)] = col->get_DataType();
    }
    if (!keyTable.empty() && !table.get_PrimaryKeyConstraint()) {
      std::vector<DataColumn*> key;
      for (const std::string& name : c_.PrimaryKeyColumns(keyTable))
        if (Ref<DataColumn> col = cols.get_Item(name)) key.push_back(col.get());
      if (!key.empty()) {
        table.set_PrimaryKey(key);
        added_key = true;
      }
    }
    const UniqueConstraint* pk = table.get_PrimaryKeyConstraint();
    // Decided once before loading, so a table that starts empty is spared a key lookup for each
    // row.
    const bool refresh = pk && table.get_Rows().get_Count() > 0;
    std::vector<Object> values(static_cast<size_t>(cols.get_Count()));
    // Slots that no field maps to keep these defaults, which gives a new row values for columns
    // the query does not return.
    for (int32_t j = 0; j < cols.get_Count(); ++j) values[static_cast<size_t>(j)] = cols[j]->get_DefaultValue();
    std::vector<Object> key;
    if (!refresh) added_rows.reserve(1024);
    for (; has_row; has_row = reader->Next()) {
      for (int32_t i = 0; i < fields; ++i)
        values[static_cast<size_t>(ordinal[static_cast<size_t>(i)])] = reader->Get(i, types[static_cast<size_t>(i)]);
      ++count;
      if (refresh) {
        key.clear();
        // Key values are gathered in the order of the key's columns, whatever the order of the
        // fields.
        for (const auto& k : pk->get_Columns()) key.push_back(values[static_cast<size_t>(k->get_Ordinal())]);
        if (Ref<DataRow> existing = table.get_Rows().Find(key)) {
          // Only the fields the query read are replaced: a null reference leaves a field as it is.
          std::vector<Object> read(values.size());
          for (int32_t i = 0; i < fields; ++i) {
            const auto j = static_cast<size_t>(ordinal[static_cast<size_t>(i)]);
            read[j] = values[j];
          }
          existing->set_ItemArray(read);
          // Without this the refreshed row would count as changed, and the next Update would write
          // the same values back.
          existing->AcceptChanges();
          continue;
        }
      }
      added_rows.push_back(DataTableInternal::LoadRow(table, &values, nullptr, DataRowState::Unchanged));
    }
  } catch (...) {
    reader.reset();
    undo();
    throw;
  }
  return count;
}

// Asking for a column type can itself run SQL: on PostgreSQL a date-time column makes sure its
// domain exists. A working connection is needed even though the result is just text.
std::string DataAdapter::CreateTableSql(const DataTable& table) {
  const auto& cols = table.get_Columns();
  std::string sql = "CREATE TABLE " + Quote(table.get_TableName().view()) + " (";
  std::string collation;
  for (int32_t j = 0; j < cols.get_Count(); ++j) {
    const DataColumn* col = cols[j];
    if (j) sql += ", ";
    sql += Quote(col->get_ColumnName().view()) + " " + c_.ColumnType(col->get_DataType());
    if (col->get_DataType().Code() == TypeCode::String && !table.get_CaseSensitive() && InUniqueKey(table, col)) {
      // Asked for when first needed, then reused. PostgreSQL answers with an empty text, and
      // CreateTable adds an index there instead.
      if (collation.empty()) collation = c_.TextKeyCollation(table.get_Locale());
      if (!collation.empty()) sql += " COLLATE " + collation;
    }
    if (!col->get_AllowDBNull()) sql += " NOT NULL";
  }
  // Writes key columns as ("orderid", "line") in the key's order. Both sides of a foreign key go
  // through it, so their columns pair up by position.
  auto list = [](const std::vector<Ref<DataColumn>>& columns) {
    std::string out = "(";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) out += ", ";
      out += Quote(columns[i]->get_ColumnName().view());
    }
    return out + ")";
  };
  for (const Constraint* k : table.get_Constraints()) {
    if (const auto* u = dynamic_cast<const UniqueConstraint*>(k)) {
      sql += std::string(", ") + (u->get_IsPrimaryKey() ? "PRIMARY KEY " : "UNIQUE ") + list(u->get_Columns());
    } else if (const auto* fk = dynamic_cast<const ForeignKeyConstraint*>(k)) {
      if (!fk->get_RelatedTable()) continue;
      sql += ", FOREIGN KEY " + list(fk->get_Columns()) + " REFERENCES " +
             Quote(fk->get_RelatedTable()->get_TableName().view()) + " " + list(fk->get_RelatedColumns());
    }
  }
  return sql + ")";
}

bool DataAdapter::CreateTable(const DataTable& table) {
  const bool own = !c_.InTransaction();
  if (own) c_.Begin();
  try {
    // Must come before TableExists: otherwise two programs could both find no table and both try
    // to create it. PostgreSQL holds the lock until the transaction ends, so a transaction has to
    // be open by now.
    c_.LockForSchema("quillomar.create_table");
    bool created = false;
    if (!c_.TableExists(table.get_TableName().view())) {
      c_.Execute(CreateTableSql(table));
      if (!table.get_CaseSensitive())
        for (const Constraint* k : table.get_Constraints())
          if (const auto* u = dynamic_cast<const UniqueConstraint*>(k)) {
            std::vector<std::pair<std::string, bool>> key;
            bool any_text = false;
            for (const auto& col : u->get_Columns()) {
              const bool text = col->get_DataType().Code() == TypeCode::String;
              any_text = any_text || text;
              // The name is quoted here, so CaseInsensitiveUniqueIndex must insert it as it
              // stands.
              key.emplace_back(Quote(col->get_ColumnName().view()), text);
            }
            // A key without text has no letter case to fold, and the constraint in the CREATE
            // TABLE statement already covers it.
            if (!any_text) continue;
            const std::string index = c_.CaseInsensitiveUniqueIndex(table.get_TableName().view(), key, table.get_Locale());
            if (!index.empty()) c_.Execute(index);
          }
      created = true;
    }
    if (own) c_.Commit();
    return created;
  } catch (...) {
    if (own) c_.Rollback();
    throw;
  }
}

void DataAdapter::CreateTables(const DataSet& set) {
  // CreateTable sees this open transaction and starts none of its own, so a failure at one table
  // also undoes the tables made before it.
  c_.Begin();
  try {
    for (DataTable* t : ParentsFirst(set)) CreateTable(*t);
    c_.Commit();
  } catch (...) {
    c_.Rollback();
    throw;
  }
}

UpdateResult DataAdapter::Update(DataTable& table, const UpdateOptions& options) {
  // One table: its own order of rows; deletions first so that a key freed by a deletion can be
  // taken by an insertion.
  std::vector<Op> ops;
  // The list is complete before any row is accepted, so the row collection does not change while
  // it is walked.
  for (DataRow* r : table.get_Rows())
    if (r->get_RowState() == DataRowState::Deleted) ops.push_back({&table, Ref<DataRow>(r), OpKind::Delete});
  for (DataRow* r : table.get_Rows()) {
    if (r->get_RowState() == DataRowState::Added) ops.push_back({&table, Ref<DataRow>(r), OpKind::Insert});
    else if (r->get_RowState() == DataRowState::Modified) ops.push_back({&table, Ref<DataRow>(r), OpKind::Update});
  }
  return WriteChanges(c_, ops, options);
}

UpdateResult DataAdapter::Update(DataSet& set, const UpdateOptions& options) {
  const std::vector<DataTable*> order = ParentsFirst(set);
  std::vector<Op> ops;
  // Runs against the order of ParentsFirst: with customer, orders, the deleted orders go before
  // the customer they refer to.
  for (size_t i = order.size(); i-- > 0;)
    for (DataRow* r : order[i]->get_Rows())
      if (r->get_RowState() == DataRowState::Deleted) ops.push_back({order[i], Ref<DataRow>(r), OpKind::Delete});
  // Now parents come first, so an inserted child finds its parent row already in the database.
  for (DataTable* t : order)
    for (DataRow* r : t->get_Rows()) {
      if (r->get_RowState() == DataRowState::Added) ops.push_back({t, Ref<DataRow>(r), OpKind::Insert});
      else if (r->get_RowState() == DataRowState::Modified) ops.push_back({t, Ref<DataRow>(r), OpKind::Update});
    }
  return WriteChanges(c_, ops, options);
}

}  // namespace dataset::db
