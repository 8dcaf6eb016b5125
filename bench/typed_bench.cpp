// The typed layer's benchmarks: My::Quillomar and its clientDataTable, beside the framework's.
//
//   typed/add                  AddclientRow(eleven values) per row (a fresh String per text field)
//   typed/find                 FindByclientid over the lookups (half lower case) and the misses,
//                              then get_clientmoney on each hit; keys made String beforehand
//   typed/read                 row->get_clientmoney() over every row (range-for over the table)
//   typed/write                row->set_clientmoney(...) on every row, no subscriber
//   typed/write+clientRowChanged  the same with one clientRowChanged handler counting its calls
#include <memory>

#include "harness.h"
#include "workload.h"
#include <quillomar/typed_dataset/quillomar.h>

namespace bench {
namespace {

using dataset::String;
using My::Quillomar;

// Counts the clientRowChanged calls that report a change of a field.
struct Counter {
  uint64_t calls = 0;
  void OnChanged(dataset::ReferenceObject*, const Quillomar::clientRowChangeEvent& e) {
    if (e.get_Action() == dataset::DataRowAction::Change) ++calls;
  }
};

// A Quillomar and its client table; the adapter of the measuring bodies in harness.h. Watch
// subscribes one clientRowChanged handler that counts the changes.
class TypedSet {
 public:
  using Key = String;

  void AddAll(const Workload& w) {
    for (const ClientRecord& r : w.rows)
      table_.AddclientRow(String(r.clientid), String(r.clientname), String(r.clientsex), r.clientage,
                          String(r.clientdef), String(r.clienttel), r.clientlog, String(r.clientlei), r.clientbooknum,
                          r.clientmoney, r.clientdely);
  }
  RowDigest Digest() {
    RowDigest d;
    for (Quillomar::clientRow* r : table_)
      d.Add(r->get_clientid().view(), r->get_clientname().view(), r->get_clientsex().view(), r->get_clientage(),
            r->get_clientdef().view(), r->get_clienttel().view(), r->get_clientlog().Ticks(), r->get_clientlei().view(),
            r->get_clientbooknum(), r->get_clientmoney(), r->get_clientdely());
    return d;
  }
  size_t Count() { return static_cast<size_t>(table_.get_Count()); }
  // clientmoney of the row with that key (letter case ignored), or -1 on a miss.
  int64_t FindMoney(const String& key) {
    if (auto r = table_.FindByclientid(key)) return r->get_clientmoney();
    return -1;
  }
  int64_t SumMoney() {
    int64_t sum = 0;
    for (Quillomar::clientRow* r : table_) sum += r->get_clientmoney();
    return sum;
  }
  // Row i := Money(i, g) through set_clientmoney; returns the rows written.
  size_t WriteMoney(const Workload&, uint32_t g) {
    size_t i = 0;
    for (Quillomar::clientRow* r : table_) r->set_clientmoney(Workload::Money(i++, g));
    return i;
  }
  void Watch() {
    changes_.calls = 0;
    table_.add_clientRowChanged(on_changed_);
  }
  void Unwatch() { table_.remove_clientRowChanged(on_changed_); }
  uint64_t ChangeCalls() const { return changes_.calls; }

  uint32_t generation = 0;  // the write generation the rows' clientmoney holds

 private:
  std::unique_ptr<Quillomar> set_ = std::make_unique<Quillomar>();
  Quillomar::clientDataTable& table_ = *set_->get_client();  // owned by set_
  Counter changes_;                                          // the calls seen while watched
  const Quillomar::clientRowChangeEventHandler on_changed_{&changes_, &Counter::OnChanged};
};

}  // namespace

void RegisterTypedBenchmarks(const Workload& w) {
  RegisterUsual<TypedSet>(kTyped, w);
  RegisterWatchedWrite<TypedSet>("typed/write+clientRowChanged", w, "", "wrong number of clientRowChanged calls");
}

}  // namespace bench
