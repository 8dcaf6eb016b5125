// DataColumn: one column of a table: name, value type, mapping, null rule, uniqueness, default.
//
//   auto id = dataset::MakeRef<dataset::DataColumn>("id", dataset::Type::String());
//   id->set_AllowDBNull(false);
//   table->get_Columns().Add(id);
//   id->set_Unique(true);                 // adds a unique constraint over the column
//
// A reference object made with MakeRef. Owned by the column collection of the table it belongs to
// (other holders only keep it alive); belongs to at most one table. A column removed from its table
// stays a valid object with no table: reading or writing a row through it raises
// ArgumentException ("column does not belong to table"). Columns hold their table's values for their
// own field (column-wise storage), so removing a column drops its values. Not thread-safe.
#pragma once

#include <memory>
#include <string>

#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset {

class DataTable;
namespace internal {
class ColumnStorage;
class DataColumnInternal;
}  // namespace internal

class DataColumn : public RefCounted {
 public:
  // A column of text with no name.
  DataColumn();
  explicit DataColumn(String columnName);
  // type must be one of the value types (String, Int32, Int64, Boolean, Double, DateTime);
  // otherwise ArgumentException.
  DataColumn(String columnName, Type dataType);
  // expression must be null or empty: computed columns are not supported (ArgumentException).
  DataColumn(String columnName, Type dataType, String expression, MappingType type);

  const String& get_ColumnName() const noexcept { return name_; }
  // Renames; throws DuplicateNameException when the table has another column of that name.
  void set_ColumnName(String name);
  Type get_DataType() const noexcept { return type_; }
  // Changes the value type; refused (ArgumentException) once the column's table holds rows.
  void set_DataType(Type type);
  // Always empty: a stored column has no expression.
  const String& get_Expression() const noexcept { return expression_; }
  // Refuses a non-empty expression with ArgumentException.
  void set_Expression(String expression);
  MappingType get_ColumnMapping() const noexcept { return mapping_; }
  void set_ColumnMapping(MappingType mapping);
  // The column's XML namespace and prefix; empty means the table's.
  const String& get_Namespace() const noexcept { return namespace_; }
  void set_Namespace(String ns) { namespace_ = std::move(ns); }
  const String& get_Prefix() const noexcept { return prefix_; }
  void set_Prefix(String prefix) { prefix_ = std::move(prefix); }

  bool get_AllowDBNull() const noexcept { return allow_null_; }
  // false: the column refuses the null marker. While constraints are enforced and the column's
  // table has a row holding the marker in it, refused with DataException (nothing changes).
  void set_AllowDBNull(bool allow);
  // True when a unique constraint over this column alone exists. On a column in no table, the
  // setting is kept and applied when the column joins a table.
  bool get_Unique() const noexcept;
  // true adds a unique constraint over the column unless one already makes it unique; false removes
  // that constraint (refused with ArgumentException when it is the primary key).
  void set_Unique(bool unique);
  // The value a new row starts with: the null marker unless set.
  const Object& get_DefaultValue() const noexcept { return default_; }
  // Converted to the column's type (ArgumentException when it cannot be exactly).
  void set_DefaultValue(Object value);

  // Position in the table's column collection, or -1 when in no table.
  int32_t get_Ordinal() const noexcept { return ordinal_; }
  // The table this column belongs to, or null.
  DataTable* get_Table() const noexcept { return table_; }

  // Converts value to this column's type: exact conversions only (an Int64 42 into an Int32 column,
  // an integral Double into an integer column, an integer into a Double column when exact).
  // A null reference and DBNull give DBNull. Anything else raises ArgumentException naming the
  // column and the value.
  Object ConvertValue(const Object& value) const;

 protected:
  ~DataColumn() override;

 private:
  friend class internal::DataColumnInternal;
  void CheckType(Type t) const;

  String name_;
  Type type_;
  String expression_;
  String namespace_;
  String prefix_;
  MappingType mapping_ = MappingType::Element;
  bool allow_null_ = true;
  bool unique_pending_ = false;  // Unique set before the column joins a table
  int32_t key_uses_ = 0;         // constraints of any table whose key includes this column
  Object default_ = DBNull;
  int32_t ordinal_ = -1;
  DataTable* table_ = nullptr;
  std::unique_ptr<internal::ColumnStorage> storage_;
};

}  // namespace dataset
