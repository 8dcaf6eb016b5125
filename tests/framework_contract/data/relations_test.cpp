// Relations beyond the single-column case, and what Clone, Copy and Reset do with relations and
// their keys.
#include <gtest/gtest.h>

#include "data_fixture.h"
#include "orders_fixture.h"

namespace dataset::testing {
namespace {

TEST(Relations, CompositeKeysLinkParentAndChildRows) {
  DataSet set;
  auto orders = set.get_Tables().Add(String("order"));
  auto oregion = orders->get_Columns().Add(String("region"));
  auto ono = orders->get_Columns().Add(String("no"), Type::Int32());
  orders->set_PrimaryKey({oregion.get(), ono.get()});
  auto lines = set.get_Tables().Add(String("line"));
  auto lregion = lines->get_Columns().Add(String("region"));
  auto lno = lines->get_Columns().Add(String("no"), Type::Int32());
  lines->get_Columns().Add(String("pos"), Type::Int32());
  // The two lists are matched by position: oregion pairs with lregion and ono with lno, while pos
  // stays outside the link.
  auto rel = MakeRef<DataRelation>(String("order_lines"), std::vector<DataColumn*>{oregion.get(), ono.get()},
                                   std::vector<DataColumn*>{lregion.get(), lno.get()});
  set.get_Relations().Add(rel);
  Ref<DataRow> north1 = orders->get_Rows().Add({Object("north"), Object(1)});
  orders->get_Rows().Add({Object("north"), Object(2)});
  orders->get_Rows().Add({Object("south"), Object(1)});
  Ref<DataRow> a = lines->get_Rows().Add({Object("NORTH"), Object(1), Object(1)});  // the parent's case rule
  lines->get_Rows().Add({Object("north"), Object(1), Object(2)});
  lines->get_Rows().Add({Object("south"), Object(1), Object(1)});
  // The children of (north, 1) are the lines NORTH,1,1 and north,1,2. The line south,1,1 shares
  // only the number and does not count.
  EXPECT_EQ(north1->GetChildRows(rel.get()).size(), 2u);
  EXPECT_EQ(a->GetParentRow(rel.get()), north1);
  // Every key column must match; a key with a null marker needs no parent.
  EXPECT_THROW(lines->get_Rows().Add({Object("south"), Object(2), Object(1)}), ConstraintException);
  // No order has the region west, so this row gets in only because its number is null.
  Ref<DataRow> loose = lines->get_Rows().Add({Object("west"), DBNull, Object(1)});
  EXPECT_EQ(loose->GetParentRow(rel.get()), nullptr);
  // Two lines still point at (north, 1), so the parent can neither go nor change half of its key,
  // here the number from 1 to 9.
  EXPECT_THROW(north1->Delete(), ConstraintException);
  EXPECT_THROW(north1->set_Item(ono, Object(9)), ConstraintException);
}

TEST(Relations, WithoutConstraintsAllowOrphansAndAddNoKeys) {
  DataSet set;
  auto customers = set.get_Tables().Add(String("customer"));
  auto cid = customers->get_Columns().Add(String("id"));
  auto orders = set.get_Tables().Add(String("order"));
  auto ocust = orders->get_Columns().Add(String("cust"));
  // The false leaves out both the unique key on customer.id and the foreign key on order.cust. The
  // relation can still be navigated but enforces nothing.
  auto rel = set.get_Relations().Add(String("loose"), cid.get(), ocust.get(), false);
  EXPECT_EQ(customers->get_Constraints().get_Count(), 0);
  EXPECT_EQ(orders->get_Constraints().get_Count(), 0);
  EXPECT_EQ(rel->get_ChildKeyConstraint(), nullptr);
  Ref<DataRow> orphan = orders->get_Rows().Add({Object("nobody")});
  EXPECT_EQ(orphan->GetParentRow(rel.get()), nullptr);
  Ref<DataRow> ann = customers->get_Rows().Add({Object("ann")});
  // Navigation works without any key and still ignores case, so ANN finds the parent ann.
  EXPECT_EQ(orders->get_Rows().Add({Object("ANN")})->GetParentRow(rel.get()), ann);
  ann->Delete();  // nothing forbids it
}

TEST(Relations, SelfReferenceWithinOneTable) {
  DataSet set;
  auto staff = set.get_Tables().Add(String("staff"));
  auto id = staff->get_Columns().Add(String("id"));
  auto boss = staff->get_Columns().Add(String("boss"));
  staff->set_PrimaryKey({id.get()});
  auto rel = set.get_Relations().Add(String("reports"), id.get(), boss.get());
  // The null boss lets the first row in while there is no other row that could be its parent.
  Ref<DataRow> root = staff->get_Rows().Add({Object("ceo"), DBNull});
  staff->get_Rows().Add({Object("cto"), Object("ceo")});
  EXPECT_EQ(root->GetChildRows(rel.get()).size(), 1u);
  EXPECT_THROW(staff->get_Rows().Add({Object("x"), Object("nobody")}), ConstraintException);
  // The row cto still names ceo as its boss, so the parent must stay even though both rows are in
  // the same table.
  EXPECT_THROW(root->Delete(), ConstraintException);
  // A table's own Clone keeps a foreign key that stays within the table, on the clone's columns.
  Ref<DataTable> clone = staff->Clone();
  // The clone also carries the unique constraint of its primary key. The cast skips that one and
  // picks out the foreign key.
  ForeignKeyConstraint* fk = nullptr;
  for (Constraint* c : clone->get_Constraints())
    if (auto* f = dynamic_cast<ForeignKeyConstraint*>(c)) fk = f;
  ASSERT_NE(fk, nullptr);
  // Both ends must be the clone. A related table that was still staff would judge the clone's rows
  // by the rows of staff.
  EXPECT_EQ(fk->get_Table(), clone.get());
  EXPECT_EQ(fk->get_RelatedTable(), clone.get());
  clone->get_Rows().Add({Object("a"), DBNull});
  // The clone holds only the row a, so the boss zz has no parent there, which shows that the
  // copied key is enforced and not just listed.
  EXPECT_THROW(clone->get_Rows().Add({Object("b"), Object("zz")}), ConstraintException);
}

// A data set class with a table of its own: its Clone must come out of this class, with the
// source's schema in place of its own.
struct Branch : DataSet {
  // Each new instance starts with the table scratch, so Clone has to clear what the constructor
  // made before it brings in the source's schema.
  Branch() : DataSet(String("branch")) { get_Tables().Add(String("scratch")); }
  // Gives Clone an instance of this class, which the dynamic_cast to Branch in the next test
  // depends on.
  std::unique_ptr<DataSet> CreateInstance() const override { return std::make_unique<Branch>(); }
};

TEST(DataSetClone, CopiesRelationsAndKeysButNoRowsIntoTheDerivedClass) {
  Branch src;
  // With scratch gone from the source, a clone that kept the constructor's table would show it as
  // an extra entry in Describe.
  src.get_Tables().Remove("scratch");
  AddOrderSchema(src);
  // The settings get values of their own, so that one left behind by Clone shows up in the checks
  // below.
  src.set_Namespace(String("urn:shop"));
  src.set_Prefix(String("s"));
  src.set_Locale(CultureInfo("zh-CN"));
  src.set_CaseSensitive(true);
  auto customers = src.get_Tables().get_Item("customer");
  customers->get_Rows().Add({Object("C1"), Object("Ann")});
  src.get_Tables().get_Item("order")->get_Rows().Add({Object(1), Object("C1"), Object(5)});

  std::unique_ptr<DataSet> clone = src.Clone();
  ASSERT_NE(dynamic_cast<Branch*>(clone.get()), nullptr);
  EXPECT_EQ(clone->get_DataSetName(), "branch");
  EXPECT_EQ(clone->get_Namespace(), "urn:shop");
  EXPECT_EQ(clone->get_Prefix(), "s");
  EXPECT_EQ(clone->get_Locale().Name(), "zh-CN");
  EXPECT_TRUE(clone->get_CaseSensitive());
  EXPECT_TRUE(clone->get_EnforceConstraints());
  // Rows are left out of the comparison because the source has one customer and one order while
  // the clone must have none.
  EXPECT_EQ(Describe(*clone, false), Describe(src, false));
  for (const DataTable* t : clone->get_Tables()) EXPECT_EQ(t->get_Rows().get_Count(), 0);

  auto ccust = clone->get_Tables().get_Item("customer");
  auto corders = clone->get_Tables().get_Item("order");
  DataRelation* rel = clone->get_Relations().Find("customer_orders");
  ASSERT_NE(rel, nullptr);
  // The keys must join the clone's own tables. A key that still referred to a table of src would
  // tie the two sets together.
  EXPECT_EQ(rel->get_ParentKeyConstraint()->get_Table(), ccust.get());
  EXPECT_EQ(rel->get_ChildKeyConstraint()->get_Table(), corders.get());
  EXPECT_EQ(rel->get_ChildKeyConstraint()->get_RelatedTable(), ccust.get());
  // The same order is refused at first and accepted once the clone has its own C1; the C1 in the
  // source does not count.
  EXPECT_THROW(corders->get_Rows().Add({Object(1), Object("C1"), Object(5)}), ConstraintException);  // no C1 here
  ccust->get_Rows().Add({Object("C1"), Object("Ann")});
  corders->get_Rows().Add({Object(1), Object("C1"), Object(5)});
  // The source still has its single order, so the row added to the clone did not reach it.
  EXPECT_EQ(src.get_Tables().get_Item("order")->get_Rows().get_Count(), 1);
}

TEST(DataSetCopy, BringsRowsWithStatesAndOriginals) {
  Orders src;
  src.Customer("C1", "Ann");
  src.Customer("C2", "Bob");
  src.Order(1, "C1", 10);
  src.Order(2, "C2", 20);
  // Accepting here gives the rows original values, so the edits below leave a mix of states: C2
  // Modified, order 2 Deleted, order 3 Added and the others Unchanged.
  src.set.AcceptChanges();
  src.customers->get_Rows().Find(Object("C2"))->set_Item(src.cname, Object("Bobby"));
  src.orders->get_Rows().Find(Object(2))->Delete();
  src.Order(3, "C1", 30);

  std::unique_ptr<DataSet> copy = src.set.Copy();
  // Describe prints rows through Dump, so this compares states and original values as well as the
  // schema.
  EXPECT_EQ(Describe(*copy), Describe(src.set));
  auto ccust = copy->get_Tables().get_Item("customer");
  ASSERT_NE(ccust, nullptr);
  EXPECT_NE(ccust->get_Rows()[0], src.customers->get_Rows()[0]);
  // The text is taken before the copy is edited, so a row value shared between the two sets would
  // make the later comparison fail.
  const std::string source_rows = Dump(*src.customers);
  ccust->get_Rows()[0]->set_Item("name", Object("changed"));
  EXPECT_EQ(Dump(*src.customers), source_rows);
  // The copy's foreign key sees the copy's rows: C2 still has a (deleted) order, C1 live ones.
  EXPECT_THROW(ccust->get_Rows().Find(Object("C1"))->Delete(), ConstraintException);
  // This works only if the copy received the original values. Order 2 returns from Deleted, order
  // 3 was merely Added and disappears, and two Unchanged rows remain.
  copy->RejectChanges();
  EXPECT_EQ(Dump(*copy->get_Tables().get_Item("order")),
            "Unchanged:1,C1,10|orig:1,C1,10\nUnchanged:2,C2,20|orig:2,C2,20\n");
}

TEST(DataSetReset, RelationsGoFirstThenTablesLastAddedFirst) {
  Orders o;
  auto notes = o.set.get_Tables().Add(String("note"));
  auto ncust = notes->get_Columns().Add(String("cust"));
  // This foreign key belongs to no relation, so removing customer_orders does not take it away,
  // and Reset still has to get past it when it removes the tables. The first list names the parent
  // column, the second the child column.
  notes->get_Constraints().Add(MakeRef<ForeignKeyConstraint>(
      String("note_customer"), std::vector<DataColumn*>{o.cid.get()}, std::vector<DataColumn*>{ncust.get()}));
  o.Customer("C1", "Ann");
  o.Order(1, "C1", 10);
  notes->get_Rows().Add({Object("C1")});
  CollectionLog log;
  // Attached after the setup, so the text holds just what Reset raises, with 2 as the number for a
  // removal.
  log.Attach(o.set);
  o.set.Reset();
  // The tables were added as customer, order, note and leave in reverse. That way the tables with
  // foreign keys go before customer, to which those keys refer.
  EXPECT_EQ(log.text, "2:customer_orders 2:note 2:order 2:customer ");
  EXPECT_EQ(o.set.get_Tables().get_Count(), 0);
  EXPECT_EQ(o.set.get_Relations().get_Count(), 0);
  // The former tables live on without rows or foreign keys; the names are free again.
  EXPECT_EQ(o.customers->get_DataSet(), nullptr);
  EXPECT_EQ(o.customers->get_Rows().get_Count(), 0);
  EXPECT_EQ(notes->get_Constraints().get_Count(), 0);
  // Building the schema again would throw DuplicateNameException if customer or order were still
  // taken in the set.
  AddOrderSchema(o.set);
  EXPECT_EQ(o.set.get_Relations().get_Count(), 1);
}

}  // namespace
}  // namespace dataset::testing
