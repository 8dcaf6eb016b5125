// Tests of Quillomar::clientDataTable: the column set and key, the column handles, the adopting
// constructor, and the typed row operations.
#include <quillomar/client_table/client_data_table.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_table/typed_fixture.h"
#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/errors.h>

namespace {

using My::Quillomar;
using My::TypedLayerTestPeer;
using typed_test::AddClient;
using typed_test::ClientValues;
using typed_test::ColumnNames;
using typed_test::Row;
using typed_test::Table;

// Checked while compiling: a changed descriptor stops the build instead of failing a test.
static_assert(Table::Descriptors::DebuggerStepThrough);
static_assert(!Table::Descriptors::Count::Browsable);

// Each test gets its own set. The table reference borrows from that set, so the set is declared
// first and must outlive each use of the table.
class ClientTableTest : public ::testing::Test {
 protected:
  Quillomar set;
  Table& table = *set.get_client();
};

// ---- Schema -------------------------------------------------------------------------------------

TEST(ClientTableSchemaTest, DefaultTableHasElevenRequiredColumnsAndOneKey) {
  // Made through the test peer and not taken from a Quillomar, so the table stands alone and its
  // data set is null.
  dataset::Ref<Table> t = TypedLayerTestPeer::NewTable();
  EXPECT_EQ(t->get_TableName(), "client");
  EXPECT_EQ(t->get_DataSet(), nullptr);
  EXPECT_EQ(t->get_Count(), 0);

  // Listed in column order. The loop below uses one index for this list, the column names, the
  // columns and the handles, so the four orders must stay in step when a column is added or moved.
  const std::vector<dataset::Type> types{dataset::Type::String(),   dataset::Type::String(), dataset::Type::String(),
                                         dataset::Type::Int32(),    dataset::Type::String(), dataset::Type::String(),
                                         dataset::Type::DateTime(), dataset::Type::String(), dataset::Type::Int32(),
                                         dataset::Type::Int32(),    dataset::Type::Int32()};
  const auto& columns = t->get_Columns();
  // Stops the test on a wrong count, because the loop then indexes columns 0 to 10.
  ASSERT_EQ(columns.get_Count(), 11);
  std::vector<dataset::DataColumn*> handles = TypedLayerTestPeer::Handles(*t);
  for (int32_t i = 0; i < 11; ++i) {
    const size_t at = static_cast<size_t>(i);
    SCOPED_TRACE(ColumnNames()[at]);
    dataset::DataColumn* c = columns[i];
    EXPECT_EQ(c->get_ColumnName(), ColumnNames()[at]);
    EXPECT_EQ(c->get_DataType(), types[at]);
    EXPECT_EQ(c->get_ColumnMapping(), dataset::MappingType::Element);
    EXPECT_TRUE(c->get_Expression().empty());
    EXPECT_FALSE(c->get_AllowDBNull());
    // Only column 0, clientid, is unique; the other ten must report false.
    EXPECT_EQ(c->get_Unique(), i == 0);
    EXPECT_TRUE(c->get_DefaultValue().IsDBNull());
    EXPECT_EQ(handles[at], c);  // each handle names the column of its own name
  }

  ASSERT_EQ(t->get_Constraints().get_Count(), 1);
  // The collection hands out constraints by their base type. The cast gives null for another kind
  // of constraint, and the assertion after it ends the test before the pointer is used.
  auto* key = dynamic_cast<dataset::UniqueConstraint*>(t->get_Constraints().get_Item(0).get());
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->get_ConstraintName(), "Constraint1");
  EXPECT_TRUE(key->get_IsPrimaryKey());
  ASSERT_EQ(key->get_Columns().size(), 1u);
  EXPECT_EQ(key->get_Columns()[0].get(), columns[0]);
  // Compares pointers: the table's primary key is the very constraint in the collection, not a
  // second one over the same column.
  EXPECT_EQ(t->get_PrimaryKeyConstraint(), key);
  EXPECT_EQ(TypedLayerTestPeer::RowType(*t), dataset::Type::Of<Row>());
}

