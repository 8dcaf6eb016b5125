// DataAdapter against a real SQLite file and a real PostgreSQL server: fill, change, update and read
// back; conflicts; foreign-key order; keys ignoring case; bound values and quoted names.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/database/data_adapter.h>

#include "db_fixture.h"

namespace {

using dataset::DataRowState;
using dataset::DataSet;
using dataset::DataTable;
using dataset::DateTime;
using dataset::DateTimeKind;
using dataset::Object;
using dataset::Ref;
using dataset::String;
using dataset::Type;
using dataset::db::Connection;
using dataset::db::DataAdapter;
using dataset::db::DBConcurrencyException;
using dataset::db::DatabaseException;

// A table "item" with a column of every type, keyed by the text column "id".
Ref<DataTable> AddItemTable(DataSet& set, const std::string& name = "item") {
  auto t = set.get_Tables().Add(String(name));
  auto id = t->get_Columns().Add("id", Type::String());
  id->set_AllowDBNull(false);
  t->get_Columns().Add("i32", Type::Int32());
  t->get_Columns().Add("i64", Type::Int64());
  t->get_Columns().Add("flag", Type::Boolean());
  t->get_Columns().Add("real", Type::Double());
  t->get_Columns().Add("at", Type::DateTime());
  t->get_Columns().Add("note", Type::String());
  t->set_PrimaryKey({id.get()});
  return t;
}

std::vector<std::vector<Object>> ItemRows() {
  return {
      {String("a"), int32_t{INT32_MIN}, int64_t{INT64_MAX}, true, 0.1,
       DateTime(637'000'000'000'000'001LL, DateTimeKind::Unspecified), String("plain")},
      {String("b"), int32_t{INT32_MAX}, int64_t{INT64_MIN}, false, -1e308,
       DateTime(1, 1, 1).AddTicks(1).WithKind(DateTimeKind::Utc), String("")},
      {String("c"), dataset::DBNull, dataset::DBNull, dataset::DBNull, dataset::DBNull, dataset::DBNull, dataset::DBNull},
      {String("d"), 0, 0, false, std::numeric_limits<double>::denorm_min(),
       DateTime::MaxValue().WithKind(DateTimeKind::Local), String("王芳 'quoted' ; -- \"x\"")},
  };
}

std::vector<std::vector<Object>> Contents(const DataTable& t) {
  std::vector<std::vector<Object>> out;
  for (const dataset::DataRow* r : t.get_Rows()) out.push_back(r->get_ItemArray());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return dataset::Cast<String>(a[0]).view() < dataset::Cast<String>(b[0]).view();
  });
  return out;
}

class DataAdapterTest : public dbtest::DatabaseTest {};

TEST_P(DataAdapterTest, FillChangeUpdateAndReadBackExactly) {
  auto db = Open();
  DataAdapter adapter(*db);
  DataSet out("out");
  auto items = AddItemTable(out);
  adapter.CreateTables(out);
  for (const auto& v : ItemRows()) items->get_Rows().Add(v);
  auto written = adapter.Update(out);
  EXPECT_EQ(written.inserted, 4);
  for (const dataset::DataRow* r : items->get_Rows()) EXPECT_EQ(r->get_RowState(), DataRowState::Unchanged);

  // A data set without the table: Fill adds the columns with their types and the declared key.
  DataSet in("in");
  auto read = in.get_Tables().Add("item");
  EXPECT_EQ(adapter.Fill(*read), 4);
  ASSERT_EQ(read->get_Columns().get_Count(), 7);
  for (int32_t j = 0; j < 7; ++j) {
    SCOPED_TRACE(items->get_Columns()[j]->get_ColumnName().str());
    EXPECT_EQ(read->get_Columns()[j]->get_DataType(), items->get_Columns()[j]->get_DataType());
  }
  ASSERT_EQ(read->get_PrimaryKey().size(), 1u);
  EXPECT_EQ(read->get_PrimaryKey()[0]->get_ColumnName(), "id");
  EXPECT_EQ(Contents(*read), Contents(*items));
  for (const dataset::DataRow* r : read->get_Rows()) EXPECT_EQ(r->get_RowState(), DataRowState::Unchanged);

  // Change, delete, add; then read back into a third data set.
  read->get_Rows().Find(String("a"))->set_Item("note", String("changed"));
  read->get_Rows().Find(String("b"))->Delete();
  read->get_Rows().Add({String("e"), 5, int64_t{6}, true, 7.5, DateTime(2024, 2, 29, 23, 59, 59, 999), dataset::DBNull});
  auto r = adapter.Update(in);
  EXPECT_EQ(r.inserted, 1);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.deleted, 1);
  EXPECT_FALSE(in.HasChanges());
  EXPECT_EQ(read->get_Rows().get_Count(), 4);

