// User guide, "Databases": a Quillomar written to SQLite, filled into two data sets, changed by both,
// and the conflict that the second writer meets, first all or nothing, then with "continue".
#include <cstdio>
#include <filesystem>
#include <string>

#include <quillomar/framework_contract/database/data_adapter.h>
#include <quillomar/typed_dataset/quillomar_database.h>

int main() {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "quillomar_guide_databases.db";
  std::filesystem::remove(file);
  auto db = dataset::db::Connection::Open("sqlite:" + file.string());

  // Write: the table "client" is created from the data set's schema, then the rows are inserted.
  My::Quillomar set;
  set.get_client()->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1),
                                 "A类", 2, 120, 0);
  set.get_client()->AddclientRow("C0002", "李娜", "女", 28, "普通读者", "13800000002", dataset::DateTime(2024, 3, 2),
                                 "A类", 0, 80, 0);
  dataset::db::UpdateResult written = My::UpdateDatabase(set, *db);  // 2 inserted; rows now Unchanged

  // Two data sets filled at the same time, changed while disconnected.
  My::Quillomar first, second;
  My::FillFromDatabase(first, *db);
  My::FillFromDatabase(second, *db);
  first.get_client()->FindByclientid("c0001")->set_clientmoney(150);
  My::UpdateDatabase(first, *db);  // matches the row's original values: written

  second.get_client()->FindByclientid("C0001")->set_clientmoney(90);  // stale: read before first's change
  second.get_client()->FindByclientid("C0002")->set_clientage(29);
  try {
    My::UpdateDatabase(second, *db);
    return 1;
  } catch (const dataset::db::DBConcurrencyException& e) {
    // Nothing was written and second is exactly as it was.
    std::printf("conflict: %s of table %s, key %s\n", e.Operation().c_str(), e.Table().c_str(), e.Key().c_str());
  }

  // "Continue": the rest is written, the conflicting row keeps its change and gets a row error.
  dataset::db::UpdateOptions options;
  options.continue_on_conflict = true;
  dataset::db::UpdateResult r = My::UpdateDatabase(second, *db, options);
  auto stale = second.get_client()->FindByclientid("C0001");
  std::printf("updated %lld, conflicts %lld; C0001: %s\n", static_cast<long long>(r.updated),
              static_cast<long long>(r.conflicts), stale->get_RowError().c_str());
  const bool ok = written.inserted == 2 && r.updated == 1 && r.conflicts == 1 && stale->get_HasErrors() &&
                  stale->get_RowState() == dataset::DataRowState::Modified;
  db.reset();
  std::filesystem::remove(file);
  return ok ? 0 : 1;
}
