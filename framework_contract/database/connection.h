// Connection: an open connection to a database, named by a URI, with prepared statements and
// transactions; the errors of the database layer.
//
//   auto db = dataset::db::Connection::Open("sqlite:/var/lib/shop/shop.db");
//   auto db2 = dataset::db::Connection::Open("postgresql://app@/shop?host=/run/postgresql");
//   auto st = db->Prepare("SELECT name FROM " + db->QuoteIdentifier("customer") + " WHERE id = " +
//                         db->Parameter(1));
//   st->Bind(0, dataset::String("C1"));
//   for (auto rows = st->Query(); rows->Next();) use(rows->Get(0, dataset::Type::String()));
//
// URIs: "sqlite:PATH" (a file, made when missing), "sqlite::memory:" (a private in-memory
// database), and "postgresql://..." or "postgres://..." in libpq's URI syntax. The password of a
// URI never appears in a message: every error names the database by RedactUri(uri).
//
// A connection is owned by its opener (a unique_ptr); its statements and readers must not outlive
// it. Not thread-safe: use one connection from one thread at a time (open one per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset::db {

// An error reported by the database or its client library (cannot connect, a statement the server
// refused, a connection lost). The message names the database (password removed) and the SQL
// statement's purpose; never a bound value that the caller did not give.
class DatabaseException : public DataException {
  using DataException::DataException;
};

// An UPDATE or DELETE matched no row: the row was changed or deleted by someone else since it was
// read. The message names the table, the row's key and the operation.
class DBConcurrencyException : public DatabaseException {
 public:
  DBConcurrencyException(std::string message, std::string table, std::string key, std::string operation)
      : DatabaseException(std::move(message)),
        table_(std::move(table)),
        key_(std::move(key)),
        operation_(std::move(operation)) {}
  const std::string& Table() const noexcept { return table_; }
  const std::string& Key() const noexcept { return key_; }
  // "UPDATE" or "DELETE".
  const std::string& Operation() const noexcept { return operation_; }

 private:
  std::string table_;
  std::string key_;
  std::string operation_;
};

enum class DatabaseKind { SQLite, PostgreSQL };

// The rows a query returns, read one after another. Valid until the next Next() after the last
// row or until destroyed; the statement that made it must outlive it.
class ResultReader {
 public:
  virtual ~ResultReader() = default;
  virtual int32_t FieldCount() const = 0;
  virtual std::string FieldName(int32_t i) const = 0;
  // The column value type the field maps to (see the guide's table of types), from the declared
  // type of the column the field comes from; a null descriptor when the database does not say (an
  // expression in SQLite: the first row's value decides, see ValueTypeOfFirstRow).
  virtual Type FieldType(int32_t i) const = 0;
  // Moves to the next row; false after the last. DatabaseException on a failure.
  virtual bool Next() = 0;
  // The current row's field as a value of type (DBNull for NULL). A stored value that type cannot
  // hold exactly raises ArgumentException naming the field.
  virtual Object Get(int32_t i, Type type) const = 0;
  // The type that the current row's value suggests (for fields of no declared type); null for NULL.
  virtual Type ValueType(int32_t i) const = 0;
  // The table and column the field comes from, when the database tells (empty otherwise).
  virtual std::string SourceTable(int32_t i) const = 0;
};

// A prepared statement. Parameters are numbered from 0 here (the SQL text names them with
// Connection::Parameter(n), which counts from 1). Bound values stay until bound again.
class Statement {
 public:
  virtual ~Statement() = default;
  // Binds a value: a null reference or DBNull binds NULL; text holding a NUL character is refused
  // with ArgumentException (neither database keeps such text intact).
  virtual void Bind(int32_t index, const Object& value) = 0;
  // Runs the statement and returns the number of rows it changed. DatabaseException on failure.
  virtual int64_t Execute() = 0;
  // Runs a query; the reader must be dropped before the statement runs again.
  virtual std::unique_ptr<ResultReader> Query() = 0;
};

