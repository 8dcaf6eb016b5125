// The typed layer's benchmarks (My::Quillomar and its clientDataTable), beside the framework's.
//
// TYPED LAYER: fill RegisterTypedBenchmarks in once the typed layer exists. Follow framework_bench.cpp
// and name the benchmarks "typed/<operation>"; the summary then puts each typed figure under the
// framework's and compares it with the limit and SQLite, with no other change:
//
//   Register("typed/add", ...)->Iterations(1);     // AddclientRow(eleven values) per row, inside a
//                                                  // MemoryProbe; memory.SetCounters(state, w.n)
//   Register("typed/find", ...)->MinTime(0.5);     // FindByclientid over w.lookups and w.misses,
//                                                  // Finish(..., units, ok, "lookup")
//   Register("typed/read", ...)->MinTime(0.5);     // row->get_clientmoney() over every row
//   Register("typed/write", ...)->MinTime(0.5);    // row->set_clientmoney(Workload::Money(i, g))
//   Register("typed/write+clientRowChanged", ...)  // with one clientRowChanged handler; compares with write
//
// Every benchmark checks its answer against the workload's sums (w.row_digest, w.LookupMoneySum(g),
// w.MoneySum(g)) and passes ok = false to Finish when it differs.
#include "bench/harness.h"
#include "bench/workload.h"

namespace bench {

void RegisterTypedBenchmarks(const Workload& /*w*/) {
  // TYPED LAYER: register the typed benchmarks here.
}

}  // namespace bench
