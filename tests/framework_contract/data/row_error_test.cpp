// Row error texts: set, read, cleared, listed by the table, and dropped with the row.
#include <gtest/gtest.h>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>

namespace {

using dataset::String;
using dataset::Type;

TEST(RowError, IsKeptBesideTheRowAndLeavesWithIt) {
  dataset::DataSet set;
  auto t = set.get_Tables().Add("t");
  t->get_Columns().Add("id", Type::Int32());
  auto a = t->get_Rows().Add({1});
  auto b = t->get_Rows().Add({2});
  t->get_Rows().Add({3});
  EXPECT_FALSE(set.get_HasErrors());
  EXPECT_EQ(a->get_RowError(), "");
  b->set_RowError("conflict");
  a->set_RowError("first");
  EXPECT_TRUE(b->get_HasErrors());
  EXPECT_EQ(b->get_RowError(), "conflict");
  EXPECT_TRUE(set.get_HasErrors());
  auto errors = t->GetErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].get(), a.get());  // row order
  b->set_RowError("");
  EXPECT_FALSE(b->get_HasErrors());

  // A removed row is no longer listed; its text goes when the row object goes.
  t->get_Rows().Remove(a);
  EXPECT_FALSE(t->get_HasErrors());
  a = nullptr;
  b->set_RowError("again");
  t->ClearErrors();
  EXPECT_FALSE(b->get_HasErrors());
}

}  // namespace
