// A Quillomar and a database: one call to fill the data set from the database table "client", one
// to write its changes back.
//
//   auto db = dataset::db::Connection::Open("sqlite:clients.db");
//   My::Quillomar set;
//   My::FillFromDatabase(set, *db);                     // every row of table "client", Unchanged
//   set.get_client()->FindByclientid("c0000001")->set_clientage(40);
//   My::UpdateDatabase(set, *db);                       // one transaction; conflicts throw
//
// The database table "client" has the client table's schema: eleven NOT NULL columns named as the
// data set's, keyed by clientid, which the database compares as the data set does (culture "zh-CN",
// ignoring case). UpdateDatabase creates it when it is missing.
#pragma once

#include <cstdint>

#include <quillomar/framework_contract/database/data_adapter.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace My {

// Reads every row of the database table "client" into set's client table (DataAdapter::Fill) and
// returns the number of rows read; a row whose clientid the table already holds is refreshed.
// InvalidOperationException when set has no client table; the adapter's errors otherwise (a
// missing database table is DatabaseException).
int64_t FillFromDatabase(Quillomar& set, dataset::db::Connection& db);

// Creates the database table "client" when it is missing, then writes the changes of set's client
// table (DataAdapter::Update, with options). A conflict throws DBConcurrencyException and leaves
// set as it was, unless options.continue_on_conflict.
dataset::db::UpdateResult UpdateDatabase(Quillomar& set, dataset::db::Connection& db,
                                         const dataset::db::UpdateOptions& options = {});

}  // namespace My
