// Quillomar::clientDataTable: the schema of the table "client", its typed row operations and its
// typed row-change events.
#include <quillomar/client_table/client_data_table.h>

#include <typeinfo>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/object.h>

namespace My {

using dataset::DataColumn;
using dataset::MakeRef;
using dataset::Object;
using dataset::Ref;
using dataset::String;
using dataset::Type;

namespace {

using Handler = Quillomar::clientRowChangeEventHandler;
using HandlerField = dataset::HandlerListField<void(dataset::ReferenceObject*, const Quillomar::clientRowChangeEvent&)>;

// Makes a stored column mapped as an element, keeps it in handle, and appends it to columns.
void AddColumn(dataset::DataColumnCollection& columns, Ref<DataColumn>& handle, const char* name, Type type) {
  // The empty String() stands in the expression's place, so the column holds written values and
  // computes none. The handle and the collection refer to the same DataColumn, which lets
  // InitClass set properties through the handle after the column has joined the table.
  handle = MakeRef<DataColumn>(String(name), type, String(), dataset::MappingType::Element);
  columns.Add(handle);
}

// Reading the list, combining and storing it back form one step under the lock. Without it, two
// threads that subscribe at once could both start from the same list, and the later store would
// drop the other's handler.
void Subscribe(std::recursive_mutex& lock, HandlerField& field, const Handler& eh) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  field.Set(Handler::Combine(field.Get(), eh));
}

// Takes the same lock as Subscribe, so that a removal and an addition at the same time cannot
// overwrite each other's list.
void Unsubscribe(std::recursive_mutex& lock, HandlerField& field, const Handler& eh) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  field.Set(Handler::Remove(field.Get(), eh));
}

// The list is the one stored when the lock is taken; later changes make new lists and leave it as
// it is. The guard releases the lock also when a handler throws.
void Raise(std::recursive_mutex& lock, const HandlerField& field, dataset::ReferenceObject* sender,
           const Quillomar::clientRowChangeEvent& e) {
  // The lock stays held while the handlers run, so other threads that subscribe, unsubscribe or
  // raise on this table wait until they finish. The mutex must be recursive: a handler may itself
  // subscribe, or change a row and so come back here on the same thread.
  std::lock_guard<std::recursive_mutex> hold(lock);
  Handler list = field.Get();
  // The hooks test for subscribers before they hold the lock, so the last handler may have gone by
  // now; invoking is only for a list that exists.
  if (list.IsNull()) return;
  list.Invoke(sender, e);
}

}  // namespace

// ---- Schema -------------------------------------------------------------------------------------

Quillomar::clientDataTable::clientDataTable() : dataset::DataTable(String("client")) {
  // The four handler lists start empty (member initialisation, right after the base).
  InitClass();
}

// Takes over a source table's name and settings only. It does not run InitClass, so the new table
// has no columns and its column handles are not bound; InitVars has to follow once the columns are
// there. The source must not be null, since its name is read before the body starts.
Quillomar::clientDataTable::clientDataTable(dataset::DataTable* table) : dataset::DataTable(table->get_TableName()) {
  // The handler lists start empty. A setting the source shares with its data set stays unset here,
  // so that this table follows the data set it joins. A source in no data set has no data set's
  // setting to share: then each of the three is taken over when it is set on the source itself.
  const dataset::DataSet* source_set = table->get_DataSet();
  // For example, a source set to true in a data set that is false differs and is copied; when both
  // are true nothing is set, and the new table takes the value of whichever data set it joins.
  if (source_set ? table->get_CaseSensitive() != source_set->get_CaseSensitive() : table->IsCaseSensitiveSet())
    set_CaseSensitive(table->get_CaseSensitive());
  // Cultures are compared by name, so two separate objects for the same culture count as equal.
  if (source_set ? table->get_Locale().Name() != source_set->get_Locale().Name() : table->IsLocaleSet())
    set_Locale(table->get_Locale());
  if (source_set ? !(table->get_Namespace() == source_set->get_Namespace()) : table->IsNamespaceSet())
    set_Namespace(table->get_Namespace());
  // These three are not shared with a data set, so they are copied without a comparison.
  set_Prefix(table->get_Prefix());
  set_MinimumCapacity(table->get_MinimumCapacity());
  set_DisplayExpression(table->get_DisplayExpression());
}

Quillomar::clientDataTable::~clientDataTable() = default;

