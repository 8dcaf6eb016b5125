// Accepting and rejecting the changes of a table or a data set: one operation over all its rows,
// judged on the result as a whole, all or nothing.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "data_fixture.h"
#include "orders_fixture.h"

namespace dataset::testing {
namespace {

// Selects whether an operation goes through the customers table or through the whole data set.
// Tests that loop over kScopes hold both entry points to the same outcome.
enum class Scope { Table, DataSet };
const Scope kScopes[] = {Scope::Table, Scope::DataSet};
const char* Name(Scope s) { return s == Scope::Table ? "table" : "data set"; }

void Reject(Shop& s, Scope scope) {
  if (scope == Scope::Table)
    s.customers->RejectChanges();
  else
    s.set.RejectChanges();
}

void Accept(Shop& s, Scope scope) {
  if (scope == Scope::Table)
    s.customers->AcceptChanges();
  else
    s.set.AcceptChanges();
}

// Changes whose rollback, taken one row at a time, would meet another row's key still in place.
TEST(RejectChanges, KeysAreJudgedOnTheRolledBackRowsTogether) {
  // Each change starts from two accepted rows, C1 and C2, and must leave a state that the rollback
  // can undo completely.
  struct Case {
    const char* what;
    std::function<void(Shop&, DataRow& c1, DataRow& c2)> change;
  };
  const Case cases[] = {
      {"two rows exchange keys",
       [](Shop& s, DataRow& c1, DataRow& c2) {
         // The detour through "tmp" is needed because C2 is still taken. Afterwards c1 holds C2
         // and c2 holds C1, so restoring either row alone would collide with the other.
         c1.set_Item(s.id, Object("tmp"));
         c2.set_Item(s.id, Object("C1"));
         c1.set_Item(s.id, Object("C2"));
       }},
      {"an added row takes the key that a changed row gave up",
       [](Shop& s, DataRow& c1, DataRow&) {
         // Frees C1 for the new row. Rolling back c1 alone would then meet the added row, which is
         // still holding C1.
         c1.set_Item(s.id, Object("C9"));
         s.Add("C1", "New", 9);
       }},
      {"an added row takes the key of a deleted row",
       [](Shop& s, DataRow& c1, DataRow&) {
         c1.Delete();
         s.Add("C1", "New", 9);
       }},
  };
  for (const Case& c : cases)
    for (Scope scope : kScopes) {
      SCOPED_TRACE(std::string(c.what) + ", " + Name(scope));
      Shop s;
      Ref<DataRow> c1 = s.Add("C1", "Ann", 1), c2 = s.Add("C2", "Bob", 2);
      s.set.AcceptChanges();
      // Taken after the accept, so it shows the original values that the rollback has to bring
      // back.
      const std::string before = Dump(*s.customers);
      c.change(s, *c1, *c2);
      ASSERT_NO_THROW(Reject(s, scope));
      EXPECT_EQ(Dump(*s.customers), before);
      // The lookups test the key index apart from the row contents that Dump compares: C1 and C2
      // must lead to their original rows, and C9 to none.
      EXPECT_EQ(s.customers->get_Rows().Find(Object("C1")), c1);
      EXPECT_EQ(s.customers->get_Rows().Find(Object("C2")), c2);
      EXPECT_EQ(s.customers->get_Rows().Find(Object("C9")), nullptr);
      EXPECT_THROW(s.Add("C1", "Cy", 3), ConstraintException);
      // The key used during the exchange must be free again; an entry left behind in the index
      // would refuse this add.
      EXPECT_NE(s.Add("tmp", "Cy", 3), nullptr);
    }
}

TEST(RejectChanges, EventsComeForEveryRowAroundTheWholeChange) {
  Shop s;
  Ref<DataRow> c1 = s.Add("C1", "Ann", 1), c2 = s.Add("C2", "Bob", 2);
  s.customers->AcceptChanges();
  c1->set_Item(s.id, Object("tmp"));
  c2->set_Item(s.id, Object("C1"));
  c1->set_Item(s.id, Object("C2"));
  s.Add("C3", "Cy", 3);
  EventLog log;
  log.Attach(*s.customers);
  s.customers->RejectChanges();
  // Every Changing comes before the first Changed. The log shows the key a row has at that moment,
  // so c1 appears as C2 before the rollback and as C1 after it.
  EXPECT_EQ(log.text,
            "Changing(Rollback,C2) Changing(Rollback,C1) Changing(Rollback,C3) "
            "Changed(Rollback,C1) Changed(Rollback,C2) Changed(Rollback,C3)");
}

// The rolled-back rows would break a rule that came in after the change: nothing is rolled back.
TEST(RejectChanges, ARefusedResultLeavesEveryRowAsItWas) {
  struct Case {
    const char* what;
    std::function<void(Shop&, DataRow& keyed)> arrange;  // runs after keyed's key became "z"
    std::function<void(Shop&, Scope)> expect_refusal;
  };
  const Case cases[] = {
      {"a key repeats under the case rule set since",
       [](Shop& s, DataRow&) { s.customers->set_CaseSensitive(false); },
       [](Shop& s, Scope scope) { EXPECT_THROW(Reject(s, scope), ConstraintException); }},
      {"a column became required since",
       [](Shop& s, DataRow& keyed) {
         // With 5 in place, no current row has a null age, so only the rolled-back value can break
         // the new rule.
         keyed.set_Item(s.age, Object(5));  // its original age is a null marker
         s.age->set_AllowDBNull(false);
       },
       [](Shop& s, Scope scope) { EXPECT_THROW(Reject(s, scope), NoNullAllowedException); }},
  };
  for (const Case& c : cases)
    for (Scope scope : kScopes) {
      SCOPED_TRACE(std::string(c.what) + ", " + Name(scope));
      Shop s;
      // Lets the keys "x" and "X" stand side by side. Once keyed has moved to "z", the first case
      // turns this off, and bringing "x" back would then repeat "X".
      s.customers->set_CaseSensitive(true);
      Ref<DataRow> first = s.Add("C1", "Ann", 1);
      Ref<DataRow> keyed = s.customers->get_Rows().Add({Object("x"), Object("Bob"), DBNull});
      s.Add("X", "Cy", 3);
      Ref<DataRow> gone = s.Add("C4", "Dee", 4);
      s.set.AcceptChanges();
      first->set_Item(s.name, Object("Ann B."));  // rolled back first when taken row by row
      keyed->set_Item(s.id, Object("z"));
      gone->Delete();
      s.Add("C5", "Eve", 5);
      c.arrange(s, *keyed);
      const std::string before = Dump(*s.customers);
      EventLog log;
      log.Attach(*s.customers);
      c.expect_refusal(s, scope);
      EXPECT_EQ(Dump(*s.customers), before);
      // Four rows have pending changes, and each gets its Changing before the result is refused;
      // no Changed follows. The row X is unchanged, so it raises nothing, and the deleted row is
      // shown by its original key, C4.
      EXPECT_EQ(log.text, "Changing(Rollback,C1) Changing(Rollback,z) Changing(Rollback,C4) Changing(Rollback,C5)");
      EXPECT_EQ(s.customers->get_Rows().Find(Object("z")), keyed);
      EXPECT_NE(s.customers->get_Rows().Find(Object("C5")), nullptr);
      EXPECT_EQ(s.customers->get_Rows().Find(Object("C4")), nullptr);
      // Counts C1, z, X, the added C5 and the deleted C4, which stays in the collection until its
      // deletion is accepted even though Find no longer returns it.
      EXPECT_EQ(s.customers->get_Rows().get_Count(), 5);
      // C5 must still be guarded by the key index, not merely present in the list of rows.
      EXPECT_THROW(s.Add("C5", "Fay", 6), ConstraintException);
    }
}

struct Refuser {
  int calls = 0;
  int refuse_at = 0;  // the call that throws; 0: none
  void On(ReferenceObject*, const DataRowChangeEventArgs&) {
    // The counter goes up before the comparison, so the first call is number 1 and a refuse_at of
    // 0 never matches.
    if (++calls == refuse_at) throw std::runtime_error("handler refuses");
  }
};

TEST(AcceptAndRejectChanges, AHandlerRefusingBeforeTheChangeLeavesEveryRow) {
  for (bool accept : {true, false})
    for (Scope scope : kScopes) {
      SCOPED_TRACE(std::string(accept ? "accept, " : "reject, ") + Name(scope));
      Shop s;
      Ref<DataRow> c1 = s.Add("C1", "Ann", 1);
      Ref<DataRow> c2 = s.Add("C2", "Bob", 2);
      s.set.AcceptChanges();
      c1->set_Item(s.age, Object(10));
      c2->Delete();
      s.Add("C3", "Cy", 3);
      const std::string before = Dump(*s.customers);
      // Refuses on the second call, when one row's Changing has already gone through. If rows were
      // changed one by one, the first would be altered by then and the dump would differ.
      Refuser refuser{0, 2};
      s.customers->add_RowChanging(DataRowChangeEventHandler(&refuser, &Refuser::On));
      EXPECT_THROW(accept ? Accept(s, scope) : Reject(s, scope), std::runtime_error);
      EXPECT_EQ(Dump(*s.customers), before);
      EXPECT_TRUE(s.customers->HasChanges());
    }
}

TEST(AcceptAndRejectChanges, AHandlerFailingAfterTheChangeStopsNoOtherRow) {
  for (bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accept" : "reject");
    Shop s;
    Ref<DataRow> c1 = s.Add("C1", "Ann", 1);
    Ref<DataRow> c2 = s.Add("C2", "Bob", 2);
    s.customers->AcceptChanges();
    c1->set_Item(s.age, Object(10));
    c2->set_Item(s.age, Object(20));
    s.Add("C3", "Cy", 3);
    // Fails on the very first Changed, when the change is already made. The count of 3 below shows
    // that the remaining rows are still notified before the error reaches the caller.
    Refuser refuser{0, 1};
    s.customers->add_RowChanged(DataRowChangeEventHandler(&refuser, &Refuser::On));
    EXPECT_THROW(accept ? s.customers->AcceptChanges() : s.customers->RejectChanges(), std::runtime_error);
    EXPECT_EQ(refuser.calls, 3);
    EXPECT_FALSE(s.customers->HasChanges());
    // Accepting keeps the new age of 20, while rejecting restores the accepted 2. The added row C3
    // likewise stays or goes, giving 3 or 2 rows.
    EXPECT_EQ(Cast<int32_t>(c2->get_Item(s.age)), accept ? 20 : 2);
    EXPECT_EQ(s.customers->get_Rows().get_Count(), accept ? 3 : 2);
  }
}

// Parent and child rows added together leave together; a parent alone may not leave its child.
TEST(RejectChanges, ForeignKeysAreJudgedOnTheResult) {
  Orders o;
  o.Customer("C1", "Ann");
  o.Order(1, "C1", 50);
  o.set.AcceptChanges();
  const std::string accepted = Describe(o.set);
  o.Customer("C2", "Bob");
  o.Order(2, "C2", 70);
  // Order 2 refers to the new customer C2. Both are pending additions and leave in one operation,
  // so no order is left without its customer, whichever table is handled first.
  EXPECT_NO_THROW(o.set.RejectChanges());
  EXPECT_EQ(Describe(o.set), accepted);

  o.Customer("C2", "Bob");
  o.Order(2, "C2", 70);
  const std::string changed = Describe(o.set);
  // Rejecting the customers alone would remove C2 while order 2 still points to it, so the call is
  // refused and both tables stay as they were.
  EXPECT_THROW(o.customers->RejectChanges(), ConstraintException);
  EXPECT_EQ(Describe(o.set), changed);
  // Taken table by table, the orders must go first: once order 2 is gone, nothing refers to C2 and
  // the customers can be rolled back.
  o.orders->RejectChanges();
  o.customers->RejectChanges();
  EXPECT_EQ(Describe(o.set), accepted);
}

}  // namespace
}  // namespace dataset::testing
