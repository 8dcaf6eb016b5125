// Tests of Quillomar: identity, the table "client", re-binding after schema changes, cloning.
#include <quillomar/typed_dataset/quillomar.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "client_table/typed_fixture.h"
#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/values/errors.h>

namespace {

using My::Quillomar;
using typed_test::AddClient;
using typed_test::Table;

static_assert(std::string_view(Quillomar::Descriptors::DesignerCategory) == "code");
static_assert(Quillomar::Descriptors::ToolboxItem && Quillomar::Descriptors::DebuggerStepThrough);
static_assert(!Quillomar::Descriptors::client::Browsable);
static_assert(static_cast<int>(Quillomar::Descriptors::client::DesignerSerializationVisibility) == 2);

// Exposes the protected persistence answers.
class ExposedQuillomar : public Quillomar {
 public:
  using Quillomar::ShouldSerializeRelations;
  using Quillomar::ShouldSerializeTables;
};

TEST(QuillomarTest, NewDataSetHasItsIdentityAndOneClientTable) {
  Quillomar set;
  EXPECT_EQ(set.get_DataSetName(), "Quillomar");
  EXPECT_EQ(set.get_Prefix(), "");
  std::string ns = set.get_Namespace().str();
  EXPECT_EQ(ns.rfind("http://", 0), 0u) << ns;
  EXPECT_TRUE(ns.size() > 14 && ns.compare(ns.size() - 14, 14, "/Quillomar.xsd") == 0) << ns;
  EXPECT_EQ(set.get_Locale().Name(), "zh-CN");
  EXPECT_FALSE(set.get_CaseSensitive());
  EXPECT_TRUE(set.get_EnforceConstraints());

  ASSERT_EQ(set.get_Tables().get_Count(), 1);
  EXPECT_EQ(set.get_Tables().get_Item(0).get(), set.get_client());
  EXPECT_EQ(set.get_client()->get_TableName(), "client");
  EXPECT_EQ(set.get_client()->get_DataSet(), &set);
  EXPECT_EQ(set.get_Relations().get_Count(), 0);
}

TEST(QuillomarTest, DesignTimeSerializersPersistNeitherTablesNorRelations) {
  ExposedQuillomar set;
  EXPECT_FALSE(set.ShouldSerializeTables());
  EXPECT_FALSE(set.ShouldSerializeRelations());
  set.get_Tables().Remove(set.get_client());
  EXPECT_FALSE(set.ShouldSerializeTables());
  EXPECT_FALSE(set.ShouldSerializeRelations());
}

TEST(QuillomarTest, RemovingClientLeavesNoTableAndAddingOneLaterDoesNotRebind) {
  Quillomar set;
  set.get_Tables().Remove("client");
  EXPECT_EQ(set.get_client(), nullptr);

  // A clientDataTable taken from another data set joins under the name "client": no re-binding.
  Quillomar donor;
  dataset::Ref<Table> adopted(donor.get_client());
  donor.get_Tables().Remove(adopted.get());
  set.get_Tables().Add(adopted);
  EXPECT_EQ(set.get_client(), nullptr);

  // The next removal from either collection re-binds.
  set.get_Tables().Add("scratch");
  set.get_Tables().Remove("scratch");
  EXPECT_EQ(set.get_client(), adopted.get());
}

TEST(QuillomarTest, PlainTableNamedClientIsRefusedAtTheNextRebinding) {
  Quillomar set;
  set.get_Tables().Remove("client");
  set.get_Tables().Add("client");  // a dataset::DataTable, not a clientDataTable
  set.get_Tables().Add("scratch");
  EXPECT_THROW(set.get_Tables().Remove("scratch"), dataset::InvalidCastException);
  EXPECT_EQ(set.get_client(), nullptr);  // keeps its earlier value
}

// Removing another table or a relation re-binds get_client() and the table's column handles by name.
TEST(QuillomarTest, RemovingAnotherTableOrARelationRebindsByName) {
  struct Case {
    const char* what;
    std::function<void(Quillomar&)> prepare;
    std::function<void(Quillomar&)> remove;
  };
  const Case cases[] = {
      {"another table", [](Quillomar& s) { s.get_Tables().Add("other"); },
       [](Quillomar& s) { s.get_Tables().Remove("other"); }},
      {"a relation",
       [](Quillomar& s) {
         auto parent = s.get_Tables().Add("parent");
         auto child = s.get_Tables().Add("child");
         auto pk = parent->get_Columns().Add("id", dataset::Type::Int32());
         auto fk = child->get_Columns().Add("parent_id", dataset::Type::Int32());
         s.get_Relations().Add("parent_child", pk.get(), fk.get());
       },
       [](Quillomar& s) { s.get_Relations().Remove("parent_child"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Quillomar set;
    Table* table = set.get_client();
    c.prepare(set);
    auto row = AddClient(*table, "C1");

    // Replace the column "clientdely" by a new one of the same name: the handle still names the old.
    table->get_Columns().Remove("clientdely");
    auto fresh = table->get_Columns().Add("clientdely", dataset::Type::Int32());
    EXPECT_THROW(row->set_clientdely(5), dataset::ArgumentException);

    c.remove(set);
    EXPECT_EQ(set.get_client(), table);
    EXPECT_EQ(My::TypedLayerTestPeer::Handles(*table)[10], fresh.get());
    row->set_clientdely(5);
    EXPECT_EQ(row->get_Item(fresh), dataset::Object(5));
  }
}

TEST(QuillomarTest, CloneIsAQuillomarWithItsOwnClientTableAndNoRows) {
  Quillomar set;
  AddClient(*set.get_client(), "C1");
  std::unique_ptr<dataset::DataSet> copy = set.Clone();

  auto* typed = dynamic_cast<Quillomar*>(copy.get());
  ASSERT_NE(typed, nullptr);
  ASSERT_NE(typed->get_client(), nullptr);
  EXPECT_NE(typed->get_client(), set.get_client());
  EXPECT_EQ(typed->get_Tables().get_Item("client").get(), typed->get_client());
  EXPECT_EQ(typed->get_Tables().get_Count(), 1);
  EXPECT_EQ(typed->get_client()->get_Count(), 0);
  EXPECT_EQ(typed->get_DataSetName(), "Quillomar");
  EXPECT_EQ(typed->get_Namespace(), set.get_Namespace());
  EXPECT_EQ(typed->get_Locale().Name(), "zh-CN");

  // The copy's handles name the copy's columns: its rows can be filled through the typed layer,
  // and its key still ignores letter case.
  AddClient(*typed->get_client(), "C1");
  EXPECT_THROW(AddClient(*typed->get_client(), "c1"), dataset::ConstraintException);
  EXPECT_EQ(set.get_client()->get_Count(), 1);

  // The copy re-binds after its own schema changes, as the original does.
  typed->get_Tables().Remove("client");
  EXPECT_EQ(typed->get_client(), nullptr);
  EXPECT_NE(set.get_client(), nullptr);
}

TEST(QuillomarTest, TableHeldByARefOutlivesTheDataSet) {
  dataset::Ref<Table> table;
  {
    Quillomar set;
    table = set.get_client();
    AddClient(*table, "C1");
  }
  EXPECT_EQ(table->get_DataSet(), nullptr);
  ASSERT_EQ(table->get_Count(), 1);
  EXPECT_EQ(table->get_Item(0)->get_clientid(), "C1");
}

}  // namespace
