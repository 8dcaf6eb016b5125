// Workload: the client rows and keys that every table benchmark uses (bench/README.md has the rules).
//
//   const bench::Workload& w = bench::Workload::Get();     // built once, 1,000,000 rows by default
//   for (const bench::ClientRecord& r : w.rows) ...;        // row i, all eleven fields as plain values
//   for (const std::string& key : w.lookups) ...;           // existing ids, every second one lower-cased
//   int64_t want = w.LookupMoneySum(0);                     // what the hits' clientmoney must add up to
//
// Row i, the lookup sequence (SplitMix64, seed 42) and the misses (seed 4242, four kinds in turn) are
// fixed, so that every implementation, every run and the peers work on exactly the same data. The
// check sums are computed here from the row numbers, never from an implementation's answer.
//
// Writes change clientmoney by "generation": generation g stores Money(i, g) in row i; generation 0
// is the workload's own value. A benchmark that writes g and then reads compares with the sums for g.
//
// The workload is immutable once built and may be read from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/values/date_time.h>

namespace bench {

// One client row as plain C++ values.
struct ClientRecord {
  std::string clientid;
  std::string clientname;
  std::string clientsex;
  int32_t clientage = 0;
  std::string clientdef;
  std::string clienttel;
  dataset::DateTime clientlog;
  std::string clientlei;
  int32_t clientbooknum = 0;
  int32_t clientmoney = 0;
  int32_t clientdely = 0;
};

// The SplitMix64 generator of the workload.
class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

// An order-independent digest of whole rows: the sum (mod 2^64) of a hash of each row's eleven fields.
// An implementation computes it from what it stores and compares with Workload::row_digest, so a
// table that lost, repeated or garbled a field cannot pass. clientlog enters as its ticks.
class RowDigest {
 public:
  void Add(std::string_view clientid, std::string_view clientname, std::string_view clientsex, int64_t clientage,
           std::string_view clientdef, std::string_view clienttel, int64_t clientlog_ticks, std::string_view clientlei,
           int64_t clientbooknum, int64_t clientmoney, int64_t clientdely);
  void Add(const ClientRecord& r);
  uint64_t value() const noexcept { return sum_; }
  uint64_t rows() const noexcept { return rows_; }

 private:
  uint64_t sum_ = 0;
  uint64_t rows_ = 0;
};

struct Workload {
  // The rows, lookups and misses for n rows: n lookups and n / 10 misses.
  explicit Workload(size_t n);

  // The shared workload of this run: QUILLOMAR_BENCH_ROWS rows when that variable is set (for quick
  // trial runs), else 1,000,000. Built on first use.
  static const Workload& Get();

  // "C" + i as 7 digits, and row i's fields, as the workload defines them.
  static std::string Id(size_t i);
  static ClientRecord MakeRecord(size_t i);
  // clientmoney of row i after writes of generation g (g = 0: the original value).
  static int32_t Money(size_t i, uint32_t g) { return static_cast<int32_t>((i * 37 + g) % 10000); }

  // Sum of clientmoney over all rows, and over the rows the lookups hit, at generation g.
  int64_t MoneySum(uint32_t g) const;
  int64_t LookupMoneySum(uint32_t g) const;

  size_t n;
  std::vector<ClientRecord> rows;
  // Keys of existing rows; lookups[j] names row lookup_rows[j]; odd j are lower-cased.
  std::vector<std::string> lookups;
  std::vector<uint32_t> lookup_rows;
  // Keys that no row has: an unused id, the same lower-cased, "D" + digits, "x" + digits, in turn.
  std::vector<std::string> misses;
  // RowDigest of all rows, and the sum of clientmoney at generation 0.
  uint64_t row_digest = 0;
  int64_t money_sum = 0;
};

// The key in ASCII lower case (the folding the limit uses: every key of the workload is ASCII).
std::string LowerAscii(std::string_view s);

}  // namespace bench
