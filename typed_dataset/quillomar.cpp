// Quillomar: identity, the table "client", re-binding after schema changes, and cloning.
#include "typed_dataset/quillomar.h"

#include "framework_contract/values/culture_info.h"
#include "framework_contract/values/object.h"

namespace My {

Quillomar::Quillomar() : dataset::DataSet() {
  InitClass();
  dataset::CollectionChangeEventHandler schemaChangedHandler(this, &Quillomar::SchemaChanged);
  get_Tables().add_CollectionChanged(schemaChangedHandler);
  get_Relations().add_CollectionChanged(schemaChangedHandler);
}

Quillomar::~Quillomar() {
  // The base data set may report the departure of its tables while it is destroyed; by then this
  // object's members are gone, so the handler must not run.
  dataset::CollectionChangeEventHandler schemaChangedHandler(this, &Quillomar::SchemaChanged);
  get_Tables().remove_CollectionChanged(schemaChangedHandler);
  get_Relations().remove_CollectionChanged(schemaChangedHandler);
}

std::unique_ptr<dataset::DataSet> Quillomar::Clone() const {
  std::unique_ptr<dataset::DataSet> copy = dataset::DataSet::Clone();
  Quillomar* cln = dataset::CastPtr<Quillomar>(copy.get());
  cln->InitVars();
  return copy;
}

bool Quillomar::ShouldSerializeTables() const { return false; }

bool Quillomar::ShouldSerializeRelations() const { return false; }

std::unique_ptr<dataset::DataSet> Quillomar::CreateInstance() const { return std::make_unique<Quillomar>(); }

void Quillomar::InitVars() {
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
  tableclient = dataset::Ref<clientDataTable>(new clientDataTable());
  get_Tables().Add(tableclient);
}

bool Quillomar::ShouldSerializeclient() const { return false; }

void Quillomar::SchemaChanged(dataset::ReferenceObject* /*sender*/, const dataset::CollectionChangeEventArgs& e) {
  if (e.get_Action() == dataset::CollectionChangeAction::Remove) InitVars();
}

}  // namespace My
