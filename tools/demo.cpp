// The demo: make a data set, add, find, listen, change, delete, write and read XML, make a record,
// rebuild, compare.
#include "demo.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "workload.h"
#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/values/errors.h>
#include "client_document.h"
#include "client_fields.h"
#include "table_printer.h"
#include <quillomar/typed_dataset/quillomar.h>

namespace quillomar_tool {
namespace {

using My::Quillomar;
using Client = Quillomar::clientRow;
using ClientEvent = Quillomar::clientRowChangeEvent;

// Prints each typed row event it hears. Must outlive its subscriptions (it lives in RunDemo).
class EventPrinter {
 public:
  explicit EventPrinter(std::ostream& out) : out_(out) {}
  void OnChanging(dataset::ReferenceObject*, const ClientEvent& e) { Print("clientRowChanging", e); }
  void OnChanged(dataset::ReferenceObject*, const ClientEvent& e) { Print("clientRowChanged ", e); }
  void OnDeleting(dataset::ReferenceObject*, const ClientEvent& e) { Print("clientRowDeleting", e); }
  void OnDeleted(dataset::ReferenceObject*, const ClientEvent& e) { Print("clientRowDeleted ", e); }

 private:
  // Shared by the four handlers, which differ only in the label they pass. Reading the row can
  // throw, depending on the state the event finds it in, so the fields are read inside a try and
  // the event still gets its line.
  void Print(const char* event, const ClientEvent& e) {
    std::string who;
    try {
      who = e.get_Row()->get_clientid().str() + " " + e.get_Row()->get_clientname().str();
    } catch (const dataset::Exception&) {
      who = "(a row whose fields cannot be read now)";
    }
    out_ << "      event " << event << "  action " << dataset::ToString(e.get_Action()) << "  " << Printable(who)
         << "\n";
  }
  std::ostream& out_;
};

// Runs the steps on one shared data set, set_, and each step builds on what earlier ones left
// behind: found_ from the lookup, schema_ and data_ from the XML step. A step that is moved or
// dropped therefore changes what later steps print and check.
class Demo {
 public:
  explicit Demo(std::ostream& out) : out_(out), printer_(out) {}

  // The result depends only on failures_. A failed check does not stop the run, so later steps
  // still report, while an exception that a step does not catch leaves Run at once.
  int Run() {
    out_ << "Quillomar demo: the typical request, step by step.\n";
    MakeDataSet();
    Listen();
    AddClients();
    RefuseRepeatedId();
    FindInOtherCase();
    ChangeRow();
    DeleteRow();
    WriteXml();
    ReadXmlBack();
    RecordRoundTrip();
    out_ << "\n" << (failures_ == 0 ? "Every round trip gave back what went in." : "Some checks failed.") << "\n";
    return failures_ == 0 ? 0 : 1;
  }

 private:
  // The counter is raised before printing, so the first title is numbered 1.
  void Step(const char* title) { out_ << "\n" << ++step_ << ". " << title << "\n"; }
  // Prints text only. Nothing ties it to the call that really runs, so a change to one needs the
  // same change in the other.
  void Code(const std::string& code) { out_ << "   " << code << "\n"; }
  void Say(const std::string& text) { out_ << "   " << text << "\n"; }
  void Check(const std::string& what, bool ok) {
    out_ << "   " << what << ": " << (ok ? "yes" : "NO") << "\n";
    if (!ok) ++failures_;
  }
  // Splits at newlines before Printable sees the text, so each line gets its own indent. A final
  // newline adds no empty line: "a\nb" and "a\nb\n" both print two lines, and empty text prints
  // none.
  void Indented(const std::string& text, const char* indent = "     | ") {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out_ << indent << Printable(line) << "\n";
  }
  Quillomar::clientDataTable* clients() { return set_.get_client(); }

  void MakeDataSet() {
    Step("Make the data set");
    Code("My::Quillomar set;");
    Say("name " + set_.get_DataSetName().str() + ", namespace " + set_.get_Namespace().str() + ", locale " +
        set_.get_Locale().Name() + ",");
    Say(std::string("keys ") + (set_.get_CaseSensitive() ? "respect" : "ignore") + " letter case, constraints " +
        (set_.get_EnforceConstraints() ? "enforced" : "not enforced"));
    // Builds one string such as "x:T y:U", with the separator placed before every entry but the
    // first, so Indented prints it as a single line.
    std::string names;
    for (const dataset::DataColumn* c : clients()->get_Columns())
      names += (names.empty() ? "" : " ") + c->get_ColumnName().str() + ":" + c->get_DataType().Name();
    Say("table \"" + clients()->get_TableName().str() + "\", " + std::to_string(clients()->get_Columns().get_Count()) +
        " required columns:");
    Indented(names, "     ");
    Say("primary key " + clients()->get_PrimaryKeyConstraint()->get_ConstraintName().str() + " on " +
        clients()->get_PrimaryKey().front()->get_ColumnName().str());
  }

