// export and import between client files and a database table "client".
#include "database_commands.h"

#include <filesystem>

#include <quillomar/framework_contract/database/data_adapter.h>
#include <quillomar/typed_dataset/quillomar_database.h>

#include "client_document.h"
#include "file_edit.h"
#include "table_printer.h"

namespace quillomar_tool {

namespace {

std::string Clients(int64_t n) { return std::to_string(n) + (n == 1 ? " client" : " clients"); }

// Adds every row of from to the client table of to (as Added rows): a repeated clientid raises the
// framework's ConstraintException.
void AddRows(const My::Quillomar& from, My::Quillomar& to) {
  auto& rows = to.get_client()->get_Rows();
  for (const dataset::DataRow* r : from.get_client()->get_Rows()) rows.Add(r->get_ItemArray());
}

}  // namespace

void ExportClients(const std::string& path, const std::string& uri, bool replace, std::ostream& out) {
  LoadedClients file = LoadClients(ReadInput(path, MaxLoadBytes()));
  // The rows go out as new rows of a fresh data set (the file's rows are Unchanged).
  My::Quillomar outgoing;
  AddRows(*file.set, outgoing);
  auto db = dataset::db::Connection::Open(uri);
  dataset::db::DataAdapter adapter(*db);
  db->Begin();
  int64_t replaced = 0;
  try {
    // Exports of one database run one after another: each sees what the one before wrote.
    db->LockForSchema("quillomar.export.client");
    adapter.CreateTable(*outgoing.get_client());
    auto count = db->Prepare("SELECT count(*) FROM " + dataset::db::Connection::QuoteIdentifier("client"));
    auto r = count->Query();
    r->Next();
    replaced = dataset::Cast<int64_t>(r->Get(0, dataset::Type::Int64()));
    r.reset();
    if (replaced > 0 && !replace)
      throw DataError(db->Name() + ": table 'client' already holds " + Clients(replaced) +
                      "; --replace replaces them");
    if (replaced > 0) db->Execute("DELETE FROM " + dataset::db::Connection::QuoteIdentifier("client"));
    adapter.Update(*outgoing.get_client());
    db->Commit();
  } catch (...) {
    db->Rollback();
    throw;
  }
  out << "exported " << Clients(outgoing.get_client()->get_Count()) << " to " << Printable(db->Name());
  if (replaced > 0) out << " (replacing " << Clients(replaced) << ")";
  out << "\n";
}

void ImportClients(const std::string& path, const std::string& uri, std::chrono::seconds wait, std::ostream& out) {
  auto db = dataset::db::Connection::Open(uri);
  My::Quillomar incoming;
  const int64_t n = My::FillFromDatabase(incoming, *db);
  if (path != "-" && std::filesystem::exists(path)) {
    EditFile(path, [&](const std::string& old) {
      LoadedClients file = LoadClients(old);
      AddRows(incoming, *file.set);
      return SaveClients(*file.set, file.inline_schema);
    }, wait);
  } else {
    WriteOutput(path, SaveClients(incoming, false));
  }
  if (path != "-") out << "imported " << Clients(n) << " from " << Printable(db->Name()) << "\n";
}

}  // namespace quillomar_tool