// Runs once, from the default constructor. The order matters: the columns come first, because the
// key and the null rules below use the handles that AddColumn fills.
void Quillomar::clientDataTable::InitClass() {
  dataset::DataColumnCollection& columns = get_Columns();
  // The order of these calls fixes the column positions: clientid is 0, clientage 3, clientdely
  // 10. AddclientRow passes its values by position, so a column moved or inserted here must move
  // in its array too.
  AddColumn(columns, columnclientid, "clientid", Type::String());
  AddColumn(columns, columnclientname, "clientname", Type::String());
  AddColumn(columns, columnclientsex, "clientsex", Type::String());
  AddColumn(columns, columnclientage, "clientage", Type::Int32());
  AddColumn(columns, columnclientdef, "clientdef", Type::String());
  AddColumn(columns, columnclienttel, "clienttel", Type::String());
  AddColumn(columns, columnclientlog, "clientlog", Type::DateTime());
  AddColumn(columns, columnclientlei, "clientlei", Type::String());
  AddColumn(columns, columnclientbooknum, "clientbooknum", Type::Int32());
  AddColumn(columns, columnclientmoney, "clientmoney", Type::Int32());
  AddColumn(columns, columnclientdely, "clientdely", Type::Int32());

  // The final true makes clientid the primary key and not merely unique; FindByclientid depends on
  // that, because Find searches by primary key.
  std::vector<DataColumn*> key{columnclientid.get()};
  get_Constraints().Add(MakeRef<dataset::UniqueConstraint>(String("Constraint1"), key, true));

  // A new row may still have empty fields while it stands outside the table; the rule is enforced
  // when the row is added.
  columnclientid->set_AllowDBNull(false);
  columnclientid->set_Unique(true);  // already unique through "Constraint1": adds nothing
  columnclientname->set_AllowDBNull(false);
  columnclientsex->set_AllowDBNull(false);
  columnclientage->set_AllowDBNull(false);
  columnclientdef->set_AllowDBNull(false);
  columnclienttel->set_AllowDBNull(false);
  columnclientlog->set_AllowDBNull(false);
  columnclientlei->set_AllowDBNull(false);
  columnclientbooknum->set_AllowDBNull(false);
  columnclientmoney->set_AllowDBNull(false);
  columnclientdely->set_AllowDBNull(false);
}

// Binds the handles by name, so the order of the columns does not matter. A name that is not found
// leaves its handle null without an error here; the failure shows only when a property of a row
// uses that handle.
void Quillomar::clientDataTable::InitVars() {
  const dataset::DataColumnCollection& columns = get_Columns();
  columnclientid = columns.get_Item("clientid");
  columnclientname = columns.get_Item("clientname");
  columnclientsex = columns.get_Item("clientsex");
  columnclientage = columns.get_Item("clientage");
  columnclientdef = columns.get_Item("clientdef");
  columnclienttel = columns.get_Item("clienttel");
  columnclientlog = columns.get_Item("clientlog");
  columnclientlei = columns.get_Item("clientlei");
  columnclientbooknum = columns.get_Item("clientbooknum");
  columnclientmoney = columns.get_Item("clientmoney");
  columnclientdely = columns.get_Item("clientdely");
}

// ---- Row operations -----------------------------------------------------------------------------

Quillomar::clientRow* Quillomar::clientDataTable::iterator::operator*() const { return static_cast<clientRow*>(*it_); }

// Iteration goes straight over the row collection, and operator* casts without a check. That holds
// because the table's rows come from NewRowFromBuilder, which makes nothing but clientRow objects.
Quillomar::clientDataTable::iterator Quillomar::clientDataTable::begin() const { return iterator(get_Rows().begin()); }

Quillomar::clientDataTable::iterator Quillomar::clientDataTable::end() const { return iterator(get_Rows().end()); }

int32_t Quillomar::clientDataTable::get_Count() const { return get_Rows().get_Count(); }

Ref<Quillomar::clientRow> Quillomar::clientDataTable::get_Item(int32_t index) const {
  return dataset::CastRef<clientRow>(get_Rows().get_Item(index));
}

Ref<Quillomar::clientRow> Quillomar::clientDataTable::AddclientRow(String clientid, String clientname, String clientsex,
                                                                   int32_t clientage, String clientdef,
                                                                   String clienttel, dataset::DateTime clientlog,
                                                                   String clientlei, int32_t clientbooknum,
                                                                   int32_t clientmoney, int32_t clientdely) {
  Ref<clientRow> rowclientRow = dataset::CastRef<clientRow>(NewRow());
  // The texts move on into the row: a text the caller keeps no handle of can then be packed.
  std::vector<Object> columnValuesArray{Object(std::move(clientid)),  Object(std::move(clientname)),
                                        Object(std::move(clientsex)), Object(clientage),
                                        Object(std::move(clientdef)), Object(std::move(clienttel)),
                                        Object(clientlog),            Object(std::move(clientlei)),
                                        Object(clientbooknum),        Object(clientmoney),
                                        Object(clientdely)};
  rowclientRow->set_ItemArray(std::move(columnValuesArray));
  get_Rows().Add(rowclientRow);
  return rowclientRow;
}