TEST(ClientTableSchemaTest, InitVarsRebindsHandlesByNameAndLeavesAMissingOneNull) {
  dataset::Ref<Table> t = TypedLayerTestPeer::NewTable();
  // Created before the columns change, so that the end of the test can show an existing row
  // following the rebound handles.
  auto row = t->NewclientRow();
  t->get_Columns().Remove("clientlei");
  auto fresh = t->get_Columns().Add("clientlei", dataset::Type::String());
  t->get_Columns().Remove("clientmoney");

  // Until this call the handles still name the columns they were bound to before the changes.
  TypedLayerTestPeer::InitVars(*t);
  std::vector<dataset::DataColumn*> handles = TypedLayerTestPeer::Handles(*t);
  // Handles keep their fixed slots, 7 for clientlei and 9 for clientmoney, whatever the columns'
  // positions are now. The new clientlei was added at the end and sits at position 9 after both
  // removals, so binding by position would put it in the wrong slot.
  EXPECT_EQ(handles[7], fresh.get());
  EXPECT_EQ(handles[9], nullptr);
  // The nine columns that were not touched must still be found under their own names.
  for (size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 10u}) {
    SCOPED_TRACE(ColumnNames()[i]);
    EXPECT_EQ(handles[i], t->get_Columns().Find(ColumnNames()[i]));
  }

  // An existing row uses the new handles at once; the missing column's property gets the
  // framework's error for a null column, the others keep working.
  row->set_clientlei("lei");
  EXPECT_EQ(row->get_Item(fresh), dataset::Object("lei"));
  EXPECT_THROW(row->set_clientmoney(1), dataset::ArgumentNullException);
  EXPECT_THROW(row->get_clientmoney(), dataset::ArgumentNullException);
  row->set_clientbooknum(2);
  EXPECT_EQ(row->get_clientbooknum(), 2);
}

// The adopting constructor takes the name, the settings that differ from the source's data set,
// and always the prefix, minimum capacity and display expression; nothing else.
TEST(ClientTableSchemaTest, AdoptingTakesOnlySettingsThatDifferFromTheDataSet) {
  // One row of the table below. The flags choose how the source is prepared, and expect_set says
  // whether the new table should hold its own case rule, locale and namespace afterwards.
  struct Case {
    const char* what;
    bool differ;     // set case rule, locale and namespace on the source to other values
    bool set_equal;  // set them on the source to the data set's own values
    bool expect_set;
  };
  const Case cases[] = {
      {"settings follow the data set", false, false, false},
      {"settings set but equal to the data set's (a distinct locale object of the same name)", false, true, false},
      {"settings differ", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The data set gets a locale and a namespace of its own, so the source has something to follow
    // or to differ from.
    dataset::DataSet incoming("incoming");
    incoming.set_Locale(dataset::CultureInfo("zh-CN"));
    incoming.set_Namespace("urn:incoming");
    auto source = incoming.get_Tables().Add("client");
    // Gives the display expression a column to name. The column itself is not carried over, as the
    // counts at the end of the loop show.
    source->get_Columns().Add("clientid", dataset::Type::String());
    source->set_Prefix("p");
    source->set_MinimumCapacity(7);
    source->set_DisplayExpression("clientid");
    if (c.set_equal) {
      source->set_CaseSensitive(false);
      // The underscore spelling makes a separate locale object that must still count as equal to
      // the data set's "zh-CN". Comparing objects or raw spellings would wrongly mark the locale
      // as set.
      source->set_Locale(dataset::CultureInfo("zh_CN"));
      source->set_Namespace("urn:incoming");
    }
    if (c.differ) {
      source->set_CaseSensitive(true);
      source->set_Locale(dataset::CultureInfo("de-DE"));
      source->set_Namespace("urn:table");
    }

    dataset::Ref<Table> t = TypedLayerTestPeer::Adopt(source.get());
    EXPECT_EQ(t->get_TableName(), "client");
    // These three ask whether the table holds a value of its own, not what the value is. In the
    // second case the source had its values set explicitly, yet the result must be false because
    // they equal the data set's.
    EXPECT_EQ(t->IsCaseSensitiveSet(), c.expect_set);
    EXPECT_EQ(t->IsLocaleSet(), c.expect_set);
    EXPECT_EQ(t->IsNamespaceSet(), c.expect_set);
    if (c.expect_set) {
      EXPECT_TRUE(t->get_CaseSensitive());
      EXPECT_EQ(t->get_Locale().Name(), "de-DE");
      EXPECT_EQ(t->get_Namespace(), "urn:table");
    }
    // Checked in each case, since these three settings are taken over without any comparison with
    // the data set.
    EXPECT_EQ(t->get_Prefix(), "p");
    EXPECT_EQ(t->get_MinimumCapacity(), 7);
    EXPECT_EQ(t->get_DisplayExpression(), "clientid");

    EXPECT_EQ(t->get_Columns().get_Count(), 0);
    EXPECT_EQ(t->get_Constraints().get_Count(), 0);
    // With no columns in the new table, there is nothing for a handle to name.
    for (dataset::DataColumn* h : TypedLayerTestPeer::Handles(*t)) EXPECT_EQ(h, nullptr);
  }
}

// ---- Row operations -----------------------------------------------------------------------------

TEST_F(ClientTableTest, EmptyTableHasNoRows) {
  EXPECT_EQ(table.get_Count(), 0);
  EXPECT_FALSE(table.GetEnumerator().MoveNext());
  EXPECT_TRUE(table.begin() == table.end());
  // A key that is not found gives null, while an index outside the rows throws; callers have to
  // treat the two differently.
  EXPECT_EQ(table.FindByclientid("C1"), nullptr);
  EXPECT_THROW(table.get_Item(0), dataset::IndexOutOfRangeException);
}

TEST_F(ClientTableTest, ElevenValueAddFillsEachColumnOfItsName) {
  ClientValues v = ClientValues::For("C0001");
  dataset::Ref<Row> row = AddClient(table, v);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(table.get_Count(), 1);
  EXPECT_EQ(row->get_Table(), &table);
  EXPECT_EQ(row->get_RowState(), dataset::DataRowState::Added);
  std::vector<dataset::Object> expected = v.InColumnOrder();
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(ColumnNames()[i]);
    // Looks the value up by name, so two arguments of the same type that were swapped on the way
    // to their columns would show up, provided their values differ.
    EXPECT_EQ(row->get_Item(ColumnNames()[i]), expected[i]);
  }
  // Texts are stored as the same text objects.
  EXPECT_TRUE(dataset::String::SameObject(row->get_clientid(), v.id));
  EXPECT_TRUE(dataset::String::SameObject(row->get_clientlei(), v.lei));
}

