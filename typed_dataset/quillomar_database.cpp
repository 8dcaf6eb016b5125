// FillFromDatabase and UpdateDatabase: the client table through the framework's data adapter.
#include <quillomar/typed_dataset/quillomar_database.h>

namespace My {

namespace {
// Turns the null that get_client() gives after the table's removal into an exception, so both
// callers can work with a reference.
Quillomar::clientDataTable& ClientTable(Quillomar& set) {
  Quillomar::clientDataTable* t = set.get_client();
  if (!t) throw dataset::InvalidOperationException("the data set has no table 'client'");
  return *t;
}
}  // namespace

int64_t FillFromDatabase(Quillomar& set, dataset::db::Connection& db) {
  return dataset::db::DataAdapter(db).Fill(ClientTable(set));
}

dataset::db::UpdateResult UpdateDatabase(Quillomar& set, dataset::db::Connection& db,
                                         const dataset::db::UpdateOptions& options) {
  // The table is resolved before the adapter is used, so a data set without it fails before
  // anything is created in the database.
  Quillomar::clientDataTable& t = ClientTable(set);
  dataset::db::DataAdapter adapter(db);
  adapter.CreateTable(t);
  return adapter.Update(t, options);
}

}  // namespace My