namespace {
std::vector<Object> InColumnOrder(const Quillomar::clientDataTable::clientRowFields& f) {
  return {Object(f.clientid.get()),  Object(f.clientname.get()),    Object(f.clientsex.get()),
          Object(f.clientage.get()), Object(f.clientdef.get()),     Object(f.clienttel.get()),
          Object(f.clientlog.get()), Object(f.clientlei.get()),     Object(f.clientbooknum.get()),
          Object(f.clientmoney.get()), Object(f.clientdely.get())};
}
}  // namespace

Ref<Quillomar::clientRow> Quillomar::clientDataTable::AddclientRow(const clientRowFields& fields) {
  return AddclientRow(fields.clientid, fields.clientname, fields.clientsex, fields.clientage, fields.clientdef,
                      fields.clienttel, fields.clientlog, fields.clientlei, fields.clientbooknum, fields.clientmoney,
                      fields.clientdely);
}

Ref<Quillomar::clientRow> Quillomar::clientDataTable::NewclientRow(const clientRowFields& fields) {
  Ref<clientRow> row = NewclientRow();
  row->set_ItemArray(InColumnOrder(fields));
  return row;
}

// For a row the caller got from NewclientRow and filled. The Ref made here shares the row's count,
// so the caller's own Ref stays valid after the collection takes its share.
void Quillomar::clientDataTable::AddclientRow(clientRow* row) { get_Rows().Add(Ref<dataset::DataRow>(row)); }

Ref<Quillomar::clientRow> Quillomar::clientDataTable::FindByclientid(const String& clientid) const {
  // The primary key's own lookup by text takes no count of the key; without a primary key the
  // row collection reports the error.
  if (const dataset::UniqueConstraint* pk = get_PrimaryKeyConstraint()) {
    Ref<dataset::DataRow> found = pk->FindText(clientid);
    // The rows NewRowFromBuilder makes are exactly clientRows: a comparison of types settles those
    // without the search of a checked cast, which is left for any other row.
    const dataset::DataRow* candidate = found.get();
    if (candidate && typeid(*candidate) == typeid(clientRow)) {
      Ref<clientRow> row;
      row.Adopt(static_cast<clientRow*>(found.Detach()));
      return row;
    }
    return dataset::CastRef<clientRow>(std::move(found));
  }
  const Object key[1] = {Object(clientid)};
  return dataset::CastRef<clientRow>(get_Rows().Find(std::span<const Object>(key)));
}

dataset::DataRowEnumerator Quillomar::clientDataTable::GetEnumerator() const { return get_Rows().GetEnumerator(); }

// The base copies the schema into an instance from CreateInstance. The handles are bound
// afterwards, since they must name the columns that stand in the finished copy; bound earlier,
// they could still point at columns the copying replaced.
Ref<dataset::DataTable> Quillomar::clientDataTable::Clone() {
  Ref<dataset::DataTable> copy = dataset::DataTable::Clone();
  clientDataTable* cln = dataset::CastPtr<clientDataTable>(copy.get());
  cln->InitVars();
  return copy;
}

// Gives the framework an instance of this class and not a plain DataTable, which the cast in Clone
// requires.
Ref<dataset::DataTable> Quillomar::clientDataTable::CreateInstance() {
  return Ref<dataset::DataTable>(new clientDataTable());
}

// The row belongs to this table but does not stand in it until it is passed to AddclientRow.
Ref<Quillomar::clientRow> Quillomar::clientDataTable::NewclientRow() { return dataset::CastRef<clientRow>(NewRow()); }

// The one place where rows are constructed. Typed access throughout this class rests on it:
// returning a plain DataRow would make the checked casts throw and break the iterator's unchecked
// one.
Ref<dataset::DataRow> Quillomar::clientDataTable::NewRowFromBuilder(const dataset::DataRowBuilder& builder) {
  return Ref<dataset::DataRow>(new clientRow(builder));
}

Type Quillomar::clientDataTable::GetRowType() { return Type::Of<Quillomar::clientRow>(); }

// The collection gives up its share of the row, so the pointer may dangle afterwards unless the
// caller holds a Ref.
void Quillomar::clientDataTable::RemoveclientRow(clientRow* row) { get_Rows().Remove(row); }

int32_t Quillomar::clientDataTable::RemoveclientRows(const std::function<bool(const clientRow&)>& match) {
  // Every row of this table is a clientRow: NewRowFromBuilder makes them all. An empty match stays
  // empty, so that the framework's own error for it reaches the caller.
  std::function<bool(const dataset::DataRow&)> untyped;
  if (match) untyped = [&match](const dataset::DataRow& r) { return match(static_cast<const clientRow&>(r)); };
  return get_Rows().RemoveIf(untyped);
}

// ---- Typed events -------------------------------------------------------------------------------

