/*
 * Builds a small customer table for tests and turns table contents and row events into plain text,
 * so that a test can compare a whole state with one string. Rows go in through Shop::Add, Dump
 * prints what the table then holds, and an attached EventLog appends to its text as changes
 * happen.
 */
#include "data_fixture.h"

namespace dataset::testing {

Shop::Shop() {
  customers = set.get_Tables().Add(String("customer"));
  id = customers->get_Columns().Add(String("id"), Type::String());
  name = customers->get_Columns().Add(String("name"), Type::String());
  age = customers->get_Columns().Add(String("age"), Type::Int32());
  name->set_AllowDBNull(false);
  // Comes after the columns exist, since the constraint is built on id itself.
  customers->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk"), id.get(), true));
}

Ref<DataRow> Shop::Add(const char* i, const char* n, int32_t a) {
  return customers->get_Rows().Add({Object(i), Object(n), Object(a)});
}

namespace {
// Joins one version of the row with commas in column order. The caller must check that the version
// exists.
std::string Values(const DataRow& r, DataRowVersion v) {
  std::string s;
  const DataTable* t = r.get_Table();
  for (const DataColumn* c : t->get_Columns()) {
    if (!s.empty()) s += ",";
    Object o = r.get_Item(c, v);
    if (o.IsDBNull()) s += "null";
    else if (const String* str = o.TryGet<String>()) s += str->str();
    else s += o.ToString();
  }
  return s;
}
}  // namespace

std::string Dump(const DataTable& t) {
  std::string out;
  for (const DataRow* r : t.get_Rows()) {
    out += ToString(r->get_RowState());
    out += ":";
    // A deleted row has no current version, so it shows "-" and then its original values, as in
    // "-|orig:C1,Ann,30".
    out += r->HasVersion(DataRowVersion::Current) ? Values(*r, DataRowVersion::Current) : "-";
    if (r->HasVersion(DataRowVersion::Original)) out += "|orig:" + Values(*r, DataRowVersion::Original);
    out += "\n";
  }
  return out;
}

// The handlers are bound to this log, so it has to outlive the changes made to t.
void EventLog::Attach(DataTable& t) {
  t.add_RowChanging(DataRowChangeEventHandler(this, &EventLog::OnChanging));
  t.add_RowChanged(DataRowChangeEventHandler(this, &EventLog::OnChanged));
  t.add_RowDeleting(DataRowChangeEventHandler(this, &EventLog::OnDeleting));
  t.add_RowDeleted(DataRowChangeEventHandler(this, &EventLog::OnDeleted));
}

void EventLog::Note(const char* what, const DataRowChangeEventArgs& e) {
  if (!text.empty()) text += " ";
  DataRow* r = e.get_Row();
  std::string key;
  // Falls back to the original version so that a row already deleted can still be named by its
  // first column.
  DataRowVersion v = r->HasVersion(DataRowVersion::Current) ? DataRowVersion::Current : DataRowVersion::Original;
  Object k = r->get_Item(r->get_Table()->get_Columns()[0], v);
  key = k.TryGet<String>() ? k.TryGet<String>()->str() : k.ToString();
  text += std::string(what) + "(" + ToString(e.get_Action()) + "," + key + ")";
}

}  // namespace dataset::testing
