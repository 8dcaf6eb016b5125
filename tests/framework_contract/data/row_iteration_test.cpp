// Iterating rows while they change, and removing the rows that match a test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data_fixture.h"
#include "orders_fixture.h"

namespace dataset::testing {
namespace {

// A row marked Deleted has no Current version, so its key is read from the Original one. A row
// renamed from C2 to KC2 and then deleted therefore prints as C2. The key must be the table's
// first column, and the row must still know its table after it was removed, since tests call this
// on detached rows.
std::string Id(const DataRow& r) {
  DataRowVersion v = r.HasVersion(DataRowVersion::Current) ? DataRowVersion::Current : DataRowVersion::Original;
  return Cast<String>(r.get_Item(r.get_Table()->get_Columns()[0], v)).str();
}

// Rows marked Deleted are listed too as long as the collection holds them. An empty table gives an
// empty string, which the "clear the table" case relies on.
std::string Ids(const DataTable& t) {
  std::string out;
  for (const DataRow* r : t.get_Rows()) out += (out.empty() ? "" : ",") + Id(*r);
  return out;
}

// A shop whose customers C1 to C5 have the ages 1 to 5, all Unchanged.
struct FiveCustomers : Shop {
  // Accepting the changes matters: Delete on an Added row takes it out of the collection at once,
  // while an Unchanged row stays and is only marked. Tests that delete inside a loop depend on
  // this.
  FiveCustomers() {
    for (int i = 1; i <= 5; ++i) Add(("C" + std::to_string(i)).c_str(), "N", i);
    customers->AcceptChanges();
  }
  DataRowCollection& rows() { return customers->get_Rows(); }
};

// Changes of the row collection that a loop's body (or a handler it sets off) may make. After each,
// the loop must stop at its next step with InvalidOperationException.
struct Mutation {
  const char* name;
  // Receives the row the loop stands on, which is C1 in both tests that use the list; cases that
  // change something else ignore it.
  std::function<void(FiveCustomers&, DataRow* current)> apply;
  const char* rows_after;  // the ids left in the table
};
// The list is built on the first call and shared by the tests. That works because the lambdas
// capture nothing and act only on the fixture passed in, which each test creates anew for every
// case.
const std::vector<Mutation>& Mutations() {
  static const std::vector<Mutation> all{
      {"remove the current row", [](FiveCustomers& s, DataRow* r) { s.rows().Remove(r); }, "C2,C3,C4,C5"},
      {"remove a later row", [](FiveCustomers& s, DataRow*) { s.rows().RemoveAt(3); }, "C1,C2,C3,C5"},
      {"add a row", [](FiveCustomers& s, DataRow*) { s.Add("C6", "N", 6); }, "C1,C2,C3,C4,C5,C6"},
      {"clear the table", [](FiveCustomers& s, DataRow*) { s.customers->Clear(); }, ""},
      {"accept a deletion",
       [](FiveCustomers&, DataRow* r) {
         // Delete alone would leave the row in the collection, marked; it is AcceptChanges that
         // takes it out and so counts as a change of the rows.
         r->Delete();
         r->AcceptChanges();
       },
       "C2,C3,C4,C5"},
      {"delete an added row",
       [](FiveCustomers& s, DataRow*) { s.Add("C6", "N", 6)->Delete(); },  // an added row leaves at once
       "C1,C2,C3,C4,C5"},
  };
  return all;
}

TEST(RowIteration, ChangingTheRowsStopsARangeForAtItsNextStep) {
  for (const Mutation& m : Mutations()) {
    SCOPED_TRACE(m.name);
    FiveCustomers s;
    int steps = 0;
    EXPECT_THROW(
        {
          for (DataRow* r : s.rows()) {
            // Counted before the change, so a final value of 1 shows that the body ran to its end
            // once and the throw came from the step to the next row.
            ++steps;
            m.apply(s, r);
            // The row the loop handed out stays readable, whatever became of it.
            EXPECT_EQ(Id(*r), "C1");
          }
        },
        InvalidOperationException);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(Ids(*s.customers), m.rows_after);
  }
}

TEST(RowIteration, ChangingTheRowsStopsTheEnumerator) {
  for (const Mutation& m : Mutations()) {
    SCOPED_TRACE(m.name);
    FiveCustomers s;
    DataRowEnumerator e = s.rows().GetEnumerator();
    ASSERT_TRUE(e.MoveNext());
    // The reference keeps the row alive through the cases that remove it, as the case itself gets
    // only a plain pointer.
    Ref<DataRow> current = e.get_Current();
    m.apply(s, current.get());
    EXPECT_THROW(e.get_Current(), InvalidOperationException);
    EXPECT_THROW(e.MoveNext(), InvalidOperationException);
    // Reset makes the enumerator usable again over the rows as they are now, so the count to match
    // is the one after the change, 0 for the cleared table.
    e.Reset();
    int n = 0;
    while (e.MoveNext()) ++n;
    EXPECT_EQ(n, s.rows().get_Count());
  }
}

TEST(RowIteration, AChangeMadeByAnEventHandlerStopsTheLoop) {
  // Changing a value raises RowChanged, whose handler removes another row.
  struct Remover {
    DataRowCollection* rows;
    void OnChanged(ReferenceObject*, const DataRowChangeEventArgs& e) {
      // Setting the age of C1 makes this remove the last row, C5. The loop then fails on its way
      // to C2, so the handler acts once and four rows remain.
      if (e.get_Action() == DataRowAction::Change) rows->RemoveAt(rows->get_Count() - 1);
    }
  };
  FiveCustomers s;
  Remover remover{&s.rows()};
  s.customers->add_RowChanged(DataRowChangeEventHandler(&remover, &Remover::OnChanged));
  EXPECT_THROW(
      {
        for (DataRow* r : s.rows()) r->set_Item(s.age, Object(0));
      },
      InvalidOperationException);
  EXPECT_EQ(Ids(*s.customers), "C1,C2,C3,C4");
}

TEST(RowIteration, ChangingValuesDuringALoopIsNoChangeOfTheRows) {
  // Keys, values and states may change under a loop; only adding or removing rows stops it.
  FiveCustomers s;
  int steps = 0;
  for (DataRow* r : s.rows()) {
    ++steps;
    // The new key goes into the Current version and the Original keeps the old one. Deleting row 2
    // drops KC2 and rejecting row 3 drops KC3, which is why the final list shows C2 and C3 without
    // the K.
    r->set_Item(s.id, Object("K" + Id(*r)));
    if (steps == 2) r->Delete();  // an Unchanged row stays, marked Deleted
    if (steps == 3) r->RejectChanges();
  }
  EXPECT_EQ(steps, 5);
  EXPECT_EQ(Ids(*s.customers), "KC1,C2,C3,KC4,KC5");
  // The lookup by key follows the edit made inside the loop.
  EXPECT_NE(s.rows().Find(Object("KC5")), nullptr);
}

TEST(RowIteration, ARowRemovedInALoopLivesUntilTheLoopEnds) {
  FiveCustomers s;
  Ref<DataRow> first = s.rows()[0];
  ASSERT_EQ(first->RefCountForTesting(), 2u);  // the collection and this test
  // The exception has to be caught outside the loop, so that the loop's iterators are gone before
  // the last count is taken.
  try {
    for (DataRow* r : s.rows()) {
      s.rows().Remove(r);
      EXPECT_EQ(first->RefCountForTesting(), 2u);  // this test and the live loop
      EXPECT_EQ(r->get_RowState(), DataRowState::Detached);
    }
  } catch (const InvalidOperationException&) {
  }
  EXPECT_EQ(first->RefCountForTesting(), 1u);  // the loop let go of it
}

TEST(RowIteration, IteratorsWorkWithStandardAlgorithms) {
  FiveCustomers s;
  const DataRowCollection& rows = s.rows();
  std::vector<DataRow*> copy(rows.begin(), rows.end());
  ASSERT_EQ(copy.size(), 5u);
  EXPECT_EQ(Id(*copy[4]), "C5");
  auto it = rows.begin();
  EXPECT_EQ(Id(**it++), "C1");
  EXPECT_EQ(Id(**it), "C2");
  // Reading at the end position, or through an iterator that belongs to no collection, throws
  // instead of being undefined.
  EXPECT_THROW(*rows.end(), InvalidOperationException);
  EXPECT_THROW(*DataRowCollection::iterator(), InvalidOperationException);
}

// ---- RemoveIf -----------------------------------------------------------------------------------

TEST(RemoveIf, RemovesTheMatchingRowsWithTheirEvents) {
  FiveCustomers s;
  s.rows()[1]->Delete();  // C2: Deleted, still in the rows
  EventLog log;
  log.Attach(*s.customers);
  Ref<DataRow> c3 = s.rows().Find(Object("C3"));
  std::string seen;
  int32_t n = s.rows().RemoveIf([&](const DataRow& r) {
    seen += Id(r);
    // The state is tested first because get_Item without a version reads the Current one, which
    // the deleted C2 lacks. C1, C3 and C5 match by odd age and C2 by its state, which makes 4.
    return r.get_RowState() == DataRowState::Deleted || Cast<int32_t>(r.get_Item("age")) % 2 == 1;
  });
  EXPECT_EQ(n, 4);
  EXPECT_EQ(seen, "C1C2C3C4C5");
  // Every matching row is asked before the first one is reported as deleted, so a handler can
  // still refuse while nothing has been removed.
  EXPECT_EQ(log.text,
            "Deleting(Delete,C1) Deleting(Delete,C2) Deleting(Delete,C3) Deleting(Delete,C5) "
            "Deleted(Delete,C1) Deleted(Delete,C2) Deleted(Delete,C3) Deleted(Delete,C5)");
  EXPECT_EQ(Ids(*s.customers), "C4");
  EXPECT_EQ(s.rows().Find(Object("C3")), nullptr);
  EXPECT_EQ(c3->get_RowState(), DataRowState::Detached);
  EXPECT_EQ(Id(*c3), "C3");
  // The freed keys can be used again.
  s.Add("C3", "N", 3);
  EXPECT_EQ(Ids(*s.customers), "C4,C3");
  EXPECT_EQ(s.rows().RemoveIf([](const DataRow&) { return false; }), 0);
}

TEST(RemoveIf, ARefusalLeavesEveryRow) {
  struct Refuser {
    std::string refuse;
    void OnDeleting(ReferenceObject*, const DataRowChangeEventArgs& e) {
      if (Id(*e.get_Row()) == refuse) throw ConstraintException("kept " + refuse);
    }
  };
  FiveCustomers s;
  // Being Added, this row would show in the dump if a refused removal changed states as well as
  // rows.
  s.Add("C6", "N", 6);  // an Added row
  const std::string before = Dump(*s.customers);
  EventLog log;
  log.Attach(*s.customers);
  Refuser refuser{"C4"};
  s.customers->add_RowDeleting(DataRowChangeEventHandler(&refuser, &Refuser::OnDeleting));
  EXPECT_THROW(s.rows().RemoveIf([](const DataRow& r) { return Id(r) != "C3"; }), ConstraintException);
  // C3 is missing because the test did not pick it, and C5 and C6 because the refusal at C4 ends
  // the asking.
  EXPECT_EQ(log.text, "Deleting(Delete,C1) Deleting(Delete,C2) Deleting(Delete,C4)");
  EXPECT_EQ(Dump(*s.customers), before);
  for (const char* id : {"C1", "C4", "C6"}) EXPECT_NE(s.rows().Find(Object(id)), nullptr) << id;
  EXPECT_THROW(s.Add("C1", "N", 1), ConstraintException);  // the key index still holds them
}

TEST(RemoveIf, ForeignKeysJudgeTheRowsThatStay) {
  Orders o;
  o.Customer("C1", "Ann");
  o.Customer("C2", "Bob");
  o.Order(1, "C1", 10);
  const std::string before = Describe(o.set);
  // Only C1 has an order, yet C2 stays as well: one row that may not leave holds back the whole
  // call.
  EXPECT_THROW(o.customers->get_Rows().RemoveIf([](const DataRow&) { return true; }), ConstraintException);
  EXPECT_EQ(Describe(o.set), before);
  EXPECT_EQ(o.customers->get_Rows().RemoveIf([](const DataRow& r) { return Id(r) == "C2"; }), 1);
  // Orders and their customers leave together in two calls, children first.
  EXPECT_EQ(o.orders->get_Rows().RemoveIf([](const DataRow&) { return true; }), 1);
  EXPECT_EQ(o.customers->get_Rows().RemoveIf([](const DataRow&) { return true; }), 1);
}

TEST(RemoveIf, ParentAndChildInOneTableLeaveTogether) {
  DataSet set(String("tree"));
  Ref<DataTable> t = set.get_Tables().Add(String("node"));
  Ref<DataColumn> id = t->get_Columns().Add(String("id"), Type::String());
  Ref<DataColumn> parent = t->get_Columns().Add(String("parent"), Type::String());
  t->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk"), id.get(), true));
  set.get_Relations().Add(String("up"), id.get(), parent.get());
  t->get_Rows().Add({Object("A"), Object(DBNull)});
  t->get_Rows().Add({Object("B"), Object("A")});  // child of A
  t->get_Rows().Add({Object("C"), Object("B")});  // child of B
  // The parent comes before its child in the rows; a row-by-row removal would refuse it.
  EXPECT_THROW(t->get_Rows().RemoveIf([](const DataRow& r) { return Id(r) == "A"; }), ConstraintException);
  // This picks A and B. C stays and still names B as its parent, so the call is refused, though A
  // alone would lose its only child along with it.
  EXPECT_THROW(t->get_Rows().RemoveIf([](const DataRow& r) { return Id(r) != "C"; }), ConstraintException);
  EXPECT_EQ(t->get_Rows().get_Count(), 3);
  // B is the parent of C, but both leave in the same call, so no remaining row points to a missing
  // parent.
  EXPECT_EQ(t->get_Rows().RemoveIf([](const DataRow& r) { return Id(r) != "A"; }), 2);
  EXPECT_EQ(Ids(*t), "A");
}

TEST(RemoveIf, ATestThatFailsOrChangesTheRowsRemovesNothing) {
  FiveCustomers s;
  EventLog log;
  log.Attach(*s.customers);
  struct Boom {};
  // C1 and C2 have already been accepted when the test throws at C3. They stay, because removal
  // starts only after the test has seen every row.
  EXPECT_THROW(s.rows().RemoveIf([](const DataRow& r) {
    if (Id(r) == "C3") throw Boom();
    return true;
  }),
               Boom);
  EXPECT_THROW(s.rows().RemoveIf([&](const DataRow& r) {
    if (Id(r) == "C3") s.Add("C9", "N", 9);
    return true;
  }),
               InvalidOperationException);
  EXPECT_THROW(s.rows().RemoveIf(nullptr), ArgumentNullException);
  // Only the addition of C9 is logged: none of the three failed calls got as far as asking a
  // Deleting handler.
  EXPECT_EQ(log.text, "Changing(Add,C9) Changed(Add,C9)");
  EXPECT_EQ(Ids(*s.customers), "C1,C2,C3,C4,C5,C9");
}

TEST(RemoveIf, AHandlerThatChangesTheRowsWhileTheyAreAskedRemovesNothing) {
  struct Adder {
    FiveCustomers* s;
    void OnDeleting(ReferenceObject*, const DataRowChangeEventArgs& e) {
      // Here the test has already passed all rows, and the change comes in the next phase, between
      // asking about C2 and C3. The added C9 is kept, while the removal is given up.
      if (Id(*e.get_Row()) == "C2") s->Add("C9", "N", 9);
    }
  };
  FiveCustomers s;
  Adder adder{&s};
  s.customers->add_RowDeleting(DataRowChangeEventHandler(&adder, &Adder::OnDeleting));
  EXPECT_THROW(s.rows().RemoveIf([](const DataRow&) { return true; }), InvalidOperationException);
  EXPECT_EQ(Ids(*s.customers), "C1,C2,C3,C4,C5,C9");
}

TEST(RemoveIf, AnErrorAfterTheRemovalReachesTheCallerOnceEveryRowIsReported) {
  struct Failing {
    std::string seen;
    void OnDeleted(ReferenceObject*, const DataRowChangeEventArgs& e) {
      seen += Id(*e.get_Row());
      // The text is 2 characters long after C1 and 4 after C2, so the handler throws for these two
      // rows and accepts C3 and C4.
      if (seen.size() <= 4) throw ConstraintException("after " + seen);
    }
  };
  FiveCustomers s;
  Failing failing;
  s.customers->add_RowDeleted(DataRowChangeEventHandler(&failing, &Failing::OnDeleted));
  try {
    s.rows().RemoveIf([](const DataRow& r) { return Id(r) != "C5"; });
    ADD_FAILURE() << "no error";
  } catch (const ConstraintException& e) {
    EXPECT_STREQ(e.what(), "after C1");  // the first error, not a later one
  }
  // All four rows were reported although two reports failed, and the error does not bring the
  // removed rows back.
  EXPECT_EQ(failing.seen, "C1C2C3C4");
  EXPECT_EQ(Ids(*s.customers), "C5");
}

}  // namespace
}  // namespace dataset::testing
