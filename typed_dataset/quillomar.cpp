// Quillomar: identity, the table "client", re-binding after schema changes, and cloning.
#include <quillomar/typed_dataset/quillomar.h>

#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/serialization/streaming_context.h>
#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace My {

Quillomar::Quillomar() : dataset::DataSet() {
  InitClass();
  SubscribeSchemaChanged();
}

Quillomar::Quillomar(const dataset::SerializationInfo& info, const dataset::StreamingContext& context)
    : dataset::DataSet() {
  // A null string here means the record carries no schema text, and the built-in identity and
  // table are used instead.
  dataset::String strSchema = dataset::Cast<dataset::String>(info.GetValue("XmlSchema", dataset::Type::String()));
  if (!strSchema.IsNull()) {
    dataset::DataSet ds;
    dataset::StringReader text(strSchema.str());
    dataset::XmlTextReader reader(text);
    ds.ReadXmlSchema(reader);
    // The schema goes into a plain data set first, and LoadIncoming then takes it over, so this
    // object ends up with a clientDataTable and not an untyped table.
    LoadIncoming(ds);
  } else {
    InitClass();
  }
  // Rows come after either branch because the tables that receive them must exist by now.
  GetSerializationData(info, context);
  SubscribeSchemaChanged();
}

void Quillomar::SubscribeSchemaChanged() {
  dataset::CollectionChangeEventHandler schemaChangedHandler(this, &Quillomar::SchemaChanged);
  get_Tables().add_CollectionChanged(schemaChangedHandler);
  get_Relations().add_CollectionChanged(schemaChangedHandler);
}

void Quillomar::LoadIncoming(const dataset::DataSet& incoming) {
  // The typed table has to be in the collection before Merge. Otherwise MissingSchemaAction::Add
  // would bring in "client" as a plain table, and the cast in InitVars would fail.
  if (dataset::Ref<dataset::DataTable> table = incoming.get_Tables().get_Item("client"))
    get_Tables().Add(dataset::Ref<clientDataTable>(new clientDataTable(table.get())));
  set_DataSetName(incoming.get_DataSetName());
  set_Prefix(incoming.get_Prefix());
  set_Namespace(incoming.get_Namespace());
  set_Locale(incoming.get_Locale());
  set_CaseSensitive(incoming.get_CaseSensitive());
  set_EnforceConstraints(incoming.get_EnforceConstraints());
  Merge(incoming, false, dataset::MissingSchemaAction::Add);
  // SchemaChanged reacts to removals only, so adding the table above has not bound tableclient;
  // this call does.
  InitVars();
}

void Quillomar::ReadXmlSerializable(dataset::XmlReader& reader) {
  // The present tables must leave before LoadIncoming adds its own "client". Handlers are already
  // subscribed here, so removals re-bind tableclient on the way.
  Reset();
  dataset::DataSet ds;
  ds.ReadXml(reader);
  LoadIncoming(ds);
}

std::unique_ptr<dataset::XmlSchema> Quillomar::GetSchemaSerializable() {
  dataset::MemoryStream stream;
  dataset::XmlTextWriter writer(stream, nullptr);
  WriteXmlSchema(writer);
  // Writing leaves the position at the end of the text; without the rewind the reader would find
  // nothing to parse.
  stream.set_Position(0);
  dataset::XmlTextReader reader(stream);
  return dataset::XmlSchema::Read(reader, nullptr);
}

Quillomar::~Quillomar() {
  // The base data set may report the departure of its tables while it is destroyed; by then this
  // object's members are gone, so the handler must not run.
  dataset::CollectionChangeEventHandler schemaChangedHandler(this, &Quillomar::SchemaChanged);
  // This delegate is a new object, not the one subscribed earlier, so withdrawal relies on
  // delegates comparing equal when receiver and method are the same.
  get_Tables().remove_CollectionChanged(schemaChangedHandler);
  get_Relations().remove_CollectionChanged(schemaChangedHandler);
}

std::unique_ptr<dataset::DataSet> Quillomar::Clone() const {
  std::unique_ptr<dataset::DataSet> copy = dataset::DataSet::Clone();
  // The cast holds because the base Clone obtains its object from CreateInstance, which makes a
  // Quillomar. cln only borrows the object; copy keeps ownership.
  Quillomar* cln = dataset::CastPtr<Quillomar>(copy.get());
  cln->InitVars();
  return copy;
}

bool Quillomar::ShouldSerializeTables() const { return false; }

bool Quillomar::ShouldSerializeRelations() const { return false; }

std::unique_ptr<dataset::DataSet> Quillomar::CreateInstance() const { return std::make_unique<Quillomar>(); }

void Quillomar::InitVars() {
  // The cast comes before the assignment, so a table of the wrong type throws and leaves the old
  // reference in place. A missing table yields null, which the next line allows for.
  tableclient = dataset::CastRef<clientDataTable>(get_Tables().get_Item("client"));
  if (tableclient) tableclient->InitVars();
}

void Quillomar::InitClass() {
  set_DataSetName("Quillomar");
  set_Prefix("");
  set_Namespace(kNamespaceUri);
  set_Locale(dataset::CultureInfo("zh-CN"));
  set_CaseSensitive(false);
  set_EnforceConstraints(true);
  // The cached reference and the collection share this one object, so no lookup by name is needed
  // here.
  tableclient = dataset::Ref<clientDataTable>(new clientDataTable());
  get_Tables().Add(tableclient);
}

bool Quillomar::ShouldSerializeclient() const { return false; }

void Quillomar::SchemaChanged(dataset::ReferenceObject* /*sender*/, const dataset::CollectionChangeEventArgs& e) {
  // The event is not examined for which table or relation left; repeating the lookup by name is
  // enough. When "client" itself was removed, the lookup finds nothing and get_client() returns
  // null.
  if (e.get_Action() == dataset::CollectionChangeAction::Remove) InitVars();
}

}  // namespace My
