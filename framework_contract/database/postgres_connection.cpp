// The PostgreSQL driver: a connection over libpq, values exchanged in text form, prepared
// statements on the server, ICU collations for case-insensitive keys, and the domain
// quillomar_datetime (text in the stored date-time form) for date-times.
#include <libpq-fe.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <map>
#include <optional>
#include <utility>

#include <quillomar/framework_contract/database/drivers.h>

namespace dataset::db::internal {

namespace {

constexpr std::string_view kCollationPrefix = "quillomar_";
// FieldTypes recognises date-time columns by this name, so columns made under another name would
// be read as plain text.
constexpr const char* kDateTimeDomain = "quillomar_datetime";

// Type OIDs of the built-in types (fixed in PostgreSQL's catalog).
enum : Oid {
  kBool = 16,
  kInt8 = 20,
  kInt2 = 21,
  kInt4 = 23,
  kText = 25,
  kFloat4 = 700,
  kFloat8 = 701,
};

// Owns one libpq result and clears it once: a move leaves null behind, and declaring the move
// constructor rules out copies that would clear it twice.
struct Result {
  PGresult* r = nullptr;
  explicit Result(PGresult* p) : r(p) {}
  Result(Result&& o) noexcept : r(std::exchange(o.r, nullptr)) {}
  ~Result() {
    if (r) PQclear(r);
  }
};

// Without a processor of its own libpq prints notices to stderr, for example when CREATE COLLATION
// IF NOT EXISTS finds the collation present.
void IgnoreNotice(void*, const char*) {}

class PostgresConnection;

// The whole result is already in client memory, so other statements may run on the connection
// while rows are being read.
class PostgresReader final : public ResultReader {
 public:
  PostgresReader(Result result, std::vector<Type> types)
      : result_(std::move(result)), types_(std::move(types)), rows_(PQntuples(result_.r)) {}
  int32_t FieldCount() const override { return PQnfields(result_.r); }
  std::string FieldName(int32_t i) const override { return PQfname(result_.r, i); }
  Type FieldType(int32_t i) const override { return types_[static_cast<size_t>(i)]; }
  // Starts at -1, so the first call moves to row 0. With three rows it returns true for 0, 1 and
  // 2, then false; Get needs a call that returned true before it.
  bool Next() override { return ++row_ < rows_; }
  Object Get(int32_t i, Type type) const override {
    // Null is checked before the type because libpq returns an empty text for a null field, which
    // could not be told from an empty string.
    if (PQgetisnull(result_.r, row_, i)) return DBNull;
    const char* p = PQgetvalue(result_.r, row_, i);
    const auto n = static_cast<size_t>(PQgetlength(result_.r, row_, i));
    switch (type.Code()) {
      case TypeCode::String: return String(std::string_view(p, n));
      case TypeCode::Int32: {
        int32_t v;
        auto [end, ec] = std::from_chars(p, p + n, v);
        // The whole text must be used up and fit: 12a is refused, and so is 3000000000 read as
        // Int32.
        if (ec != std::errc() || end != p + n) Refuse(i, type);
        return v;
      }
      case TypeCode::Int64: {
        int64_t v;
        auto [end, ec] = std::from_chars(p, p + n, v);
        if (ec != std::errc() || end != p + n) Refuse(i, type);
        return v;
      }
      case TypeCode::Boolean:
        if (n == 1 && p[0] == 't') return true;
        if (n == 1 && p[0] == 'f') return false;
        Refuse(i, type);
      case TypeCode::Double: {
        double v;
        auto [end, ec] = std::from_chars(p, p + n, v);
        if (ec != std::errc() || end != p + n) Refuse(i, type);
        return v;
      }
      case TypeCode::DateTime: return DateTimeFromText(std::string_view(p, n));
      default: throw ArgumentException("field '" + FieldName(i) + "' cannot be read as " + type.Name());
    }
  }
  // A field has one type for the whole result here, so no row has to be looked at.
  Type ValueType(int32_t i) const override { return types_[static_cast<size_t>(i)]; }
  std::string SourceTable(int32_t) const override { return ""; }

