// Quillomar::clientRow: typed field access on one row of the table "client".
//
//   dataset::Ref<My::Quillomar::clientRow> row = set.get_client()->NewclientRow();
//   row->set_clientid("C0002");                 // the text object is stored as it is
//   row->set_clientage(42);                     // stored as a value object holding 42
//   int32_t age = row->get_clientage();         // 42
//   row->get_clientname();                      // never written: throws InvalidCastException
//
// Include "typed_dataset/quillomar.h" (this header is part of it).
#pragma once

#include <cstdint>

#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/data_row_builder.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace My {

// One row of a clientDataTable, with a typed property per column. Made only by the table's row
// factory (NewclientRow, AddclientRow, or the framework itself), so every row of the table is one.
//
// Ownership: counted (dataset::Ref); the table's row collection owns the row while it stands there,
// and a Ref held elsewhere keeps it alive after it leaves. The row does not keep its table alive: it
// reaches the table through the framework's link, which the framework cuts when the table is
// destroyed; from then on every property raises dataset::RowNotInTableException. The row stores no
// value itself: each property is one by-column read or write of the framework through the table's
// current column handle. Not thread-safe.
//
// Getters: the text getters return the stored text object itself (a null reference as a null
// reference); the integer and date-time getters unwrap the stored value. An empty field (the null
// marker) raises dataset::InvalidCastException, a null reference in an integer or date-time field
// dataset::NullReferenceException. Setters store the value as it is (integers and the date-time as
// value objects); every error of the framework's write (a repeated clientid, a deleted row, a column
// handle that InitVars left null) reaches the caller unchanged.
class Quillomar::clientRow : public dataset::DataRow {
 public:
  dataset::String get_clientid() const;
  void set_clientid(dataset::String value);
  dataset::String get_clientname() const;
  void set_clientname(dataset::String value);
  dataset::String get_clientsex() const;
  void set_clientsex(dataset::String value);
  int32_t get_clientage() const;
  void set_clientage(int32_t value);
  dataset::String get_clientdef() const;
  void set_clientdef(dataset::String value);
  dataset::String get_clienttel() const;
  void set_clienttel(dataset::String value);
  dataset::DateTime get_clientlog() const;
  void set_clientlog(dataset::DateTime value);
  dataset::String get_clientlei() const;
  void set_clientlei(dataset::String value);
  int32_t get_clientbooknum() const;
  void set_clientbooknum(int32_t value);
  int32_t get_clientmoney() const;
  void set_clientmoney(int32_t value);
  int32_t get_clientdely() const;
  void set_clientdely(int32_t value);

 protected:
  ~clientRow() override;

 private:
  friend class clientDataTable;

  // Passes rb to the DataRow base, then checks that the row's table is a clientDataTable
  // (InvalidCastException otherwise: no row comes into being).
  explicit clientRow(const dataset::DataRowBuilder& rb);

  // The row's table, the one that made it, whether or not the row stands in it now.
  // RowNotInTableException once that table is destroyed.
  clientDataTable* tableclient() const;
};

}  // namespace My
