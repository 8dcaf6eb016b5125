// Column storage across many records: values survive the table's growth page by page, freed
// records are reused clean, and a column added to a grown table reads empty for the rows it finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

namespace dataset::testing {
namespace {

// Values handed over by set_ItemArray(std::move(...)), each text held by nobody else.
std::vector<Object> Taken(const std::string& id, const std::string& name) {
  return {Object(String(id)), Object(String(name)), Object(7)};
}

TEST(Storage, TakenTextsStayValidAfterTheFieldTheRowAndTheTableAreGone) {
  String id, name, renamed;
  {
    Shop s;
    Ref<DataRow> r = s.customers->NewRow();
    r->set_ItemArray(Taken("C1", "Ann"));
    s.customers->get_Rows().Add(r);
    id = Cast<String>(r->get_Item(s.id));
    name = Cast<String>(r->get_Item(s.name));
    EXPECT_TRUE(String::SameObject(name, Cast<String>(r->get_Item(s.name))));  // every read the same object
    r->set_ItemArray({Object(), Object(String("Bea"))});
    renamed = Cast<String>(r->get_Item(s.name));
    s.customers->get_Rows().Remove(r);
    for (int i = 0; i < 12000; ++i) {  // fills and frees more blocks of texts after them
      Ref<DataRow> more = s.customers->NewRow();
      more->set_ItemArray(Taken(Id(i), std::string(200, 'n') + std::to_string(i)));  // distinct: not shared
      s.customers->get_Rows().Add(more);
    }
    s.customers->get_Rows().Clear();
  }
  EXPECT_EQ(id, "C1");
  EXPECT_EQ(name, "Ann");
  EXPECT_EQ(renamed, "Bea");
}

// Equal texts moved in share one packed text; each slot naming it counts, so overwriting or removing
// one row leaves the others' text (and a String handed out) intact.
TEST(Storage, EqualTakenTextsShareOnePackedTextThatLivesWhileAnyRowNamesIt) {
  String held;
  {
    Shop s;
    auto& rows = s.customers->get_Rows();
    auto add = [&](const std::string& id, const std::string& name) {
      Ref<DataRow> r = s.customers->NewRow();
      r->set_ItemArray(Taken(id, name));
      rows.Add(r);
      return r;
    };
    Ref<DataRow> a = add("A", "Ann"), b = add("B", "Ann"), c = add("C", "Bob"), d = add("D", "Ann");
    held = Cast<String>(a->get_Item(s.name));
    EXPECT_TRUE(String::SameObject(held, Cast<String>(b->get_Item(s.name))));
    EXPECT_TRUE(String::SameObject(held, Cast<String>(d->get_Item(s.name))));  // found again after another text
    EXPECT_FALSE(String::SameObject(held, Cast<String>(c->get_Item(s.name))));
    // Texts after them fill more blocks, so the one holding "Ann" is no longer being filled and
    // leaves as soon as no slot names it.
    for (int i = 0; i < 12000; ++i) add(Id(i), std::string(200, 'n') + std::to_string(i));
    a->set_ItemArray({Object(), Object(String("Cy"))});
    EXPECT_EQ(Cast<String>(b->get_Item(s.name)), "Ann");
    rows.Remove(b);
    EXPECT_EQ(Cast<String>(d->get_Item(s.name)), "Ann");
    // A row given d's values keeps the very text.
    Ref<DataRow> e = s.customers->NewRow();
    std::vector<Object> values = d->get_ItemArray();
    values[0] = Object(String("E"));
    e->set_ItemArray(std::move(values));
    rows.Add(e);
    EXPECT_TRUE(String::SameObject(Cast<String>(e->get_Item(s.name)), held));
    rows.Remove(d);
    EXPECT_EQ(Cast<String>(e->get_Item(s.name)), "Ann");
    EXPECT_EQ(Cast<String>(a->get_Item(s.name)), "Cy");
    // Once no row names "Ann" any more, it is packed anew.
    rows.Remove(e);
    Ref<DataRow> f = add("F", "Ann");
    EXPECT_EQ(Cast<String>(f->get_Item(s.name)), "Ann");
    EXPECT_FALSE(String::SameObject(Cast<String>(f->get_Item(s.name)), held));
    EXPECT_EQ(held, "Ann");
  }
  EXPECT_EQ(held, "Ann");
}

TEST(Storage, ATextTheCallerStillHoldsIsStoredAsTheSameObject) {
  Shop s;
  const String name("Ann");
  const String long_id(std::string(300, 'i'));  // too long to pack, and held by nobody else once moved
  Ref<DataRow> r = s.customers->NewRow();
  std::vector<Object> values{Object(String(long_id.view())), Object(name), Object(1)};
  r->set_ItemArray(std::move(values));
  s.customers->get_Rows().Add(r);
  EXPECT_TRUE(String::SameObject(Cast<String>(r->get_Item(s.name)), name));
  EXPECT_EQ(Cast<String>(r->get_Item(s.id)), long_id);
  EXPECT_EQ(s.customers->get_Rows().Find(Object(long_id)).get(), r.get());
}

}  // namespace
}  // namespace dataset::testing

