// DataColumnCollection: the columns of one table, in order. Owns its columns.
//
//   auto& cols = table->get_Columns();
//   cols.Add("id", dataset::Type::String());
//   dataset::Ref<dataset::DataColumn> c = cols.get_Item("id");   // null when no column has the name
#pragma once

#include <string_view>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/named_collection.h>

namespace dataset {
namespace internal {
class DataTableInternal;
}

class DataTable;

class DataColumnCollection : public ReferenceObject, public internal::NamedCollection<DataColumn> {
 public:
  // Adds column at the end. Throws ArgumentNullException for null, ArgumentException when the
  // column already belongs to a table, DuplicateNameException when the name is taken. Unnamed
  // columns are named "Column1", "Column2", ... The column's values start at its default.
  void Add(const Ref<DataColumn>& column);
  Ref<DataColumn> Add(String name, Type type);
  Ref<DataColumn> Add(String name);
  // Removes column; refused with ArgumentException when it is not in this collection or when a
  // constraint or relation uses it. Its values are dropped; the column object stays valid, in no
  // table. Invalidates iterators and positions of the columns after it.
  void Remove(DataColumn* column);
  void Remove(std::string_view name);
  void RemoveAt(int32_t index);
  // Removes every column (refused while constraints exist).
  void Clear();

  // The column at index; IndexOutOfRangeException outside the columns.
  Ref<DataColumn> get_Item(int32_t index) const { return At(index, "column"); }
  // The column of that exact name, or null.
  Ref<DataColumn> get_Item(std::string_view name) const;
  DataColumn* Find(std::string_view name) const noexcept;
  bool Contains(std::string_view name) const noexcept { return Find(name) != nullptr; }
  using internal::NamedCollection<DataColumn>::Contains;
  int32_t IndexOf(std::string_view name) const noexcept;
  using internal::NamedCollection<DataColumn>::IndexOf;
  DataColumn* operator[](int32_t index) const { return At(index, "column").get(); }

 private:
  friend class DataTable;
  friend class internal::DataTableInternal;
  explicit DataColumnCollection(DataTable* table) : table_(table) {}
  DataTable* table_;
  int32_t next_auto_name_ = 1;
};

}  // namespace dataset
