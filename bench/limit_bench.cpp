// The limit: the fastest honest table of the workload's rows in plain C++, a std::vector of the rows
// and a std::unordered_map from the case-folded (ASCII lower-case) id to the row's position. It does
// what the framework must do (store eleven fields, find a key regardless of letter case, refuse a
// repeated key) and nothing more, so it bounds what any table can reach on this machine.
//
//   limit/add     build from the workload's rows (each row copied, key folded and indexed)
//   limit/find    1,000,000 existing keys (half lower case) and 100,000 misses
//   limit/read    sum clientmoney over all rows
//   limit/write   set clientmoney of every row
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "harness.h"
#include "workload.h"

namespace bench {
namespace {

// The limit's table; the adapter of the measuring bodies in harness.h.
class LimitTable {
 public:
  using Key = std::string;

  // Appends a copy of r; std::invalid_argument when its key (ignoring case) is present.
  void Add(const ClientRecord& r) {
    auto [it, inserted] = index_.emplace(LowerAscii(r.clientid), rows_.size());
    if (!inserted) throw std::invalid_argument("repeated key " + r.clientid);
    rows_.push_back(r);
  }
  void AddAll(const Workload& w) {
    for (const ClientRecord& r : w.rows) Add(r);
  }
  // The row whose key equals key ignoring ASCII case, or null.
  ClientRecord* Find(const std::string& key) {
    fold_.assign(key);
    for (char& c : fold_)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    auto it = index_.find(fold_);
    return it == index_.end() ? nullptr : &rows_[it->second];
  }
  // clientmoney of the row with that key (ASCII case ignored), or -1 on a miss.
  int64_t FindMoney(const std::string& key) {
    const ClientRecord* r = Find(key);
    return r ? r->clientmoney : -1;
  }
  int64_t SumMoney() const {
    int64_t sum = 0;
    for (const ClientRecord& r : rows_) sum += r.clientmoney;
    return sum;
  }
  // Row i := Money(i, g); returns the rows written.
  size_t WriteMoney(const Workload&, uint32_t g) {
    size_t i = 0;
    for (ClientRecord& r : rows_) r.clientmoney = Workload::Money(i++, g);
    return i;
  }
  RowDigest Digest() const {
    RowDigest digest;
    for (const ClientRecord& r : rows_) digest.Add(r);
    return digest;
  }
  // Keys in the index (each row has one).
  size_t Count() const { return index_.size(); }

  uint32_t generation = 0;  // the write generation the rows' clientmoney holds

 private:
  std::vector<ClientRecord> rows_;
  std::unordered_map<std::string, size_t> index_;
  std::string fold_;  // scratch for the folded key of Find
};

}  // namespace

void RegisterLimitBenchmarks(const Workload& w) { RegisterUsual<LimitTable>(kLimit, w); }

}  // namespace bench
