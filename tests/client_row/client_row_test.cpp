// Tests of Quillomar::clientRow: the eleven typed properties over the framework's field access.
#include <quillomar/client_row/client_row.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "client_table/typed_fixture.h"
#include <quillomar/framework_contract/values/errors.h>

namespace {

using My::Quillomar;
using typed_test::AddClient;
using typed_test::ClientValues;
using typed_test::ColumnNames;
using typed_test::Row;
using typed_test::Table;

// GoogleTest builds a new fixture for each test, so no test sees another's rows. The members
// depend on their order: the table belongs to the set and the row is made by the table, so the set
// must come first. The row is only created, not added, which leaves its fields empty and the table
// without a row.
class ClientRowTest : public ::testing::Test {
 protected:
  Quillomar set;
  Table& table = *set.get_client();
  dataset::Ref<Row> row = table.NewclientRow();
};

// Every getter of a field that was never written (the null marker).
const std::vector<std::pair<const char*, std::function<void(const Row&)>>>& Getters() {
  // Built once, on the first call. The lambdas drop the values they read, because the caller only
  // cares whether the read throws; the name beside each one labels a failure.
  static const std::vector<std::pair<const char*, std::function<void(const Row&)>>> getters{
      {"clientid", [](const Row& r) { r.get_clientid(); }},
      {"clientname", [](const Row& r) { r.get_clientname(); }},
      {"clientsex", [](const Row& r) { r.get_clientsex(); }},
      {"clientage", [](const Row& r) { r.get_clientage(); }},
      {"clientdef", [](const Row& r) { r.get_clientdef(); }},
      {"clienttel", [](const Row& r) { r.get_clienttel(); }},
      {"clientlog", [](const Row& r) { r.get_clientlog(); }},
      {"clientlei", [](const Row& r) { r.get_clientlei(); }},
      {"clientbooknum", [](const Row& r) { r.get_clientbooknum(); }},
      {"clientmoney", [](const Row& r) { r.get_clientmoney(); }},
      {"clientdely", [](const Row& r) { r.get_clientdely(); }},
  };
  return getters;
}

TEST_F(ClientRowTest, EachPropertyWritesAndReadsItsOwnColumn) {
  ClientValues v = ClientValues::For("C1");
  row->set_clientid(v.id);
  row->set_clientname(v.name);
  row->set_clientsex(v.sex);
  row->set_clientage(v.age);
  row->set_clientdef(v.def);
  row->set_clienttel(v.tel);
  row->set_clientlog(v.log);
  row->set_clientlei(v.lei);
  row->set_clientbooknum(v.booknum);
  row->set_clientmoney(v.money);
  row->set_clientdely(v.dely);

  // Compares the whole row by column position. The getter checks below could not show a setter and
  // getter that share the same wrong column, since those two would still agree with each other.
  EXPECT_EQ(row->get_ItemArray(), v.InColumnOrder());
  EXPECT_EQ(row->get_clientid(), v.id);
  EXPECT_EQ(row->get_clientname(), v.name);
  EXPECT_EQ(row->get_clientsex(), v.sex);
  EXPECT_EQ(row->get_clientage(), v.age);
  EXPECT_EQ(row->get_clientdef(), v.def);
  EXPECT_EQ(row->get_clienttel(), v.tel);
  EXPECT_EQ(row->get_clientlog(), v.log);
  EXPECT_EQ(row->get_clientlei(), v.lei);
  EXPECT_EQ(row->get_clientbooknum(), v.booknum);
  EXPECT_EQ(row->get_clientmoney(), v.money);
  EXPECT_EQ(row->get_clientdely(), v.dely);
}

TEST_F(ClientRowTest, EmptyFieldReadRaisesInvalidCastAndItsSetterStillWorks) {
  // The fixture's row has had no field written, so each getter meets the null marker, which has no
  // plain value to return.
  for (const auto& [name, get] : Getters()) {
    SCOPED_TRACE(name);
    EXPECT_THROW(get(*row), dataset::InvalidCastException);
  }
  row->set_clientage(42);
  EXPECT_EQ(row->get_clientage(), 42);
  // Reads by column name, past the typed getter, to show that the number is stored under the right
  // column.
  EXPECT_EQ(row->get_Item("clientage"), dataset::Object(42));
  EXPECT_TRUE(row->IsNull("clientbooknum"));  // no other column changed
}

TEST_F(ClientRowTest, IntegerPropertiesPassTheWholeInt32Range) {
  // Pointers to members let one loop drive four setter and getter pairs with the same signatures.
  struct Property {
    const char* name;
    void (Row::*set)(int32_t);
    int32_t (Row::*get)() const;
  };
  const Property properties[] = {{"clientage", &Row::set_clientage, &Row::get_clientage},
                                 {"clientbooknum", &Row::set_clientbooknum, &Row::get_clientbooknum},
                                 {"clientmoney", &Row::set_clientmoney, &Row::get_clientmoney},
                                 {"clientdely", &Row::set_clientdely, &Row::get_clientdely}};
  for (const Property& p : properties)
    for (int32_t value : {std::numeric_limits<int32_t>::min(), -1, 0, std::numeric_limits<int32_t>::max()}) {
      // Four properties times four values gives sixteen checks; the trace tells them apart, for
      // example "clientage -1". The two limits and -1 would expose a narrowed value or a lost
      // sign.
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(value));
      ((*row).*p.set)(value);
      EXPECT_EQ(((*row).*p.get)(), value);
    }
}

