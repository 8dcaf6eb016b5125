// Rules: required columns, unique keys, enforcement on and off, comparison by culture and case,
// and the promise that a refused operation leaves the table as it was.
#include <gtest/gtest.h>

#include <functional>

#include "data_fixture.h"

namespace dataset::testing {
namespace {

// Exercises the null, key and comparison rules of one table by making legal and illegal changes
// and checking what each leaves behind. The tests share a pattern: build a fresh Shop, try an
// operation that must throw, then look at rows, states or a Dump taken beforehand to see that
// nothing moved. Comparison rules come from the table when set there and otherwise from its data
// set, and changing them re-keys existing rows. Key lookups run through Find and FindText, which
// must agree, and the last tests cover replacing the primary key and refusals raised by an event
// handler.
TEST(Rules, RequiredColumnRefusesNullOnAddAndOnWrite) {
  Shop s;
  Ref<DataRow> r = s.customers->NewRow();
  r->set_Item(s.id, Object("C1"));
  EXPECT_THROW(s.customers->get_Rows().Add(r), NoNullAllowedException);
  EXPECT_EQ(r->get_RowState(), DataRowState::Detached);
  r->set_Item(s.name, Object("Ann"));
  s.customers->get_Rows().Add(r);
  EXPECT_THROW(r->set_Item(s.name, DBNull), NoNullAllowedException);
  EXPECT_THROW(r->set_Item(s.name, Object()), NoNullAllowedException);  // a null reference empties the field
  EXPECT_EQ(Cast<String>(r->get_Item(s.name)), "Ann");
  r->set_Item(s.age, DBNull);  // age allows nulls
  EXPECT_TRUE(r->IsNull(s.age));
}

TEST(Rules, UniqueKeyJudgedOnFinalValues) {
  Shop s;
  Ref<DataRow> a = s.Add("C1", "Ann", 1);
  Ref<DataRow> b = s.Add("C2", "Bob", 2);
  EXPECT_THROW(s.Add("C1", "Dup", 3), ConstraintException);
  // A write to one key column is judged like an add: b would become a second C1, so it throws and
  // b keeps C2.
  EXPECT_THROW(b->set_Item(s.id, Object("C1")), ConstraintException);
  b->set_Item(s.id, Object("C2"));           // leaves the key as it was: no repeat
  // All three fields change in one call, and the key is compared once with C3, the value it ends
  // up with.
  b->set_ItemArray({Object("C3"), Object("Bob"), Object(2)});
  // Accepting first matters: a row that is still Added becomes Detached on Delete, whereas an
  // accepted one stays as Deleted and can be rejected later.
  s.customers->AcceptChanges();
  a->Delete();                               // a deleted key may be used again
  s.Add("C1", "New", 4);
  // The count is a (Deleted), b and the new C1, so a deleted row still occupies a place in the
  // collection.
  EXPECT_EQ(s.customers->get_Rows().get_Count(), 3);
  // Rejecting the deletion would now repeat C1: refused, nothing changes.
  std::string before = Dump(*s.customers);
  EXPECT_THROW(a->RejectChanges(), ConstraintException);
  EXPECT_EQ(Dump(*s.customers), before);
}

TEST(Rules, RejectingAModificationThatWouldRepeatAKeyIsRefused) {
  Shop s;
  Ref<DataRow> a = s.Add("C1", "Ann", 1);
  s.customers->AcceptChanges();
  // The row now holds C9 but its original value is C1, which frees C1 for the next add. Rolling
  // back would bring C1 back beside that second row.
  a->set_Item(s.id, Object("C9"));
  s.Add("C1", "Other", 2);
  std::string before = Dump(*s.customers);
  EXPECT_THROW(a->RejectChanges(), ConstraintException);
  EXPECT_EQ(Dump(*s.customers), before);
}

TEST(Rules, EnforcementOffAllowsRepeatsAndTurningItOnRechecks) {
  Shop s;
  s.Add("C1", "Ann", 1);
  s.set.set_EnforceConstraints(false);
  Ref<DataRow> dup = s.Add("C1", "Dup", 2);
  // One value for three columns leaves name null, which is accepted here because enforcement is
  // off.
  Ref<DataRow> empty = s.customers->get_Rows().Add({Object("C2")});
  // Two things block this: C1 occurs twice and one row has no name. The failed switch must leave
  // enforcement off, as the next line checks.
  EXPECT_THROW(s.set.set_EnforceConstraints(true), ConstraintException);
  EXPECT_FALSE(s.set.get_EnforceConstraints());
  dup->set_Item(s.id, Object("C3"));
  // The repeat is cured but the missing name is not, so required columns are rechecked as well as
  // keys.
  EXPECT_THROW(s.set.set_EnforceConstraints(true), ConstraintException);
  empty->set_Item(s.name, Object("Cy"));
  s.set.set_EnforceConstraints(true);
  EXPECT_TRUE(s.set.get_EnforceConstraints());
  // C3 was written while enforcement was off, so finding it shows that the key index holds values
  // written in that period.
  EXPECT_NE(s.customers->get_Rows().Find(Object("C3")), nullptr);
}

TEST(Rules, KeysCompareByCultureAndCase) {
  Shop s;
  // Set on the data set, this reaches the table because the table has no culture of its own.
  s.set.set_Locale(CultureInfo("zh-CN"));
  s.Add("C001", "a", 1);
  s.Add("LÖWE", "b", 2);
  s.Add("straße", "c", 3);
  struct Case {
    const char* probe;
    bool found;
  };
  // Case is folded but accents are not: "STRASSE" finds "straße" because ß matches SS, while
  // "LOWE" misses "LÖWE".
  for (const Case& c : {Case{"c001", true}, Case{"C001", true}, Case{"löwe", true}, Case{"STRASSE", true},
                        Case{"C002", false}, Case{"LOWE", false}}) {
    SCOPED_TRACE(c.probe);
    EXPECT_EQ(s.customers->get_Rows().Find(Object(c.probe)) != nullptr, c.found);
  }
  EXPECT_THROW(s.Add("löwe", "dup", 4), ConstraintException);
  s.customers->set_CaseSensitive(true);  // re-keys: now they differ
  EXPECT_EQ(s.customers->get_Rows().Find(Object("c001")), nullptr);
  s.Add("c001", "lower", 5);
  // Back to case-insensitive would make C001 and c001 collide: refused, setting unchanged.
  EXPECT_THROW(s.customers->set_CaseSensitive(false), ConstraintException);
  EXPECT_TRUE(s.customers->get_CaseSensitive());
  EXPECT_NE(s.customers->get_Rows().Find(Object("c001")), nullptr);
  // The refused switch left the table's own value at true, and a table's own value outranks the
  // data set's.
  s.set.set_CaseSensitive(false);  // the table's own rule stands
  EXPECT_TRUE(s.customers->get_CaseSensitive());
}

TEST(Rules, TurkishCultureFoldsDottedI) {
  Shop s;
  s.Add("ID", "a", 1);
  EXPECT_NE(s.customers->get_Rows().Find(Object("id")), nullptr);
  s.customers->set_Locale(CultureInfo("tr-TR"));
  EXPECT_EQ(s.customers->get_Rows().Find(Object("id")), nullptr);
  EXPECT_NE(s.customers->get_Rows().Find(Object("ıd")), nullptr);
}

TEST(Rules, CompositeKey) {
  DataSet set;
  auto t = set.get_Tables().Add(String("line"));
  auto order = t->get_Columns().Add(String("order"), Type::Int32());
  auto pos = t->get_Columns().Add(String("pos"), Type::Int32());
  t->set_PrimaryKey({order.get(), pos.get()});
  EXPECT_EQ(t->get_PrimaryKey().size(), 2u);
  t->get_Rows().Add({Object(1), Object(1)});
  // Sharing order 1 with the previous row is fine, since uniqueness is judged on the pair; (1, 2)
  // a second time is the repeat.
  t->get_Rows().Add({Object(1), Object(2)});
  EXPECT_THROW(t->get_Rows().Add({Object(1), Object(2)}), ConstraintException);
  EXPECT_NE(t->get_Rows().Find({Object(1), Object(2)}), nullptr);
  EXPECT_NE(t->get_Rows().Find({Object(int64_t{1}), Object(2.0)}), nullptr);  // converted like writes
  // Values are matched by position in the key, so (2, 1) does not find the row (1, 2).
  EXPECT_EQ(t->get_Rows().Find({Object(2), Object(1)}), nullptr);
  // One value cannot address a key of two columns, and that is an error rather than a null result.
  EXPECT_THROW(t->get_Rows().Find(Object(1)), ArgumentException);
}

TEST(Rules, FindWithoutPrimaryKeyIsRefused) {
  auto t = MakeRef<DataTable>(String("t"));
  t->get_Columns().Add(String("a"));
  // With no key there is nothing to search, so Find throws instead of returning null as it does
  // for a missing value.
  EXPECT_THROW(t->get_Rows().Find(Object("x")), InvalidOperationException);
}

// FindText is Find of a one-value text key: the same row under every comparison rule, for texts
// packed into the column and texts kept as given, and the same errors where Find has them.
TEST(Rules, TextLookupAgreesWithFind) {
  Shop s;
  s.Add("C001", "a", 1);
  s.Add("LÖWE", "b", 2);
  Ref<DataRow> kept = s.Add("tmp", "c", 3);
  const String given("straße");
  kept->set_Item(s.id, Object(given));  // the column keeps the caller's text object
  s.Add("ID", "d", 4);
  s.Add("gone", "e", 5);
  s.customers->AcceptChanges();
  // The row was accepted, so it stays in the table as Deleted and its text remains a probe on
  // which both lookups must agree.
  s.customers->get_Rows().Find(Object("gone"))->Delete();
  const UniqueConstraint* pk = s.customers->get_PrimaryKeyConstraint();
  // Compares the two lookups for the same probes under whatever rule is in force when it is
  // called, so each call below follows a change of rule. The probes include an empty and a null
  // text.
  const auto check = [&](const char* rule) {
    SCOPED_TRACE(rule);
    for (const String& probe : {String("c001"), String("C001"), String("löwe"), String("STRASSE"), given,
                                String("id"), String("ıd"), String("gone"), String("C002"), String(""), String()}) {
      SCOPED_TRACE(probe.IsNull() ? "(null)" : probe.c_str());
      EXPECT_EQ(pk->FindText(probe), s.customers->get_Rows().Find(Object(probe)));
    }
  };
  check("ignoring case");
  s.set.set_Locale(CultureInfo("zh-CN"));
  check("zh-CN");
  // The table's own culture now overrides the zh-CN it was following from the data set.
  s.customers->set_Locale(CultureInfo("tr-TR"));
  check("tr-TR");
  s.customers->set_CaseSensitive(true);
  check("case-sensitive");

  // A key column of another type refuses the text as Find does, and so does a key of two columns.
  DataSet set;
  auto t = set.get_Tables().Add(String("line"));
  auto order = t->get_Columns().Add(String("order"), Type::Int32());
  auto pos = t->get_Columns().Add(String("pos"), Type::Int32());
  t->set_PrimaryKey({order.get()});
  t->get_Rows().Add({Object(7), Object(1)});
  // A row with key 7 exists, yet the text "7" is refused rather than parsed into a number.
  EXPECT_THROW(t->get_Rows().Find(Object(String("7"))), ArgumentException);
  EXPECT_THROW(t->get_PrimaryKeyConstraint()->FindText(String("7")), ArgumentException);
  t->set_PrimaryKey({order.get(), pos.get()});
  EXPECT_THROW(t->get_PrimaryKeyConstraint()->FindText(String("7")), ArgumentException);
  // This constraint is built but not added to a table's constraints, so it has no index to search.
  auto loose = MakeRef<UniqueConstraint>(String("loose"), s.name.get(), false);
  EXPECT_THROW(loose->FindText(String("a")), InvalidOperationException);
}

TEST(Rules, RefusedChangeOfPrimaryKeyKeepsTheOldKey) {
  struct Case {
    const char* what;
    // Builds the key from the shop or from the foreign column, because the cases are listed as
    // data and the columns exist only at run time.
    std::function<std::vector<DataColumn*>(Shop&, DataColumn& other)> key;
  };
  Shop s;
  s.Add("C1", "Ann", 1);
  s.Add("C2", "Ann", 2);
  // The three rows make both other columns unfit as a key: "Ann" occurs twice in name, and age is
  // null here.
  s.customers->get_Rows().Add({Object("C3"), Object("Bob"), DBNull});
  auto elsewhere = MakeRef<DataTable>(String("elsewhere"));
  auto other = elsewhere->get_Columns().Add(String("x"));
  // Kept as a pointer so the loop can tell the original constraint object from a rebuilt one that
  // merely looks the same.
  UniqueConstraint* pk = s.customers->get_PrimaryKeyConstraint();
  const std::string before = Dump(*s.customers);
  const Case cases[] = {
      {"a repeated value", [](Shop& sh, DataColumn&) { return std::vector<DataColumn*>{sh.name.get()}; }},
      {"a null", [](Shop& sh, DataColumn&) { return std::vector<DataColumn*>{sh.age.get()}; }},
      {"a column of another table", [](Shop&, DataColumn& o) { return std::vector<DataColumn*>{&o}; }},
      {"a column named twice",
       [](Shop& sh, DataColumn&) { return std::vector<DataColumn*>{sh.age.get(), sh.age.get()}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ANY_THROW(s.customers->set_PrimaryKey(c.key(s, *other)));
    EXPECT_EQ(s.customers->get_PrimaryKeyConstraint(), pk);
    ASSERT_EQ(s.customers->get_PrimaryKey().size(), 1u);
    EXPECT_EQ(s.customers->get_PrimaryKey()[0], s.id);
    EXPECT_EQ(s.customers->get_Constraints().get_Count(), 1);
    // Becoming a key makes a column refuse nulls, so a failed change has to leave this setting at
    // true.
    EXPECT_TRUE(s.age->get_AllowDBNull());
    EXPECT_NE(s.customers->get_Rows().Find(Object("C2")), nullptr);
    // The old key must still be enforced, not just listed.
    EXPECT_THROW(s.Add("C1", "Cy", 4), ConstraintException);
    EXPECT_EQ(Dump(*s.customers), before);
  }
  // The loop accepts any exception; these two fix the types, ConstraintException for repeated
  // values and DataException for nulls.
  EXPECT_THROW(s.customers->set_PrimaryKey({s.name.get()}), ConstraintException);
  EXPECT_THROW(s.customers->set_PrimaryKey({s.age.get()}), DataException);
}

TEST(Rules, ChangeOfPrimaryKeyPromotesAMatchingUniqueConstraint) {
  Shop s;
  s.Add("C1", "Ann", 1);
  auto unique = MakeRef<UniqueConstraint>(String("by_age"), s.age.get(), false);
  s.customers->get_Constraints().Add(unique);
  s.customers->set_PrimaryKey({s.id.get()});  // already the key: nothing changes
  EXPECT_EQ(s.customers->get_PrimaryKeyConstraint()->get_ConstraintName(), "pk");
  // The constraint by_age already covers this column, so it becomes the key and the old "pk"
  // constraint goes. That is why the count falls from two to one.
  s.customers->set_PrimaryKey({s.age.get()});
  EXPECT_EQ(s.customers->get_PrimaryKeyConstraint(), unique.get());
  EXPECT_TRUE(unique->get_IsPrimaryKey());
  EXPECT_EQ(s.customers->get_Constraints().get_Count(), 1);
  EXPECT_FALSE(s.age->get_AllowDBNull());
  EXPECT_NE(s.customers->get_Rows().Find(Object(1)), nullptr);
  // An empty list removes the key together with its constraint, including one that was added by
  // hand and promoted later.
  s.customers->set_PrimaryKey({});
  EXPECT_EQ(s.customers->get_PrimaryKeyConstraint(), nullptr);
  EXPECT_EQ(s.customers->get_Constraints().get_Count(), 0);
}

// Every refused operation leaves rows, values, states, indexes and counts as they were.
TEST(Rules, NothingIsLostOnFailure) {
  // A handler that throws on demand, so that one subscription serves both the cases that need a
  // refusal and those that do not.
  struct Throwing {
    bool on = false;
    void OnChanging(ReferenceObject*, const DataRowChangeEventArgs&) {
      if (on) throw std::runtime_error("handler refuses");
    }
  };
  Shop s;
  Ref<DataRow> a = s.Add("C1", "Ann", 1);
  Ref<DataRow> b = s.Add("C2", "Bob", 2);
  s.customers->AcceptChanges();
  b->set_Item(s.age, Object(20));  // Modified, with original values
  Throwing handler;
  s.customers->add_RowChanging(DataRowChangeEventHandler(&handler, &Throwing::OnChanging));
  struct Case {
    const char* label;
    std::function<void()> op;
    bool handler;
  };
  const Case cases[] = {
      {"repeated key on add", [&] { s.Add("c1", "Dup", 3); }, false},
      {"null on add", [&] { s.customers->get_Rows().Add({Object("C9")}); }, false},
      {"repeated key on write", [&] { b->set_Item(s.id, Object("C1")); }, false},
      {"repeated key in item array", [&] { a->set_ItemArray({Object("c2"), Object("x"), Object(5)}); }, false},
      {"null on write", [&] { a->set_Item(s.name, DBNull); }, false},
      {"value refused", [&] { a->set_Item(s.age, Object("old")); }, false},
      {"changing handler refuses a write", [&] { a->set_Item(s.age, Object(99)); }, true},
      {"changing handler refuses an add", [&] { s.Add("C7", "Cy", 7); }, true},
      {"changing handler refuses a rollback", [&] { b->RejectChanges(); }, true},
      {"case rule that would collide", [&] { s.Add("c1", "x", 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken anew for each case, so a failure is reported under the case that caused it.
    std::string before = Dump(*s.customers);
    handler.on = c.handler;
    EXPECT_ANY_THROW(c.op());
    // Switched off again before the checks, so the handler throws just during the operation under
    // test.
    handler.on = false;
    EXPECT_EQ(Dump(*s.customers), before);
    EXPECT_EQ(s.customers->get_Rows().Find(Object("C1")), a);
    EXPECT_EQ(s.customers->get_Rows().Find(Object("c2")), b);
    // C9 is the key of the add refused for its null name; finding it would mean the index kept an
    // entry for a row that was turned away.
    EXPECT_EQ(s.customers->get_Rows().Find(Object("C9")), nullptr);
  }
}

}  // namespace
}  // namespace dataset::testing