class Connection {
 public:
  virtual ~Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens the database that uri names. ArgumentException for a URI of another form;
  // DatabaseException when the database cannot be opened (the password removed from the message).
  static std::unique_ptr<Connection> Open(std::string_view uri);
  // uri with the password (in the user-info part and in a "password" parameter) replaced by "***".
  static std::string RedactUri(std::string_view uri);
  // True when uri has one of the forms Open accepts (it may still fail to open).
  static bool IsDatabaseUri(std::string_view uri) noexcept;

  virtual DatabaseKind Kind() const noexcept = 0;
  // The database's URI with the password removed, for messages.
  const std::string& Name() const noexcept { return name_; }

  // Runs SQL text without parameters (one or more statements). DatabaseException on failure.
  virtual void Execute(std::string_view sql) = 0;
  virtual std::unique_ptr<Statement> Prepare(std::string_view sql) = 0;

  // Transactions: Begin takes the write lock at once on SQLite (so two writers queue instead of
  // failing late), plain BEGIN on PostgreSQL. Rollback never throws (a lost connection rolls back
  // by itself).
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  bool InTransaction() const noexcept { return in_transaction_; }

  // The text of parameter n (from 1): "?n" on SQLite, "$n" on PostgreSQL.
  virtual std::string Parameter(int32_t n) const = 0;
  // name quoted as an SQL identifier ("a ""b""" for a "b"). ArgumentException for a name holding
  // a NUL character or an empty name.
  static std::string QuoteIdentifier(std::string_view name);

  // Keys that compare text ignoring case under culture, as the framework does (CultureInfo's full
  // case folding). Two parts, one per database:
  // - TextKeyCollation: the collation (ready to follow COLLATE) for the declaration of a text key
  //   column; empty when the database does it by an index instead. SQLite: a collation function
  //   that calls the framework's comparison, known to every connection Open makes.
  // - CaseInsensitiveUniqueIndex: the statement that makes a unique index over the key's folded
  //   text, run after CREATE TABLE; empty when the collation does it. PostgreSQL: a unique index over
  //   lower(upper(column)) under an ICU collation of the culture (full case mapping: "straße" and
  //   "STRASSE" fold alike, and the Turkic i for "tr" and "az").
  // DatabaseException (saying why) when the server cannot do either.
  virtual std::string TextKeyCollation(const CultureInfo& culture) = 0;
  // columns: the key's quoted column names, each with whether it holds text.
  virtual std::string CaseInsensitiveUniqueIndex(std::string_view table,
                                                 const std::vector<std::pair<std::string, bool>>& columns,
                                                 const CultureInfo& culture) = 0;
  // The SQL type of a column of a value type, for CREATE TABLE.
  virtual std::string ColumnType(Type type) = 0;
  // Whether a table of that name exists (in the connection's default schema).
  virtual bool TableExists(std::string_view table) = 0;
  // The primary-key columns the database declares for table, in key order; empty when none.
  virtual std::vector<std::string> PrimaryKeyColumns(std::string_view table) = 0;
  // Takes, until the open transaction ends, a lock that serialises the connections that take the
  // same name: on SQLite the write lock that Begin already holds, on PostgreSQL a transaction-level
  // advisory lock. Used around CREATE statements that two writers could otherwise race on.
  virtual void LockForSchema(std::string_view name) = 0;

 protected:
  explicit Connection(std::string name) : name_(std::move(name)) {}
  std::string name_;
  bool in_transaction_ = false;
};

// The stored text form of a date-time: "YYYY-MM-DDTHH:MM:SS.fffffff" (always seven fraction
// digits, so the texts sort as the instants do within a kind), then "Z" for UTC, "L" for local and
// nothing for unspecified.
std::string DateTimeToText(const DateTime& value);
// Reads that form back; FormatException quoting the text for any other.
DateTime DateTimeFromText(std::string_view text);

}  // namespace dataset::db