TEST_F(ClientRowTest, TextGetterReturnsTheStoredTextObjectAndDateTimeKeepsTicksAndKind) {
  dataset::String tel("+86 10 5555 0100");
  row->set_clienttel(tel);
  // SameObject compares identity, not characters, so a getter that built an equal copy of the text
  // would fail here.
  EXPECT_TRUE(dataset::String::SameObject(row->get_clienttel(), tel));
  EXPECT_TRUE(dataset::String::SameObject(row->get_clienttel(), row->get_clienttel()));

  // The extra tick lies below the 999 milliseconds, so storage that rounds to whole milliseconds
  // would lose it.
  dataset::DateTime when = dataset::DateTime(2024, 2, 29, 23, 59, 59, 999, dataset::DateTimeKind::Utc).AddTicks(1);
  row->set_clientlog(when);
  EXPECT_EQ(row->get_clientlog().Ticks(), when.Ticks());
  // Checked apart from the ticks, because equal ticks say nothing about whether the kind was kept.
  EXPECT_EQ(row->get_clientlog().Kind(), dataset::DateTimeKind::Utc);
}

TEST_F(ClientRowTest, RepeatedKeyThroughTheSetterIsRefusedAndTheValueStays) {
  AddClient(table, "C1");
  dataset::Ref<Row> second = AddClient(table, "C2");
  // Keys are compared without regard to letter case, so "c1" collides with the first row's "C1"
  // just as the exact repeat does.
  for (const char* id : {"C1", "c1"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(second->set_clientid(id), dataset::ConstraintException);
    EXPECT_EQ(second->get_clientid(), "C2");
  }
  second->set_clientid("c2");  // its own key in another letter case is no repeat
  EXPECT_EQ(second->get_clientid(), "c2");
}

TEST_F(ClientRowTest, ExistingRowUsesTheHandlesThatInitVarsBinds) {
  dataset::Ref<Row> added = AddClient(table, "C1");
  // Removing and adding again under the same name gives a different column object. The typed
  // setter goes through a stored handle and not through the name, so it does not notice the new
  // column until the handles are bound again.
  table.get_Columns().Remove("clientlei");
  auto fresh = table.get_Columns().Add("clientlei", dataset::Type::String());
  EXPECT_THROW(added->set_clientlei("x"), dataset::ArgumentException);  // still the removed column

  My::TypedLayerTestPeer::InitVars(table);
  added->set_clientlei("x");
  // Reads through the new column object itself, which proves where the setter wrote; the typed
  // getter alone would only show that both use the same handle.
  EXPECT_EQ(added->get_Item(fresh), dataset::Object("x"));
  EXPECT_EQ(added->get_clientlei(), "x");
}

TEST(ClientRowLifetimeTest, RowThatOutlivesItsTableRaisesRowNotInTable) {
  dataset::Ref<Row> row;
  {
    // The inner scope destroys the set and its table while the outer reference keeps the row
    // alive. The fixture cannot be used here, since its set lives as long as the test.
    Quillomar set;
    row = AddClient(*set.get_client(), "C1");
  }
  // The row must notice that its table is gone and report null instead of keeping a stale pointer;
  // both typed reads and writes then raise the same exception.
  EXPECT_EQ(row->get_Table(), nullptr);
  EXPECT_THROW(row->get_clientid(), dataset::RowNotInTableException);
  EXPECT_THROW(row->set_clientage(1), dataset::RowNotInTableException);
}

}  // namespace