TEST_F(ClientTableTest, FindByclientidIgnoresLetterCaseAndMissesWithNull) {
  dataset::Ref<Row> row = AddClient(table, "C0001");
  AddClient(table, "C0002");
  // Compares row references: the lookup returns the row that was added, not a copy of it.
  EXPECT_EQ(table.FindByclientid("C0001"), row);
  EXPECT_EQ(table.FindByclientid("c0001"), row);
  EXPECT_EQ(table.FindByclientid("C0003"), nullptr);
}

TEST_F(ClientTableTest, RepeatedKeyIsRefusedAndNoRowIsAdded) {
  AddClient(table, "C0001");
  // Tries the exact key and then the other letter case. The count is checked after each attempt,
  // so a row left behind by the first failure is not blamed on the second.
  for (const char* id : {"C0001", "c0001"}) {
    SCOPED_TRACE(id);
    EXPECT_THROW(AddClient(table, id), dataset::ConstraintException);
    EXPECT_EQ(table.get_Count(), 1);
  }
}

TEST_F(ClientTableTest, NewRowCountsOnlyAfterItIsAdded) {
  dataset::Ref<Row> row = table.NewclientRow();
  // A new row already knows its table, although the table does not count it or find it by key
  // until it is added.
  EXPECT_EQ(row->get_Table(), &table);
  EXPECT_EQ(row->get_RowState(), dataset::DataRowState::Detached);
  ClientValues v = ClientValues::For("C1");
  row->set_ItemArray(v.InColumnOrder());
  EXPECT_EQ(table.get_Count(), 0);
  EXPECT_EQ(table.FindByclientid("C1"), nullptr);

  table.AddclientRow(row.get());
  EXPECT_EQ(table.get_Count(), 1);
  // After the add, the position and the key both lead to the same row object that the caller
  // holds.
  EXPECT_EQ(table.get_Item(0), row);
  EXPECT_EQ(table.FindByclientid("C1"), row);
}

TEST_F(ClientTableTest, AddingARowTheFrameworkRefusesLeavesTheTableUnchanged) {
  Quillomar other;
  dataset::Ref<Row> incomplete = table.NewclientRow();
  incomplete->set_clientid("C9");  // ten required fields stay empty
  dataset::Ref<Row> present = AddClient(table, "C1");
  // This row is complete and its key is free, so belonging to another table is the only reason
  // left to refuse it.
  dataset::Ref<Row> foreign = other.get_client()->NewclientRow();
  foreign->set_ItemArray(ClientValues::For("C2").InColumnOrder());

  // Three different refusals: a required field without a value, a row already in the table, and a
  // row made by another table. The count of 1 at the end is the row added as C1.
  EXPECT_THROW(table.AddclientRow(incomplete.get()), dataset::NoNullAllowedException);
  EXPECT_THROW(table.AddclientRow(present.get()), dataset::ArgumentException);
  EXPECT_THROW(table.AddclientRow(foreign.get()), dataset::ArgumentException);
  EXPECT_EQ(table.get_Count(), 1);
}

