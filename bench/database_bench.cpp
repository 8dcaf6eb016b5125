// database_bench: the data adapter beside hand-written prepared-statement code doing the same work,
// on the workload's client rows (1,000,000 by default), against SQLite and PostgreSQL.
//
//   database_bench [rows]          QUILLOMAR_BENCH_POSTGRES=URI adds PostgreSQL (scripts/bench-db.sh
//                                  starts a private server); QUILLOMAR_BENCH_CPU pins (default 2)
//
//   fill/adapter      My::FillFromDatabase: every row of table "client" into a new Quillomar
//   fill/by hand      one prepared SELECT, each row through AddclientRow, then AcceptChanges
//   readxml           Quillomar::ReadXml of the same rows as XML (from memory), for scale
//   update/adapter    My::UpdateDatabase of 10,000 modified rows (UPDATE matching the original values)
//   update/by hand    one prepared UPDATE with the same WHERE, in one transaction, then AcceptChanges
//
// Each case runs once untimed, then three times (fresh data each time, prepared untimed) on one
// pinned CPU; the median is reported with the spread (max - min) / median. Fills are checked against the workload's row
// digest and updates against the database's sum of clientmoney, so a fast wrong answer fails.
#include <libpq-fe.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client_table.h"
#include "workload.h"
#include <quillomar/framework_contract/database/connection.h>
#include <quillomar/typed_dataset/quillomar_database.h>

