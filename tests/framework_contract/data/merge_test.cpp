// Merge: missing schema, rows matched by key (with and without preserving changes), relations and
// foreign keys, the overloads, events, and the promise that a failed merge leaves the target as it
// was.
#include <gtest/gtest.h>

#include "data_fixture.h"
#include "orders_fixture.h"

namespace dataset::testing {
namespace {

// A table whose rows are of its own class, as a typed table's are.
struct TypedRow : DataRow {
  explicit TypedRow(const DataRowBuilder& b) : DataRow(b) {}
};
struct TypedTable : DataTable {
  explicit TypedTable(String name) : DataTable(std::move(name)) {}
  // Rows the table makes come through this override, so the cast to TypedRow in the first schema
  // test shows that merged rows are built by the target's own table and not copied in as plain
  // DataRow objects.
  Ref<DataRow> NewRowFromBuilder(const DataRowBuilder& b) override { return Ref<DataRow>(new TypedRow(b)); }
};

// C1 unchanged, C2 modified (age 2 -> 20), C3 deleted, C4 added.
void FillMixed(Shop& s) {
  s.Add("C1", "Ann", 1);
  Ref<DataRow> c2 = s.Add("C2", "Bob", 2);
  Ref<DataRow> c3 = s.Add("C3", "Cy", 3);
  // Accepting here gives the first three rows their originals. C2's later edit then has age 2 to
  // keep as its original value, C3 stays in the table as a deleted row, and C4, added afterwards,
  // has no originals.
  s.customers->AcceptChanges();
  c2->set_Item(s.age, Object(20));
  c3->Delete();
  s.Add("C4", "Dee", 4);
}

// FillMixed's result in Dump's format. A merge into a table with no matching rows has to reproduce
// this text exactly, so it checks states, current values, originals and row order together.
const char* const kMixed =
    "Unchanged:C1,Ann,1|orig:C1,Ann,1\n"
    "Modified:C2,Bob,20|orig:C2,Bob,2\n"
    "Deleted:-|orig:C3,Cy,3\n"
    "Added:C4,Dee,4\n";

// Looks the key up through the table's primary key, so the table's own case rule applies. A
// deleted row is not found this way; tests that need one take it from the collection by position.
Ref<DataRow> Find(const Ref<DataTable>& t, const char* key) { return t->get_Rows().Find(Object(key)); }

// --- schema ---

TEST(MergeSchema, ColumnLessTableReceivesColumnsKeyAndRows) {
  // The loading sequence: an adopted table with no columns, then a merge that brings everything.
  Shop src;
  // These four settings differ from what a new column would have, so the property loop below
  // notices a merge that copies no more than names and types.
  src.age->set_DefaultValue(Object(18));
  src.age->set_Namespace(String("urn:age"));
  src.age->set_Prefix(String("a"));
  src.name->set_ColumnMapping(MappingType::Attribute);
  FillMixed(src);
  // Checks the source before the merge, so that a wrong fixture does not show up later as a wrong
  // merge.
  ASSERT_EQ(Dump(*src.customers), kMixed);

  DataSet target(String("target"));
  Ref<DataTable> adopted(new TypedTable(String("customer")));
  // The adopted table shares its name with the source's table, and that name is how the merge
  // pairs the two.
  target.get_Tables().Add(adopted);
  target.Merge(src.set, false, MissingSchemaAction::Add);

  ASSERT_EQ(target.get_Tables().get_Count(), 1);
  // The table must be filled in place: callers that hold the adopted object have to see the merged
  // columns and rows through it.
  EXPECT_EQ(target.get_Tables().get_Item("customer"), adopted);
  ASSERT_EQ(adopted->get_Columns().get_Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const DataColumn* want = src.customers->get_Columns()[i];
    const DataColumn* got = adopted->get_Columns()[i];
    SCOPED_TRACE(want->get_ColumnName().str());
    EXPECT_EQ(got->get_ColumnName(), want->get_ColumnName());
    EXPECT_EQ(got->get_DataType(), want->get_DataType());
    EXPECT_EQ(got->get_AllowDBNull(), want->get_AllowDBNull());
    EXPECT_EQ(got->get_DefaultValue(), want->get_DefaultValue());
    EXPECT_EQ(got->get_ColumnMapping(), want->get_ColumnMapping());
    EXPECT_EQ(got->get_Namespace(), want->get_Namespace());
    EXPECT_EQ(got->get_Prefix(), want->get_Prefix());
  }
  ASSERT_NE(adopted->get_PrimaryKeyConstraint(), nullptr);
  EXPECT_EQ(adopted->get_PrimaryKeyConstraint()->get_ConstraintName(), "pk");
  EXPECT_EQ(adopted->get_PrimaryKey()[0]->get_ColumnName(), "id");
  EXPECT_EQ(Dump(*adopted), kMixed);
  for (const DataRow* r : adopted->get_Rows()) EXPECT_NE(dynamic_cast<const TypedRow*>(r), nullptr);
  EXPECT_EQ(Find(adopted, "c2"), adopted->get_Rows()[1]);  // the target's case rule
  EXPECT_THROW(adopted->get_Rows().Add({Object("C1"), Object("dup"), Object(1)}), ConstraintException);
  // A value is given for id alone, which leaves name null. The refusal shows that the required
  // flag, and not just the column, came from the source.
  EXPECT_THROW(adopted->get_Rows().Add({Object("C9")}), NoNullAllowedException);
  EXPECT_TRUE(target.get_EnforceConstraints());
}

TEST(MergeSchema, MissingTableFollowsTheAction) {
  struct Case {
    const char* label;
    MissingSchemaAction action;
    // A refused case throws. With both flags false the source's table is skipped without an error
    // and the target stays as it is.
    bool refused;
    bool added;
  };
  for (const Case& c : {Case{"Add", MissingSchemaAction::Add, false, true},
                        Case{"AddWithKey", MissingSchemaAction::AddWithKey, false, true},
                        Case{"Ignore", MissingSchemaAction::Ignore, false, false},
                        Case{"Error", MissingSchemaAction::Error, true, false}}) {
    SCOPED_TRACE(c.label);
    Shop src;
    FillMixed(src);
    DataSet target(String("target"));
    target.get_Tables().Add(String("kept"))->get_Columns().Add(String("x"));
    // Attached after "kept" has been added, so the log holds nothing but what the merge itself
    // does to the collections.
    CollectionLog log;
    log.Attach(target);
    const std::string before = Describe(target);
    if (c.refused) {
      EXPECT_THROW(target.Merge(src.set, false, c.action), MissingSchemaException);
    } else {
      target.Merge(src.set, false, c.action);
    }
    if (!c.added) {
      EXPECT_EQ(Describe(target), before);
      EXPECT_EQ(log.text, "");
      continue;
    }
    EXPECT_EQ(log.text, "1:customer ");
    Ref<DataTable> t = target.get_Tables().get_Item("customer");
    ASSERT_NE(t, nullptr);
    // The target gets a table of its own; the source's table object must stay with the source.
    EXPECT_NE(t, src.customers);
    EXPECT_EQ(Dump(*t), kMixed);
    // A table that is new to the target brings its primary key under plain Add as well as under
    // AddWithKey.
    EXPECT_EQ(t->get_PrimaryKeyConstraint()->get_ConstraintName(), "pk");
  }
}

TEST(MergeSchema, MissingColumnsFollowTheAction) {
  struct Case {
    const char* label;
    MissingSchemaAction action;
    const char* columns;
    const char* rows;  // empty: refused, unchanged
  };
  // The source has ages 5 and 6, while the target knows just id and name and holds C1 as "old".
  // With Add the age column arrives with its values; with Ignore the ages are dropped, yet the
  // rows still merge, so C1 becomes Ann and C2 is appended in both.
  const Case cases[] = {
      {"Add", MissingSchemaAction::Add, "id,name,age",
       "Unchanged:C1,Ann,5|orig:C1,Ann,5\nUnchanged:C2,Bob,6|orig:C2,Bob,6\n"},
      {"Ignore", MissingSchemaAction::Ignore, "id,name",
       "Unchanged:C1,Ann|orig:C1,Ann\nUnchanged:C2,Bob|orig:C2,Bob\n"},
      {"Error", MissingSchemaAction::Error, "id,name", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Shop src;
    src.Add("C1", "Ann", 5);
    src.Add("C2", "Bob", 6);
    src.set.AcceptChanges();
    DataSet target;
    auto t = target.get_Tables().Add(String("customer"));
    auto id = t->get_Columns().Add(String("id"));
    t->get_Columns().Add(String("name"));
    // Without a key on the target there would be nothing to match on, and the source's C1 would be
    // appended beside the old one instead of replacing its values.
    t->set_PrimaryKey({id.get()});
    t->get_Rows().Add({Object("C1"), Object("old")});
    t->AcceptChanges();
    const std::string before = Describe(target);
    if (*c.rows == '\0') {
      EXPECT_THROW(target.Merge(src.set, false, c.action), MissingSchemaException);
      EXPECT_EQ(Describe(target), before);
      continue;
    }
    target.Merge(src.set, false, c.action);
    std::string names;
    for (const DataColumn* col : t->get_Columns()) names += (names.empty() ? "" : ",") + col->get_ColumnName().str();
    EXPECT_EQ(names, c.columns);
    EXPECT_EQ(Dump(*t), c.rows);
  }
}

TEST(MergeSchema, ColumnOfAnotherTypeIsRefusedBeforeAnyChange) {
  Shop src;
  src.Add("C1", "Ann", 5);
  DataSet target;
  target.get_Tables().Add(String("extra"));
  auto t = target.get_Tables().Add(String("customer"));
  t->get_Columns().Add(String("id"));
  // Shop's age is Int32, so the two types clash. The target also lacks name, which a merge with
  // the default action would add; the equal description afterwards shows that no such column is
  // left behind.
  t->get_Columns().Add(String("age"), Type::Int64());
  const std::string before = Describe(target);
  EXPECT_THROW(target.Merge(src.set), DataException);
  EXPECT_EQ(Describe(target), before);
}

// --- rows ---

TEST(MergeRows, ByKeyWithoutPreservingChangesTakesSourceValuesStatesAndOriginals) {
  Shop target;
  target.Add("C1", "Ann", 1);
  target.Add("C2", "Bob", 2);
  target.Add("C3", "Cy", 3);
  target.Add("C4", "Dee", 4);
  target.Add("C5", "Eve", 5);
  target.customers->AcceptChanges();
  Find(target.customers, "C3")->set_Item(target.age, Object(30));
  Find(target.customers, "C4")->Delete();
  // Taken before the merge to show later that matched rows are updated in place. The deleted C4 is
  // among them, at position 3.
  const auto rows = RowObjects(*target.customers);

  Shop src;
  src.Add("C1", "Ann", 1);
  src.Add("C2", "Bob", 2);
  src.Add("C3", "Cy", 33);
  src.Add("C4", "Dee", 44);
  src.customers->AcceptChanges();
  Find(src.customers, "C1")->set_Item(src.age, Object(10));
  Find(src.customers, "C2")->Delete();
  src.Add("C6", "Fay", 6);

  // Without preserving changes the source wins. C1 takes 10 with original 1, C2 becomes deleted,
  // C3 loses its local 30 to the source's 33, and the deleted C4 comes back with 44. C5 is not in
  // the source and stays untouched; C6 is appended as an added row.
  target.set.Merge(src.set);
  EXPECT_EQ(Dump(*target.customers),
            "Modified:C1,Ann,10|orig:C1,Ann,1\n"
            "Deleted:-|orig:C2,Bob,2\n"
            "Unchanged:C3,Cy,33|orig:C3,Cy,33\n"
            "Unchanged:C4,Dee,44|orig:C4,Dee,44\n"  // the deleted row is matched by its original key
            "Unchanged:C5,Eve,5|orig:C5,Eve,5\n"
            "Added:C6,Fay,6\n");
  auto after = RowObjects(*target.customers);
  // The last row is the new C6. Without it, the remaining row objects must equal the earlier ones
  // one for one.
  after.pop_back();
  EXPECT_EQ(after, rows);
  EXPECT_EQ(Find(target.customers, "C4"), rows[3]);
  // C2 is still in the collection as a deleted row, but its key no longer finds it.
  EXPECT_EQ(Find(target.customers, "C2"), nullptr);
  // Rejecting proves that the merged originals are usable: C1 goes back to 1, C2 is restored from
  // its original values, and C6 disappears because it was never accepted.
  target.customers->RejectChanges();
  EXPECT_EQ(Dump(*target.customers),
            "Unchanged:C1,Ann,1|orig:C1,Ann,1\n"
            "Unchanged:C2,Bob,2|orig:C2,Bob,2\n"
            "Unchanged:C3,Cy,33|orig:C3,Cy,33\n"
            "Unchanged:C4,Dee,44|orig:C4,Dee,44\n"
            "Unchanged:C5,Eve,5|orig:C5,Eve,5\n");
}

TEST(MergeRows, PreservingChangesKeepsTargetValuesAndTakesSourceAsOriginal) {
  Shop target;
  target.Add("C1", "Ann", 1);
  target.Add("C2", "Bob", 2);
  target.Add("C4", "Dee", 4);
  target.Add("C5", "Eve", 5);
  target.customers->AcceptChanges();
  Find(target.customers, "C1")->set_Item(target.age, Object(10));
  // Added after the accept, so this row has no originals of its own until the merge supplies them,
  // and it stands after C5 in the expected order.
  target.Add("C3", "Cy", 3);
  Find(target.customers, "C4")->Delete();

  Shop src;
  src.Add("C1", "Ann", 7);
  src.Add("C2", "Bob", 2);
  src.Add("C3", "Cy", 30);
  src.Add("C4", "Dee", 40);
  src.Add("C5", "Eve", 50);
  src.Add("C7", "Gus", 7);
  src.customers->AcceptChanges();
  Find(src.customers, "C7")->Delete();
  src.Add("C6", "Fay", 6);

  // With changes preserved, the target's current values stay and the source's originals replace
  // the target's. C1 keeps 10 over an original of 7. C5 was unchanged at 5 but now differs from
  // the source's 50, so it turns into a modified row. Rows unknown to the target, C7 and C6,
  // arrive in the state the source has them in.
  target.set.Merge(src.set, true);
  EXPECT_EQ(Dump(*target.customers),
            "Modified:C1,Ann,10|orig:C1,Ann,7\n"
            "Unchanged:C2,Bob,2|orig:C2,Bob,2\n"  // equal values: nothing to keep
            "Deleted:-|orig:C4,Dee,40\n"          // still deleted, with the source's values as original
            "Modified:C5,Eve,5|orig:C5,Eve,50\n"
            "Modified:C3,Cy,3|orig:C3,Cy,30\n"
            "Deleted:-|orig:C7,Gus,7\n"
            "Added:C6,Fay,6\n");
}

TEST(MergeRows, PreservingChangesLeavesADeletedTargetRowDeleted) {
  Shop target;
  target.Add("C1", "Ann", 1);
  target.customers->AcceptChanges();
  Find(target.customers, "C1")->Delete();
  Shop src;
  src.Add("C1", "Ann", 9);
  src.customers->AcceptChanges();
  target.set.Merge(src.set, true);
  EXPECT_EQ(Dump(*target.customers), "Deleted:-|orig:C1,Ann,9\n");
  // The row comes back with the source's 9 and not the target's earlier 1, because the merge
  // replaced the original values while leaving the row deleted.
  target.customers->RejectChanges();
  EXPECT_EQ(Dump(*target.customers), "Unchanged:C1,Ann,9|orig:C1,Ann,9\n");
}

// Adds a table keyed on order and pos together. The third column, qty, lies outside the key, so
// matching rows may differ in it.
void AddLines(DataSet& set) {
  auto t = set.get_Tables().Add(String("line"));
  auto order = t->get_Columns().Add(String("order"), Type::Int32());
  auto pos = t->get_Columns().Add(String("pos"), Type::Int32());
  t->get_Columns().Add(String("qty"), Type::Int32());
  t->set_PrimaryKey({order.get(), pos.get()});
}

TEST(MergeRows, CompositeKeyMatchesOnEveryColumn) {
  DataSet target, src;
  AddLines(target);
  AddLines(src);
  auto t = target.get_Tables().get_Item("line");
  auto s = src.get_Tables().get_Item("line");
  // The pair (1,2) exists on both sides, and its qty goes from 2 to 20. The source's (2,2) shares
  // its order with the target's (2,1) and its pos with (1,2), so a match on one column alone would
  // overwrite a wrong row instead of appending a new one.
  const int32_t mine[][3] = {{1, 1, 1}, {1, 2, 2}, {2, 1, 3}};
  const int32_t theirs[][3] = {{1, 2, 20}, {2, 2, 5}};
  for (const auto& v : mine) t->get_Rows().Add({Object(v[0]), Object(v[1]), Object(v[2])});
  for (const auto& v : theirs) s->get_Rows().Add({Object(v[0]), Object(v[1]), Object(v[2])});
  target.AcceptChanges();
  src.AcceptChanges();
  const DataRow* one_two = t->get_Rows()[1];
  target.Merge(src);
  EXPECT_EQ(Dump(*t),
            "Unchanged:1,1,1|orig:1,1,1\n"
            "Unchanged:1,2,20|orig:1,2,20\n"
            "Unchanged:2,1,3|orig:2,1,3\n"
            "Unchanged:2,2,5|orig:2,2,5\n");
  EXPECT_EQ(t->get_Rows().Find({Object(1), Object(2)}), one_two);
}

TEST(MergeRows, KeysMatchUnderTheTargetsCaseRule) {
  struct Case {
    const char* label;
    bool target_case_sensitive;
    const char* rows;
  };
  for (const Case& c :
       {Case{"ignores case", false, "Unchanged:c001,Bob,2|orig:c001,Bob,2\n"},
        Case{"case-sensitive", true, "Unchanged:C001,Ann,1|orig:C001,Ann,1\nUnchanged:c001,Bob,2|orig:c001,Bob,2\n"}}) {
    SCOPED_TRACE(c.label);
    Shop target;
    target.set.set_Locale(CultureInfo("zh-CN"));
    target.set.set_CaseSensitive(c.target_case_sensitive);
    Ref<DataRow> row = target.Add("C001", "Ann", 1);
    target.set.AcceptChanges();
    Shop src;
    // The source distinguishes case in both runs, so the difference between the two results can
    // come from the target's rule alone.
    src.set.set_CaseSensitive(true);
    src.Add("c001", "Bob", 2);
    src.set.AcceptChanges();
    target.set.Merge(src.set);
    EXPECT_EQ(Dump(*target.customers), c.rows);
    // Holds under both rules: ignoring case, the row has been respelled c001 but is still found as
    // C001; distinguishing case, it was not matched at all and keeps its values.
    EXPECT_EQ(Find(target.customers, "C001"), row);
  }
}

TEST(MergeRows, RowsOfATableWithoutKeyAreAppended) {
  DataSet target, src;
  for (DataSet* s : {&target, &src}) s->get_Tables().Add(String("log"))->get_Columns().Add(String("text"));
  target.get_Tables().get_Item("log")->get_Rows().Add({Object("a")});
  src.get_Tables().get_Item("log")->get_Rows().Add({Object("a")});
  src.get_Tables().get_Item("log")->get_Rows().Add({Object("b")});
  // Both tables hold an "a". With no key there is nothing to compare, so equal rows are not folded
  // together and the source's two rows follow the target's one.
  target.Merge(src);
  EXPECT_EQ(Dump(*target.get_Tables().get_Item("log")), "Added:a\nAdded:a\nAdded:b\n");
}

TEST(MergeRows, TableRowsAndTableToTableOverloads) {
  Shop src;
  FillMixed(src);
  {
    SCOPED_TRACE("a table of another data set, found by name");
    Shop target;
    target.set.Merge(*src.customers);
    EXPECT_EQ(Dump(*target.customers), kMixed);
  }
  {
    SCOPED_TRACE("chosen rows only");
    Shop target;
    // Rows are chosen by position, since the deleted C3 cannot be found by its key. The expected
    // dump shows that C1 and C4 stay out.
    std::vector<DataRow*> rows{src.customers->get_Rows()[1], src.customers->get_Rows()[2]};
    target.set.Merge(rows);
    EXPECT_EQ(Dump(*target.customers), "Modified:C2,Bob,20|orig:C2,Bob,2\nDeleted:-|orig:C3,Cy,3\n");
  }
  {
    SCOPED_TRACE("into a table in no data set, whatever its name");
    auto lone = MakeRef<DataTable>(String("elsewhere"));
    lone->Merge(*src.customers);
    EXPECT_EQ(lone->get_Columns().get_Count(), 3);
    EXPECT_EQ(lone->get_PrimaryKey()[0]->get_ColumnName(), "id");
    EXPECT_EQ(Dump(*lone), kMixed);
    lone->Merge(*src.customers);  // a second time: every row matches its key
    // The deleted C3 must also match, by its original key; otherwise the second merge would append
    // it again.
    EXPECT_EQ(Dump(*lone), kMixed);
  }
}

TEST(MergeRows, ArgumentsThatAreNoMergeOrNotRows) {
  Shop s;
  FillMixed(s);
  EventLog log;
  log.Attach(*s.customers);
  s.set.Merge(s.set);
  s.set.Merge(*s.customers);
  s.customers->Merge(*s.customers);
  s.set.Merge(std::vector<DataRow*>{s.customers->get_Rows()[0]});  // already here
  EXPECT_EQ(Dump(*s.customers), kMixed);
  // An empty log means that no row was written at all, not even with the values it already had.
  EXPECT_EQ(log.text, "");

  Shop target;
  // NewRow makes a row that has not been added to the table, which is why a merge of chosen rows
  // cannot accept it.
  Ref<DataRow> detached = s.customers->NewRow();
  EXPECT_THROW(target.set.Merge(std::vector<DataRow*>{nullptr}), ArgumentNullException);
  EXPECT_THROW(target.set.Merge(std::vector<DataRow*>{s.customers->get_Rows()[0], detached.get()}), ArgumentException);
  EXPECT_THROW(target.set.Merge(s.set, false, static_cast<MissingSchemaAction>(9)), ArgumentException);
  // A refused argument must leave nothing half done: the second call lists a valid row ahead of
  // the detached one, and even that row is not merged.
  EXPECT_EQ(target.customers->get_Rows().get_Count(), 0);
}

// --- relations ---

TEST(MergeRelations, RelationsAndForeignKeysComeAlong) {
  Orders src;
  src.Customer("C1", "Ann");
  src.Order(1, "C1", 50);
  // A foreign key that no relation stands for.
  auto notes = src.set.get_Tables().Add(String("note"));
  auto ncust = notes->get_Columns().Add(String("cust"));
  // Parent columns come first, then child columns. The constraint is added to the table directly,
  // so a merge that copied relations alone would lose it.
  notes->get_Constraints().Add(MakeRef<ForeignKeyConstraint>(
      String("note_customer"), std::vector<DataColumn*>{src.cid.get()}, std::vector<DataColumn*>{ncust.get()}));
  notes->get_Rows().Add({Object("C1")});
  src.set.AcceptChanges();
  {
    SCOPED_TRACE("into an empty data set");
    DataSet target(String("shop"));
    target.Merge(src.set);
    EXPECT_EQ(Describe(target), Describe(src.set));
    DataRelation* rel = target.get_Relations().Find("customer_orders");
    ASSERT_NE(rel, nullptr);
    auto customers = target.get_Tables().get_Item("customer");
    auto orders = target.get_Tables().get_Item("order");
    // The merged relation must join the target's own tables. One that still pointed at the
    // source's columns would depend on another data set.
    EXPECT_EQ(rel->get_ParentTable(), customers.get());
    EXPECT_EQ(rel->get_ChildKeyConstraint()->get_Table(), orders.get());
    EXPECT_EQ(customers->get_Rows()[0]->GetChildRows(rel).size(), 1u);
    EXPECT_THROW(orders->get_Rows().Add({Object(2), Object("C404"), Object(1)}), ConstraintException);
    // Tests note_customer, the foreign key that had to arrive without a relation: no customer C404
    // exists, so the row is refused.
    EXPECT_THROW(target.get_Tables().get_Item("note")->get_Rows().Add({Object("C404")}), ConstraintException);
  }
  {
    SCOPED_TRACE("into tables that lack the relation");
    DataSet target(String("shop"));
    AddOrderSchema(target);
    // Tables and columns remain, so the merge has to attach the relation to tables that are
    // already there instead of bringing it along with new ones.
    target.get_Relations().Clear();
    target.Merge(src.set);
    EXPECT_EQ(Describe(target), Describe(src.set));
  }
}

// --- a failed merge ---

TEST(MergeFailure, LeavesTheTargetExactlyAsItWas) {
  struct Case {
    const char* label;
    // Fills a fresh source with data that the target has to refuse with a ConstraintException.
    void (*source)(Orders& src);
  };
  const Case cases[] = {
      {"an order without its customer",
       [](Orders& s) {
         s.Customer("C1", "Ann again");
         s.Customer("C9", "Nina");
         // Enforcement has to go off before the next line, or the source itself would refuse an
         // order for the unknown C404. The two customers above give the failing merge an updated
         // row and a new row to undo.
         s.set.set_EnforceConstraints(false);
         s.Order(7, "C404", 1);
       }},
      {"a name repeated under the target's case rule", [](Orders& s) { s.Customer("C9", "ANN"); }},
      {"a deleted customer that still has orders",
       [](Orders& s) {
         s.Customer("C9", "Nina");
         s.Customer("C1", "Ann");
         s.set.AcceptChanges();
         // The target's order 1 still names C1, so taking over this deletion would leave that
         // order without its customer.
         s.customers->get_Rows().Find(Object("C1"))->Delete();
       }},
      {"a key changed onto another row's key",
       [](Orders& s) {
         s.Customer("C9", "Nina");
         Ref<DataRow> r = s.Customer("C3", "Cy");
         s.set.AcceptChanges();
         r->set_Item(s.cid, Object("C1"));  // matches the target's C3, whose key becomes C1
       }},
      {"two customers matching one target customer, from a source that does not enforce its key",
       [](Orders& s) {
         // With enforcement on, the source could not hold C2 and c2 together. Both correspond to
         // the target's C2, and one target row cannot take the values of two source rows.
         s.set.set_EnforceConstraints(false);
         s.Customer("C2", "Bob B");
         s.Customer("c2", "Bob C");
       }},
      {"two new customers whose keys differ in letter case only",
       [](Orders& s) {
         // A case-sensitive source may hold C9 and c9 as two keys. Neither exists in the target,
         // so the clash arises between two rows that are both new there.
         s.set.set_CaseSensitive(true);
         s.Customer("C9", "Nina");
         s.Customer("c9", "Nino");
       }},
      {"a customer whose key changed onto the key of another merged customer",
       [](Orders& s) {
         Ref<DataRow> r = s.Customer("C3", "Cy");
         s.set.AcceptChanges();
         // The accept above made C3 the original key, which pairs this row with the target's C3
         // and turns that row's key into C7. Distinguishing case lets the source hold c7 beside
         // C7, but under the target's rule the two are the same key.
         s.set.set_CaseSensitive(true);
         r->set_Item(s.cid, Object("C7"));
         s.Customer("c7", "Gus");
       }},
      {"a required value missing",
       [](Orders& s) {
         s.Customer("C9", "Nina");
         s.set.set_EnforceConstraints(false);
         // Gives the id alone and leaves the rest unset, which the source tolerates while its
         // enforcement is off.
         s.customers->get_Rows().Add({Object("C8")});
       }},
      {"new table, column and relation, then an orphan",
       [](Orders& s) {
         s.customers->get_Columns().Add(String("vip"), Type::Boolean());
         s.Customer("C9", "Nina");
         auto notes = s.set.get_Tables().Add(String("note"));
         auto nid = notes->get_Columns().Add(String("id"));
         notes->set_PrimaryKey({nid.get()});
         auto ncust = notes->get_Columns().Add(String("cust"));
         s.set.get_Relations().Add(String("customer_notes"), s.cid.get(), ncust.get());
         s.set.get_Relations().Add(String("order_customer"), s.ocust.get(), ncust.get(), false);
         s.set.set_EnforceConstraints(false);
         // No customer is called C404, so the merge fails although its schema is acceptable. The
         // new column, table and relations then have to disappear along with the rows.
         notes->get_Rows().Add({Object("N1"), Object("C404")});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Orders target;
    // A second unique constraint, on the name. It refuses a new customer C9 called "ANN" while C1
    // is "Ann", although the key C9 is free.
    target.customers->get_Constraints().Add(MakeRef<UniqueConstraint>(String("unique_name"), target.cname.get()));
    target.Customer("C1", "Ann");
    target.Customer("C2", "Bob");
    target.Customer("C3", "Cy");
    target.Order(1, "C1", 10);
    target.Order(2, "C2", 20);
    target.set.AcceptChanges();
    // Pending edits made after the accept: the undo has to bring back a modified row and a deleted
    // row with their originals, not just a set of unchanged rows.
    Find(target.customers, "C2")->set_Item(target.cname, Object("Bobby"));
    target.orders->get_Rows().Find(Object(2))->Delete();
    CollectionLog log;
    log.Attach(target.set);
    const std::string before = Describe(target.set);
    // Equal text would not reveal rows that were removed and recreated, so the row objects
    // themselves are compared after the failure too.
    const auto customers = RowObjects(*target.customers);
    const auto orders = RowObjects(*target.orders);

    Orders src;
    c.source(src);
    EXPECT_THROW(target.set.Merge(src.set), ConstraintException);

    EXPECT_EQ(Describe(target.set), before);
    EXPECT_EQ(RowObjects(*target.customers), customers);
    EXPECT_EQ(RowObjects(*target.orders), orders);
    // The next lookups go through the key index, which must lead to the old row objects again,
    // still ignoring case, and must have forgotten the merge's C9.
    EXPECT_EQ(Find(target.customers, "C1"), customers[0]);
    EXPECT_EQ(Find(target.customers, "c3"), customers[2]);
    EXPECT_EQ(Find(target.customers, "C9"), nullptr);
    EXPECT_TRUE(target.set.get_EnforceConstraints());
    // The indexes hold the old keys only: repeats are refused, the merge's keys are free.
    EXPECT_THROW(target.Customer("C1", "dup"), ConstraintException);
    EXPECT_THROW(target.Customer("C5", "ann"), ConstraintException);
    // This insert succeeds just because C9 has left the index. It changes the target, so it has to
    // come after the comparisons with the earlier state.
    target.Customer("C9", "Nina");
    EXPECT_THROW(target.Order(8, "C404", 1), ConstraintException);
    // Whatever the merge added to the collections, it took out again.
    const std::string& l = log.text;
    // Removal runs in the reverse order of adding, so both relations are gone before the table
    // they refer to. The log stays empty for a source that brings no new table or relation.
    EXPECT_TRUE(l.empty() || l == "1:note 1:customer_notes 1:order_customer 2:order_customer 2:customer_notes 2:note ")
        << l;
  }
}

TEST(MergeFailure, AHandlerErrorUndoesTheMerge) {
  struct Boom : std::exception {};
  struct Thrower {
    void OnChanged(ReferenceObject*, const DataRowChangeEventArgs& e) {
      // Throws once C3 has been added, when C1 has been updated and C2 added already, so there is
      // work to undo. Testing for the Add action keeps the handler from throwing again on events
      // that report the rollback.
      if (e.get_Action() == DataRowAction::Add && Cast<String>(e.get_Row()->get_Item("id")) == "C3") throw Boom();
    }
  };
  Shop target;
  target.Add("C1", "Ann", 1);
  target.set.AcceptChanges();
  Thrower thrower;
  target.customers->add_RowChanged(DataRowChangeEventHandler(&thrower, &Thrower::OnChanged));
  const std::string before = Dump(*target.customers);
  Shop src;
  src.Add("C1", "Ann", 5);
  src.Add("C2", "Bob", 2);
  src.Add("C3", "Cy", 3);
  // The handler's own exception type must reach the caller and not be turned into a data
  // exception.
  EXPECT_THROW(target.set.Merge(src.set), Boom);
  EXPECT_EQ(Dump(*target.customers), before);
  EXPECT_EQ(Find(target.customers, "C2"), nullptr);
  EXPECT_TRUE(target.set.get_EnforceConstraints());
}

TEST(MergeFailure, ATableInNoDataSetIsCheckedAndRestoredToo) {
  auto lone = MakeRef<DataTable>(String("lone"));
  auto id = lone->get_Columns().Add(String("id"));
  auto name = lone->get_Columns().Add(String("name"));
  lone->set_PrimaryKey({id.get()});
  lone->get_Constraints().Add(MakeRef<UniqueConstraint>(String("u"), name.get()));
  lone->get_Rows().Add({Object("C1"), Object("Ann")});
  const std::string before = Dump(*lone);
  Shop src;
  // C2 is a free key, but "ann" repeats "Ann" when case is ignored, so it is the constraint on
  // name that refuses the row.
  src.Add("C2", "ann", 2);
  EXPECT_THROW(lone->Merge(*src.customers), ConstraintException);
  EXPECT_EQ(Dump(*lone), before);
  // The source's age column has no counterpart here. Two columns at the end mean that it did not
  // outlast the failed merge.
  EXPECT_EQ(lone->get_Columns().get_Count(), 2);
  EXPECT_EQ(lone->get_Rows().Find(Object("C2")), nullptr);
}

// --- events ---

TEST(MergeEvents, RowAndCollectionNotifications) {
  Shop target;
  target.Add("C1", "Ann", 1);
  target.set.AcceptChanges();
  Shop src;
  src.Add("C1", "Ann", 9);
  src.set.AcceptChanges();
  // Added after the accept, so C2 reaches the target as an added row, while C1 arrives as an
  // accepted one with a new age.
  src.Add("C2", "Bob", 2);
  src.set.get_Tables().Add(String("extra"));
  EventLog rows;
  rows.Attach(*target.customers);
  CollectionLog tables;
  tables.Attach(target.set);
  target.set.Merge(src.set);
  // Each merged row reports a single pair of events, in the source's row order, even though
  // values, originals and state may all be replaced.
  EXPECT_EQ(rows.text, "Changing(Change,C1) Changed(Change,C1) Changing(Add,C2) Changed(Add,C2)");
  EXPECT_EQ(tables.text, "1:extra ");
}

TEST(MergeRows, RowsThatSwapKeysAreEachMatchedOnce) {
  Shop target;
  target.Add("C1", "Ann", 1);
  target.Add("C2", "Bob", 2);
  target.set.AcceptChanges();
  Shop src;
  Ref<DataRow> a = src.Add("C1", "Ann", 1);
  Ref<DataRow> b = src.Add("C2", "Bob", 2);
  src.set.AcceptChanges();
  // The source enforces its key, so the swap needs a spare value: setting C2 directly would repeat
  // the key that the other row still has.
  a->set_Item(src.id, Object("tmp"));
  b->set_Item(src.id, Object("C1"));
  a->set_Item(src.id, Object("C2"));
  target.set.Merge(src.set);
  // Rows pair by original key, so the target's first row takes C2 while the second still holds it.
  // That passing repeat must not be refused, since the second row then moves to C1 and the keys
  // are distinct again.
  EXPECT_EQ(Dump(*target.customers), "Modified:C2,Ann,1|orig:C1,Ann,1\nModified:C1,Bob,2|orig:C2,Bob,2\n");
}

TEST(MergeEvents, AFailedMergeReportsItsRollback) {
  Orders target;
  target.Customer("C1", "Ann");
  target.set.AcceptChanges();
  Orders src;
  src.Customer("C1", "Ann B");
  src.set.set_EnforceConstraints(false);
  src.Order(7, "C404", 1);
  src.set.get_Tables().Add(String("extra"));
  EventLog customers, orders;
  customers.Attach(*target.customers);
  orders.Attach(*target.orders);
  CollectionLog tables;
  tables.Attach(target.set);
  EXPECT_THROW(target.set.Merge(src.set), ConstraintException);
  // The undo is announced like any other change, with the Rollback action and one pair per touched
  // row. This holds for the updated customer and, below, for the order that had been added.
  EXPECT_EQ(customers.text, "Changing(Change,C1) Changed(Change,C1) Changing(Rollback,C1) Changed(Rollback,C1)");
  EXPECT_EQ(orders.text, "Changing(Add,7) Changed(Add,7) Changing(Rollback,7) Changed(Rollback,7)");
  EXPECT_EQ(tables.text, "1:extra 2:extra ");
}

// Two source rows for one target row: refused before any row event when both keep their keys; a
// row whose key changes onto another's is found as it is merged, and the rows merged before it are
// reported as rolled back.
TEST(MergeEvents, TwoRowsForOneTargetRowAreRefusedEarlyWhereTheKeysShowIt) {
  struct Case {
    const char* label;
    void (*source)(Shop& src);
    const char* events;
  };
  const Case cases[] = {
      {"keys that differ in letter case",
       [](Shop& s) {
         s.Add("c1", "Ann B", 2);
         s.Add("C1", "Ann C", 3);
       },
       ""},
      {"a key changed onto a key merged after it",
       [](Shop& s) {
         Ref<DataRow> r = s.Add("C3", "Cy", 3);
         s.set.AcceptChanges();
         // The row matches the target's C3 by its original key, and its Changed event already
         // names C7. The next source row, c7, then collides with it. During the undo, Changing
         // still names C7 and Changed names the restored C3.
         r->set_Item(s.id, Object("C7"));
         s.Add("c7", "Gus", 7);
       },
       "Changing(Change,C3) Changed(Change,C7) Changing(Rollback,C7) Changed(Rollback,C3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Shop target;
    target.Add("C1", "Ann", 1);
    target.Add("C3", "Cy", 3);
    target.set.AcceptChanges();
    const std::string before = Dump(*target.customers);
    Shop src;
    // Has to be set before the rows are added, so that keys such as c1 and C1 can stand side by
    // side in the source.
    src.set.set_CaseSensitive(true);
    c.source(src);
    EventLog rows;
    rows.Attach(*target.customers);
    EXPECT_THROW(target.set.Merge(src.set), ConstraintException);
    EXPECT_EQ(Dump(*target.customers), before);
    EXPECT_EQ(rows.text, c.events);
  }
}

}  // namespace
}  // namespace dataset::testing