 private:
  [[noreturn]] void Refuse(int32_t i, Type type) const {
    // The value is cut to 64 bytes so that a long text does not swamp the message.
    throw ArgumentException("field '" + FieldName(i) + "' holds '" +
                            std::string(PQgetvalue(result_.r, row_, i)).substr(0, 64) +
                            "', which is not a value of type " + type.Name());
  }
  Result result_;
  std::vector<Type> types_;
  int row_ = -1;
  // Counted from result_ in the constructor, so it must stay declared after result_: members are
  // initialised in the order of declaration.
  int rows_;
};

// Keeps its values in text form between runs, so a parameter that is not bound again keeps its
// last value, and one never bound is sent as null. It refers to the connection and must not
// outlive it.
class PostgresStatement final : public Statement {
 public:
  PostgresStatement(PostgresConnection& c, std::string handle, int params)
      : c_(c), handle_(std::move(handle)), values_(static_cast<size_t>(params)) {}
  ~PostgresStatement() override;
  void Bind(int32_t index, const Object& value) override {
    // Indexes count from 0 while the message counts from 1 like the SQL text: index 3 is reported
    // as parameter 4, written $4.
    if (index < 0 || static_cast<size_t>(index) >= values_.size())
      throw ArgumentOutOfRangeException("the statement has no parameter " + std::to_string(index + 1));
    auto& slot = values_[static_cast<size_t>(index)];
    // Long enough for the longest number: an Int64 takes up to 20 characters and the shortest
    // exact form of a double up to 24, so the error code below can be ignored.
    char buf[32];
    auto number = [&](auto v) {
      auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
      (void)ec;
      slot.emplace(buf, end);
    };
    switch (value.Code()) {
      case TypeCode::Empty:
      case TypeCode::DBNull: slot.reset(); break;
      case TypeCode::String: {
        std::string_view s = value.TryGet<String>()->view();
        // Parameters go to libpq as C strings, so a NUL inside the text would cut off the rest
        // without an error.
        CheckNoNul(s, index);
        slot.emplace(s);
        break;
      }
      case TypeCode::Int32: number(*value.TryGet<int32_t>()); break;
      case TypeCode::Int64: number(*value.TryGet<int64_t>()); break;
      case TypeCode::Boolean: slot.emplace(*value.TryGet<bool>() ? "t" : "f"); break;
      case TypeCode::Double: {
        const double d = *value.TryGet<double>();
        // These values are written with PostgreSQL's own names instead of the spelling to_chars
        // would give.
        if (std::isnan(d)) slot.emplace("NaN");
        else if (std::isinf(d)) slot.emplace(d > 0 ? "Infinity" : "-Infinity");
        else number(d);
        break;
      }
      case TypeCode::DateTime: slot.emplace(DateTimeToText(*value.TryGet<DateTime>())); break;
      default: throw ArgumentException("a value of kind " + value.ToString() + " cannot be bound");
    }
  }
  int64_t Execute() override;
  std::unique_ptr<ResultReader> Query() override;

 private:
  Result Run();
  PostgresConnection& c_;
  std::string handle_;
  // An empty optional is SQL null, while an optional holding an empty string is an empty text; the
  // two must stay apart.
  std::vector<std::optional<std::string>> values_;
};

class PostgresConnection final : public Connection {
 public:
  PostgresConnection(PGconn* conn, std::string name) : Connection(std::move(name)), conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }
  DatabaseKind Kind() const noexcept override { return DatabaseKind::PostgreSQL; }

