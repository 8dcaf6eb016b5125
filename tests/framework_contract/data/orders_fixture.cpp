/*
 * Builds the customer and order schema shared by the tests, and turns data sets and collection
 * events into text that the tests can compare. The Orders constructor fills its set through
 * AddOrderSchema and then looks up the tables, columns and relation by name, so its handles point
 * at the objects inside the set. Describe walks the tables, then the relations, and leaves the row
 * text to Dump. CollectionLog gathers its text while events arrive, so it holds only changes made
 * after Attach.
 */
#include "orders_fixture.h"

namespace dataset::testing {

void AddOrderSchema(DataSet& set) {
  auto customers = set.get_Tables().Add(String("customer"));
  auto cid = customers->get_Columns().Add(String("id"), Type::String());
  customers->get_Columns().Add(String("name"), Type::String())->set_AllowDBNull(false);
  // The true makes this unique constraint the primary key, which Find searches and which stops id
  // from holding nulls.
  customers->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk_customer"), cid.get(), true));
  auto orders = set.get_Tables().Add(String("order"));
  auto ono = orders->get_Columns().Add(String("no"), Type::Int32());
  auto ocust = orders->get_Columns().Add(String("cust"), Type::String());
  orders->get_Columns().Add(String("amount"), Type::Int32());
  orders->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk_order"), ono.get(), true));
  // With no fourth argument the relation brings its foreign key along, so an order needs an
  // existing customer or a null cust.
  set.get_Relations().Add(String("customer_orders"), cid.get(), ocust.get());
}

Orders::Orders() {
  // The schema has to exist before the lookups: get_Item answers an unknown table or column name
  // with null instead of throwing, so a name that differs from AddOrderSchema would leave an empty
  // handle.
  AddOrderSchema(set);
  customers = set.get_Tables().get_Item("customer");
  orders = set.get_Tables().get_Item("order");
  cid = customers->get_Columns().get_Item("id");
  cname = customers->get_Columns().get_Item("name");
  ono = orders->get_Columns().get_Item("no");
  ocust = orders->get_Columns().get_Item("cust");
  oamount = orders->get_Columns().get_Item("amount");
  relation = set.get_Relations().get_Item("customer_orders");
}

// Values go in column order, and the row stays Added until AcceptChanges is called.
Ref<DataRow> Orders::Customer(const char* id, const char* name) {
  return customers->get_Rows().Add({Object(id), Object(name)});
}

// While constraints are enforced, the customer must be added first, or Add throws
// ConstraintException.
Ref<DataRow> Orders::Order(int32_t no, const char* cust, int32_t amount) {
  return orders->get_Rows().Add({Object(no), Object(cust), Object(amount)});
}

namespace {
std::string Names(const std::vector<Ref<DataColumn>>& cols) {
  std::string s;
  // The comma goes before each name but the first, so the columns region and no give "region,no".
  for (const auto& c : cols) s += (s.empty() ? "" : ",") + c->get_ColumnName().str();
  return s;
}
}  // namespace

std::string Describe(const DataSet& set, bool withRows) {
  std::string out;
  // Items are printed in collection order, so two sets with the same tables in a different order
  // give different text.
  for (const DataTable* t : set.get_Tables()) {
    out += "table " + t->get_TableName().str() + " ns=" + t->get_Namespace().str() + "\n";
    for (const DataColumn* c : t->get_Columns())
      out += "  column " + c->get_ColumnName().str() + ":" + c->get_DataType().Name() +
             (c->get_AllowDBNull() ? "" : " required") + " default=" + c->get_DefaultValue().ToString() +
             " mapping=" + std::to_string(static_cast<int>(c->get_ColumnMapping())) + "\n";
    for (const Constraint* c : t->get_Constraints()) {
      out += "  constraint " + c->get_ConstraintName().str();
      if (auto* u = dynamic_cast<const UniqueConstraint*>(c))
        out += " unique(" + Names(u->get_Columns()) + ")" + (u->get_IsPrimaryKey() ? " key" : "");
      if (auto* f = dynamic_cast<const ForeignKeyConstraint*>(c))
        out += " foreign(" + Names(f->get_Columns()) + ")->" + f->get_RelatedTable()->get_TableName().str() + "(" +
               Names(f->get_RelatedColumns()) + ")";
      out += "\n";
    }
    // The key is asked of the table as well as of the constraints above, so the text also shows
    // whether the two agree.
    if (const UniqueConstraint* pk = t->get_PrimaryKeyConstraint())
      out += "  key " + pk->get_ConstraintName().str() + "\n";
    if (withRows) out += Dump(*t);
  }
  // A relation made without constraints has no child key and lacks the "with keys" ending, so it
  // differs from an enforced one.
  for (const DataRelation* r : set.get_Relations())
    out += "relation " + r->get_RelationName().str() + " " + r->get_ParentTable()->get_TableName().str() + "(" +
           Names(r->get_ParentColumns()) + ")->" + r->get_ChildTable()->get_TableName().str() + "(" +
           Names(r->get_ChildColumns()) + ")" + (r->get_ChildKeyConstraint() ? " with keys" : "") + "\n";
  return out;
}

void CollectionLog::Attach(DataSet& set) {
  // The handlers call back into this object, so it must stay at the same address while the set can
  // raise changes.
  set.get_Tables().add_CollectionChanged(CollectionChangeEventHandler(this, &CollectionLog::On));
  set.get_Relations().add_CollectionChanged(CollectionChangeEventHandler(this, &CollectionLog::On));
}

void CollectionLog::On(ReferenceObject*, const CollectionChangeEventArgs& e) {
  text += std::to_string(static_cast<int>(e.get_Action()));
  // An element that is neither a table nor a relation leaves just its action number in the text.
  if (auto* t = dynamic_cast<DataTable*>(e.get_Element())) text += ":" + t->get_TableName().str();
  if (auto* r = dynamic_cast<DataRelation*>(e.get_Element())) text += ":" + r->get_RelationName().str();
  text += " ";
}

// The pointers do not keep the rows alive. Comparing a list taken before an operation with one
// taken after it shows whether the row objects were kept or replaced.
std::vector<const DataRow*> RowObjects(const DataTable& t) {
  return std::vector<const DataRow*>(t.get_Rows().begin(), t.get_Rows().end());
}

}  // namespace dataset::testing
