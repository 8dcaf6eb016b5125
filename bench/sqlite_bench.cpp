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

#include "bench/harness.h"
#include "bench/workload.h"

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

class SqliteTable {
 public:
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

std::unique_ptr<SqliteTable> g_table;

SqliteTable& Table(const Workload& w) {
  if (!g_table) {
    g_table = std::make_unique<SqliteTable>();
    g_table->AddAll(w);
  }
  return *g_table;
}

void Add(benchmark::State& state, const Workload& w) {
  IterationTimer timer(state);
  MemoryProbe memory;
  for (auto _ : state) {
    g_table.reset();
    memory.Begin();
    auto t = std::make_unique<SqliteTable>();
    timer.Start();
    t->AddAll(w);
    timer.Stop();
    memory.End();
    g_table = std::move(t);
  }
  const RowDigest d = g_table->Digest();
  const bool ok = d.rows() == w.n && d.value() == w.row_digest;
  Finish(state, timer, w.n, ok, "row", "rows read back differ from the workload");
  memory.SetCounters(state, w.n);
  state.counters["sqlite3_memory_used_per_row"] = static_cast<double>(sqlite3_memory_used()) / static_cast<double>(w.n);
}

void Find(benchmark::State& state, const Workload& w) {
  SqliteTable& t = Table(w);
  IterationTimer timer(state);
  int64_t money = 0;
  size_t hits = 0, false_hits = 0;
  for (auto _ : state) {
    money = 0;
    hits = false_hits = 0;
    timer.Start();
    t.Exec("BEGIN");
    for (const std::string& key : w.lookups) {
      const int64_t m = t.FindMoney(key);
      if (m >= 0) {
        money += m;
        ++hits;
      }
    }
    for (const std::string& key : w.misses)
      if (t.FindMoney(key) >= 0) ++false_hits;
    t.Exec("COMMIT");
    timer.Stop();
  }
  const bool ok = hits == w.lookups.size() && false_hits == 0 && money == w.LookupMoneySum(t.generation);
  Finish(state, timer, w.lookups.size() + w.misses.size(), ok, "lookup");
}

void Read(benchmark::State& state, const Workload& w) {
  SqliteTable& t = Table(w);
  IterationTimer timer(state);
  int64_t sum = 0;
  for (auto _ : state) {
    timer.Start();
    t.Exec("BEGIN");
    sum = t.SumMoney();
    t.Exec("COMMIT");
    timer.Stop();
  }
  Finish(state, timer, w.n, sum == w.MoneySum(t.generation));
}

void WriteByKey(benchmark::State& state, const Workload& w) {
  SqliteTable& t = Table(w);
  IterationTimer timer(state);
  size_t changed = 0;
  for (auto _ : state) {
    const uint32_t g = ++t.generation;
    changed = 0;
    timer.Start();
    t.Exec("BEGIN");
    for (size_t i = 0; i < w.n; ++i)
      changed += static_cast<size_t>(t.SetMoney(w.rows[i].clientid, Workload::Money(i, g)));
    t.Exec("COMMIT");
    timer.Stop();
  }
  const bool ok = changed == w.n && t.SumMoney() == w.MoneySum(t.generation);
  Finish(state, timer, w.n, ok);
}

}  // namespace

void RegisterSqliteBenchmarks(const Workload& w) {
  const Workload* pw = &w;
  Register("sqlite/add", [pw](benchmark::State& s) { Add(s, *pw); })->Iterations(1);
  Register("sqlite/find", [pw](benchmark::State& s) { Find(s, *pw); })->MinTime(0.5);
  Register("sqlite/read", [pw](benchmark::State& s) { Read(s, *pw); })->MinTime(0.5);
  Register("sqlite/write", [pw](benchmark::State& s) { WriteByKey(s, *pw); })->MinTime(0.5);
}

}  // namespace bench
