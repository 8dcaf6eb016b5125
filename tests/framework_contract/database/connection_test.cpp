// Connection: URIs and their redaction, the stored date-time form, and a connection lost in the
// middle of an update.
#include <gtest/gtest.h>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/database/data_adapter.h>

#include "db_fixture.h"

namespace {

using dataset::DateTime;
using dataset::DateTimeKind;
using dataset::db::Connection;
using dataset::db::DatabaseException;

TEST(ConnectionUri, PasswordsAreRedacted) {
  const struct {
    const char* uri;
    const char* redacted;
  } cases[] = {
      {"postgresql://app:s3cret@db.example/shop", "postgresql://app:***@db.example/shop"},
      {"postgres://app:s3cret@/shop?host=/run/pg", "postgres://app:***@/shop?host=/run/pg"},
      {"postgresql://app@/shop?password=s3cret&host=/x", "postgresql://app@/shop?password=***&host=/x"},
      {"postgresql://app@host/shop", "postgresql://app@host/shop"},
      {"sqlite:/tmp/a:b@c.db", "sqlite:/tmp/a:b@c.db"},
  };
  for (const auto& c : cases) EXPECT_EQ(Connection::RedactUri(c.uri), c.redacted);
  EXPECT_TRUE(Connection::IsDatabaseUri("sqlite::memory:"));
  EXPECT_TRUE(Connection::IsDatabaseUri("postgresql://x"));
  EXPECT_FALSE(Connection::IsDatabaseUri("clients.xml"));
  EXPECT_FALSE(Connection::IsDatabaseUri("sqlite:"));
  EXPECT_THROW(Connection::Open("mysql://x"), dataset::ArgumentException);
}

TEST(ConnectionUri, FailedConnectionsNeverShowThePassword) {
  const char* uris[] = {
      "postgresql://app:s3cretpw@/shop?host=/nonexistent/quillomar",
      "postgresql://app@/shop?host=/nonexistent/quillomar&password=s3cretpw",
      "postgresql://app:s3cretpw@/shop?host=/nonexistent&port=notanumber",
      "postgresql://app:s3cret%zzpw@/shop?host=/nonexistent",
  };
  for (const char* uri : uris) {
    SCOPED_TRACE(uri);
    try {
      Connection::Open(uri);
      FAIL() << "connected";
    } catch (const DatabaseException& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.find("s3cret"), std::string::npos) << m;
      EXPECT_NE(m.find("***"), std::string::npos) << m;
    }
  }
  EXPECT_THROW(Connection::Open("sqlite:/nonexistent/folder/x.db"), DatabaseException);
}

TEST(StoredDateTime, KeepsTicksAndKind) {
  const DateTime values[] = {DateTime(), DateTime::MaxValue(), DateTime(123456789012345678LL, DateTimeKind::Utc),
                             DateTime(2020, 1, 1, 0, 0, 0, 0, DateTimeKind::Local).AddTicks(7)};
  for (const DateTime& v : values) EXPECT_EQ(dataset::db::DateTimeFromText(dataset::db::DateTimeToText(v)), v);
  EXPECT_EQ(dataset::db::DateTimeToText(DateTime(2020, 1, 2, 3, 4, 5, 6, DateTimeKind::Utc)), "2020-01-02T03:04:05.0060000Z");
  for (const char* bad : {"2020-01-02T03:04:05", "2020-01-02 03:04:05.0000000", "2020-02-30T00:00:00.0000000",
                          "2020-01-02T03:04:05.000000X", "2020-01-02T03:04:05.0000000Q", "-020-01-02T03:04:05.0000000"})
    EXPECT_THROW(dataset::db::DateTimeFromText(bad), dataset::FormatException) << bad;
}

class ConnectionTest : public dbtest::DatabaseTest {};

// The server ends the session in the middle of an update (a trigger terminates its own backend on
// one row): the error says the connection was lost, the data set keeps all its changes, and the
// database none of them.
TEST_P(ConnectionTest, ConnectionLostInTheMiddleOfAnUpdate) {
  if (!IsPostgres()) GTEST_SKIP() << "needs a server";
  auto db = Open();
  dataset::db::DataAdapter adapter(*db);
  dataset::DataSet set;
  auto t = set.get_Tables().Add("item");
  auto id = t->get_Columns().Add("id", dataset::Type::Int32());
  t->get_Columns().Add("name", dataset::Type::String());
  t->set_PrimaryKey({id.get()});
  adapter.CreateTables(set);
  db->Execute(
      "CREATE FUNCTION die() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
      "IF NEW.name = 'die' THEN PERFORM pg_terminate_backend(pg_backend_pid()); END IF; RETURN NEW; END $$");
  db->Execute("CREATE TRIGGER die BEFORE INSERT ON item FOR EACH ROW EXECUTE FUNCTION die()");
  for (int i = 0; i < 5; ++i) t->get_Rows().Add({i, dataset::String(i == 3 ? "die" : "ok")});
  try {
    adapter.Update(set);
    FAIL() << "the update went through";
  } catch (const DatabaseException& e) {
    EXPECT_NE(std::string(e.what()).find("lost"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t->get_Rows().get_Count(), 5);
  for (const dataset::DataRow* r : t->get_Rows()) EXPECT_EQ(r->get_RowState(), dataset::DataRowState::Added);
  auto fresh = Open();
  dataset::db::DataAdapter check(*fresh);
  dataset::DataSet back;
  EXPECT_EQ(check.Fill(*back.get_Tables().Add("item")), 0);
}

QUILLOMAR_DATABASE_SUITE(ConnectionTest);

}  // namespace