  DataSet again;
  auto third = AddItemTable(again);
  adapter.Fill(*third);
  EXPECT_EQ(Contents(*third), Contents(*read));
  EXPECT_FALSE(third->get_Rows().Contains(String("b")));
}

TEST_P(DataAdapterTest, FillRefreshesRowsOfTheSameKeyAndUndoesOnFailure) {
  auto db = Open();
  DataAdapter adapter(*db);
  DataSet set;
  auto items = AddItemTable(set);
  adapter.CreateTables(set);
  items->get_Rows().Add(ItemRows()[0]);
  adapter.Update(set);
  items->get_Rows().Find(String("a"))->set_Item("note", String("local"));
  EXPECT_EQ(adapter.Fill(*items), 1);
  EXPECT_EQ(items->get_Rows().get_Count(), 1);
  EXPECT_EQ(items->get_Rows()[0]->get_Item("note"), Object(String("plain")));
  EXPECT_EQ(items->get_Rows()[0]->get_RowState(), DataRowState::Unchanged);
  // A query of some columns refreshes those only.
  items->get_Rows()[0]->set_Item("note", String("local"));
  EXPECT_EQ(adapter.Fill(*items, "SELECT id, note FROM item"), 1);
  EXPECT_EQ(items->get_Rows()[0]->get_Item("note"), Object(String("plain")));
  EXPECT_EQ(items->get_Rows()[0]->get_Item("i32"), Object(int32_t{INT32_MIN}));

  // A query whose value does not fit its column: nothing stays of the failed fill.
  DataSet other;
  auto t = other.get_Tables().Add("item");
  t->get_Columns().Add("id", Type::String());
  t->get_Columns().Add("i32", Type::Boolean());
  EXPECT_THROW(adapter.Fill(*t, "SELECT id, i32, note FROM item"), dataset::ArgumentException);
  EXPECT_EQ(t->get_Rows().get_Count(), 0);
  EXPECT_EQ(t->get_Columns().get_Count(), 2);

  // A query with a bound parameter; a missing table is the database's error.
  const Object param = String("a");
  EXPECT_EQ(adapter.Fill(*t, "SELECT id FROM item WHERE id = " + db->Parameter(1), std::span(&param, 1)), 1);
  DataSet missing;
  EXPECT_THROW(adapter.Fill(*missing.get_Tables().Add("nowhere")), DatabaseException);
}