TEST_F(ClientTableTest, ItemEnumeratorAndRangeForFollowTheRowOrder) {
  std::vector<dataset::Ref<Row>> added{AddClient(table, "C1"), AddClient(table, "C2"), AddClient(table, "C3")};
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(table.get_Item(i), added[static_cast<size_t>(i)]);
  // The nearest invalid index on each side of the valid range 0 to 2.
  for (int32_t bad : {-1, 3}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(table.get_Item(bad), dataset::IndexOutOfRangeException);
  }

  std::vector<dataset::DataRow*> enumerated;
  // The enumerator starts before the first row, so MoveNext must succeed once before the current
  // row is read. The raw pointers stay valid because the vector of references above holds the
  // rows.
  for (dataset::DataRowEnumerator e = table.GetEnumerator(); e.MoveNext();) enumerated.push_back(e.get_Current().get());
  std::vector<Row*> ranged;
  for (Row* r : table) ranged.push_back(r);
  // Both sizes are asserted first, because the loop below indexes the two vectors.
  ASSERT_EQ(enumerated.size(), 3u);
  ASSERT_EQ(ranged.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(enumerated[i], added[i].get());
    EXPECT_EQ(ranged[i], added[i].get());
  }
}

TEST_F(ClientTableTest, RemoveTakesTheRowOutAndARowNotInTheTableIsRefused) {
  dataset::Ref<Row> row = AddClient(table, "C1");
  AddClient(table, "C2");
  table.RemoveclientRow(row.get());
  EXPECT_EQ(table.get_Count(), 1);
  EXPECT_EQ(table.FindByclientid("C1"), nullptr);
  EXPECT_EQ(row->get_clientid(), "C1");  // stays readable after it left

  // A row that was already removed and one that was only created give the same exception, but a
  // row sitting in another table gives ArgumentException. That row must also stay where it is,
  // which the last count confirms.
  EXPECT_THROW(table.RemoveclientRow(row.get()), dataset::RowNotInTableException);
  EXPECT_THROW(table.RemoveclientRow(table.NewclientRow().get()), dataset::RowNotInTableException);
  My::Quillomar other;
  EXPECT_THROW(table.RemoveclientRow(AddClient(*other.get_client(), "C9").get()), dataset::ArgumentException);
  EXPECT_EQ(table.get_Count(), 1);
  EXPECT_EQ(other.get_client()->get_Count(), 1);
}

// The ids of the table's rows, in order.
std::string Ids(const Table& t) {
  std::string out;
  // Puts a comma before each id except the first, so rows C1 and C3 give "C1,C3" and an empty
  // table gives an empty string.
  for (const Row* r : t) out += (out.empty() ? "" : ",") + r->get_clientid().str();
  return out;
}

TEST_F(ClientTableTest, RemovingRowsInsideARangeForStopsTheLoopSafely) {
  // The rows are held by the table alone, so a removed row would be gone if nothing kept it.
  for (const char* id : {"C1", "C2", "C3", "C4"}) AddClient(table, id);
  std::vector<std::string> removed;
  EXPECT_THROW(
      {
        for (Row* r : table)
          if (r->get_clientid() != "C1") {
            // C1 is skipped and C2 is removed; the loop's next step then finds the table changed
            // and throws. C3 and C4 are therefore not visited, although the condition would match
            // them.
            table.RemoveclientRow(r);
            removed.push_back(r->get_clientid().str());  // still readable, out of the table
          }
      },
      dataset::InvalidOperationException);
  EXPECT_EQ(removed, std::vector<std::string>{"C2"});
  EXPECT_EQ(Ids(table), "C1,C3,C4");
  EXPECT_EQ(table.FindByclientid("C2"), nullptr);

  // The same rule for an enumerator used by hand. It stands on C1 while C3, a row it has not
  // reached, is removed, and its next step still throws.
  dataset::DataRowEnumerator e = table.GetEnumerator();
  ASSERT_TRUE(e.MoveNext());
  table.RemoveclientRow(table.FindByclientid("C3").get());
  EXPECT_THROW(e.MoveNext(), dataset::InvalidOperationException);
  EXPECT_EQ(Ids(table), "C1,C4");
}