namespace {

using bench::Workload;
using dataset::String;
using Clients = My::Quillomar::clientDataTable;

// Loads the workload into each database, then times the adapter and the manual code on that same
// table and prints their ratios at the end. RunDatabase drives one database: Load fills it,
// Measure times each case and stores its median in the shared map figures, and a check follows
// each case. The cases share one data set variable, which the prepare step of every run replaces,
// so a check sees what the last run left behind. Ratio reads the map once all databases are done.
constexpr size_t kUpdates = 10000;
// The fill loops read result columns by number and COPY writes fields by position, so this order
// must match the arguments of AddclientRow and the field order in Load.
constexpr const char* kColumns =
    "clientid, clientname, clientsex, clientage, clientdef, clienttel, clientlog, clientlei, clientbooknum, "
    "clientmoney, clientdely";

// Ends the program with status 1 at the first failure, so no ratios are printed after a wrong
// result. std::exit does not unwind the stack, so destructors of local objects do not run.
[[noreturn]] void Die(const std::string& m) {
  std::fprintf(stderr, "database_bench: %s\n", m.c_str());
  std::exit(1);
}

struct Figure {
  double median_ms;
  double spread;
};

// Keyed by the case name, such as "sqlite fill/adapter". Ratio must be given exactly the same
// names.
std::map<std::string, Figure> figures;

// Runs prepare before every body, outside the clock, so a body may use up its data. After the
// return, the state of the fourth and last run is still there for the caller to check.
void Measure(const std::string& name, const std::function<void()>& prepare, const std::function<void()>& body) {
  std::vector<double> ms;
  // One untimed run first: the first fill of a process also pays for growing its heap.
  prepare();
  body();
  for (int run = 0; run < 3; ++run) {
    prepare();
    // The clock starts after prepare has returned, so building and destroying data sets there is
    // not counted.
    const auto start = std::chrono::steady_clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  // With three sorted times, index 1 is the median. Times of 100, 104 and 110 ms give 104 ms and a
  // spread of 10 / 104, about 9.6%.
  figures[name] = {ms[1], (ms[2] - ms[0]) / ms[1]};
  std::printf("%-28s %10.1f ms  (spread %4.1f%%)\n", name.c_str(), ms[1], 100 * (ms[2] - ms[0]) / ms[1]);
  // Flushed so that each finished case shows at once, even when the output goes to a pipe or file.
  std::fflush(stdout);
}

void CheckFilled(const My::Quillomar& set, const Workload& w, const char* what) {
  const Clients* t = set.get_client();
  // The row count is compared first, so a short or doubled fill is caught without computing the
  // digest.
  if (static_cast<size_t>(t->get_Count()) != w.n || bench::DigestClientTable(*t).value() != w.row_digest)
    Die(std::string(what) + ": the filled rows differ from the workload");
}

// Changes clientmoney of kUpdates rows spread over the table (generation g); returns the new sum.
int64_t Modify(My::Quillomar& set, uint32_t g) {
  Clients* t = set.get_client();
  const size_t n = static_cast<size_t>(t->get_Count());
  // With 1,000,000 rows the step is 100, which gives rows 0, 100, 200 and so on. With 5,000 rows
  // the division gives 0, which max raises to 1, and all 5,000 rows are changed.
  const size_t step = std::max<size_t>(1, n / kUpdates);
  for (size_t i = 0, k = 0; i < n && k < kUpdates; i += step, ++k)
    t->get_Item(static_cast<int32_t>(i))->set_clientmoney(Workload::Money(i, g));
  // The sum runs over the whole table, changed rows or not, because it is compared with the
  // database's sum over all its rows.
  int64_t sum = 0;
  for (int32_t i = 0; i < t->get_Count(); ++i) sum += t->get_Item(i)->get_clientmoney();
  return sum;
}

// Collects the changed rows in table order before any of them is accepted. The pointers own
// nothing and are good only while the table keeps its rows.
std::vector<My::Quillomar::clientRow*> Modified(My::Quillomar& set) {
  std::vector<My::Quillomar::clientRow*> out;
  Clients* t = set.get_client();
  for (int32_t i = 0; i < t->get_Count(); ++i)
    if (t->get_Item(i)->get_RowState() == dataset::DataRowState::Modified) out.push_back(t->get_Item(i).get());
  return out;
}

int64_t DatabaseMoneySum(dataset::db::Connection& db) {
  auto st = db.Prepare("SELECT sum(clientmoney) FROM client");
  auto r = st->Query();
  r->Next();
  // Summed as 64 bits, since a million 32-bit amounts can exceed the 32-bit range.
  return dataset::Cast<int64_t>(r->Get(0, dataset::Type::Int64()));
}

// --- SQLite by hand ---

// The key's collation, as every program that writes the table must have it: the framework's
// comparison ignoring case under zh-CN.
int CompareZh(void*, int na, const void* a, int nb, const void* b) {
  // Created on the first call and kept, because SQLite calls this function for every key
  // comparison and building a culture each time would distort the timing.
  static const dataset::CultureInfo zh("zh-CN");
  return zh.Compare(std::string_view(static_cast<const char*>(a), static_cast<size_t>(na)),
                    std::string_view(static_cast<const char*>(b), static_cast<size_t>(nb)), true);
}

// Owns one connection. A statement from Prepare belongs to the caller, who must finalize it before
// this object goes away, since sqlite3_close refuses to close while statements remain.
struct Sqlite {
  sqlite3* db = nullptr;
  explicit Sqlite(const std::string& path) {
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) Die("cannot open " + path);
    // SQLite keeps collations per connection, not in the file. Each connection that touches the
    // key's index has to register this one under the name used in the table's schema.
    sqlite3_create_collation(db, "quillomar_ci_zh-CN", SQLITE_UTF8, nullptr, CompareZh);
  }
  ~Sqlite() { sqlite3_close(db); }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
  }
  sqlite3_stmt* Prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) Die(sqlite3_errmsg(db));
    return st;
  }
};

// Takes the length from SQLite instead of searching for a terminator, and copies the text into a
// String before the next step invalidates the column's buffer.
String Text(sqlite3_stmt* st, int i) {
  return String(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                 static_cast<size_t>(sqlite3_column_bytes(st, i))));
}