  // The error of a failed call: the server's message, or that the connection was lost.
  [[noreturn]] void Fail(const PGresult* r, std::string_view what) const {
    // There is no result when libpq could not even send the command; the connection then holds the
    // message.
    std::string m = r ? PQresultErrorMessage(r) : "";
    if (m.empty()) m = PQerrorMessage(conn_);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    if (PQstatus(conn_) == CONNECTION_BAD) m = "the connection to the server was lost (" + m + ")";
    throw DatabaseException(name_ + ": " + std::string(what) + ": " + m);
  }
  // Takes ownership before looking at the status, so the result is cleared when Fail throws as
  // well. Statements with and without rows both pass; any other status counts as a failure.
  Result Check(PGresult* r, std::string_view what) const {
    Result res(r);
    const ExecStatusType s = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) Fail(r, what);
    return res;
  }
  void Execute(std::string_view sql) override {
    // A string_view need not end in NUL, which libpq expects, hence the copy.
    const std::string text(sql);
    Check(PQexec(conn_, text.c_str()), "the statement failed");
  }
  std::unique_ptr<Statement> Prepare(std::string_view sql) override {
    const std::string text(sql);
    // The counter gives each statement of the connection a name of its own, such as quillomar_1
    // and quillomar_2, so several can be prepared at the same time.
    std::string handle = "quillomar_" + std::to_string(++statements_);
    // No parameter types are given, so the server infers them from the SQL. That is what lets Bind
    // send numbers and booleans as text.
    Check(PQprepare(conn_, handle.c_str(), text.c_str(), 0, nullptr), "the statement cannot be prepared");
    Result d = Check(PQdescribePrepared(conn_, handle.c_str()), "the statement cannot be described");
    return std::make_unique<PostgresStatement>(*this, std::move(handle), PQnparams(d.r));
  }
  void Begin() override {
    Execute("BEGIN");
    // Set after BEGIN succeeded, so a failed BEGIN does not leave the connection marked as being
    // in a transaction.
    in_transaction_ = true;
  }
  void Commit() override {
    in_transaction_ = false;
    Execute("COMMIT");
  }
  // Runs in handlers that rethrow the original error, so its own failure is dropped. On a broken
  // connection nothing is sent, as the server ends the transaction by itself.
  void Rollback() noexcept override {
    in_transaction_ = false;
    if (PQstatus(conn_) != CONNECTION_OK) return;
    if (PGresult* r = PQexec(conn_, "ROLLBACK")) PQclear(r);
  }
  std::string Parameter(int32_t n) const override {
    std::string out(1, '$');
    out += std::to_string(n);
    return out;
  }

