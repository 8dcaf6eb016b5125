// The SQLite peer: what a user would pick instead of the framework, an in-memory database with the
// same table: every column NOT NULL, `clientid TEXT PRIMARY KEY COLLATE NOCASE`, WITHOUT ROWID (so the
// rows live in the key's B-tree, as a clustered index). clientlog is stored as an INTEGER of ticks, the
// cheapest exact form. Prepared statements; each measured pass runs in one transaction.
//
//   sqlite/add           INSERT of every row
//   sqlite/find          SELECT clientmoney ... WHERE clientid = ?  (1,000,000 keys, half lower case, + misses)
//   sqlite/read          SELECT clientmoney FROM client, summed
//   sqlite/write         UPDATE client SET clientmoney = ? WHERE clientid = ?  for every row
#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "harness.h"
#include "workload.h"

namespace bench {
namespace {

[[noreturn]] void Throw(sqlite3* db, const std::string& what) {
  throw std::runtime_error("sqlite: " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// One prepared statement; finalized on destruction.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
      Throw(db, std::string("prepare ") + sql);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  void Text(int k, const std::string& s) {
    if (sqlite3_bind_text(stmt_, k, s.data(), static_cast<int>(s.size()), SQLITE_STATIC) != SQLITE_OK)
      Throw(db_, "bind");
  }
  void Int(int k, int64_t v) {
    if (sqlite3_bind_int64(stmt_, k, v) != SQLITE_OK) Throw(db_, "bind");
  }
  // True for a row, false when done; throws on an error.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Throw(db_, "step");
  }
  void Reset() { sqlite3_reset(stmt_); }
  int64_t ColumnInt(int k) const { return sqlite3_column_int64(stmt_, k); }
  std::string_view ColumnText(int k) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, k));
    return p ? std::string_view(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, k))) : std::string_view();
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// The SQLite table; the adapter of the measuring bodies in harness.h. Each measured pass runs in a
// transaction (BeginPass / EndPass).
class SqliteTable {
 public:
  using Key = std::string;

  SqliteTable() {
    if (sqlite3_open(":memory:", &db_) != SQLITE_OK) Throw(db_, "open");
    Exec(
        "CREATE TABLE client ("
        " clientid TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
        " clientname TEXT NOT NULL, clientsex TEXT NOT NULL, clientage INTEGER NOT NULL,"
        " clientdef TEXT NOT NULL, clienttel TEXT NOT NULL, clientlog INTEGER NOT NULL,"
        " clientlei TEXT NOT NULL, clientbooknum INTEGER NOT NULL, clientmoney INTEGER NOT NULL,"
        " clientdely INTEGER NOT NULL) WITHOUT ROWID");
    insert_ = std::make_unique<Statement>(db_, "INSERT INTO client VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)");
    find_ = std::make_unique<Statement>(db_, "SELECT clientmoney FROM client WHERE clientid = ?1");
    read_ = std::make_unique<Statement>(db_, "SELECT clientmoney FROM client");
    write_ = std::make_unique<Statement>(db_, "UPDATE client SET clientmoney = ?1 WHERE clientid = ?2");
  }
  SqliteTable(const SqliteTable&) = delete;
  SqliteTable& operator=(const SqliteTable&) = delete;
  ~SqliteTable() {
    insert_.reset();
    find_.reset();
    read_.reset();
    write_.reset();
    sqlite3_close(db_);
  }

  void Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(std::string("sqlite: ") + sql + ": " + message);
    }
  }

  void BeginPass() { Exec("BEGIN"); }
  void EndPass() { Exec("COMMIT"); }

  void AddAll(const Workload& w) {
    Exec("BEGIN");
    Statement& s = *insert_;
    for (const ClientRecord& r : w.rows) {
      s.Text(1, r.clientid);
      s.Text(2, r.clientname);
      s.Text(3, r.clientsex);
      s.Int(4, r.clientage);
      s.Text(5, r.clientdef);
      s.Text(6, r.clienttel);
      s.Int(7, r.clientlog.Ticks());
      s.Text(8, r.clientlei);
      s.Int(9, r.clientbooknum);
      s.Int(10, r.clientmoney);
      s.Int(11, r.clientdely);
      s.Step();
      s.Reset();
    }
    Exec("COMMIT");
  }

  // clientmoney of the row with that key (letter case ignored), or -1 on a miss.
  int64_t FindMoney(const std::string& key) {
    Statement& s = *find_;
    s.Text(1, key);
    const int64_t money = s.Step() ? s.ColumnInt(0) : -1;
    s.Reset();
    return money;
  }

  int64_t SumMoney() {
    Statement& s = *read_;
    int64_t sum = 0;
    while (s.Step()) sum += s.ColumnInt(0);
    s.Reset();
    return sum;
  }

  // Sets clientmoney of row key; returns the number of rows changed.
  int SetMoney(const std::string& key, int64_t money) {
    Statement& s = *write_;
    s.Int(1, money);
    s.Text(2, key);
    s.Step();
    s.Reset();
    return sqlite3_changes(db_);
  }

  // Row i := Money(i, g), by key; returns the rows changed.
  size_t WriteMoney(const Workload& w, uint32_t g) {
    size_t changed = 0;
    for (size_t i = 0; i < w.n; ++i)
      changed += static_cast<size_t>(SetMoney(w.rows[i].clientid, Workload::Money(i, g)));
    return changed;
  }

  size_t Count() {
    Statement s(db_, "SELECT count(*) FROM client");
    return s.Step() ? static_cast<size_t>(s.ColumnInt(0)) : 0;
  }

  // The build's extra counter: what SQLite's own allocator holds, per row.
  static void SetAddCounters(benchmark::State& state, const Workload& w) {
    state.counters["sqlite3_memory_used_per_row"] =
        static_cast<double>(sqlite3_memory_used()) / static_cast<double>(w.n);
  }

  RowDigest Digest() {
    Statement s(db_,
                "SELECT clientid, clientname, clientsex, clientage, clientdef, clienttel, clientlog, clientlei,"
                " clientbooknum, clientmoney, clientdely FROM client");
    RowDigest d;
    while (s.Step())
      d.Add(s.ColumnText(0), s.ColumnText(1), s.ColumnText(2), s.ColumnInt(3), s.ColumnText(4), s.ColumnText(5),
            s.ColumnInt(6), s.ColumnText(7), s.ColumnInt(8), s.ColumnInt(9), s.ColumnInt(10));
    return d;
  }

  uint32_t generation = 0;  // the write generation the rows' clientmoney holds

 private:
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> insert_, find_, read_, write_;
};

}  // namespace

void RegisterSqliteBenchmarks(const Workload& w) { RegisterUsual<SqliteTable>(kSqlite, w); }

}  // namespace bench