namespace dataset::testing {
namespace {

// get_ItemAs<int32_t> reads integers straight from storage; every other case must come out as
// Cast<int32_t>(get_Item(column)) does, errors included.
TEST(Storage, IntegerReadsGiveWhatTheUntypedReadAndItsCastGive) {
  Shop s;
  Shop other;
  Ref<DataRow> low = s.Add("C1", "Ann", INT32_MIN);
  Ref<DataRow> high = s.Add("C2", "Bob", INT32_MAX);
  Ref<DataRow> empty = s.customers->NewRow();  // age never written: the null marker
  Ref<DataRow> deleted = s.Add("C3", "Cy", 3);
  deleted->AcceptChanges();
  deleted->Delete();
  EXPECT_EQ(low->get_ItemAs<int32_t>(s.age.get()), INT32_MIN);
  EXPECT_EQ(high->get_ItemAs<int32_t>(s.age.get()), INT32_MAX);
  EXPECT_THROW(empty->get_ItemAs<int32_t>(s.age.get()), InvalidCastException);
  EXPECT_THROW(low->get_ItemAs<int32_t>(s.name.get()), InvalidCastException);  // a text column
  EXPECT_THROW(low->get_ItemAs<int32_t>(nullptr), ArgumentNullException);
  EXPECT_THROW(low->get_ItemAs<int32_t>(other.age.get()), ArgumentException);
  EXPECT_THROW(deleted->get_ItemAs<int32_t>(s.age.get()), DeletedRowInaccessibleException);
  Ref<DataRow> orphan;
  {
    Shop gone;
    orphan = gone.Add("C9", "Di", 9);
  }
  EXPECT_THROW(orphan->get_ItemAs<int32_t>(nullptr), ArgumentNullException);
  const DataColumn* any = s.age.get();
  EXPECT_THROW(orphan->get_ItemAs<int32_t>(any), RowNotInTableException);
}

}  // namespace
}  // namespace dataset::testing

namespace dataset::testing {
namespace {

// set_ItemArray(&&) takes what it can and converts the rest, as the copying form does.
TEST(Storage, TakingAnItemArrayConvertsSkipsAndRefusesAsCopyingDoes) {
  Shop s;
  Ref<DataRow> r = s.customers->NewRow();
  r->set_ItemArray(Taken("C1", "Ann"));
  std::vector<Object> values{Object(), Object(String("Bea")), Object(int64_t{41})};  // keep id; 41 fits Int32
  r->set_ItemArray(std::move(values));
  EXPECT_EQ(Cast<String>(r->get_Item(s.id)), "C1");
  EXPECT_EQ(Cast<String>(r->get_Item(s.name)), "Bea");
  EXPECT_EQ(Cast<int32_t>(r->get_Item(s.age)), 41);
  s.customers->get_Rows().Add(r);
  std::vector<Object> refused{Object(String("C2")), Object(String("Cy")), Object(int64_t{1} << 40)};
  EXPECT_THROW(r->set_ItemArray(std::move(refused)), ArgumentException);
  EXPECT_EQ(Dump(*s.customers), "Added:C1,Bea,41\n");
  std::vector<Object> too_long{Object(String("C3")), Object(String("D")), Object(1), Object(2)};
  EXPECT_THROW(r->set_ItemArray(std::move(too_long)), ArgumentException);
  EXPECT_EQ(s.customers->get_Rows().Find(Object(String("C1"))).get(), r.get());
}

}  // namespace
}  // namespace dataset::testing
