// The README's usage example: adding, finding, changing and listening to clients.
#include <iostream>

#include <quillomar/typed_dataset/quillomar.h>

namespace {

using Clients = My::Quillomar::clientDataTable;
using Client = My::Quillomar::clientRow;
using ClientEvent = My::Quillomar::clientRowChangeEvent;

// Prints every change of a client row. It must outlive its subscriptions.
struct ChangePrinter {
  void OnChanged(dataset::ReferenceObject* /*sender*/, const ClientEvent& e) {
    std::cout << "  changed (" << dataset::ToString(e.get_Action()) << "): " << e.get_Row()->get_clientid() << "\n";
  }
};

}  // namespace

int main() {
  My::Quillomar set;
  Clients* clients = set.get_client();

  ChangePrinter printer;
  clients->add_clientRowChanged(My::Quillomar::clientRowChangeEventHandler(&printer, &ChangePrinter::OnChanged));

  // Adding: eleven values in column order, or a new row filled through its properties.
  clients->AddclientRow("C0001", "Li Wei", "m", 34, "regular", "555-0100", dataset::DateTime(2024, 3, 1), "none", 2,
                        120, 0);
  dataset::Ref<Client> row = clients->NewclientRow();
  row->set_clientid("C0002");
  row->set_clientname("Zhang Min");
  row->set_clientsex("f");
  row->set_clientage(29);
  row->set_clientdef("new");
  row->set_clienttel("555-0101");
  row->set_clientlog(dataset::DateTime(2024, 3, 2, 9, 30, 0));
  row->set_clientlei("none");
  row->set_clientbooknum(0);
  row->set_clientmoney(0);
  row->set_clientdely(0);
  clients->AddclientRow(row.get());

  // Finding: by key, ignoring letter case; a miss is a null reference.
  dataset::Ref<Client> found = clients->FindByclientid("c0001");
  std::cout << "found " << found->get_clientname() << ", age " << found->get_clientage() << "\n";
  std::cout << "C9999 " << (clients->FindByclientid("C9999") ? "found" : "not found") << "\n";

  // Changing: each write is checked by the framework (here a repeated key is refused).
  found->set_clientmoney(found->get_clientmoney() + 30);
  try {
    row->set_clientid("C0001");
  } catch (const dataset::ConstraintException& e) {
    std::cout << "refused: " << e.what() << "\n";
  }

  for (Client* c : *clients)
    std::cout << c->get_clientid() << " " << c->get_clientname() << " " << c->get_clientmoney() << "\n";
  return 0;
}