// Opens its own connection inside the timed body, so the cost of connecting counts toward the
// figure.
void SqliteFillByHand(const std::string& path, My::Quillomar& set) {
  Sqlite s(path);
  sqlite3_stmt* st = s.Prepare(std::string("SELECT ") + kColumns + " FROM client");
  Clients* t = set.get_client();
  while (sqlite3_step(st) == SQLITE_ROW)
    t->AddclientRow(Text(st, 0), Text(st, 1), Text(st, 2), sqlite3_column_int(st, 3), Text(st, 4), Text(st, 5),
                    dataset::db::DateTimeFromText(Text(st, 6).view()), Text(st, 7), sqlite3_column_int(st, 8),
                    sqlite3_column_int(st, 9), sqlite3_column_int(st, 10));
  sqlite3_finalize(st);
  // Added rows become unchanged ones here, so the set ends with no pending changes.
  set.AcceptChanges();
}

void BindText(sqlite3_stmt* st, int n, const String& s) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once. This is needed because callers pass
  // temporaries that are gone before the statement is stepped.
  sqlite3_bind_text(st, n, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

// Binds the eleven fields of one version of a row to consecutive parameters beginning at first.
// With first = 12, clientid goes to parameter 12 and clientdely to parameter 22.
void BindRow(sqlite3_stmt* st, int first, My::Quillomar::clientRow& r, dataset::DataRowVersion v) {
  const auto& cols = r.get_Table()->get_Columns();
  // Looks the column up by name for each field and reads the requested version, so the same code
  // serves both the new and the original values.
  auto item = [&](const char* c) { return r.get_Item(cols.get_Item(c).get(), v); };
  auto text = [&](const char* c) { return dataset::Cast<String>(item(c)); };
  auto i32 = [&](const char* c) { return dataset::Cast<int32_t>(item(c)); };
  BindText(st, first + 0, text("clientid"));
  BindText(st, first + 1, text("clientname"));
  BindText(st, first + 2, text("clientsex"));
  sqlite3_bind_int(st, first + 3, i32("clientage"));
  BindText(st, first + 4, text("clientdef"));
  BindText(st, first + 5, text("clienttel"));
  // Dates are stored as text, so the original date must be written exactly as Load wrote it, or
  // the WHERE clause would not find the row.
  const std::string log = dataset::db::DateTimeToText(dataset::Cast<dataset::DateTime>(item("clientlog")));
  sqlite3_bind_text(st, first + 6, log.c_str(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
  BindText(st, first + 7, text("clientlei"));
  sqlite3_bind_int(st, first + 8, i32("clientbooknum"));
  sqlite3_bind_int(st, first + 9, i32("clientmoney"));
  sqlite3_bind_int(st, first + 10, i32("clientdely"));
}

// Parameters 1 to 11 are the new values and 12 to 22 the original ones. The statement begins
// "clientid = ?1" for SQLite and "clientid = $1" for PostgreSQL, and its WHERE clause begins at
// ?12 or $12.
std::string UpdateSql(bool pg) {
  const char* cols[] = {"clientid",  "clientname", "clientsex",     "clientage",   "clientdef", "clienttel",
                        "clientlog", "clientlei",  "clientbooknum", "clientmoney", "clientdely"};
  auto p = [&](int n) {
    std::string text(pg ? "$" : "?");
    text += std::to_string(n);
    return text;
  };
  std::string sql = "UPDATE client SET ";
  for (int j = 0; j < 11; ++j) sql += std::string(j ? ", " : "") + cols[j] + " = " + p(j + 1);
  sql += " WHERE ";
  // Every column takes part in the match, so a row that changed in the database since it was read
  // is not overwritten; the update then touches no rows. A plain = never matches NULL, so this
  // form relies on columns without nulls.
  for (int j = 0; j < 11; ++j) sql += std::string(j ? " AND " : "") + cols[j] + " = " + p(12 + j);
  return sql;
}

void SqliteUpdateByHand(const std::string& path, My::Quillomar& set) {
  Sqlite s(path);
  // IMMEDIATE takes the write lock at the start instead of at the first UPDATE, so a competing
  // writer shows up here.
  s.Exec("BEGIN IMMEDIATE");
  sqlite3_stmt* st = s.Prepare(UpdateSql(false));
  std::vector<My::Quillomar::clientRow*> rows = Modified(set);
  for (My::Quillomar::clientRow* r : rows) {
    // The two calls together set all 22 parameters, which matters because sqlite3_reset keeps old
    // bindings.
    BindRow(st, 1, *r, dataset::DataRowVersion::Current);
    BindRow(st, 12, *r, dataset::DataRowVersion::Original);
    if (sqlite3_step(st) != SQLITE_DONE) Die(sqlite3_errmsg(s.db));
    // Zero changed rows means that the original values no longer match the stored row. That is a
    // conflict, not an SQL error, so sqlite3_step alone would not reveal it.
    if (sqlite3_changes(s.db) != 1) Die("a conflict by hand");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  s.Exec("COMMIT");
  // The rows are accepted only after the commit, so the data set never claims as saved what the
  // database has not kept.
  for (My::Quillomar::clientRow* r : rows) r->AcceptChanges();
}

// --- PostgreSQL by hand ---

struct Pg {
  // Owned by this object and closed in the destructor. libpq hands back an object even for a
  // failed connection, which is why the status is tested separately.
  PGconn* c;
  explicit Pg(const std::string& uri) : c(PQconnectdb(uri.c_str())) {
    if (PQstatus(c) != CONNECTION_OK) Die(PQerrorMessage(c));
  }
  ~Pg() { PQfinish(c); }
  void Exec(const char* sql) {
    PGresult* r = PQexec(c, sql);
    // Commands such as BEGIN report COMMAND_OK and queries report TUPLES_OK. Either one counts as
    // success.
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) Die(PQerrorMessage(c));
    PQclear(r);
  }
};

// Parses the decimal text that libpq returns for an integer in text format.
int Int(PGresult* r, int row, int col) { return std::atoi(PQgetvalue(r, row, col)); }
String PgText(PGresult* r, int row, int col) {
  return String(std::string_view(PQgetvalue(r, row, col), static_cast<size_t>(PQgetlength(r, row, col))));
}

void PgFillByHand(const std::string& uri, My::Quillomar& set) {
  Pg p(uri);
  const std::string sql = std::string("SELECT ") + kColumns + " FROM client";
  // The result of the prepare is only freed. If preparing failed, the execution below fails too,
  // because there is no statement "fill", and its status test ends the program.
  PGresult* r = PQprepare(p.c, "fill", sql.c_str(), 0, nullptr);
  PQclear(r);
  // The last argument, 0, asks for results as text, which Int, PgText and DateTimeFromText expect.
  // The whole result is held in client memory before the first row is added.
  r = PQexecPrepared(p.c, "fill", 0, nullptr, nullptr, nullptr, 0);
  if (PQresultStatus(r) != PGRES_TUPLES_OK) Die(PQerrorMessage(p.c));
  Clients* t = set.get_client();
  const int n = PQntuples(r);
  for (int i = 0; i < n; ++i)
    t->AddclientRow(PgText(r, i, 0), PgText(r, i, 1), PgText(r, i, 2), Int(r, i, 3), PgText(r, i, 4), PgText(r, i, 5),
                    dataset::db::DateTimeFromText(std::string_view(PQgetvalue(r, i, 6))), PgText(r, i, 7),
                    Int(r, i, 8), Int(r, i, 9), Int(r, i, 10));
  // The values have been copied into the table by now. PQgetvalue points into the result, so it
  // cannot be freed before the loop ends.
  PQclear(r);
  set.AcceptChanges();
}

void PgUpdateByHand(const std::string& uri, My::Quillomar& set) {
  Pg p(uri);
  p.Exec("BEGIN");
  const std::string sql = UpdateSql(true);
  PQclear(PQprepare(p.c, "upd", sql.c_str(), 0, nullptr));
  std::vector<My::Quillomar::clientRow*> rows = Modified(set);
  // Slots 0 to 10 hold the current values and 11 to 21 the original ones, one below the SQL
  // parameter numbers. The strings are reused from row to row.
  std::vector<std::string> values(22);
  const char* params[22];
  auto fill = [&](int first, My::Quillomar::clientRow& r, dataset::DataRowVersion v) {
    for (int j = 0; j < 11; ++j) {
      const dataset::Object o = r.get_Item(r.get_Table()->get_Columns()[j], v);
      // Every column is text, a 32-bit integer or a date, so whatever is neither of the first two
      // is read as a date. A column of another type would need its own branch here.
      if (const auto* s = o.TryGet<String>()) values[static_cast<size_t>(first + j)] = s->str();
      else if (const auto* n = o.TryGet<int32_t>()) values[static_cast<size_t>(first + j)] = std::to_string(*n);
      else values[static_cast<size_t>(first + j)] = dataset::db::DateTimeToText(*o.TryGet<dataset::DateTime>());
    }
  };
  for (My::Quillomar::clientRow* r : rows) {
    fill(0, *r, dataset::DataRowVersion::Current);
    fill(11, *r, dataset::DataRowVersion::Original);
    // The pointers are taken again for each row, because assigning a longer text can move a
    // string's buffer.
    for (int j = 0; j < 22; ++j) params[j] = values[static_cast<size_t>(j)].c_str();
    PGresult* res = PQexecPrepared(p.c, "upd", 22, params, nullptr, nullptr, 0);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) Die(PQerrorMessage(p.c));
    // PQcmdTuples returns the count as text. Anything but "1" means that the original values did
    // not match exactly one row.
    if (std::string(PQcmdTuples(res)) != "1") Die("a conflict by hand");
    PQclear(res);
  }
  p.Exec("COMMIT");
  for (My::Quillomar::clientRow* r : rows) r->AcceptChanges();
}

// Fills the database's table "client" with the workload (untimed setup).
void Load(const std::string& uri, const Workload& w) {
  auto db = dataset::db::Connection::Open(uri);
  db->Execute("DROP TABLE IF EXISTS client");
  My::Quillomar schema;
  // The table is created from the typed table's own schema, so both contestants work on the layout
  // that the adapter defines.
  dataset::db::DataAdapter(*db).CreateTable(*schema.get_client());
  if (db->Kind() == dataset::db::DatabaseKind::SQLite) {
    // Drops the seven characters of "sqlite:", leaving the file path.
    Sqlite s(uri.substr(7));
    // One transaction around all inserts. Otherwise SQLite would commit each row separately, which
    // makes loading a million rows very slow.
    s.Exec("BEGIN");
    sqlite3_stmt* st = s.Prepare("INSERT INTO client VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const bench::ClientRecord& r : w.rows) {
      const std::string log = dataset::db::DateTimeToText(r.clientlog);
      // Two arrays indexed by column: a null in texts, as at index 3 for clientage, means that the
      // value is in ints at the same index.
      const std::string* texts[] = {&r.clientid, &r.clientname, &r.clientsex, nullptr, &r.clientdef, &r.clienttel,
                                    &log,        &r.clientlei};
      const int ints[] = {0, 0, 0, r.clientage, 0, 0, 0, 0, r.clientbooknum, r.clientmoney, r.clientdely};
      for (int j = 0; j < 11; ++j) {
        // texts has only eight entries, so j < 8 must be tested before the array is read. Columns
        // 8 to 10 are integers.
        if (j < 8 && texts[j]) sqlite3_bind_text(st, j + 1, texts[j]->c_str(), -1, SQLITE_TRANSIENT);
        else sqlite3_bind_int(st, j + 1, ints[j]);
      }
      if (sqlite3_step(st) != SQLITE_DONE) Die(sqlite3_errmsg(s.db));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    s.Exec("COMMIT");
  } else {
    Pg p(uri);
    // COPY streams the rows in one command, which is much faster than an INSERT for each of them.
    // Fields are separated by tabs and rows by newlines.
    PGresult* copy = PQexec(p.c, ("COPY client (" + std::string(kColumns) + ") FROM STDIN").c_str());
    if (PQresultStatus(copy) != PGRES_COPY_IN) Die(PQerrorMessage(p.c));
    PQclear(copy);
    std::string buf;
    for (const bench::ClientRecord& r : w.rows) {
      buf += r.clientid + '\t' + r.clientname + '\t' + r.clientsex + '\t' + std::to_string(r.clientage) + '\t' +
             r.clientdef + '\t' + r.clienttel + '\t' + dataset::db::DateTimeToText(r.clientlog) + '\t' + r.clientlei +
             '\t' + std::to_string(r.clientbooknum) + '\t' + std::to_string(r.clientmoney) + '\t' +
             std::to_string(r.clientdely) + '\n';
      // Sends the buffer whenever it passes 1 MiB, so memory stays bounded however many rows there
      // are. It is tested after whole rows only.
      if (buf.size() > (1 << 20)) {
        PQputCopyData(p.c, buf.data(), static_cast<int>(buf.size()));
        buf.clear();
      }
    }
    PQputCopyData(p.c, buf.data(), static_cast<int>(buf.size()));
    // A null message ends the copy normally; a text there would make the server abandon it.
    PQputCopyEnd(p.c, nullptr);
    // The outcome of the COPY arrives only now, so rows that the server rejected are noticed here.
    PGresult* r = PQgetResult(p.c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Die(PQerrorMessage(p.c));
    PQclear(r);
    // Refreshes the planner's statistics after the bulk load, so they describe the full table when
    // the timed statements are planned.
    p.Exec("ANALYZE client");
  }
}

// Takes the target twice: uri for the framework's connection and hand_target for the manual code,
// which needs a bare path for SQLite and the same URI for PostgreSQL. The fills come before the
// updates because the updates change the table, which would then no longer match the workload's
// digest.
void RunDatabase(const std::string& label, const std::string& uri, const std::string& hand_target, const Workload& w,
                 const std::string& xml) {
  Load(uri, w);
  auto db = dataset::db::Connection::Open(uri);
  const bool sqlite = db->Kind() == dataset::db::DatabaseKind::SQLite;
  std::unique_ptr<My::Quillomar> set;
  // Also destroys the previous run's set, which keeps freeing its rows out of the timed part.
  auto fresh = [&] { set = std::make_unique<My::Quillomar>(); };
  Measure(label + " fill/adapter", fresh, [&] { My::FillFromDatabase(*set, *db); });
  CheckFilled(*set, w, "fill/adapter");
  Measure(label + " fill/by hand", fresh,
          [&] { sqlite ? SqliteFillByHand(hand_target, *set) : PgFillByHand(hand_target, *set); });
  CheckFilled(*set, w, "fill/by hand");
  // Reading XML does not involve the database, so it is measured for the first one only and its
  // figure serves the others as well.
  if (!xml.empty() && !figures.count("readxml")) {
    Measure("readxml", fresh, [&] {
      std::istringstream in(xml);
      set->ReadXml(in);
    });
    CheckFilled(*set, w, "readxml");
  }
  uint32_t g = 0;
  int64_t want = 0;
  // Each run changes the database, so the set is filled again; otherwise the original values would
  // be out of date and the WHERE clause would match nothing. The generation keeps rising through
  // both update cases: 1 to 4 for the adapter, 5 to 8 for the manual code.
  auto modified = [&] {
    set = std::make_unique<My::Quillomar>();
    My::FillFromDatabase(*set, *db);
    want = Modify(*set, ++g);
  };
  auto check = [&](const char* what) {
    // want belongs to the last prepared run, whose update was the last one written. HasChanges
    // also proves that the rows were accepted after the write.
    if (DatabaseMoneySum(*db) != want || set->HasChanges()) Die(std::string(what) + ": the update went wrong");
  };
  Measure(label + " update/adapter", modified, [&] {
    // A table smaller than kUpdates has all its rows modified, hence the minimum.
    if (My::UpdateDatabase(*set, *db).updated != static_cast<int64_t>(std::min(kUpdates, w.n))) Die("update count");
  });
  check("update/adapter");
  Measure(label + " update/by hand", modified,
          [&] { sqlite ? SqliteUpdateByHand(hand_target, *set) : PgUpdateByHand(hand_target, *set); });
  check("update/by hand");
}

void Ratio(const std::string& what, const std::string& a, const std::string& b, double goal) {
  // Skips a pair that was not measured, such as PostgreSQL without a URI. Testing first also
  // matters because operator[] would insert an empty figure.
  if (!figures.count(a) || !figures.count(b)) return;
  const double r = figures[a].median_ms / figures[b].median_ms;
  std::printf("%-40s %5.2fx", what.c_str(), r);
  // A goal of 0 means that the ratio is shown for information only.
  if (goal > 0) std::printf("  (goal <= %.1fx: %s)", goal, r <= goal ? "met" : "missed");
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  // The row count travels through the environment, so this must come before the first
  // Workload::Get().
  if (argc > 1) setenv("QUILLOMAR_BENCH_ROWS", argv[1], 1);
  const char* cpu = std::getenv("QUILLOMAR_BENCH_CPU");
  cpu_set_t mask;
  CPU_ZERO(&mask);
  CPU_SET(cpu ? std::atoi(cpu) : 2, &mask);
  // Failing to pin is only a warning: the run goes on, with timings that may vary more.
  if (sched_setaffinity(0, sizeof mask, &mask) != 0) std::fprintf(stderr, "database_bench: not pinned\n");
  const Workload& w = Workload::Get();
  std::printf("%zu rows, %zu updated rows, median of 3\n", w.n, std::min(kUpdates, w.n));

  // The XML of the same rows, for ReadXml.
  std::string xml;
  {
    // Lives in its own block, so this full copy of the rows is freed before anything is timed.
    My::Quillomar set;
    for (const bench::ClientRecord& r : w.rows)
      set.get_client()->AddclientRow(String(r.clientid), String(r.clientname), String(r.clientsex), r.clientage,
                                     String(r.clientdef), String(r.clienttel), r.clientlog, String(r.clientlei),
                                     r.clientbooknum, r.clientmoney, r.clientdely);
    xml = set.GetXml();
  }
  // The process id in the name keeps concurrent runs from using the same file.
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("database_bench_" + std::to_string(getpid()) + ".db");
  RunDatabase("sqlite", "sqlite:" + file.string(), file.string(), w, xml);
  // RunDatabase has closed its connections by now, so the file is no longer in use.
  std::filesystem::remove(file);
  // An empty variable counts as unset.
  if (const char* pg = std::getenv("QUILLOMAR_BENCH_POSTGRES"); pg && *pg) RunDatabase("postgresql", pg, pg, w, xml);

  std::printf("\n");
  for (const char* db : {"sqlite", "postgresql"}) {
    const std::string d = db;
    Ratio(d + " fill: adapter / by hand", d + " fill/adapter", d + " fill/by hand", 1.5);
    Ratio(d + " update: adapter / by hand", d + " update/adapter", d + " update/by hand", 1.3);
    Ratio(d + " fill: adapter / readxml", d + " fill/adapter", "readxml", 0);
  }
  return 0;
}
