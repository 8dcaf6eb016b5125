// The SQLite driver: a connection over the sqlite3 C library, with prepared statements, and the
// collations "quillomar_ci_<culture>" that compare text as the framework does ignoring case.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>

#include <quillomar/framework_contract/database/drivers.h>

namespace dataset::db::internal {

namespace {

// Opens SQLite databases and runs SQL on them for the rest of the framework. OpenSqlite sets up
// the handle and gives it to a connection, which prepares statements; a statement binds values and
// either runs to its end or hands out a reader that steps it row by row. Statement and reader
// share one sqlite3_stmt, so a reader must be gone before its statement is bound or run again.
// Both also refer to the connection's name for their messages, so the connection must outlive
// them. Failures reported by SQLite are thrown as DatabaseException.
constexpr std::string_view kCollationPrefix = "quillomar_ci_";
// In milliseconds: a statement that meets another connection's lock retries for up to 30 seconds
// before it fails as busy.
constexpr int kBusyTimeoutMs = 30000;

std::string Upper(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes above 127 are where char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The column value type of a declared SQL type.
Type TypeOfDeclared(const char* declared) {
  // SQLite has no declared type for an expression such as count(*), so such a column yields the
  // empty Type.
  if (!declared) return Type();
  const std::string t = Upper(declared);
  auto has = [&](const char* part) { return t.find(part) != std::string::npos; };
  if (has("BOOL")) return Type::Boolean();
  if (has("DATETIME") || has("TIMESTAMP")) return Type::DateTime();
  // Must come before the plain INT test, since "BIGINT" and "INT8" contain "INT" too. INTEGER has
  // to match exactly: "INTEGER" gives Int64, while "INT" and "SMALLINT" fall through to Int32.
  if (has("BIGINT") || t == "INTEGER" || has("INT8")) return Type::Int64();
  if (has("INT")) return Type::Int32();
  if (has("CHAR") || has("CLOB") || has("TEXT")) return Type::String();
  if (has("REAL") || has("FLOA") || has("DOUB")) return Type::Double();
  return Type();
}

// Compares two texts as the culture does ignoring case: the framework's own comparison.
int CompareFolded(void* culture, int na, const void* a, int nb, const void* b) {
  const auto* c = static_cast<const CultureInfo*>(culture);
  // SQLite passes lengths in bytes and does not promise a terminator, so the views are built from
  // pointer and length.
  const int r = c->Compare(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                           std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)), true);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// SQLite calls this when the collation is replaced or the connection closes; until then the
// registered collation owns its CultureInfo.
void DeleteCulture(void* culture) { delete static_cast<CultureInfo*>(culture); }

// Registers the collation name (kCollationPrefix + a culture name, "und" for the invariant culture);
// false when the name does not name one.
bool RegisterCollation(sqlite3* db, const std::string& name) {
  // A name shorter than the prefix also compares unequal, so the substr below stays in range.
  // "quillomar_ci_de-DE" leaves "de-DE".
  if (name.compare(0, kCollationPrefix.size(), kCollationPrefix) != 0) return false;
  const std::string culture = name.substr(kCollationPrefix.size());
  CultureInfo* c;
  try {
    c = culture == "und" ? new CultureInfo() : new CultureInfo(culture);
  } catch (const CultureNotFoundException&) {
    return false;
  }
  return sqlite3_create_collation_v2(db, name.c_str(), SQLITE_UTF8, c, CompareFolded, DeleteCulture) == SQLITE_OK;
}

// Called by SQLite when a statement names a collation this connection does not have yet, as when a
// table made by another connection is read.
void CollationNeeded(void*, sqlite3* db, int, const char* name) { RegisterCollation(db, name); }

class SqliteConnection;

class SqliteReader final : public ResultReader {
 public:
  SqliteReader(sqlite3_stmt* st, const std::string& name) : st_(st), name_(name) {}
  // Resets but does not finalize, because the statement owns st_ and may be run again. The reset
  // also ends the read that an unfinished query holds open.
  ~SqliteReader() override { sqlite3_reset(st_); }
  int32_t FieldCount() const override { return sqlite3_column_count(st_); }
  std::string FieldName(int32_t i) const override {
    const char* n = sqlite3_column_name(st_, i);
    return n ? n : "";
  }
  Type FieldType(int32_t i) const override { return TypeOfDeclared(sqlite3_column_decltype(st_, i)); }
  // The first call starts the query, so errors in running it surface here and not in Query.
  // Callers must stop at the first false, as a further step would start the query over.
  bool Next() override {
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw DatabaseException(name_ + ": reading rows failed: " + sqlite3_errmsg(sqlite3_db_handle(st_)));
  }
  Object Get(int32_t i, Type type) const override {
    // The storage class is taken before any value is fetched, because sqlite3_column_text may
    // convert the value and leave the reported type undefined.
    const int kind = sqlite3_column_type(st_, i);
    if (kind == SQLITE_NULL) return DBNull;
    switch (type.Code()) {
      case TypeCode::String: {
        // Accepts every storage class but NULL: an integer 12 is read as "12". The text is fetched
        // before its byte count, so that the count belongs to the converted text.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return String(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, i))));
      }
      case TypeCode::Int32: {
        if (kind != SQLITE_INTEGER) Refuse(i, type);
        const sqlite3_int64 v = sqlite3_column_int64(st_, i);
        // SQLite integers have 64 bits, so 3000000000 is refused here instead of being cut to fit.
        if (v < INT32_MIN || v > INT32_MAX) Refuse(i, type);
        return static_cast<int32_t>(v);
      }
      case TypeCode::Int64:
        if (kind != SQLITE_INTEGER) Refuse(i, type);
        return static_cast<int64_t>(sqlite3_column_int64(st_, i));
      case TypeCode::Boolean: {
        if (kind != SQLITE_INTEGER) Refuse(i, type);
        const sqlite3_int64 v = sqlite3_column_int64(st_, i);
        if (v != 0 && v != 1) Refuse(i, type);
        return v == 1;
      }
      case TypeCode::Double:
        // Integers are accepted as well, so a stored 3 can be read as 3.0; text is refused even
        // when it looks like a number.
        if (kind != SQLITE_INTEGER && kind != SQLITE_FLOAT) Refuse(i, type);
        return sqlite3_column_double(st_, i);
      case TypeCode::DateTime: {
        if (kind != SQLITE_TEXT) Refuse(i, type);
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
        return DateTimeFromText(std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(st_, i))));
      }
      default:
        throw ArgumentException("field '" + FieldName(i) + "' cannot be read as " + type.Name());
    }
  }
  // Goes by the value in the current row, not the declared type, so it may differ from row to row
  // and needs a Next that returned true. Blobs count as String.
  Type ValueType(int32_t i) const override {
    switch (sqlite3_column_type(st_, i)) {
      case SQLITE_INTEGER: return Type::Int64();
      case SQLITE_FLOAT: return Type::Double();
      case SQLITE_NULL: return Type();
      default: return Type::String();
    }
  }
  std::string SourceTable(int32_t i) const override {
    // Gives the table's real name even when the query uses an alias; null for a column that is
    // computed.
    const char* t = sqlite3_column_table_name(st_, i);
    return t ? t : "";
  }

