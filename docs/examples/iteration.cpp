// User guide, "Changing rows while you iterate": a loop that removes rows stops safely, and
// RemoveclientRows does what such a loop means.
#include <cstdio>

#include <quillomar/typed_dataset/quillomar.h>

int main() {
  My::Quillomar set;
  My::Quillomar::clientDataTable* clients = set.get_client();
  clients->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1), "A类", 2,
                        120, 0);
  clients->AddclientRow("C0002", "李娜", "女", 91, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2), "A类", 0,
                        80, 1);
  clients->AddclientRow("C0003", "张伟", "男", 95, "普通读者", "13800000003", dataset::DateTime(2024, 3, 3), "B类", 1,
                        60, 0);

  // Removing inside a range-for: the loop stops at its next step with InvalidOperationException.
  try {
    for (My::Quillomar::clientRow* r : *clients)
      if (r->get_clientage() > 90) clients->RemoveclientRow(r);
    return 1;
  } catch (const dataset::InvalidOperationException&) {
    std::puts("the rows changed during the loop: it stopped after the first removal");
  }
  if (clients->get_Count() != 2) return 1;

  // The safe way: one call, with clientRowDeleting and clientRowDeleted for each row it removes.
  int32_t removed = clients->RemoveclientRows([](const My::Quillomar::clientRow& r) { return r.get_clientage() > 90; });
  if (removed != 1 || clients->get_Count() != 1 || clients->get_Item(0)->get_clientid() != "C0001") return 1;
  return 0;
}
