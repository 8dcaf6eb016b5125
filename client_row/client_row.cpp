// Quillomar::clientRow: the eleven typed properties over the framework's by-column access.
#include <quillomar/client_row/client_row.h>

#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/object.h>

namespace My {
namespace {

// An integer field: the usual case read inline, every other case (and its errors) by get_ItemAs.
int32_t ReadInt(const dataset::DataRow& row, const dataset::DataColumn* column) {
  // Left unset on purpose: v is read only after TryReadInt32 has returned true.
  int32_t v;
  if (dataset::internal::DataRowInternal::TryReadInt32(row, column, v)) [[likely]]
    return v;
  // No default stands in for a missing value: an empty field ends in an exception here, so a
  // returned 0 is a stored 0.
  return row.get_ItemAs<int32_t>(column);
}

}  // namespace

using dataset::Cast;
using dataset::DateTime;
using dataset::Object;
using dataset::String;

// The cast's result is dropped because only its throw matters: once it has passed, tableclient can
// downcast without checking again.
Quillomar::clientRow::clientRow(const dataset::DataRowBuilder& rb) : dataset::DataRow(rb) {
  // The cache is the base's link to the table; the conversion refuses a table of another class.
  (void)dataset::CastPtr<clientDataTable>(get_Table());
}

Quillomar::clientRow::~clientRow() = default;

// Every property calls this before it touches a column handle, since the handles live in the table
// and must not be read through a dead link.
Quillomar::clientDataTable* Quillomar::clientRow::tableclient() const {
  // Fetched anew on each call and not kept in the row, because the framework can cut the link
  // during the row's life.
  dataset::DataTable* table = get_Table();
  if (!table) throw dataset::RowNotInTableException("the row's table 'client' no longer exists");
  // The unchecked cast relies on the constructor having tested this same link.
  return static_cast<clientDataTable*>(table);
}

String Quillomar::clientRow::get_clientid() const {
  return Cast<String>(get_Item(tableclient()->get_clientidColumn()));
}
// clientid is the primary key column, so this write changes the value by which FindByclientid
// finds the row.
void Quillomar::clientRow::set_clientid(String value) { set_Item(tableclient()->get_clientidColumn(), Object(value)); }

String Quillomar::clientRow::get_clientname() const {
  return Cast<String>(get_Item(tableclient()->get_clientnameColumn()));
}
void Quillomar::clientRow::set_clientname(String value) {
  set_Item(tableclient()->get_clientnameColumn(), Object(value));
}

String Quillomar::clientRow::get_clientsex() const {
  return Cast<String>(get_Item(tableclient()->get_clientsexColumn()));
}
void Quillomar::clientRow::set_clientsex(String value) {
  set_Item(tableclient()->get_clientsexColumn(), Object(value));
}

// The integer getters share ReadInt, which needs no Object in the usual case, unlike the get_Item
// and Cast pair of the text getters.
int32_t Quillomar::clientRow::get_clientage() const {
  return ReadInt(*this, tableclient()->get_clientageColumn());
}
void Quillomar::clientRow::set_clientage(int32_t value) {
  set_Item(tableclient()->get_clientageColumn(), Object(value));
}

String Quillomar::clientRow::get_clientdef() const {
  return Cast<String>(get_Item(tableclient()->get_clientdefColumn()));
}
void Quillomar::clientRow::set_clientdef(String value) {
  set_Item(tableclient()->get_clientdefColumn(), Object(value));
}

String Quillomar::clientRow::get_clienttel() const {
  return Cast<String>(get_Item(tableclient()->get_clienttelColumn()));
}
void Quillomar::clientRow::set_clienttel(String value) {
  set_Item(tableclient()->get_clienttelColumn(), Object(value));
}

// DateTime is a value type, so a null reference cannot pass through this cast as it does for text.
DateTime Quillomar::clientRow::get_clientlog() const {
  return Cast<DateTime>(get_Item(tableclient()->get_clientlogColumn()));
}
void Quillomar::clientRow::set_clientlog(DateTime value) {
  set_Item(tableclient()->get_clientlogColumn(), Object(value));
}

String Quillomar::clientRow::get_clientlei() const {
  return Cast<String>(get_Item(tableclient()->get_clientleiColumn()));
}
void Quillomar::clientRow::set_clientlei(String value) {
  set_Item(tableclient()->get_clientleiColumn(), Object(value));
}

// The handle makes this independent of position: clientbooknum is at index 8 counting from 0,
// which matters to set_ItemArray in AddclientRow but not here.
int32_t Quillomar::clientRow::get_clientbooknum() const {
  return ReadInt(*this, tableclient()->get_clientbooknumColumn());
}
void Quillomar::clientRow::set_clientbooknum(int32_t value) {
  set_Item(tableclient()->get_clientbooknumColumn(), Object(value));
}

int32_t Quillomar::clientRow::get_clientmoney() const {
  return ReadInt(*this, tableclient()->get_clientmoneyColumn());
}
void Quillomar::clientRow::set_clientmoney(int32_t value) {
  set_Item(tableclient()->get_clientmoneyColumn(), Object(value));
}

int32_t Quillomar::clientRow::get_clientdely() const {
  return ReadInt(*this, tableclient()->get_clientdelyColumn());
}
// An int32_t cannot carry the null marker, so the integer setters can fill a field but not empty
// it.
void Quillomar::clientRow::set_clientdely(int32_t value) {
  set_Item(tableclient()->get_clientdelyColumn(), Object(value));
}

}  // namespace My