TEST_F(ClientTableTest, RemoveclientRowsRemovesTheMatchingRowsWithTypedEvents) {
  for (const char* id : {"C1", "C2", "C3", "C4"}) AddClient(table, id);
  // One age lies exactly on the limit of 90 and one above it, so the test also covers the equal
  // side of the comparison.
  table.FindByclientid("C3")->set_clientage(90);
  table.FindByclientid("C4")->set_clientage(95);
  typed_test::EventLog log;
  log.SubscribeAll(table);
  EXPECT_EQ(table.RemoveclientRows([](const Row& r) { return r.get_clientage() >= 90; }), 2);
  // Both Deleting events come before the first Deleted event: handlers are asked about each
  // matching row before any row leaves.
  EXPECT_EQ(log.text, "Deleting(Delete,C3) Deleting(Delete,C4) Deleted(Delete,C3) Deleted(Delete,C4)");
  EXPECT_EQ(Ids(table), "C1,C2");
  // A null condition is an error, not a request that matches no rows.
  EXPECT_THROW(table.RemoveclientRows(nullptr), dataset::ArgumentNullException);
}

TEST_F(ClientTableTest, ARefusedRemoveclientRowsLeavesEveryRow) {
  struct Refuser {
    // Throwing from the Deleting event is how a handler vetoes a removal. C1 and C2 come earlier
    // in row order and are not refused, which makes this a test of partial work.
    void OnDeleting(dataset::ReferenceObject*, const typed_test::Event& e) {
      if (e.get_Row()->get_clientid() == "C3") throw dataset::ConstraintException("C3 stays");
    }
  };
  for (const char* id : {"C1", "C2", "C3", "C4"}) AddClient(table, id);
  Refuser refuser;
  table.add_clientRowDeleting(typed_test::Handler(&refuser, &Refuser::OnDeleting));
  EXPECT_THROW(table.RemoveclientRows([](const Row&) { return true; }), dataset::ConstraintException);
  // The veto on C3 must keep C1 and C2 too, so a refused call leaves no half-finished removal.
  EXPECT_EQ(Ids(table), "C1,C2,C3,C4");
  // Looks each row up by key as well, since the row list and the key lookup could disagree after a
  // failed removal.
  for (const char* id : {"C1", "C2", "C3", "C4"}) EXPECT_NE(table.FindByclientid(id), nullptr) << id;
}

TEST_F(ClientTableTest, CloneIsAClientTableBoundToItsOwnColumns) {
  AddClient(table, "C1");
  // Through the base class, the override is reached as well.
  dataset::Ref<dataset::DataTable> copy = static_cast<dataset::DataTable&>(table).Clone();
  // The cast only borrows the table; the reference named copy keeps it alive to the end of the
  // test. A null result would mean that the clone is a plain base table.
  auto* typed = dynamic_cast<Table*>(copy.get());
  ASSERT_NE(typed, nullptr);
  EXPECT_EQ(typed->get_TableName(), "client");
  // The clone takes over the schema but not the rows, although the source holds C1.
  EXPECT_EQ(typed->get_Count(), 0);
  ASSERT_EQ(typed->get_Columns().get_Count(), 11);

  std::vector<dataset::DataColumn*> handles = TypedLayerTestPeer::Handles(*typed);
  for (int32_t i = 0; i < 11; ++i) {
    SCOPED_TRACE(ColumnNames()[static_cast<size_t>(i)]);
    EXPECT_EQ(handles[static_cast<size_t>(i)], typed->get_Columns()[i]);
    // Handles copied as they are from the source would still point at the source's columns, and
    // rows of the clone would then use columns of the wrong table.
    EXPECT_NE(handles[static_cast<size_t>(i)], table.get_Columns()[i]);
  }
  // The same key is accepted here because the clone checks it against its own rows only. The
  // source's count, still 1 at the end, shows that the new row went into the clone alone.
  dataset::Ref<Row> row = AddClient(*typed, "C1");
  EXPECT_EQ(row->get_Table(), typed);
  EXPECT_EQ(typed->get_PrimaryKeyConstraint()->get_ConstraintName(), "Constraint1");
  EXPECT_EQ(table.get_Count(), 1);
}

}  // namespace