TEST_P(DataAdapterTest, ConflictRollsBackOrContinuesWithRowErrors) {
  auto db = Open();
  DataAdapter adapter(*db);
  DataSet seed;
  auto items = AddItemTable(seed);
  adapter.CreateTables(seed);
  for (const auto& v : ItemRows()) items->get_Rows().Add(v);
  adapter.Update(seed);

  // Two data sets filled at the same time; the first writes its change to "a" first.
  DataSet first, second;
  auto t1 = AddItemTable(first);
  auto t2 = AddItemTable(second);
  auto db2 = Open();
  DataAdapter adapter2(*db2);
  adapter.Fill(*t1);
  adapter2.Fill(*t2);
  t1->get_Rows().Find(String("a"))->set_Item("i32", 1);
  t1->get_Rows().Find(String("d"))->Delete();
  adapter.Update(first);

  t2->get_Rows().Find(String("b"))->set_Item("note", String("mine"));
  t2->get_Rows().Find(String("a"))->set_Item("i32", 2);
  t2->get_Rows().Add({String("new"), 1, int64_t{1}, true, 1.0, DateTime(2020, 1, 1), String("n")});
  const auto before = Contents(*t2);
  try {
    adapter2.Update(second);
    FAIL() << "expected a conflict";
  } catch (const DBConcurrencyException& e) {
    EXPECT_EQ(e.Table(), "item");
    EXPECT_EQ(e.Operation(), "UPDATE");
    EXPECT_NE(e.Key().find("\"a\""), std::string::npos) << e.Key();
  }
  // Rolled back: the data set is as it was, and the database holds none of its changes.
  EXPECT_EQ(Contents(*t2), before);
  EXPECT_EQ(t2->get_Rows().Find(String("b"))->get_RowState(), DataRowState::Modified);
  EXPECT_FALSE(second.get_HasErrors());
  {
    DataSet check;
    auto c = AddItemTable(check);
    adapter.Fill(*c);
    EXPECT_EQ(c->get_Rows().Find(String("b"))->get_Item("note"), Object(String("")));
    EXPECT_FALSE(c->get_Rows().Contains(String("new")));
  }

  // A deleted row that another writer deleted first conflicts too.
  t2->get_Rows().Find(String("d"))->Delete();
  dataset::db::UpdateOptions go_on;
  go_on.continue_on_conflict = true;
  auto r = adapter2.Update(second, go_on);
  EXPECT_EQ(r.conflicts, 2);
  EXPECT_EQ(r.updated, 1);
  EXPECT_EQ(r.inserted, 1);
  auto a = t2->get_Rows().Find(String("a"));
  EXPECT_EQ(a->get_RowState(), DataRowState::Modified);
  EXPECT_TRUE(a->get_HasErrors());
  EXPECT_NE(a->get_RowError().find("UPDATE"), std::string::npos);
  EXPECT_EQ(t2->GetErrors().size(), 2u);
  EXPECT_EQ(t2->get_Rows().Find(String("b"))->get_RowState(), DataRowState::Unchanged);
  EXPECT_FALSE(t2->get_Rows().Find(String("b"))->get_HasErrors());

  DataSet check;
  auto c = AddItemTable(check);
  adapter.Fill(*c);
  EXPECT_EQ(c->get_Rows().Find(String("a"))->get_Item("i32"), Object(1));
  EXPECT_EQ(c->get_Rows().Find(String("b"))->get_Item("note"), Object(String("mine")));
  EXPECT_TRUE(c->get_Rows().Contains(String("new")));
}

TEST_P(DataAdapterTest, ParentsAreInsertedFirstAndDeletedLast) {
  auto db = Open();
  DataAdapter adapter(*db);
  DataSet set;
  // The child table stands first in the data set, so data-set order would break the foreign key.
  auto child = set.get_Tables().Add("order line");
  auto parent = set.get_Tables().Add("order");
  auto pid = parent->get_Columns().Add("id", Type::Int32());
  parent->set_PrimaryKey({pid.get()});
  auto cid = child->get_Columns().Add("id", Type::Int32());
  auto cparent = child->get_Columns().Add("order", Type::Int32());
  child->set_PrimaryKey({cid.get()});
  set.get_Relations().Add(dataset::MakeRef<dataset::DataRelation>("lines", pid.get(), cparent.get()));
  adapter.CreateTables(set);
  parent->get_Rows().Add({1});
  child->get_Rows().Add({10, 1});
  child->get_Rows().Add({11, 1});
  EXPECT_EQ(adapter.Update(set).inserted, 3);

  // The database enforces the key: a line of a missing order is refused.
  auto st = db->Prepare("INSERT INTO \"order line\" VALUES (" + db->Parameter(1) + ", " + db->Parameter(2) + ")");
  st->Bind(0, 12);
  st->Bind(1, 99);
  EXPECT_THROW(st->Execute(), DatabaseException);

  for (dataset::DataRow* r : child->get_Rows()) r->Delete();
  parent->get_Rows()[0]->Delete();
  EXPECT_EQ(adapter.Update(set).deleted, 3);
  DataSet check;
  auto c = check.get_Tables().Add("order line");
  EXPECT_EQ(adapter.Fill(*c), 0);
}

