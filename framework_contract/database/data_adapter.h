// DataAdapter: fills tables of a data set from a database and writes their changes back, with
// optimistic concurrency; creates database tables from a data set's schema.
//
//   auto db = dataset::db::Connection::Open("sqlite:shop.db");
//   dataset::db::DataAdapter adapter(*db);
//   adapter.CreateTables(set);                   // CREATE TABLE for the tables the database lacks
//   adapter.Fill(*set.get_Tables().get_Item("customer"));          // SELECT * FROM "customer"
//   row->set_Item("name", dataset::String("Li"));                  // change while disconnected
//   dataset::db::UpdateResult r = adapter.Update(set);             // one transaction; then accepted
//
// Fill reads rows into a table as Unchanged rows; columns the table lacks are added (types mapped
// as the guide's table says), and the primary key the database declares becomes the table's when
// it has none. A filled row whose primary key a row of the table already has replaces that row's
// values (the row becomes Unchanged).
//
// Update writes Added rows as INSERT, Modified rows as UPDATE and Deleted rows as DELETE, all in one
// transaction, parents inserted before their children and children deleted before their parents
// (by the data set's foreign keys). An UPDATE or DELETE finds its row by the original key and the
// original values of every column, so a row that another writer changed since it was read is not
// overwritten: that is a conflict. By default a conflict rolls the whole transaction back, leaves
// the data set exactly as it was and raises DBConcurrencyException naming the table, the row's key
// and the operation. With continue_on_conflict the other rows are written, each conflicting row gets
// a row error (DataRow::get_RowError) and keeps its changes. Rows that were written are accepted
// (AcceptChanges) after the commit, and their row errors cleared. Any other failure (a constraint of
// the database, a lost connection) rolls back, leaves the data set as it was, and raises
// DatabaseException.
//
// When the connection already has a transaction open (Connection::Begin), Update writes inside it
// and leaves commit and rollback to the caller; the written rows are accepted once their statements
// succeeded.
//
// All values are bound as parameters; table and column names are quoted identifiers. Database table
// names are the data set's table names, columns match by name.
//
// Keys: when a table compares text ignoring case (CaseSensitive false), CreateTable makes the
// database refuse two keys that the table's culture folds alike (Connection::TextKeyCollation and
// CaseInsensitiveUniqueIndex), so that keys the data set treats as one are one in the database too.
//
// The adapter holds a reference to the connection, which must outlive it. Not thread-safe.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/database/connection.h>

namespace dataset::db {

struct UpdateOptions {
  // false (default): the first conflict rolls everything back and throws DBConcurrencyException.
  // true: conflicting rows get a row error and keep their changes; the rest is written.
  bool continue_on_conflict = false;
};

// What an Update did.
struct UpdateResult {
  int64_t inserted = 0;
  int64_t updated = 0;
  int64_t deleted = 0;
  // Rows not written because of a conflict (continue_on_conflict only); each has a row error.
  int64_t conflicts = 0;
};

class DataAdapter {
 public:
  explicit DataAdapter(Connection& connection) : c_(connection) {}

  // Reads every row of the database table named as table (SELECT * FROM it) into table; returns
  // the number of rows read. DatabaseException when the database cannot run the query (a missing
  // table among them); ArgumentException when a stored value does not fit its column's type; the
  // framework's errors (a repeated key) when the rows break the table's rules. On failure the rows
  // this call added leave the table again, and the columns it added are removed.
  int64_t Fill(DataTable& table);
  // Reads the rows of query (its parameters bound from parameters, in order) into table. keyTable,
  // when given, names the database table whose declared primary key the table takes when it has
  // none.
  int64_t Fill(DataTable& table, std::string_view query, std::span<const Object> parameters = {},
               std::string_view keyTable = {});
  // Fills every table of set from the database table of its name, parents first.
  int64_t Fill(DataSet& set);

  // Writes the changes of every table of set (see above).
  UpdateResult Update(DataSet& set, const UpdateOptions& options = {});
  // Writes the changes of one table.
  UpdateResult Update(DataTable& table, const UpdateOptions& options = {});

  // Creates the database table for table when none of that name exists: its columns with their
  // types, NOT NULL for columns that refuse the null marker, its primary key, unique constraints and
  // foreign keys. Returns true when it created the table.
  bool CreateTable(const DataTable& table);
  // CreateTable for each table of set, parents first; one transaction.
  void CreateTables(const DataSet& set);
  // The CREATE TABLE statement CreateTable runs (without IF NOT EXISTS).
  std::string CreateTableSql(const DataTable& table);

 private:
  Connection& c_;
};

// The tables of set ordered so that every table comes after the tables its foreign keys refer to
// (a table that refers to itself is kept where it is). Cycles between tables keep data-set order.
std::vector<DataTable*> ParentsFirst(const DataSet& set);

}  // namespace dataset::db