  // Has to run before AddClients, or the first rows would be added unheard. Only the table of set_
  // is subscribed, so the sets that later steps fill from XML or from a record print no event
  // lines.
  void Listen() {
    Step("Listen to the four typed row events");
    using Handler = Quillomar::clientRowChangeEventHandler;
    clients()->add_clientRowChanging(Handler(&printer_, &EventPrinter::OnChanging));
    clients()->add_clientRowChanged(Handler(&printer_, &EventPrinter::OnChanged));
    clients()->add_clientRowDeleting(Handler(&printer_, &EventPrinter::OnDeleting));
    clients()->add_clientRowDeleted(Handler(&printer_, &EventPrinter::OnDeleted));
    Code("clients->add_clientRowChanging(Handler(&printer, &EventPrinter::OnChanging));   // and the other three");
    Say("each handler prints one \"event\" line; it runs on this thread, under the table's lock");
  }

  void AddClients() {
    Step("Add three clients (rows 0 to 2 of the benchmark workload)");
    for (size_t i = 0; i < 3; ++i) {
      const bench::ClientRecord r = bench::Workload::MakeRecord(i);
      Code("clients->AddclientRow(\"" + r.clientid + "\", \"" + r.clientname + "\", \"" + r.clientsex + "\", " +
           std::to_string(r.clientage) + ", \"" + r.clientdef + "\", \"" + r.clienttel + "\", " +
           r.clientlog.ToXmlString() + ", \"" + r.clientlei + "\", " + std::to_string(r.clientbooknum) + ", " +
           std::to_string(r.clientmoney) + ", " + std::to_string(r.clientdely) + ");");
      clients()->AddclientRow(r.clientid, r.clientname, r.clientsex, r.clientage, r.clientdef, r.clienttel, r.clientlog,
                              r.clientlei, r.clientbooknum, r.clientmoney, r.clientdely);
    }
    Say("clients->get_Count() = " + std::to_string(clients()->get_Count()));
    Code("set.AcceptChanges();   // the rows become Unchanged: each reports a Commit");
    // From here on, the row state that ChangeRow prints reflects an edit to an accepted row, not a
    // freshly added one.
    set_.AcceptChanges();
  }

  // Passes either by the exception or not at all: if the add returns, the check with false records
  // the failure. Only ConstraintException is caught here, so any other error ends the demo.
  void RefuseRepeatedId() {
    Step("A repeated id is refused, also in other letter case");
    Code("clients->AddclientRow(\"c0000001\", ...);");
    try {
      clients()->AddclientRow("c0000001", "someone", "男", 30, "普通读者", "13800000000", dataset::DateTime(2024, 1, 1),
                              "A类", 0, 0, 0);
      Check("refused", false);
    } catch (const dataset::ConstraintException& e) {
      Say(std::string("ConstraintException: ") + e.what());
      Say("(clientRowChanging came before the key check; clientRowChanged does not come for a refused row)");
    }
    // Reached on both paths. It shows that the refused row did not stay in the table.
    Check("still 3 clients", clients()->get_Count() == 3);
  }

  void FindInOtherCase() {
    Step("Find a client in other letter case");
    Code("dataset::Ref<clientRow> row = clients->FindByclientid(\"c0000001\");");
    // Kept in a member because ChangeRow edits this row and RecordRoundTrip compares the rebuilt
    // one with it.
    found_ = clients()->FindByclientid("c0000001");
    if (!found_) {
      Check("found", false);
      return;
    }
    Say("-> " + found_->get_clientid().str() + " " + found_->get_clientname().str() + ", age " +
        std::to_string(found_->get_clientage()) + ", money " + std::to_string(found_->get_clientmoney()));
    // Compares addresses, not field values, so an equal copy would fail. Index 1 is the second
    // row, counting from 0.
    Check("the very row that was added second", found_.get() == clients()->get_Item(1).get());
  }

  void ChangeRow() {
    Step("Change a row");
    // A missed lookup was already counted by FindInOtherCase, so this step adds no second failure.
    if (!found_) return;
    // Read before the change so that both values can be shown: 50 would print as "50 -> 150".
    const int32_t money = found_->get_clientmoney();
    Code("row->set_clientmoney(row->get_clientmoney() + 100);");
    found_->set_clientmoney(money + 100);
    Say("clientmoney " + std::to_string(money) + " -> " + std::to_string(found_->get_clientmoney()) + ", row state " +
        dataset::ToString(found_->get_RowState()));
  }

  void DeleteRow() {
    Step("Delete a row");
    // This reference keeps the row alive after it leaves the table, which the clientname read
    // below relies on.
    dataset::Ref<Client> third = clients()->FindByclientid("C0000002");
    Code("clients->RemoveclientRow(clients->FindByclientid(\"C0000002\").get());");
    clients()->RemoveclientRow(third.get());
    Say("clients->get_Count() = " + std::to_string(clients()->get_Count()) +
        "; the removed row stays readable: " + third->get_clientname().str());
  }