  // Empty because case folding is done by the index that CaseInsensitiveUniqueIndex describes, not
  // by a collation on the column.
  std::string TextKeyCollation(const CultureInfo&) override { return ""; }
  // Creates the collation at once but only returns the index statement, which CreateTable then
  // runs. The table name arrives unquoted, the column names already quoted. For customer, code and
  // culture de the result is: CREATE UNIQUE INDEX ON "customer" (lower(upper("code" COLLATE
  // "quillomar_de"))).
  std::string CaseInsensitiveUniqueIndex(std::string_view table, const std::vector<std::pair<std::string, bool>>& columns,
                                         const CultureInfo& culture) override {
    // A non-deterministic ICU collation would compare at secondary strength, where "ß" and "ss"
    // differ: "straße" and "STRASSE" would be two keys. Full case mapping does fold them alike.
    const std::string tag = culture.IsInvariant() ? "und" : culture.Name();
    const std::string collation = QuoteIdentifier(std::string(kCollationPrefix) + tag);
    // Culture names are letters, digits and '-' only, so the locale is safe inside the literal.
    const std::string make = "CREATE COLLATION IF NOT EXISTS " + collation + " (provider = icu, locale = '" + tag + "')";
    Result r(PQexec(conn_, make.c_str()));
    if (PQresultStatus(r.r) != PGRES_COMMAND_OK)
      Fail(r.r, "the server cannot make the ICU collation that keys ignoring case need");
    std::string sql = "CREATE UNIQUE INDEX ON " + QuoteIdentifier(table) + " (";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i) sql += ", ";
      // Upper case first, then lower: straße becomes STRASSE and then strasse, the same as for
      // STRASSE. Lower case alone would keep ß. Columns that are not text go in unchanged.
      sql += columns[i].second ? "lower(upper(" + columns[i].first + " COLLATE " + collation + "))" : columns[i].first;
    }
    return sql + ")";
  }
  std::string ColumnType(Type type) override {
    switch (type.Code()) {
      case TypeCode::String: return "text";
      case TypeCode::Int32: return "integer";
      case TypeCode::Int64: return "bigint";
      case TypeCode::Boolean: return "boolean";
      case TypeCode::Double: return "double precision";
      case TypeCode::DateTime:
        // CREATE DOMAIN has no IF NOT EXISTS, so the block catches the duplicate itself. An error
        // caught inside the block does not abort the surrounding transaction in which CreateTable
        // runs.
        Execute(std::string("DO $$ BEGIN CREATE DOMAIN ") + kDateTimeDomain +
                " AS text CHECK (VALUE ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{7}[ZL]?$'); "
                "EXCEPTION WHEN duplicate_object THEN NULL; END $$");
        return kDateTimeDomain;
      default: throw ArgumentException("no SQL type for values of type " + type.Name());
    }
  }
  bool TableExists(std::string_view table) override {
    // For an unknown name to_regclass gives null instead of an error, so no row comes back. The
    // kinds r and p are ordinary and partitioned tables; a view of that name does not count.
    auto st = Prepare("SELECT 1 FROM pg_class WHERE oid = to_regclass($1) AND relkind IN ('r', 'p')");
    // The name is parsed as an identifier, so it must be quoted: Customer without quotes would be
    // looked up as customer.
    st->Bind(0, String(QuoteIdentifier(table)));
    return st->Query()->Next();
  }
  std::vector<std::string> PrimaryKeyColumns(std::string_view table) override {
    // Sorted by position in the key, not in the table: PRIMARY KEY (b, a) gives b, then a. A table
    // that is unknown or has no primary key gives an empty list.
    auto st = Prepare(
        "SELECT a.attname FROM pg_index i JOIN pg_attribute a ON a.attrelid = i.indrelid "
        "AND a.attnum = ANY(i.indkey) WHERE i.indrelid = to_regclass($1) AND i.indisprimary "
        "ORDER BY array_position(i.indkey::int2[], a.attnum)");
    st->Bind(0, String(QuoteIdentifier(table)));
    std::vector<std::string> out;
    for (auto r = st->Query(); r->Next();) out.push_back(Cast<String>(r->Get(0, Type::String())).str());
    return out;
  }
  void LockForSchema(std::string_view lockName) override {
    // The lock belongs to the transaction and has no unlock call; outside a transaction it would
    // be gone as soon as the statement ends. Two names with the same hash would merely wait for
    // each other.
    auto st = Prepare("SELECT pg_advisory_xact_lock(hashtext($1))");
    st->Bind(0, String(lockName));
    st->Execute();
  }

  // The column value types of a result's fields: by type OID, and for text fields that come from
  // a table column of the date-time domain (the server reports a domain's base type), DateTime.
  std::vector<Type> FieldTypes(const PGresult* r) {
    const int n = PQnfields(r);
    std::vector<Type> out(static_cast<size_t>(n));
    std::vector<int> lookups;
    for (int i = 0; i < n; ++i) {
      switch (PQftype(r, i)) {
        case kBool: out[static_cast<size_t>(i)] = Type::Boolean(); break;
        case kInt8: out[static_cast<size_t>(i)] = Type::Int64(); break;
        case kInt2:
        case kInt4: out[static_cast<size_t>(i)] = Type::Int32(); break;
        case kFloat4:
        case kFloat8: out[static_cast<size_t>(i)] = Type::Double(); break;
        case kText:
          out[static_cast<size_t>(i)] = Type::String();
          // An expression has no source table, so a computed date-time stays a String even when
          // its operands are of the domain.
          if (PQftable(r, i) != InvalidOid) lookups.push_back(i);
          break;
        // Types not listed above, numeric for example, are delivered as the text the server sends.
        default: out[static_cast<size_t>(i)] = Type::String(); break;
      }
    }
    for (int i : lookups) {
      const std::pair<Oid, int> key{PQftable(r, i), PQftablecol(r, i)};
      auto it = domains_.find(key);
      // The answer is remembered per table and column for the life of the connection, so repeated
      // queries cost no further round trip.
      if (it == domains_.end()) {
        const std::string sql = "SELECT t.typname FROM pg_attribute a JOIN pg_type t ON t.oid = a.atttypid "
                                "WHERE a.attrelid = " + std::to_string(key.first) +
                                " AND a.attnum = " + std::to_string(key.second);
        Result q = Check(PQexec(conn_, sql.c_str()), "reading the column types failed");
        const bool is_date = PQntuples(q.r) == 1 && std::string_view(PQgetvalue(q.r, 0, 0)) == kDateTimeDomain;
        it = domains_.emplace(key, is_date).first;
      }
      if (it->second) out[static_cast<size_t>(i)] = Type::DateTime();
    }
    return out;
  }

  // Outside the private part because PostgresStatement calls libpq on it directly.
  PGconn* conn_;

 private:
  uint64_t statements_ = 0;
  std::map<std::pair<Oid, int>, bool> domains_;
};

