// Schema: collections, settings that follow the data set, columns, constraints, clone and copy.
#include <gtest/gtest.h>

#include "data_fixture.h"

namespace dataset::testing {
namespace {

// Checks how tables, columns, constraints and relations are assembled, and which settings and rows
// survive cloning, copying and removal. This log subscribes to collection events and turns each
// into a short text, so a test can compare the whole sequence of notifications with one string.
// Later tests build small data sets, change a setting at set or table level, and read back both
// the effective value and whether the table set it itself. The relation tests depend on the parent
// key existing first, then try changes that would leave a child row without its parent.
struct ChangeLog {
  std::string text;
  void On(ReferenceObject*, const CollectionChangeEventArgs& e) {
    // The action is written as its number, 1 for an addition and 2 for a removal, so adding table
    // "a" logs "1:a ".
    text += std::to_string(static_cast<int>(e.get_Action()));
    if (auto* t = dynamic_cast<DataTable*>(e.get_Element())) text += ":" + t->get_TableName().str();
    if (auto* r = dynamic_cast<DataRelation*>(e.get_Element())) text += ":" + r->get_RelationName().str();
    text += " ";
  }
};

TEST(Collections, TablesAddRemoveLookupAndNotify) {
  DataSet set;
  ChangeLog log;
  set.get_Tables().add_CollectionChanged(CollectionChangeEventHandler(&log, &ChangeLog::On));
  auto a = set.get_Tables().Add(String("a"));
  set.get_Tables().Add(String("b"));
  // A refused add raises no event, which is why the expected log holds "a" once.
  EXPECT_THROW(set.get_Tables().Add(String("a")), DuplicateNameException);
  EXPECT_EQ(set.get_Tables().get_Count(), 2);
  EXPECT_EQ(set.get_Tables().get_Item("a"), a);
  // An unknown name gives null, but an index out of range throws, so callers must treat the two
  // lookups differently.
  EXPECT_EQ(set.get_Tables().get_Item("missing"), nullptr);
  EXPECT_THROW(set.get_Tables().get_Item(5), IndexOutOfRangeException);
  set.get_Tables().Remove("b");
  EXPECT_THROW(set.get_Tables().Remove("b"), ArgumentException);
  auto unnamed = MakeRef<DataTable>();
  // A table without a name receives a generated one on joining, before the event is raised, since
  // the log already shows Table1.
  set.get_Tables().Add(unnamed);
  EXPECT_EQ(unnamed->get_TableName(), "Table1");
  EXPECT_THROW(DataSet().get_Tables().Add(a), ArgumentException);  // already in a data set
  EXPECT_EQ(log.text, "1:a 1:b 2:b 1:Table1 ");
}

TEST(Collections, ColumnsAndConstraints) {
  auto t = MakeRef<DataTable>(String("t"));
  auto a = t->get_Columns().Add(String("a"), Type::Int32());
  EXPECT_THROW(t->get_Columns().Add(String("a")), DuplicateNameException);
  EXPECT_EQ(t->get_Columns().get_Item("b"), nullptr);
  EXPECT_EQ(a->get_Ordinal(), 0);
  EXPECT_EQ(a->get_Table(), t.get());
  // An expression is refused when the column is constructed, before it reaches a table.
  EXPECT_THROW(MakeRef<DataColumn>(String("x"), Type::Int32(), String("a + 1"), MappingType::Element),
               ArgumentException);
  EXPECT_THROW(MakeRef<DataColumn>(String("x"), Type::Of<DataTable>()), ArgumentException);
  // Setting the flag adds a constraint named Constraint1, and clearing it takes that constraint
  // away again.
  a->set_Unique(true);
  EXPECT_EQ(t->get_Constraints().get_Count(), 1);
  a->set_Unique(true);  // already unique: no second constraint
  EXPECT_EQ(t->get_Constraints().get_Count(), 1);
  EXPECT_EQ(t->get_Constraints()[0]->get_ConstraintName(), "Constraint1");
  a->set_Unique(false);
  EXPECT_EQ(t->get_Constraints().get_Count(), 0);
  // The last argument makes this the primary key, which also marks the column unique and stops it
  // allowing nulls.
  t->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk"), a.get(), true));
  EXPECT_TRUE(a->get_Unique());
  ASSERT_EQ(t->get_PrimaryKey().size(), 1u);
  EXPECT_EQ(t->get_PrimaryKey()[0], a);
  EXPECT_FALSE(a->get_AllowDBNull());
  EXPECT_THROW(a->set_Unique(false), ArgumentException);  // it is the key
  // A table holds one primary key, so a second key constraint is refused even over the same
  // column.
  EXPECT_THROW(t->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk2"), a.get(), true)), ArgumentException);
  EXPECT_EQ(t->get_Constraints().get_Item("nope"), nullptr);
  // The 64-bit 7 is converted to the column's Int32 when stored, and new rows start with it.
  a->set_DefaultValue(Object(int64_t{7}));
  EXPECT_EQ(a->get_DefaultValue(), Object(7));
  EXPECT_EQ(Cast<int32_t>(t->NewRow()->get_Item(a)), 7);
}

TEST(Settings, TableFollowsTheDataSetUnlessSetOnIt) {
  DataSet set;
  set.set_Namespace(String("urn:a"));
  set.set_Locale(CultureInfo("zh-CN"));
  auto t = set.get_Tables().Add(String("t"));
  EXPECT_EQ(t->get_Namespace(), "urn:a");
  EXPECT_EQ(t->get_Locale().Name(), "zh-CN");
  EXPECT_FALSE(t->get_CaseSensitive());
  // These flags tell whether the table has its own value; following the data set leaves them false
  // although the getters return urn:a and zh-CN.
  EXPECT_FALSE(t->IsNamespaceSet() || t->IsLocaleSet() || t->IsCaseSensitiveSet());
  // The table reads the data set's value live, so a change made after it joined still shows.
  set.set_CaseSensitive(true);
  EXPECT_TRUE(t->get_CaseSensitive());
  t->set_Namespace(String("urn:t"));
  t->set_CaseSensitive(false);
  // The table now has its own namespace, so the data set's new one no longer reaches it.
  set.set_Namespace(String("urn:b"));
  EXPECT_EQ(t->get_Namespace(), "urn:t");
  EXPECT_FALSE(t->get_CaseSensitive());
  EXPECT_TRUE(t->IsNamespaceSet() && t->IsCaseSensitiveSet());
  EXPECT_EQ(t->get_MinimumCapacity(), 50);
  EXPECT_EQ(t->get_Prefix(), "");
  EXPECT_THROW(CultureInfo("xx-YY"), CultureNotFoundException);
}

TEST(Clone, CopiesSchemaOnlyAndCopyBringsRows) {
  Shop s;
  s.customers->set_CaseSensitive(true);
  s.customers->set_DisplayExpression(String("name"));
  Ref<DataRow> r = s.Add("C1", "Ann", 1);
  s.customers->AcceptChanges();
  // Leaves one Modified row and, with the next line, one Added row, so Copy has to carry row
  // states as well as values.
  r->set_Item(s.age, Object(2));
  s.Add("C2", "Bob", 3);
  Ref<DataTable> clone = s.customers->Clone();
  EXPECT_EQ(clone->get_Rows().get_Count(), 0);
  EXPECT_EQ(clone->get_Columns().get_Count(), 3);
  // The clone owns new column objects. A column of the source cannot stand for its counterpart, so
  // look it up by name or position.
  EXPECT_NE(clone->get_Columns()[0], s.id.get());
  EXPECT_EQ(clone->get_PrimaryKey()[0]->get_ColumnName(), "id");
  EXPECT_TRUE(clone->IsCaseSensitiveSet());
  // The clone keeps the difference between a rule set on the table and one merely followed.
  EXPECT_FALSE(clone->IsLocaleSet());
  EXPECT_EQ(clone->get_DisplayExpression(), "name");
  EXPECT_FALSE(clone->get_Columns()[1]->get_AllowDBNull());
  Ref<DataTable> copy = s.customers->Copy();
  EXPECT_EQ(Dump(*copy), Dump(*s.customers));

  std::unique_ptr<DataSet> setcopy = s.set.Copy();
  EXPECT_EQ(setcopy->get_DataSetName(), "shop");
  EXPECT_EQ(Dump(*setcopy->get_Tables().get_Item("customer")), Dump(*s.customers));
}

// Keys that are distinct only under the rules the table follows: a copy compared under the
// invariant, case-insensitive rules would refuse them.
TEST(Clone, CopyKeepsTheEffectiveCultureAndCaseRule) {
  struct Case {
    const char* what;
    const char* culture;
    bool case_sensitive;
    bool on_table;  // the rules are set on the table rather than followed from the data set
    const char* key1;
    const char* key2;
  };
  const Case cases[] = {
      {"Turkic, case-insensitive, inherited", "tr-TR", false, false, "i", "I"},
      {"case-sensitive, inherited", "en-US", true, false, "a", "A"},
      {"Turkic, case-insensitive, set on the table", "tr-TR", false, true, "i", "I"},
      {"case-sensitive, set on the table", "en-US", true, true, "a", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataSet set;
    auto t = set.get_Tables().Add(String("t"));
    auto k = t->get_Columns().Add(String("k"));
    t->set_PrimaryKey({k.get()});
    // The rules go in before the rows, because under the default comparison the second key would
    // repeat the first.
    if (c.on_table) {
      t->set_Locale(CultureInfo(c.culture));
      t->set_CaseSensitive(c.case_sensitive);
    } else {
      set.set_Locale(CultureInfo(c.culture));
      set.set_CaseSensitive(c.case_sensitive);
    }
    t->get_Rows().Add({Object(c.key1)});
    Ref<DataRow> second = t->get_Rows().Add({Object(c.key2)});

    Ref<DataTable> copy;
    ASSERT_NO_THROW(copy = t->Copy());
    EXPECT_EQ(Dump(*copy), Dump(*t));
    EXPECT_EQ(copy->get_Locale().Name(), c.culture);
    EXPECT_EQ(copy->get_CaseSensitive(), c.case_sensitive);
    // The copy compares by the inherited culture yet still reports it as not set, so it can follow
    // another data set later.
    EXPECT_EQ(copy->IsLocaleSet(), c.on_table);
    EXPECT_EQ(copy->IsCaseSensitiveSet(), c.on_table);
    Ref<DataRow> found = copy->get_Rows().Find(Object(c.key2));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Cast<String>(found->get_Item(0)), c.key2);

    Ref<DataTable> clone = t->Clone();
    EXPECT_EQ(clone->get_Locale().Name(), c.culture);
    clone->get_Rows().Add({Object(c.key1)});
    // The clone starts empty, so this shows that the rule itself came across and not just rows
    // that were already checked.
    EXPECT_NO_THROW(clone->get_Rows().Add({Object(c.key2)}));

    // In another data set, a rule that was inherited follows that set; one set on the table stays.
    DataSet other;
    other.set_Locale(CultureInfo("de-DE"));
    other.set_CaseSensitive(true);
    Ref<DataTable> joined = t->Clone();
    other.get_Tables().Add(joined);
    // An inherited tr-TR gives way to de-DE on joining, while tr-TR set on the table stays. The
    // case rule behaves the same way.
    EXPECT_EQ(joined->get_Locale().Name(), c.on_table ? c.culture : "de-DE");
    EXPECT_EQ(joined->get_CaseSensitive(), c.on_table ? c.case_sensitive : true);
  }
}

TEST(Clone, TableOutlivingItsDataSetKeepsTheRulesItFollowed) {
  Ref<DataTable> t;
  Ref<DataRow> upper;
  {
    DataSet set;
    set.set_Locale(CultureInfo("tr-TR"));
    t = set.get_Tables().Add(String("t"));
    auto k = t->get_Columns().Add(String("k"));
    t->set_PrimaryKey({k.get()});
    t->get_Rows().Add({Object("i")});
    // Under the data set's Turkish rules "i" and "I" are two keys; the default rules would refuse
    // the second.
    upper = t->get_Rows().Add({Object("I")});
  }
  // The data set was destroyed at the end of the block, and the table, held by its own reference,
  // now belongs to none.
  EXPECT_EQ(t->get_DataSet(), nullptr);
  EXPECT_EQ(t->get_Locale().Name(), "tr-TR");
  // The table goes on using tr-TR without claiming it as its own setting.
  EXPECT_FALSE(t->IsLocaleSet());
  EXPECT_EQ(t->get_Rows().Find(Object("I")), upper);
  EXPECT_EQ(t->get_Rows().Find(Object("\u0131")), upper);
  EXPECT_THROW(t->get_Rows().Add({Object("\u0131")}), ConstraintException);
}

TEST(Clone, DerivedTableCloneIsOfTheDerivedClass) {
  struct Mine : DataTable {
    Mine() : DataTable(String("mine")) { get_Columns().Add(String("own")); }
    // Clone needs this to create an object of the derived class. The constructor has already added
    // "own", so cloning must not add that column a second time.
    Ref<DataTable> CreateInstance() override { return Ref<DataTable>(new Mine()); }
  };
  Ref<DataTable> src(new Mine());
  src->get_Columns().Add(String("extra"), Type::Int32());
  Ref<DataTable> c = src->Clone();
  ASSERT_NE(dynamic_cast<Mine*>(c.get()), nullptr);
  // Two columns, "own" from the constructor and "extra" from the source.
  ASSERT_EQ(c->get_Columns().get_Count(), 2);
  EXPECT_EQ(c->get_Columns()[1]->get_ColumnName(), "extra");
}

TEST(Relations, ForeignKeyRefusesOrphansAndParentsWithChildren) {
  DataSet set;
  auto cust = set.get_Tables().Add(String("customer"));
  auto cid = cust->get_Columns().Add(String("id"));
  cust->set_PrimaryKey({cid.get()});
  auto ord = set.get_Tables().Add(String("order"));
  ord->get_Columns().Add(String("no"), Type::Int32());
  auto ocid = ord->get_Columns().Add(String("cust"));
  ChangeLog log;
  set.get_Relations().add_CollectionChanged(CollectionChangeEventHandler(&log, &ChangeLog::On));
  // Adding the relation also puts a foreign key in force, which is what refuses the changes below.
  auto rel = set.get_Relations().Add(String("cust_orders"), cid.get(), ocid.get());
  Ref<DataRow> ann = cust->get_Rows().Add({Object("ann")});
  ord->get_Rows().Add({Object(1), Object("ANN")});  // case-insensitive match
  EXPECT_THROW(ord->get_Rows().Add({Object(2), Object("bob")}), ConstraintException);
  EXPECT_THROW(ann->Delete(), ConstraintException);
  // Renaming the key would orphan the order just as deleting the customer would.
  EXPECT_THROW(ann->set_Item(cid, Object("zed")), ConstraintException);
  EXPECT_EQ(ann->GetChildRows(rel.get()).size(), 1u);
  EXPECT_EQ(ord->get_Rows()[0]->GetParentRow(rel.get()), ann);
  // A table that takes part in a relation cannot be removed until the relation is gone.
  EXPECT_THROW(set.get_Tables().Remove(cust.get()), ArgumentException);
  set.get_Relations().Remove(rel.get());
  EXPECT_EQ(log.text, "1:cust_orders 2:cust_orders ");
  ann->Delete();  // no foreign key any more
  // The row was never accepted, so deleting it detaches it at once instead of marking it Deleted.
  EXPECT_EQ(ann->get_RowState(), DataRowState::Detached);
}

TEST(DataSet, ResetEmptiesEverythingAndNotifies) {
  Shop s;
  auto other = s.set.get_Tables().Add(String("other"));
  auto oc = other->get_Columns().Add(String("cust"));
  s.set.get_Relations().Add(String("r"), s.id.get(), oc.get());
  s.Add("C1", "Ann", 1);
  ChangeLog log;
  s.set.get_Tables().add_CollectionChanged(CollectionChangeEventHandler(&log, &ChangeLog::On));
  s.set.get_Relations().add_CollectionChanged(CollectionChangeEventHandler(&log, &ChangeLog::On));
  EXPECT_TRUE(s.set.HasChanges());
  s.set.Reset();
  EXPECT_EQ(s.set.get_Tables().get_Count(), 0);
  EXPECT_EQ(s.set.get_Relations().get_Count(), 0);
  // The relation goes first, since it would block removal of its tables; then the tables go, the
  // later one before the earlier.
  EXPECT_EQ(log.text, "2:r 2:other 2:customer ");
}

}  // namespace
}  // namespace dataset::testing

namespace dataset::testing {
namespace {

TEST(Relations, ARowMayBeItsOwnParent) {
  DataSet set;
  auto staff = set.get_Tables().Add(String("staff"));
  auto id = staff->get_Columns().Add(String("id"));
  auto boss = staff->get_Columns().Add(String("boss"));
  staff->set_PrimaryKey({id.get()});
  set.get_Relations().Add(String("reports_to"), id.get(), boss.get());
  // The parent of this row is the row itself, so the foreign key check has to count the row being
  // added among the possible parents.
  staff->get_Rows().Add({Object("ceo"), Object("ceo")});
  // "CEO" finds "ceo" because parent values are matched by the table's case-insensitive rule.
  staff->get_Rows().Add({Object("dev"), Object("CEO")});
  EXPECT_THROW(staff->get_Rows().Add({Object("x"), Object("nobody")}), ConstraintException);
  // The refused row leaves no trace in the collection.
  EXPECT_EQ(staff->get_Rows().get_Count(), 2);
}

}  // namespace
}  // namespace dataset::testing
