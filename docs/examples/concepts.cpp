// User guide, "Concepts": a typed data set, its table "client", typed rows, finding by key.
#include <cstdio>
#include <string>
#include <string_view>

#include <quillomar/typed_dataset/quillomar.h>

int main() {
  My::Quillomar set;  // named "Quillomar", one table "client"
  My::Quillomar::clientDataTable* clients = set.get_client();

  // Eleven values in column order; texts are dataset::String, the date-time a dataset::DateTime.
  clients->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1, 9, 30, 0),
                        "A类", 2, 120, 0);

  // Or a new row filled through its typed properties, then added.
  dataset::Ref<My::Quillomar::clientRow> row = clients->NewclientRow();
  row->set_clientid("C0002");
  row->set_clientname("李娜");
  row->set_clientsex("女");
  row->set_clientage(29);
  row->set_clientdef("普通读者");
  row->set_clienttel("13800000002");
  row->set_clientlog(dataset::DateTime(2024, 3, 2));
  row->set_clientlei("A类");
  row->set_clientbooknum(0);
  row->set_clientmoney(80);
  row->set_clientdely(1);
  clients->AddclientRow(row.get());

  // Keys ignore letter case (culture zh-CN); a miss is a null reference.
  dataset::Ref<My::Quillomar::clientRow> found = clients->FindByclientid("c0001");
  if (!found || found->get_clientage() != 34) return 1;
  if (clients->FindByclientid("C9999")) return 1;

  // The same rows through the framework's untyped interface.
  dataset::DataTable* table = set.get_Tables().Find("client");
  int32_t money = dataset::Cast<int32_t>(table->get_Rows()[1]->get_Item("clientmoney"));

  for (My::Quillomar::clientRow* r : *clients)
    std::printf("%s %s %d\n", r->get_clientid().c_str(), r->get_clientname().c_str(), r->get_clientmoney());
  if (money != 80 || clients->get_Count() != 2) return 1;

  // Adding by name: every field must be given (one left out does not compile).
  clients->AddclientRow({.clientid = "C0003", .clientname = "张伟", .clientsex = "男", .clientage = 41,
                         .clientdef = "普通读者", .clienttel = "13800000003",
                         .clientlog = dataset::DateTime::Parse("2024-03-03"), .clientlei = "A类",
                         .clientbooknum = 1, .clientmoney = 10, .clientdely = 0});

  // Text and time beside the standard library.
  dataset::Ref<My::Quillomar::clientRow> third = clients->FindByclientid("c0003");
  const dataset::String name = third->get_clientname();          // shares the text object, no copy
  std::string_view view = name;                                  // a view of it, valid while name lives
  std::string copy(third->get_clientname());                     // a copy, asked for explicitly
  std::string when = third->get_clientlog().ToString();          // "2024-03-03T00:00:00"
  auto as_sys_time = third->get_clientlog().ToSysTime();         // std::chrono::sys_time (taken as UTC)
  std::printf("%s %s\n", copy.c_str(), when.c_str());
  return view == "张伟" && name == "张伟" && when == "2024-03-03T00:00:00" &&
                 dataset::DateTime::FromSysTime(as_sys_time).WithKind(dataset::DateTimeKind::Unspecified) ==
                     third->get_clientlog()
             ? 0
             : 1;
}