// Keys the data set treats as one are one in the database; keys it keeps apart stay apart.
TEST_P(DataAdapterTest, KeysIgnoringCaseAgreeWithTheCulture) {
  struct Case {
    const char* culture;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"", "straße", "STRASSE"}, {"", "Löwe", "LÖWE"}, {"", "I", "i"},       {"tr-TR", "I", "ı"},
      {"tr-TR", "İ", "i"},       {"tr-TR", "I", "i"},  {"", "İ", "i"},       {"zh-CN", "王芳", "王芳"},
      {"", "σας", "ΣΑΣ"},        {"", "e", "é"},
  };
  int n = 0;
  for (const Case& k : cases) {
    const dataset::CultureInfo culture = *k.culture ? dataset::CultureInfo(k.culture) : dataset::CultureInfo();
    const bool same = culture.EqualsIgnoreCase(k.first, k.second);
    SCOPED_TRACE(std::string(k.culture) + ": " + k.first + " / " + k.second + (same ? " (one key)" : " (two keys)"));
    auto db = Open();
    DataAdapter adapter(*db);
    const std::string name = "keys" + std::to_string(n++);
    DataSet a;
    a.set_Locale(culture);
    auto t = a.get_Tables().Add(String(name));
    auto id = t->get_Columns().Add("id", Type::String());
    t->set_PrimaryKey({id.get()});
    adapter.CreateTables(a);
    t->get_Rows().Add({String(k.first)});
    adapter.Update(a);
    // A second writer, who never saw the first row, adds the other spelling.
    DataSet b;
    b.set_Locale(culture);
    auto u = b.get_Tables().Add(String(name));
    auto uid = u->get_Columns().Add("id", Type::String());
    u->set_PrimaryKey({uid.get()});
    u->get_Rows().Add({String(k.second)});
    if (same) {
      EXPECT_THROW(adapter.Update(b), DatabaseException);
      EXPECT_EQ(u->get_Rows()[0]->get_RowState(), DataRowState::Added);
    } else {
      EXPECT_EQ(adapter.Update(b).inserted, 1);
    }
  }
}

TEST_P(DataAdapterTest, ValuesAreBoundAndNamesQuoted) {
  auto db = Open();
  DataAdapter adapter(*db);
  DataSet set;
  auto t = set.get_Tables().Add("we\"ird table; --");
  auto id = t->get_Columns().Add("the \"id\"", Type::String());
  t->get_Columns().Add("va'lue", Type::String());
  t->set_PrimaryKey({id.get()});
  adapter.CreateTables(set);
  const char* texts[] = {"'", "''; DROP TABLE x; --", "a;b", "-- c", "\"q\"", "$1", "?1", "\\", "%s"};
  int i = 0;
  for (const char* s : texts) t->get_Rows().Add({String("k" + std::to_string(i++)), String(s)});
  adapter.Update(set);
  DataSet back;
  auto b = back.get_Tables().Add("we\"ird table; --");
  EXPECT_EQ(adapter.Fill(*b), static_cast<int64_t>(std::size(texts)));
  EXPECT_EQ(Contents(*b), Contents(*t));

  // Text holding NUL is refused before anything is written, naming the column.
  t->get_Rows().Add({String("nul"), String(std::string_view("a\0b", 3))});
  t->get_Rows().Find(String("k0"))->set_Item("va'lue", String("changed"));
  try {
    adapter.Update(set);
    FAIL() << "NUL was accepted";
  } catch (const dataset::ArgumentException& e) {
    EXPECT_NE(std::string(e.what()).find("va'lue"), std::string::npos) << e.what();
  }
  EXPECT_EQ(t->get_Rows().Find(String("nul"))->get_RowState(), DataRowState::Added);
  DataSet again;
  auto c = again.get_Tables().Add("we\"ird table; --");
  adapter.Fill(*c);
  EXPECT_EQ(c->get_Rows().Find(String("k0"))->get_Item("va'lue"), Object(String("'")));
  EXPECT_THROW(Connection::QuoteIdentifier(std::string_view("a\0b", 3)), dataset::ArgumentException);
}

QUILLOMAR_DATABASE_SUITE(DataAdapterTest);

}  // namespace