PostgresStatement::~PostgresStatement() {
  // In a failed transaction the server refuses DEALLOCATE, so nothing is sent and the statement
  // stays on the server until the session ends.
  if (PQstatus(c_.conn_) != CONNECTION_OK || PQtransactionStatus(c_.conn_) == PQTRANS_INERROR) return;
  const std::string sql = "DEALLOCATE " + handle_;
  if (PGresult* r = PQexec(c_.conn_, sql.c_str())) PQclear(r);
}

Result PostgresStatement::Run() {
  std::vector<const char*> params(values_.size());
  // The pointers lead into values_, which stays unchanged during the call; a null pointer is sent
  // as SQL null.
  for (size_t i = 0; i < values_.size(); ++i) params[i] = values_[i] ? values_[i]->c_str() : nullptr;
  // Null lengths and formats mean text parameters, and the final 0 asks for text results, the form
  // PostgresReader::Get parses.
  return c_.Check(PQexecPrepared(c_.conn_, handle_.c_str(), static_cast<int>(params.size()), params.data(), nullptr,
                                 nullptr, 0),
                  "the statement failed");
}

int64_t PostgresStatement::Execute() {
  Result r = Run();
  const char* n = PQcmdTuples(r.r);
  // The count is an empty text for commands that report none, such as CREATE TABLE, and becomes 0.
  // An UPDATE that matched nothing also gives 0, which WriteChanges takes as a conflict.
  return n && *n ? std::stoll(n) : 0;
}

std::unique_ptr<ResultReader> PostgresStatement::Query() {
  Result r = Run();
  // May send catalog queries of its own, which works because the first result has been received in
  // full. It must run before the result is moved into the reader.
  std::vector<Type> types = c_.FieldTypes(r.r);
  return std::make_unique<PostgresReader>(std::move(r), std::move(types));
}

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& uri, std::string name) {
  // With the last argument of the connect call set to 1, dbname is expanded as a URI. Keywords
  // after it override the URI, so the encoding is UTF8 whatever the URI says, while the fallback
  // name applies when the URI gives no application name.
  const char* keys[] = {"dbname", "client_encoding", "fallback_application_name", nullptr};
  const char* values[] = {uri.c_str(), "UTF8", "quillomar", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn) throw DatabaseException("cannot connect to " + name + ": out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    // The message belongs to the connection and must be copied before PQfinish, which is required
    // for a failed connection too.
    std::string m = PQerrorMessage(conn);
    PQfinish(conn);
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    throw DatabaseException("cannot connect to " + name + ": " + ScrubPasswords(m, uri));
  }
  PQsetNoticeProcessor(conn, IgnoreNotice, nullptr);
  // From here on the object owns the connection and closes it in its destructor.
  return std::make_unique<PostgresConnection>(conn, std::move(name));
}

}  // namespace dataset::db::internal
