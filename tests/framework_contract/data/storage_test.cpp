// Column storage across many records: values survive the table's growth page by page, freed
// records are reused clean, and a column added to a grown table reads empty for the rows it finds.
#include <gtest/gtest.h>

#include <string>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/data_column_collection.h>
#include <quillomar/framework_contract/data/data_row_collection.h>

namespace dataset::testing {
namespace {

std::string Id(int i) { return "C" + std::to_string(i); }

// More rows than fit in two pages of records, so growth crosses from the small first page to full ones.
constexpr int kRows = 10000;

TEST(Storage, ValuesSurviveGrowthAcrossPages) {
  Shop s;
  for (int i = 0; i < kRows; ++i) s.Add(Id(i).c_str(), "n", i);
  ASSERT_EQ(s.customers->get_Rows().get_Count(), kRows);
  for (int i : {0, 15, 16, 4095, 4096, 4097, 8191, 8192, kRows - 1}) {
    SCOPED_TRACE(i);
    DataRow* r = s.customers->get_Rows()[i];
    EXPECT_EQ(Cast<String>(r->get_Item(s.id)), Id(i));
    EXPECT_EQ(Cast<int32_t>(r->get_Item(s.age)), i);
    EXPECT_EQ(s.customers->get_Rows().Find(Object(Id(i))).get(), r);
  }
}

TEST(Storage, FreedRecordsComeBackEmpty) {
  Shop s;
  for (int i = 0; i < kRows; ++i) s.Add(Id(i).c_str(), "n", i);
  auto& rows = s.customers->get_Rows();
  EXPECT_EQ(rows.RemoveIf([](const DataRow& r) { return Cast<int32_t>(r.get_Item("age")) % 2 == 0; }), kRows / 2);
  // New rows reuse the freed records: each starts at the null marker, not at an old value.
  for (int i = 0; i < kRows / 2; ++i) {
    Ref<DataRow> r = s.customers->NewRow();
    ASSERT_TRUE(r->IsNull(s.age));
    ASSERT_TRUE(r->IsNull(s.id));
    r->set_ItemArray({Object(Id(kRows + i)), Object("m")});
    rows.Add(r);
  }
  EXPECT_EQ(rows.get_Count(), kRows);
  EXPECT_EQ(Cast<int32_t>(rows.Find(Object(Id(kRows - 1)))->get_Item(s.age)), kRows - 1);
  EXPECT_EQ(rows.Find(Object(Id(kRows - 2))), nullptr);
  EXPECT_TRUE(rows.Find(Object(Id(kRows + 7)))->IsNull(s.age));
}

TEST(Storage, ColumnAddedToAGrownTableReadsEmpty) {
  Shop s;
  for (int i = 0; i < kRows; ++i) s.Add(Id(i).c_str(), "n", i);
  Ref<DataColumn> note = s.customers->get_Columns().Add(String("note"), Type::String());
  for (int i : {0, 4096, kRows - 1}) EXPECT_TRUE(s.customers->get_Rows()[i]->IsNull(note));
  s.customers->get_Rows()[kRows - 1]->set_Item(note, String("x"));
  EXPECT_EQ(Cast<String>(s.customers->get_Rows()[kRows - 1]->get_Item(note)), "x");
}

}  // namespace
}  // namespace dataset::testing