void Quillomar::clientDataTable::add_clientRowChanged(const clientRowChangeEventHandler& eh) {
  // All four events share lock_, so a handler running for one of them also holds up subscriptions
  // to the others from other threads.
  Subscribe(lock_, clientRowChanged, eh);
}
void Quillomar::clientDataTable::remove_clientRowChanged(const clientRowChangeEventHandler& eh) {
  Unsubscribe(lock_, clientRowChanged, eh);
}
void Quillomar::clientDataTable::add_clientRowChanging(const clientRowChangeEventHandler& eh) {
  Subscribe(lock_, clientRowChanging, eh);
}
void Quillomar::clientDataTable::remove_clientRowChanging(const clientRowChangeEventHandler& eh) {
  Unsubscribe(lock_, clientRowChanging, eh);
}
void Quillomar::clientDataTable::add_clientRowDeleted(const clientRowChangeEventHandler& eh) {
  Subscribe(lock_, clientRowDeleted, eh);
}
void Quillomar::clientDataTable::remove_clientRowDeleted(const clientRowChangeEventHandler& eh) {
  Unsubscribe(lock_, clientRowDeleted, eh);
}
void Quillomar::clientDataTable::add_clientRowDeleting(const clientRowChangeEventHandler& eh) {
  Subscribe(lock_, clientRowDeleting, eh);
}
void Quillomar::clientDataTable::remove_clientRowDeleting(const clientRowChangeEventHandler& eh) {
  Unsubscribe(lock_, clientRowDeleting, eh);
}

void Quillomar::clientDataTable::raise_clientRowChanged(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2) {
  Raise(lock_, clientRowChanged, i1, i2);
}
void Quillomar::clientDataTable::raise_clientRowChanging(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2) {
  Raise(lock_, clientRowChanging, i1, i2);
}
void Quillomar::clientDataTable::raise_clientRowDeleted(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2) {
  Raise(lock_, clientRowDeleted, i1, i2);
}
void Quillomar::clientDataTable::raise_clientRowDeleting(dataset::ReferenceObject* i1, const clientRowChangeEvent& i2) {
  Raise(lock_, clientRowDeleting, i1, i2);
}

// The hooks below only raise the typed events, and NewRowFromBuilder only makes a clientRow: the rows
// are observed through a subscriber of either kind of event, or through a class derived from this one.
bool Quillomar::clientDataTable::RowsObserved() const {
  return typeid(*this) != typeid(clientDataTable) || HasRowEventHandlers() || !clientRowChanged.IsEmpty() ||
         !clientRowChanging.IsEmpty() || !clientRowDeleted.IsEmpty() || !clientRowDeleting.IsEmpty();
}

// Each hook: the base hook first; then, only when the event has subscribers (an unlocked read of the
// list reference), the record and the raise, which tests the list again under the lock.
void Quillomar::clientDataTable::OnRowChanged(const dataset::DataRowChangeEventArgs& e) {
  dataset::DataTable::OnRowChanged(e);
  // Spares the cast and the record when nobody listens, which counts when many rows are loaded. A
  // handler subscribed by another thread just after this test may miss the present change.
  if (clientRowChanged.IsEmpty()) return;
  clientRow* row = dataset::CastPtr<clientRow>(e.get_Row());
  dataset::DataRowAction action = e.get_Action();
  clientRowChangeEvent record(row, action);
  raise_clientRowChanged(this, record);
}

void Quillomar::clientDataTable::OnRowChanging(const dataset::DataRowChangeEventArgs& e) {
  dataset::DataTable::OnRowChanging(e);
  if (clientRowChanging.IsEmpty()) return;
  clientRow* row = dataset::CastPtr<clientRow>(e.get_Row());
  dataset::DataRowAction action = e.get_Action();
  clientRowChangeEvent record(row, action);
  // An exception from a handler is not caught here or in Raise; it passes through this hook to the
  // framework code that is making the change.
  raise_clientRowChanging(this, record);
}

void Quillomar::clientDataTable::OnRowDeleted(const dataset::DataRowChangeEventArgs& e) {
  dataset::DataTable::OnRowDeleted(e);
  if (clientRowDeleted.IsEmpty()) return;
  clientRow* row = dataset::CastPtr<clientRow>(e.get_Row());
  dataset::DataRowAction action = e.get_Action();
  clientRowChangeEvent record(row, action);
  raise_clientRowDeleted(this, record);
}

void Quillomar::clientDataTable::OnRowDeleting(const dataset::DataRowChangeEventArgs& e) {
  dataset::DataTable::OnRowDeleting(e);
  if (clientRowDeleting.IsEmpty()) return;
  clientRow* row = dataset::CastPtr<clientRow>(e.get_Row());
  dataset::DataRowAction action = e.get_Action();
  clientRowChangeEvent record(row, action);
  // The sender is the table itself, so one handler can serve several tables and tell them apart.
  raise_clientRowDeleting(this, record);
}

}  // namespace My
