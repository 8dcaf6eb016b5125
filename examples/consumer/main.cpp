// A program built against the installed Quillomar package: a few typed operations, each checked.
// Exits 0 when all of them gave the expected result, 1 otherwise.
#include <cstdio>
#include <sstream>
#include <string>

#include <quillomar/typed_dataset/quillomar.h>

namespace {

int failures = 0;

void Expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// Counts the typed events it hears.
struct Counter {
  int changed = 0;
  int deleted = 0;
  void OnChanged(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent&) { ++changed; }
  void OnDeleted(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent&) { ++deleted; }
};

}  // namespace

int main() {
  try {
    My::Quillomar set;
    My::Quillomar::clientDataTable* clients = set.get_client();
    Counter counter;
    clients->add_clientRowChanged(My::Quillomar::clientRowChangeEventHandler(&counter, &Counter::OnChanged));
    clients->add_clientRowDeleted(My::Quillomar::clientRowChangeEventHandler(&counter, &Counter::OnDeleted));

    clients->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1), "A类", 2,
                          120, 0);
    clients->AddclientRow("C0002", "李娜", "女", 29, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2), "A类", 0,
                          80, 1);
    Expect(clients->get_Count() == 2, "two clients added");

    dataset::Ref<My::Quillomar::clientRow> found = clients->FindByclientid("c0002");
    Expect(found && found->get_clientname() == "李娜", "found by id in other letter case");

    found->set_clientmoney(found->get_clientmoney() + 20);
    Expect(found->get_clientmoney() == 100, "a field changed");

    bool refused = false;
    try {
      clients->AddclientRow("c0001", "x", "x", 1, "x", "x", dataset::DateTime(2024, 1, 1), "x", 0, 0, 0);
    } catch (const dataset::ConstraintException&) {
      refused = true;
    }
    Expect(refused && clients->get_Count() == 2, "a repeated id refused");

    clients->RemoveclientRow(found.get());
    Expect(clients->get_Count() == 1 && !clients->FindByclientid("C0002"), "a client removed");
    Expect(counter.changed == 3 && counter.deleted == 1, "typed events heard (3 changes, 1 deletion)");

    std::unique_ptr<dataset::DataSet> copy = set.Clone();
    Expect(dynamic_cast<My::Quillomar*>(copy.get()) != nullptr, "a clone is a Quillomar");

    // XML goes through the library's private dependencies (pugixml, ICU), which the package brings.
    My::Quillomar back;
    std::istringstream xml(set.GetXml());
    back.ReadXml(xml);
    Expect(back.get_client()->get_Count() == 1 && back.get_client()->FindByclientid("c0001"),
           "the data read back from XML");
  } catch (const std::exception& e) {
    std::printf("FAILED: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