  // Stores the texts that ReadXmlBack and RecordRoundTrip compare against. It must come after the
  // last change to set_, because a later edit would make the record differ from data_.
  void WriteXml() {
    Step("Write the schema and the data as XML");
    schema_ = set_.GetXmlSchema();
    // The false leaves the schema out of the data. The later comparisons with data_ pass the same
    // value, since a differing flag would make the texts differ even for equal clients.
    data_ = SaveClients(set_, false);
    Code("std::string schema = set.GetXmlSchema();");
    Indented(schema_);
    Code("dataset::XmlTextWriter writer(data, nullptr, indented); set.WriteXml(writer);");
    Indented(data_);
  }

  // Tests the two texts separately: the schema goes into a plain data set that knows nothing of
  // clients, the data into a fresh typed one.
  void ReadXmlBack() {
    Step("Read them back");
    Code("dataset::DataSet plain; plain.ReadXmlSchema(schemaStream);");
    dataset::DataSet plain;
    std::istringstream schema_in(schema_);
    plain.ReadXmlSchema(schema_in);
    // Null when the schema brought no such table; the line below then reports 0 columns.
    const dataset::DataTable* table = plain.get_Tables().Find("client");
    Say("a plain data set named " + plain.get_DataSetName().str() + " with " +
        std::to_string(plain.get_Tables().get_Count()) + " table of " +
        std::to_string(table ? table->get_Columns().get_Count() : 0) + " columns");
    Check("its schema agrees with the client schema", SchemaDifferences(plain, set_).empty());

    Code("My::Quillomar copy; copy.ReadXml(dataStream);");
    Quillomar copy;
    std::istringstream data_in(data_);
    copy.ReadXml(data_in);
    Say("copy.get_client()->get_Count() = " + std::to_string(copy.get_client()->get_Count()));
    // Writing the copy out again and comparing text covers all the XML holds, row order included,
    // without a field by field comparison.
    Check("the copy writes the same XML", SaveClients(copy, false) == data_);
  }

  // Goes from set_ to entries, to bytes, back to entries and then to a new data set, with checks
  // after the return to entries and after the rebuild.
  void RecordRoundTrip() {
    Step("Make a record, turn it into bytes and rebuild the data set");
    Code("dataset::SerializationInfo info = dataset::DataSetSerializer::Serialize(set, context);   // GetObjectData");
    const dataset::SerializationInfo info = dataset::DataSetSerializer::Serialize(set_, RecordContext());
    std::string entries;
    for (const dataset::SerializationEntry& e : info) entries += (entries.empty() ? "" : ", ") + e.get_Name().str();
    Say(std::to_string(info.get_MemberCount()) + " entries: " + entries);

    Code("std::vector<uint8_t> bytes = dataset::WriteRecord(info);");
    const std::vector<uint8_t> bytes = dataset::WriteRecord(info);
    std::string head;
    // Shows at most the first 8 bytes, fewer if the record is shorter. Each takes two hex digits,
    // a space and the terminator, which fill hex exactly: the value 10 gives "0a ".
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 8); ++i) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", bytes[i]);
      head += hex;
    }
    Say(std::to_string(bytes.size()) + " bytes, starting " + head + "(\"QREC\", format version 1)");

    Code("dataset::SerializationInfo back = dataset::ReadRecord(bytes);");
    const dataset::SerializationInfo back = dataset::ReadRecord(bytes);
    // Checked before the rebuild, so a failure here points at writing or reading the bytes and not
    // at Deserialize.
    Check("back == info", back == info);

    Code("auto rebuilt = dataset::DataSetSerializer::Deserialize<My::Quillomar>(back, context);");
    std::unique_ptr<Quillomar> rebuilt = RebuildFromRecord(back);
    Say("a " + rebuilt->get_DataSetName().str() + " with " +
        std::to_string(rebuilt->get_client() ? rebuilt->get_client()->get_Count() : 0) + " clients");
    Check("same schema", rebuilt->GetXmlSchema() == schema_);
    Check("same data", SaveClients(*rebuilt, false) == data_);
    // Packs the rebuilt set afresh, so the order of entries and the row states in the record have
    // to match too, not just the values.
    Check("same record, byte for byte", PackClients(*rebuilt) == bytes);
    dataset::Ref<Client> again = rebuilt->get_client()->FindByclientid("c0000001");
    // The null tests come first, so a row missing on either side counts as a failed check and is
    // never dereferenced.
    Check("the rebuilt table finds c0000001 with the changed clientmoney",
          again && found_ && again->get_clientmoney() == found_->get_clientmoney());
    Check(std::string("and the row is still ") + (found_ ? dataset::ToString(found_->get_RowState()) : "?"),
          again && found_ && again->get_RowState() == found_->get_RowState());
  }

  std::ostream& out_;
  // Declared before set_ on purpose: members are destroyed in reverse order, so the table and its
  // subscriptions go before the printer they point to.
  EventPrinter printer_;
  Quillomar set_;
  dataset::Ref<Client> found_;
  std::string schema_;
  std::string data_;
  int step_ = 0;
  // Raised only by Check; any value above 0 makes Run return 1.
  int failures_ = 0;
};

}  // namespace

// The temporary Demo lives until Run has returned, so the printer and the data set last through
// every step.
int RunDemo(std::ostream& out) { return Demo(out).Run(); }

}  // namespace quillomar_tool