 private:
  [[noreturn]] void Refuse(int32_t i, Type type) const {
    // SQLite renders numbers as text here, so a refused 2 in a Boolean field is shown as '2'. The
    // value is cut to 64 bytes to keep the message short.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    std::string shown = p ? std::string(p).substr(0, 64) : "";
    throw ArgumentException("field '" + FieldName(i) + "' holds '" + shown + "', which is not a value of type " +
                            type.Name());
  }
  sqlite3_stmt* st_;
  const std::string& name_;
};

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3_stmt* st, const std::string& name) : st_(st), name_(name) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }
  void Bind(int32_t index, const Object& value) override {
    // Callers count parameters from 0 and SQLite from 1, so index 0 fills ?1. An index beyond the
    // statement's parameters comes back as an error code and is thrown below.
    const int n = index + 1;
    int rc = SQLITE_OK;
    switch (value.Code()) {
      case TypeCode::Empty:
      case TypeCode::DBNull: rc = sqlite3_bind_null(st_, n); break;
      case TypeCode::String: {
        std::string_view s = value.TryGet<String>()->view();
        CheckNoNul(s, index);
        rc = sqlite3_bind_text64(st_, n, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      case TypeCode::Int32: rc = sqlite3_bind_int64(st_, n, *value.TryGet<int32_t>()); break;
      case TypeCode::Int64: rc = sqlite3_bind_int64(st_, n, *value.TryGet<int64_t>()); break;
      case TypeCode::Boolean: rc = sqlite3_bind_int(st_, n, *value.TryGet<bool>() ? 1 : 0); break;
      case TypeCode::Double: rc = sqlite3_bind_double(st_, n, *value.TryGet<double>()); break;
      case TypeCode::DateTime: {
        const std::string s = DateTimeToText(*value.TryGet<DateTime>());
        // SQLITE_TRANSIENT makes SQLite take its own copy; s is destroyed at the end of this case,
        // well before the statement runs.
        rc = sqlite3_bind_text64(st_, n, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      }
      default: throw ArgumentException("a value of kind " + value.ToString() + " cannot be bound");
    }
    if (rc != SQLITE_OK)
      throw DatabaseException(name_ + ": binding parameter " + std::to_string(n) + " failed: " +
                              sqlite3_errmsg(sqlite3_db_handle(st_)));
  }
  int64_t Execute() override {
    int rc;
    // Rows, as from a RETURNING clause, are stepped over and dropped so that the statement runs to
    // completion.
    while ((rc = sqlite3_step(st_)) == SQLITE_ROW) {
    }
    // Done before the error check so that a failed statement can be bound and run again too. Bound
    // values survive a reset, and so does the error message read next.
    sqlite3_reset(st_);
    if (rc != SQLITE_DONE) throw DatabaseException(name_ + ": " + sqlite3_errmsg(sqlite3_db_handle(st_)));
    return sqlite3_changes64(sqlite3_db_handle(st_));
  }
  std::unique_ptr<ResultReader> Query() override {
    sqlite3_reset(st_);
    return std::make_unique<SqliteReader>(st_, name_);
  }

 private:
  sqlite3_stmt* st_;
  const std::string& name_;
};

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string name) : Connection(std::move(name)), db_(db) {}
  ~SqliteConnection() override {
    // Undoes a transaction that was never committed, for instance when an exception unwinds past
    // the caller. It must precede the close, which needs the handle no more.
    if (in_transaction_) Rollback();
    sqlite3_close_v2(db_);
  }
  DatabaseKind Kind() const noexcept override { return DatabaseKind::SQLite; }
  void Execute(std::string_view sql) override {
    // sqlite3_exec needs a terminated string, which a string_view does not guarantee. It runs all
    // statements in the text, separated by semicolons.
    const std::string text(sql);
    char* msg = nullptr;
    if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
      // The message is copied before sqlite3_free releases it.
      std::string m = msg ? msg : sqlite3_errmsg(db_);
      sqlite3_free(msg);
      throw DatabaseException(name_ + ": " + m);
    }
  }
  std::unique_ptr<Statement> Prepare(std::string_view sql) override {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, &tail) != SQLITE_OK)
      throw DatabaseException(name_ + ": " + sqlite3_errmsg(db_));
    // Text holding only blanks or comments prepares without error but yields no statement.
    if (!st) throw DatabaseException(name_ + ": the statement is empty");
    return std::make_unique<SqliteStatement>(st, name_);
  }
  void Begin() override {
    // IMMEDIATE takes the write lock now, so waiting for other writers happens here and not at the
    // first write. The flag is set only once this succeeds.
    Execute("BEGIN IMMEDIATE");
    in_transaction_ = true;
  }
  void Commit() override {
    Execute("COMMIT");
    // Reached only if COMMIT succeeded; after a failure the flag stays true and the destructor
    // still rolls back.
    in_transaction_ = false;
  }
  void Rollback() noexcept override {
    in_transaction_ = false;
    // Some errors, such as a full disk, make SQLite roll back by itself. Autocommit is then on
    // again and another ROLLBACK would fail.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::string Parameter(int32_t n) const override {
    std::string out(1, '?');
    out += std::to_string(n);
    return out;
  }
  std::string TextKeyCollation(const CultureInfo& culture) override {
    std::string name = std::string(kCollationPrefix) + (culture.IsInvariant() ? "und" : culture.Name());
    // Registered before the name is returned, so SQL built with it can be prepared on this
    // connection at once. The invariant culture gives "quillomar_ci_und", which RegisterCollation
    // maps back.
    if (!RegisterCollation(db_, name))
      throw DatabaseException(name_ + ": cannot register the collation " + name);
    return QuoteIdentifier(name);
  }
  std::string CaseInsensitiveUniqueIndex(std::string_view, const std::vector<std::pair<std::string, bool>>&,
                                         const CultureInfo&) override {
    return "";
  }
  std::string ColumnType(Type type) override {
    switch (type.Code()) {
      case TypeCode::String: return "TEXT";
      // These names must read back through TypeOfDeclared as the same type: "INTEGER" here would
      // turn an Int32 column into Int64.
      case TypeCode::Int32: return "INT";
      case TypeCode::Int64: return "BIGINT";
      case TypeCode::Boolean: return "BOOLEAN";
      case TypeCode::Double: return "DOUBLE";
      case TypeCode::DateTime: return "DATETIME";
      default: throw ArgumentException("no SQL type for values of type " + type.Name());
    }
  }
  bool TableExists(std::string_view table) override {
    auto st = Prepare("SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
    st->Bind(0, String(table));
    // Declared after st, so the reader is destroyed first and resets the statement before it is
    // finalized.
    auto r = st->Query();
    return r->Next();
  }
  std::vector<std::string> PrimaryKeyColumns(std::string_view table) override {
    // pk is a column's position in the key, counted from 1, and 0 outside it. PRIMARY KEY (b, a)
    // therefore returns b, then a, whatever the column order; a table without a key gives an empty
    // list.
    auto st = Prepare("SELECT name, pk FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
    st->Bind(0, String(table));
    std::vector<std::string> out;
    for (auto r = st->Query(); r->Next();) out.push_back(Cast<String>(r->Get(0, Type::String())).str());
    return out;
  }
  void LockForSchema(std::string_view) override {
    // Begin took the database's write lock (BEGIN IMMEDIATE): writers are serialised already.
  }

 private:
  sqlite3* db_;
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::string& path, std::string name) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string m = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A failed open usually still allocates a handle, which must be closed after its message is
    // copied. Closing a null handle does nothing.
    sqlite3_close_v2(db);
    throw DatabaseException("cannot open " + name + ": " + m);
  }
  auto c = std::make_unique<SqliteConnection>(db, std::move(name));
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_collation_needed(db, nullptr, CollationNeeded);
  c->Execute("PRAGMA foreign_keys = ON");
  return c;
}

}  // namespace dataset::db::internal
