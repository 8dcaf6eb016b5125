// Row events: order, actions, errors from handlers, nested changes.
#include <gtest/gtest.h>

#include "data_fixture.h"

namespace dataset::testing {
namespace {

TEST(RowEvents, EachOperationRaisesItsPair) {
  Shop s;
  EventLog log;
  log.Attach(*s.customers);
  Ref<DataRow> r = s.Add("C1", "Ann", 1);
  r->set_Item(s.age, Object(2));
  // Accepting and rejecting a row use the same Changing/Changed pair as an edit, with Commit and
  // Rollback as the action; only the deletions below use the other pair.
  r->AcceptChanges();
  r->set_Item(s.age, Object(3));
  r->RejectChanges();
  r->Delete();
  s.Add("C2", "Bob", 2);
  // C2 was never accepted, yet removing it reports the Delete action, just as Delete() does for
  // the row C1.
  s.customers->get_Rows().Remove(s.customers->get_Rows().Find(Object("C2")));
  EXPECT_EQ(log.text,
            "Changing(Add,C1) Changed(Add,C1) "
            "Changing(Change,C1) Changed(Change,C1) "
            "Changing(Commit,C1) Changed(Commit,C1) "
            "Changing(Change,C1) Changed(Change,C1) "
            "Changing(Rollback,C1) Changed(Rollback,C1) "
            "Deleting(Delete,C1) Deleted(Delete,C1) "
            "Changing(Add,C2) Changed(Add,C2) "
            "Deleting(Delete,C2) Deleted(Delete,C2)");
}

TEST(RowEvents, RowJoinsBetweenChangingAndChanged) {
  struct Probe {
    DataTable* table;
    std::string seen;
    // Runs before the row is stored, so a handler at this point cannot find the new row through
    // the table; it has to use the row in the event arguments.
    void OnChanging(ReferenceObject*, const DataRowChangeEventArgs& e) {
      seen += "changing:" + std::to_string(table->get_Rows().get_Count()) + ":" + ToString(e.get_Row()->get_RowState());
    }
    void OnChanged(ReferenceObject* sender, const DataRowChangeEventArgs& e) {
      seen += " changed:" + std::to_string(table->get_Rows().get_Count()) + ":" + ToString(e.get_Row()->get_RowState());
      // The sender arrives as a base pointer, and comparing it with the table shows that the
      // table, not the row, is named as the source.
      seen += sender == table ? " sender=table" : " sender=?";
    }
  };
  Shop s;
  Probe p{s.customers.get(), ""};
  s.customers->add_RowChanging(DataRowChangeEventHandler(&p, &Probe::OnChanging));
  s.customers->add_RowChanged(DataRowChangeEventHandler(&p, &Probe::OnChanged));
  s.Add("C1", "Ann", 1);
  EXPECT_EQ(p.seen, "changing:0:Detached changed:1:Added sender=table");
}

TEST(RowEvents, HandlerErrorReachesTheCallerUnchanged) {
  struct Boom : std::exception {};
  struct Thrower {
    void OnChanged(ReferenceObject*, const DataRowChangeEventArgs&) { throw Boom(); }
  };
  Shop s;
  Thrower t;
  s.customers->add_RowChanged(DataRowChangeEventHandler(&t, &Thrower::OnChanged));
  EXPECT_THROW(s.Add("C1", "Ann", 1), Boom);
  // The error came after the change: the row is in.
  EXPECT_EQ(s.customers->get_Rows().get_Count(), 1);
  // A second handler built from the same object and method removes the first one, so removal goes
  // by what the handler calls. If the first were still attached, the next Add would throw Boom.
  s.customers->remove_RowChanged(DataRowChangeEventHandler(&t, &Thrower::OnChanged));
  s.Add("C2", "Bob", 2);
  EXPECT_EQ(s.customers->get_Rows().get_Count(), 2);
}

TEST(RowEvents, HandlerMayChangeOtherRowsOfTheTable) {
  struct Cascade {
    Shop* shop;
    std::string log;
    void OnChanged(ReferenceObject*, const DataRowChangeEventArgs& e) {
      std::string id = Cast<String>(e.get_Row()->get_Item(shop->id)).str();
      log += "[" + id;
      // Adding C1 logs "[C1" and adds C2 before the bracket closes; C2's call edits C1, which logs
      // "[C1]" and goes no deeper. Both conditions ask for the Add action, and that ends the
      // recursion, since the edit arrives as Change.
      if (id == "C1" && e.get_Action() == DataRowAction::Add) shop->Add("C2", "nested", 2);
      if (id == "C2" && e.get_Action() == DataRowAction::Add)
        shop->customers->get_Rows().Find(Object("C1"))->set_Item(shop->age, Object(10));
      log += "]";
    }
  };
  Shop s;
  Cascade c{&s, ""};
  s.customers->add_RowChanged(DataRowChangeEventHandler(&c, &Cascade::OnChanged));
  s.Add("C1", "Ann", 1);
  EXPECT_EQ(c.log, "[C1[C2[C1]]]");
  EXPECT_EQ(Cast<int32_t>(s.customers->get_Rows().Find(Object("C1"))->get_Item(s.age)), 10);
}

TEST(RowEvents, DerivedTableHooksRunForEveryNotification) {
  // Overrides one hook of each event pair. No handler is ever attached, so the log shows that the
  // hooks run without subscribers. Each override calls the base method before it logs.
  struct Audited : DataTable {
    std::string log;
    explicit Audited(String n) : DataTable(std::move(n)) {}
    void OnRowChanging(const DataRowChangeEventArgs& e) override {
      DataTable::OnRowChanging(e);
      log += std::string("changing:") + ToString(e.get_Action()) + " ";
    }
    void OnRowDeleted(const DataRowChangeEventArgs& e) override {
      DataTable::OnRowDeleted(e);
      log += std::string("deleted:") + ToString(e.get_Action()) + " ";
    }
  };
  auto t = MakeRef<Audited>(String("a"));
  auto id = t->get_Columns().Add(String("id"));
  Ref<DataRow> r = t->get_Rows().Add({Object("x")});
  r->Delete();
  EXPECT_EQ(t->log, "changing:Add deleted:Delete ");
}

}  // namespace
}  // namespace dataset::testing
