// User guide, "Ownership and lifetimes": who keeps what alive, and what a stale handle does.
#include <cstdio>

#include <quillomar/typed_dataset/quillomar.h>

int main() {
  dataset::Ref<My::Quillomar::clientRow> kept;
  dataset::Ref<My::Quillomar::clientDataTable> table;
  {
    My::Quillomar set;  // the caller owns the data set; its table collection owns the table
    My::Quillomar::clientDataTable* clients = set.get_client();  // a cached reference, not an owner
    kept = clients->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1),
                                 "A类", 2, 120, 0);

    // A removed row leaves the table for good but stays readable while someone holds it.
    clients->RemoveclientRow(kept.get());
    if (clients->get_Count() != 0 || kept->get_clientname() != "王伟") return 1;
    clients->AddclientRow("C0002", "李娜", "女", 29, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2), "A类", 0,
                          80, 1);

    // Holding a counted reference keeps the table (and its rows) alive after the data set is gone.
    table = clients;
  }
  if (table->get_DataSet() != nullptr || table->get_Count() != 1) return 1;

  // kept belongs to the table it was made by; once that table is destroyed its fields cannot be read.
  table = nullptr;
  try {
    kept->get_clientid();
    return 1;
  } catch (const dataset::RowNotInTableException&) {
    std::puts("a row whose table is gone raises RowNotInTableException");
  }
  return 0;
}
