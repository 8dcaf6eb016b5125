// Rows: states, versions, field access, conversion, change tracking.
#include <gtest/gtest.h>

#include "data_fixture.h"

namespace dataset::testing {
namespace {

TEST(Rows, StatesThroughAddChangeAcceptDeleteReject) {
  Shop s;
  // NewRow gives a row with the table's columns that is not yet in the Rows collection, hence
  // Detached.
  Ref<DataRow> r = s.customers->NewRow();
  EXPECT_EQ(r->get_RowState(), DataRowState::Detached);
  EXPECT_TRUE(r->IsNull(s.id));  // never written: the null marker
  r->set_ItemArray({Object("C1"), Object("Ann"), Object(30)});
  s.customers->get_Rows().Add(r);
  EXPECT_EQ(r->get_RowState(), DataRowState::Added);
  // An Added row has no accepted values yet. The Original version first appears with
  // AcceptChanges.
  EXPECT_FALSE(r->HasVersion(DataRowVersion::Original));
  EXPECT_THROW(r->get_Item(s.age.get(), DataRowVersion::Original), VersionNotFoundException);
  r->AcceptChanges();
  EXPECT_EQ(r->get_RowState(), DataRowState::Unchanged);
  r->set_Item(s.age, Object(31));
  EXPECT_EQ(r->get_RowState(), DataRowState::Modified);
  EXPECT_EQ(Cast<int32_t>(r->get_Item(s.age.get(), DataRowVersion::Original)), 30);
  EXPECT_EQ(Cast<int32_t>(r->get_Item(s.age)), 31);
  // The accepted age 30 replaces the edited 31, and the row is Unchanged again.
  r->RejectChanges();
  EXPECT_EQ(Dump(*s.customers), "Unchanged:C1,Ann,30|orig:C1,Ann,30\n");
  r->Delete();
  EXPECT_EQ(r->get_RowState(), DataRowState::Deleted);
  EXPECT_THROW(r->get_Item(s.age), DeletedRowInaccessibleException);
  EXPECT_THROW(r->set_Item(s.age, Object(1)), DeletedRowInaccessibleException);
  EXPECT_THROW(r->Delete(), DeletedRowInaccessibleException);
  // A Deleted row refuses reads and writes of its current values but still counts as a row of the
  // table, which is what allows RejectChanges to bring it back.
  EXPECT_EQ(s.customers->get_Rows().get_Count(), 1);
  r->RejectChanges();
  EXPECT_EQ(r->get_RowState(), DataRowState::Unchanged);
  r->Delete();
  // This time the deletion is accepted, so the row leaves the table for good and becomes Detached.
  s.customers->AcceptChanges();
  EXPECT_EQ(s.customers->get_Rows().get_Count(), 0);
  EXPECT_EQ(r->get_RowState(), DataRowState::Detached);
  // A row that left its table stays readable.
  EXPECT_EQ(Cast<String>(r->get_Item(s.name)), "Ann");
}

// An Added row has no accepted state to return to, so Delete takes it out at once instead of
// marking it Deleted. That is why a second Delete throws RowNotInTableException and not
// DeletedRowInaccessibleException.
TEST(Rows, DeletingAnAddedRowTakesItOut) {
  Shop s;
  Ref<DataRow> r = s.Add("C1", "Ann", 1);
  r->Delete();
  EXPECT_EQ(r->get_RowState(), DataRowState::Detached);
  EXPECT_EQ(s.customers->get_Rows().get_Count(), 0);
  EXPECT_THROW(r->Delete(), RowNotInTableException);
}

TEST(Rows, AccessByNamePositionAndColumn) {
  Shop s;
  Ref<DataRow> r = s.Add("C1", "Ann", 7);
  EXPECT_EQ(Cast<int32_t>(r->get_Item("age")), 7);
  // Positions count from 0: age is the third column, so 2 reads it and 3 is one past the end.
  EXPECT_EQ(Cast<int32_t>(r->get_Item(2)), 7);
  EXPECT_THROW(r->get_Item("nope"), ArgumentException);
  EXPECT_THROW(r->get_Item(3), IndexOutOfRangeException);
  // The cast selects the column overload, which a bare nullptr would not do clearly.
  EXPECT_THROW(r->get_Item(static_cast<const DataColumn*>(nullptr)), ArgumentNullException);
  auto other = MakeRef<DataTable>(String("other"));
  auto foreign = other->get_Columns().Add(String("id"));
  // Both tables have a column called id, yet this one is refused: a column handle is matched by
  // the object and not by its name.
  EXPECT_THROW(r->get_Item(foreign), ArgumentException);
  std::vector<Object> all = r->get_ItemArray();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(Cast<String>(all[0]), "C1");
}

TEST(Rows, TextComesBackAsTheSameObject) {
  Shop s;
  String name("Ann");
  Ref<DataRow> r = s.Add("C1", "x", 1);
  // Add stored the text x first, so the object read back can only come from this write. An equal
  // copy of the text would fail the identity check.
  r->set_Item(s.name, name);
  EXPECT_TRUE(String::SameObject(Cast<String>(r->get_Item(s.name)), name));
}

TEST(Rows, ValuesAreConvertedOnlyWhenExact) {
  Shop s;
  auto price = s.customers->get_Columns().Add(String("price"), Type::Double());
  auto big = s.customers->get_Columns().Add(String("big"), Type::Int64());
  // Add supplies values for the first three columns only, so price and big start out null.
  Ref<DataRow> r = s.Add("C1", "Ann", 1);
  struct Case {
    const char* label;
    const DataColumn* column;
    Object value;
    bool ok;
    // Used only when ok is true; the refused cases leave it empty.
    Object stored;
  };
  // A number passes when the target type can hold it exactly: 3.0 becomes 3, but 3.5 would lose
  // its fraction, and 2 to the power of 40 is above the int32 limit of 2147483647. Text, bool and
  // date values are refused for number columns, even the text 42.
  const Case cases[] = {
      {"int64 into int32", s.age.get(), Object(int64_t{42}), true, Object(42)},
      {"int64 too big for int32", s.age.get(), Object(int64_t{1} << 40), false, {}},
      {"integral double into int32", s.age.get(), Object(3.0), true, Object(3)},
      {"fraction into int32", s.age.get(), Object(3.5), false, {}},
      {"text into int32", s.age.get(), Object("42"), false, {}},
      {"bool into int32", s.age.get(), Object(true), false, {}},
      {"int32 into double", price.get(), Object(5), true, Object(5.0)},
      {"int32 into int64", big.get(), Object(5), true, Object(int64_t{5})},
      {"int into text", s.name.get(), Object(5), false, {}},
      {"date into int64", big.get(), Object(DateTime(2020, 1, 1)), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one row, so the value to keep may come from an earlier case: the refused 2
    // to the power of 40 must leave the 42 stored just before it.
    Object before = r->get_Item(c.column);
    if (c.ok) {
      r->set_Item(c.column, c.value);
      EXPECT_EQ(r->get_Item(c.column), c.stored);
    } else {
      EXPECT_THROW(r->set_Item(c.column, c.value), ArgumentException);
      EXPECT_EQ(r->get_Item(c.column), before);
    }
  }
}

TEST(Rows, ItemArrayWriteIsOneChange) {
  Shop s;
  EventLog log;
  Ref<DataRow> r = s.Add("C1", "Ann", 1);
  // Attached after the first Add, so the log holds just the events of the array write.
  log.Attach(*s.customers);
  r->set_ItemArray({Object("C2"), Object("Bob"), Object(2)});
  // Three fields change but there is one pair of events. Changing still sees the old key C1, and
  // Changed already sees C2.
  EXPECT_EQ(log.text, "Changing(Change,C1) Changed(Change,C2)");  // before and after
  // Four values for three columns are refused.
  EXPECT_THROW(r->set_ItemArray({Object("a"), Object("b"), Object(1), Object(2)}), ArgumentException);
}

TEST(Rows, RemovedTableLeavesRowsUsable) {
  // Both handles are declared outside the block so that they outlive the shop and its data set.
  Ref<DataRow> r;
  Ref<DataTable> kept;
  {
    Shop s;
    r = s.Add("C1", "Ann", 1);
    kept = s.customers;
    s.set.get_Tables().Remove(kept.get());
    EXPECT_EQ(kept->get_DataSet(), nullptr);
    EXPECT_EQ(Cast<String>(r->get_Item("name")), "Ann");
    ASSERT_NE(kept->get_Rows().Find(Object("C1")), nullptr);
  }
  // The shop is gone, but kept still owns the table, so the row can look up the column by name.
  EXPECT_EQ(Cast<String>(r->get_Item("name")), "Ann");
  // This drops the last handle to the table. The row does not keep its table alive, as the null
  // from get_Table shows.
  kept.reset();
  // The table is gone: the row says so instead of reading freed memory.
  EXPECT_EQ(r->get_Table(), nullptr);
  EXPECT_THROW(r->get_Item("name"), RowNotInTableException);
}

TEST(Rows, RemovedColumnHandleIsRefused) {
  Shop s;
  Ref<DataRow> r = s.Add("C1", "Ann", 1);
  Ref<DataColumn> age = s.age;
  s.customers->get_Columns().Remove(age.get());
  EXPECT_EQ(age->get_Table(), nullptr);
  EXPECT_EQ(age->get_Ordinal(), -1);
  // The old handle is refused outright, so it cannot read a value that belongs to some other
  // column. The row itself is down to two values.
  EXPECT_THROW(r->get_Item(age), ArgumentException);
  EXPECT_THROW(r->set_Item(age, Object(3)), ArgumentException);
  EXPECT_EQ(r->get_ItemArray().size(), 2u);
  // A key column cannot leave while its constraint stands.
  EXPECT_THROW(s.customers->get_Columns().Remove(s.id.get()), ArgumentException);
}

TEST(Rows, EnumeratorRefusesAChangedCollection) {
  Shop s;
  s.Add("C1", "Ann", 1);
  DataRowEnumerator e = s.customers->get_Rows().GetEnumerator();
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(Cast<String>(e.get_Current()->get_Item("id")), "C1");
  // Adding a row makes the running enumerator stale, so the next MoveNext throws instead of
  // walking a list that has changed.
  s.Add("C2", "Bob", 2);
  EXPECT_THROW(e.MoveNext(), InvalidOperationException);
  // Reset starts over on the rows as they are now, so the count covers both C1 and C2.
  e.Reset();
  int n = 0;
  while (e.MoveNext()) ++n;
  EXPECT_EQ(n, 2);
  EXPECT_THROW(s.customers->get_Rows().get_Item(2), IndexOutOfRangeException);
}

TEST(Rows, RowsOfOneTableCannotJoinAnother) {
  Shop s;
  auto other = s.set.get_Tables().Add(String("other"));
  other->get_Columns().Add(String("id"));
  // NewRow ties the row to the table that made it, although it was not added there.
  Ref<DataRow> r = other->NewRow();
  EXPECT_THROW(s.customers->get_Rows().Add(r), ArgumentException);
  Ref<DataRow> mine = s.Add("C1", "Ann", 1);
  // The row is already in this table, and a second Add must not list it twice.
  EXPECT_THROW(s.customers->get_Rows().Add(mine), ArgumentException);
  EXPECT_THROW(other->get_Rows().Remove(mine), ArgumentException);
}

}  // namespace
}  // namespace dataset::testing
