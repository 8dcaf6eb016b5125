// User guide, "Events and threads": the four typed row events, their order and their thread.
#include <cstdio>
#include <string>
#include <thread>

#include <quillomar/typed_dataset/quillomar.h>

namespace {

// Records what it hears. It must outlive its subscriptions: the table does not own it.
class Journal {
 public:
  void OnChanging(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent& e) { Note("Changing", e); }
  void OnChanged(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent& e) { Note("Changed", e); }
  void OnDeleting(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent& e) { Note("Deleting", e); }
  void OnDeleted(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent& e) { Note("Deleted", e); }
  const std::string& text() const { return text_; }

 private:
  void Note(const char* event, const My::Quillomar::clientRowChangeEvent& e) {
    text_ += std::string(text_.empty() ? "" : " ") + event + "(" + dataset::ToString(e.get_Action()) + "," +
             e.get_Row()->get_clientid().str() + ")";
  }
  std::string text_;
};

}  // namespace

int main() {
  using Handler = My::Quillomar::clientRowChangeEventHandler;
  My::Quillomar set;
  My::Quillomar::clientDataTable* clients = set.get_client();
  Journal journal;
  clients->add_clientRowChanging(Handler(&journal, &Journal::OnChanging));
  clients->add_clientRowChanged(Handler(&journal, &Journal::OnChanged));
  clients->add_clientRowDeleting(Handler(&journal, &Journal::OnDeleting));
  clients->add_clientRowDeleted(Handler(&journal, &Journal::OnDeleted));

  auto row = clients->AddclientRow("C1", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1),
                                   "A类", 2, 120, 0);
  row->set_clientmoney(150);
  clients->RemoveclientRow(row.get());
  std::printf("%s\n", journal.text().c_str());

  // Handlers run on the thread that changes the row, under the table's lock. Subscribing from
  // another thread is safe; it waits while a raise is running on the table.
  std::thread other([&] { clients->remove_clientRowChanged(Handler(&journal, &Journal::OnChanged)); });
  other.join();

  const std::string expected =
      "Changing(Add,C1) Changed(Add,C1) Changing(Change,C1) Changed(Change,C1) Deleting(Delete,C1) Deleted(Delete,C1)";
  if (journal.text() != expected) return 1;

  // Handlers from lambdas: a copy is the same handler; a Subscription unsubscribes when destroyed.
  int added = 0, deleted = 0;
  const Handler counter([&added](dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent& e) {
    if (e.get_Action() == dataset::DataRowAction::Add) ++added;
  });
  clients->add_clientRowChanged(counter);
  auto second = clients->AddclientRow("C2", "李娜", "女", 29, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2),
                                      "A类", 0, 80, 1);
  Handler copy = counter;
  clients->remove_clientRowChanged(copy);  // the same handler: removed
  {
    dataset::Subscription sub = clients->SubscribeclientRowDeleted(
        [&](dataset::ReferenceObject* sender, const auto&) { deleted += sender == clients ? 1 : 100; });
    clients->RemoveclientRow(second.get());
  }  // sub is destroyed: unsubscribed
  clients->AddclientRow("C3", "张伟", "男", 41, "普通读者", "13800000003", dataset::DateTime(2024, 3, 3), "A类", 0, 0, 0);
  clients->RemoveclientRow(clients->FindByclientid("C3").get());
  std::printf("added %d, deleted %d\n", added, deleted);
  return added == 1 && deleted == 1 ? 0 : 1;
}
