// Quillomar: the typed data set of client records, and the one header a user includes.
//
//   My::Quillomar set;                                        // identity and the table "client"
//   My::Quillomar::clientDataTable* clients = set.get_client();
//   auto row = clients->AddclientRow("C0001", "Li Wei", "m", 34, "regular", "555-0100",
//                                    dataset::DateTime(2024, 3, 1), "none", 2, 120, 0);
//   auto hit = clients->FindByclientid("c0001");             // the same row: keys ignore case
//   std::unique_ptr<dataset::DataSet> copy = set.Clone();    // a Quillomar, schema only
//
// This header declares Quillomar with its nested types and, at its end, includes the headers that
// define them (clientRow, clientRowChangeEvent, clientDataTable), so including it is enough. It also
// brings loading and saving a file in one call with its options (dataset::LoadDataSet,
// dataset::SaveDataSet, dataset::DataSetFileWriteOptions):
//
//   std::unique_ptr<My::Quillomar> set = dataset::LoadDataSet<My::Quillomar>("clients.xml");
//   dataset::SaveDataSet(*set, "clients.xml");
#pragma once

#include <memory>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/values/delegate.h>
#include <quillomar/framework_contract/values/event_args.h>
#include <quillomar/framework_contract/values/ref.h>

namespace My {

// How a design-time serializer treats a property's value (the descriptor's numbers are fixed).
enum class DesignerSerializationVisibility : int { Hidden = 0, Visible = 1, Content = 2 };

// The typed data set: a dataset::DataSet named "Quillomar" with exactly one table, "client" (a
// clientDataTable of eleven required columns keyed by clientid), compared case-insensitively under
// the culture "zh-CN" with constraints enforced.
//
// Ownership: the caller owns the data set (on the stack or in a unique_ptr); the data set's table
// collection owns the table. get_client() is a cached reference to it, re-bound by name whenever a
// table or relation leaves the data set, so it never names a table of another data set; it keeps the
// table alive (counted) but does not make it a member. Not thread-safe, like dataset::DataSet; only
// the typed events of the table have a lock of their own.
class Quillomar : public dataset::DataSet {
 public:
  class clientDataTable;
  class clientRow;
  class clientRowChangeEvent;
  // A list of handlers of the typed row events: functions on receivers that take the table as sender
  // and the event record. The null list is the empty one.
  using clientRowChangeEventHandler =
      dataset::Delegate<void(dataset::ReferenceObject* sender, const clientRowChangeEvent& e)>;

  // Design-time descriptors of the class and of its property client.
  struct Descriptors {
    static constexpr const char* DesignerCategory = "code";
    static constexpr bool ToolboxItem = true;
    static constexpr bool DebuggerStepThrough = true;
    struct client {
      static constexpr bool Browsable = false;
      static constexpr My::DesignerSerializationVisibility DesignerSerializationVisibility =
          My::DesignerSerializationVisibility::Content;
    };
  };

  // The data set's XML namespace.
  static constexpr const char* kNamespaceUri = "http://quillomar.dev/Quillomar.xsd";

  // Gives the data set its identity and its table "client", then subscribes to removals from the
  // table and relation collections (the table added here reaches no handler).
  Quillomar();
  // Withdraws the data set's own collection handlers before the base data set tears down its tables.
  ~Quillomar() override;

  // The cached table "client" (no lookup); null after that table was removed and until the next
  // re-binding finds another one.
  clientDataTable* get_client() const noexcept { return tableclient.get(); }

  // A new Quillomar with this data set's settings and schema and no rows; its get_client() is the
  // copy's own table (a clientDataTable), another object than this data set's. Errors of the
  // framework's copy reach the caller.
  std::unique_ptr<dataset::DataSet> Clone() const override;

 protected:
  // Design-time serializers persist neither Tables nor Relations: always false.
  bool ShouldSerializeTables() const override;
  bool ShouldSerializeRelations() const override;
  // Empties the data set (Reset), reads reader into a new plain data set (schema and rows), and
  // takes that over through the loading sequence. XML without a table "client" leaves the data set
  // without one. Errors of the framework reach the caller; after a reading error the data set is
  // empty (Reset has run).
  void ReadXmlSerializable(dataset::XmlReader& reader) override;
  // A new schema object, written and parsed anew on every call.
  std::unique_ptr<dataset::XmlSchema> GetSchemaSerializable() override;
  // The framework's Clone makes its copy through this hook: a new, default-constructed Quillomar.
  std::unique_ptr<dataset::DataSet> CreateInstance() const override;

  // Rebuilds a data set from a record (dataset::DataSetSerializer::Deserialize<Quillomar> calls it):
  // with the schema text of "XmlSchema" when it holds text (settings and tables as that schema
  // gives them; no built-in identity), with the built-in identity and table when it holds a null
  // reference; then the record's rows; then the collection handlers. Errors reach the caller and no
  // data set results.
  Quillomar(const dataset::SerializationInfo& info, const dataset::StreamingContext& context);
  friend class dataset::DataSetSerializer;

 private:
  // Re-binds tableclient to the table named "client" (null when there is none) and, when there is
  // one, that table's column handles. InvalidCastException when that table is not a
  // clientDataTable; tableclient then keeps its earlier value.
  void InitVars();
  // Sets the identity and adds a new clientDataTable.
  void InitClass();
  // The loading sequence: adopts incoming's table "client" as a clientDataTable, copies the six
  // settings, merges incoming in (without preserving changes, adding what is missing), re-binds.
  // An error leaves the data set as far as the sequence got (an adopted table stays).
  void LoadIncoming(const dataset::DataSet& incoming);
  // Subscribes SchemaChanged to the table and relation collections.
  void SubscribeSchemaChanged();
  // Whether design-time serializers persist the client property: always false.
  bool ShouldSerializeclient() const;
  // The handler of both collections: a removal re-binds (InitVars); additions and refreshes do not.
  void SchemaChanged(dataset::ReferenceObject* sender, const dataset::CollectionChangeEventArgs& e);

  dataset::Ref<clientDataTable> tableclient;
};

}  // namespace My

#include <quillomar/client_row/client_row.h>
#include <quillomar/client_table/client_data_table.h>
#include <quillomar/client_table/client_row_change_event.h>
#include <quillomar/framework_contract/file/data_set_file.h>
