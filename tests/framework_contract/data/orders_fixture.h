// Builders and printers for the tests of relations, copies and merges.
//
//   Orders o;                                   // customer 1-n order, with the relation's keys
//   o.Customer("C1", "Ann");
//   o.Order(1, "C1", 50);
//   std::string before = Describe(o.set);       // schema and rows as text
#pragma once

#include <string>
#include <vector>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/data_relation.h>

namespace dataset::testing {

// A data set "shop": "customer" (id String, key "pk_customer"; name String, required) and "order"
// (no Int32, key "pk_order"; cust String; amount Int32), linked by the relation "customer_orders"
// (customer.id to order.cust), which adds the foreign key of the same name to "order".
// AddOrderSchema builds that schema in any data set (a derived one too).
void AddOrderSchema(DataSet& set);
struct Orders {
  DataSet set{String("shop")};
  Ref<DataTable> customers, orders;
  Ref<DataColumn> cid, cname, ono, ocust, oamount;
  Ref<DataRelation> relation;
  Orders();
  Ref<DataRow> Customer(const char* id, const char* name);
  Ref<DataRow> Order(int32_t no, const char* cust, int32_t amount);
};

// Everything a merge may change in a data set, one line per item: each table with its namespace,
// columns (name, type, required, default, mapping), constraints (name, kind, columns, key) and rows
// (Dump, unless withRows is false); then the relations.
std::string Describe(const DataSet& set, bool withRows = true);

// Records the table and relation collections' notifications as "1:customer 2:customer_orders "
// (the action's number, then the name).
struct CollectionLog {
  std::string text;
  void Attach(DataSet& set);
  void On(ReferenceObject*, const CollectionChangeEventArgs& e);
};

// The row objects of a table, in order.
std::vector<const DataRow*> RowObjects(const DataTable& t);

}  // namespace dataset::testing
