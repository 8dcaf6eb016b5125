// DataTableCollection: the tables of one data set. Owns its tables. Raises CollectionChanged after
// each addition (Add) and removal (Remove), with the table as element.
#pragma once

#include <string_view>

#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/named_collection.h>
#include <quillomar/framework_contract/values/event_args.h>

namespace dataset {

class DataSet;

class DataTableCollection : public ReferenceObject, public internal::NamedCollection<DataTable> {
 public:
  // Adds table. ArgumentNullException for null; ArgumentException when it belongs to a data set;
  // DuplicateNameException when a table of that name and namespace is present. An unnamed table is
  // named "Table1", "Table2", ... Then raises CollectionChanged(Add).
  void Add(const Ref<DataTable>& table);
  Ref<DataTable> Add(String name);
  // Removes table; ArgumentException when it is not here, or when a relation uses it. The table
  // stays valid (with its rows) for as long as a Ref holds it. Then raises CollectionChanged(Remove).
  void Remove(DataTable* table);
  void Remove(std::string_view name);
  void RemoveAt(int32_t index);
  // Removes every table (relations first), one CollectionChanged(Remove) per table.
  void Clear();
  bool CanRemove(const DataTable* table) const noexcept;

  Ref<DataTable> get_Item(int32_t index) const { return At(index, "table"); }
  // The table of that name (in any namespace when only one has the name), or null.
  Ref<DataTable> get_Item(std::string_view name) const;
  // The table of that name and namespace, or null.
  Ref<DataTable> get_Item(std::string_view name, std::string_view ns) const;
  DataTable* Find(std::string_view name) const noexcept;
  DataTable* Find(std::string_view name, std::string_view ns) const noexcept;
  bool Contains(std::string_view name) const noexcept { return Find(name) != nullptr; }
  using internal::NamedCollection<DataTable>::Contains;
  int32_t IndexOf(std::string_view name) const noexcept;
  using internal::NamedCollection<DataTable>::IndexOf;

  void add_CollectionChanged(const CollectionChangeEventHandler& h) {
    changed_ = CollectionChangeEventHandler::Combine(changed_, h);
  }
  void remove_CollectionChanged(const CollectionChangeEventHandler& h) {
    changed_ = CollectionChangeEventHandler::Remove(changed_, h);
  }

 private:
  friend class DataSet;
  explicit DataTableCollection(DataSet* set) : set_(set) {}
  DataSet* set_;
  int32_t next_auto_name_ = 1;
  CollectionChangeEventHandler changed_;
};

}  // namespace dataset
