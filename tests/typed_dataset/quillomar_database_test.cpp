// A Quillomar filled from and written to SQLite and PostgreSQL, one call each.
#include <quillomar/typed_dataset/quillomar_database.h>

#include <gtest/gtest.h>

#include "client_table/typed_fixture.h"
#include "framework_contract/database/db_fixture.h"

namespace {

using My::Quillomar;
using typed_test::AddClient;

class QuillomarDatabaseTest : public dbtest::DatabaseTest {};

TEST_P(QuillomarDatabaseTest, FillChangeAndWriteBack) {
  auto db = Open();
  Quillomar out;
  for (const char* id : {"C0001", "C0002", "C0003"}) AddClient(*out.get_client(), id);
  EXPECT_EQ(My::UpdateDatabase(out, *db).inserted, 3);
  EXPECT_FALSE(out.HasChanges());

  Quillomar in;
  EXPECT_EQ(My::FillFromDatabase(in, *db), 3);
  auto* clients = in.get_client();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(clients->get_Item(i)->get_ItemArray(), out.get_client()->FindByclientid(clients->get_Item(i)->get_clientid())->get_ItemArray());
  // Keys ignore case in the data set and in the database alike.
  auto row = clients->FindByclientid("c0002");
  ASSERT_NE(row, nullptr);
  row->set_clientage(77);
  clients->FindByclientid("C0003")->Delete();
  auto r = My::UpdateDatabase(in, *db);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.deleted, 1);

  Quillomar again;
  My::FillFromDatabase(again, *db);
  EXPECT_EQ(again.get_client()->get_Count(), 2);
  EXPECT_EQ(again.get_client()->FindByclientid("C0002")->get_clientage(), 77);

  // Another writer adding "c0001" (the same key ignoring case) is refused by the database.
  Quillomar other;
  AddClient(*other.get_client(), "c0001");
  EXPECT_THROW(My::UpdateDatabase(other, *db), dataset::db::DatabaseException);

  // A stale change conflicts and leaves the data set as it was.
  out.get_client()->FindByclientid("C0002")->set_clientage(1);
  EXPECT_THROW(My::UpdateDatabase(out, *db), dataset::db::DBConcurrencyException);
  EXPECT_EQ(out.get_client()->FindByclientid("C0002")->get_RowState(), dataset::DataRowState::Modified);
}

QUILLOMAR_DATABASE_SUITE(QuillomarDatabaseTest);

}  // namespace
