// A program built against the installed Quillomar package (static or shared): the typed operations
// and each convenience beside them, each checked. Exits 0 when all gave the expected result, 1
// otherwise. It writes two small files into the current folder.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include <quillomar/typed_dataset/quillomar.h>

namespace {

// Expect raises it, and main reads it once at the end to choose the exit status.
int failures = 0;

// A failed check is counted, not thrown, so the checks after it still run and one run reports
// every failure it reaches.
void Expect(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

// Counts the typed events it hears.
struct Counter {
  // OnChanged does not look at the action, so an added row and a written field each count one.
  int changed = 0;
  int deleted = 0;
  void OnChanged(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent&) { ++changed; }
  void OnDeleted(dataset::ReferenceObject*, const My::Quillomar::clientRowChangeEvent&) { ++deleted; }
};

// The conveniences: handlers from lambdas and std::function, subscriptions, fields by name, text
// and time conversions, files in one call, and the error kinds.
void Conveniences() {
  using Handler = My::Quillomar::clientRowChangeEventHandler;
  using Event = My::Quillomar::clientRowChangeEvent;
  // A data set of its own: the events raised here do not reach the Counter in main, whose totals
  // are checked before this function runs.
  My::Quillomar set;
  auto* clients = set.get_client();

  // heard mixes two handlers with different weights, 1 for the Changed lambda and 10 for the
  // Changing function, so a single total shows how often each one ran.
  int heard = 0, subscribed = 0;
  const Handler lambda([&heard](dataset::ReferenceObject*, const Event&) { ++heard; });
  clients->add_clientRowChanged(lambda);
  const std::function<void(dataset::ReferenceObject*, const Event&)> function =
      [&heard](dataset::ReferenceObject*, const Event&) { heard += 10; };
  // Not removed again in this function, so it hears both additions and brings 20 to heard.
  clients->add_clientRowChanging(Handler(function));
  {
    // sub lives only to the end of this block. C1 is added inside it and C2 after it, which is why
    // subscribed must end at 1.
    auto sub = clients->SubscribeclientRowChanged([&subscribed](dataset::ReferenceObject*, const Event&) { ++subscribed; });
    clients->AddclientRow({.clientid = "C1", .clientname = "Li Wei", .clientsex = "m", .clientage = 34,
                           .clientdef = "regular", .clienttel = "555-0100",
                           .clientlog = dataset::DateTime::Parse("2024-03-01T09:30:00Z"), .clientlei = "none",
                           .clientbooknum = 2, .clientmoney = 120, .clientdely = 0});
  }
  const Handler copy = lambda;
  // Has to come before C2 is added: with the lambda still subscribed, heard would end at 22.
  clients->remove_clientRowChanged(copy);  // a copy of a handler is that handler
  // Makes and fills the row without adding it. No Changing event may come from this step, or heard
  // would be 10 too high.
  auto made = clients->NewclientRow({.clientid = "C2", .clientname = "Wang Fang", .clientsex = "f", .clientage = 29,
                                     .clientdef = "regular", .clienttel = "555-0101",
                                     .clientlog = dataset::DateTime(2024, 3, 2), .clientlei = "none",
                                     .clientbooknum = 0, .clientmoney = 80, .clientdely = 1});
  clients->AddclientRow(made.get());
  // C1 gives 10 (Changing) + 1 (Changed), C2 gives 10 (Changing) only: 21.
  Expect(heard == 21 && subscribed == 1, "handlers from lambdas, a std::function and a subscription");

  auto c1 = clients->FindByclientid("c1");
  // name only views the text, so kept must stay in scope for as long as name is read.
  const dataset::String kept = c1->get_clientname();
  const std::string_view name = kept;
  std::ostringstream printed;
  printed << c1->get_clientname();
  Expect(name == "Li Wei" && c1->get_clientname() == std::string_view("Li Wei") &&
             std::string(c1->get_clientname()) == "Li Wei" && printed.str() == "Li Wei",
         "String as std::string_view, std::string and on a stream");
  const dataset::DateTime log = c1->get_clientlog();
  // The text must keep the Z it was parsed from, and the trip through system time must give an
  // equal value. For local time only the Kind is compared, since the clock reading depends on the
  // time zone of the machine.
  Expect(log.ToString() == "2024-03-01T09:30:00Z" && dataset::DateTime::FromSysTime(log.ToSysTime()) == log &&
             dataset::DateTime::FromLocalTime(log.ToLocalTime()).Kind() == dataset::DateTimeKind::Local,
         "DateTime as text and as std::chrono time points");

  // A record stores the state of each row, so without this call the rows would come back from it
  // as added and HasChanges would be true.
  set.AcceptChanges();
  dataset::DataSetFileWriteOptions indented;
  indented.xml.Indent = true;
  dataset::SaveDataSet(set, "consumer-clients.xml", indented);
  dataset::DataSetFileWriteOptions record;
  record.format = dataset::DataSetFileFormat::Record;
  dataset::SaveDataSet(set, "consumer-clients.qrec", record);
  // LoadDataSet is not told the format: it looks at the first bytes of the file, so the same call
  // reads both files.
  auto from_xml = dataset::LoadDataSet<My::Quillomar>("consumer-clients.xml");
  auto from_record = dataset::LoadDataSet<My::Quillomar>("consumer-clients.qrec");
  Expect(from_xml->get_client()->get_Count() == 2 && !from_xml->HasChanges() &&
             from_record->get_client()->FindByclientid("C2") && !from_record->HasChanges(),
         "a file saved and loaded in one call, as XML and as a record");

  // Each flag is set only in the handler for the expected kind. An exception of another kind
  // leaves this function and ends the run in main's catch.
  bool reason = false, not_in_table = false;
  try {
    dataset::LoadDataSet<My::Quillomar>("no-such-file.xml");
  } catch (const dataset::ArgumentException& e) {
    // The wording of the system's message differs between platforms, so it is taken from strerror
    // instead of being written out here.
    reason = std::string(e.what()).find(std::strerror(ENOENT)) != std::string::npos;
  }
  try {
    // The new row was never added. The temporary reference lives until the whole statement ends,
    // so the raw pointer stays valid during the call.
    clients->RemoveclientRow(clients->NewclientRow().get());
  } catch (const dataset::RowNotInTableException&) {
    not_in_table = true;
  }
  Expect(reason && not_in_table, "a missing file names the system's reason; a row not in the table is refused");
}

}  // namespace

int main() {
  try {
    My::Quillomar set;
    My::Quillomar::clientDataTable* clients = set.get_client();
    Counter counter;
    // The handler works on this counter and not on a copy, so the totals can be read here
    // directly.
    clients->add_clientRowChanged(My::Quillomar::clientRowChangeEventHandler(&counter, &Counter::OnChanged));
    clients->add_clientRowDeleted(My::Quillomar::clientRowChangeEventHandler(&counter, &Counter::OnDeleted));

    clients->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1), "A类", 2,
                          120, 0);
    clients->AddclientRow("C0002", "李娜", "女", 29, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2), "A类", 0,
                          80, 1);
    Expect(clients->get_Count() == 2, "two clients added");

    // A counted reference: the row stays alive through found after it is removed from the table
    // further down.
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
    // The count must still be 2: the refused row may not stay behind in the table.
    Expect(refused && clients->get_Count() == 2, "a repeated id refused");

    clients->RemoveclientRow(found.get());
    Expect(clients->get_Count() == 1 && !clients->FindByclientid("C0002"), "a client removed");
    // Two additions and one changed field make 3. The refused addition must not raise Changed, and
    // the removal must raise Deleted without raising Changed.
    Expect(counter.changed == 3 && counter.deleted == 1, "typed events heard (3 changes, 1 deletion)");

    std::unique_ptr<dataset::DataSet> copy = set.Clone();
    // Clone returns a pointer to the base class, so the cast checks the type the object really has
    // at run time.
    Expect(dynamic_cast<My::Quillomar*>(copy.get()) != nullptr, "a clone is a Quillomar");

    // XML goes through the library's private dependencies (pugixml, ICU), which the package brings.
    My::Quillomar back;
    // C0002 is already removed, so the XML carries one client, and the table read back must hold
    // exactly that one.
    std::istringstream xml(set.GetXml());
    back.ReadXml(xml);
    Expect(back.get_client()->get_Count() == 1 && back.get_client()->FindByclientid("c0001"),
           "the data read back from XML");

    Conveniences();
  } catch (const std::exception& e) {
    // An exception ends the run at once with status 1, whatever failures holds by then.
    std::printf("FAILED: %s\n", e.what());
    return 1;
  }
  return failures == 0 ? 0 : 1;
}
