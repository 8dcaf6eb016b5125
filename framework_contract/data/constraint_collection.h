// ConstraintCollection: the constraints of one table. Owns its constraints.
#pragma once

#include <string_view>

#include <quillomar/framework_contract/data/constraint.h>
#include <quillomar/framework_contract/data/named_collection.h>
#include <quillomar/framework_contract/values/event_args.h>

namespace dataset {
namespace internal {
class DataTableInternal;
}

class DataTable;

class ConstraintCollection : public ReferenceObject, public internal::NamedCollection<Constraint> {
 public:
  // Adds constraint. Throws ArgumentNullException for null, ArgumentException when it belongs to
  // another collection or its columns to another table, DuplicateNameException for a taken name,
  // ArgumentException for a second primary key or a unique constraint equal to one present, and
  // ConstraintException when the rows present already break it (while enforced). An unnamed
  // constraint is named "Constraint1", "Constraint2", ... A primary-key UniqueConstraint makes its
  // columns the table's primary key.
  void Add(const Ref<Constraint>& constraint);
  // Removes constraint; ArgumentException when it is not here, or when a relation needs it.
  void Remove(Constraint* constraint);
  void Remove(std::string_view name);
  void Clear();
  bool CanRemove(const Constraint* constraint) const noexcept;

  Ref<Constraint> get_Item(int32_t index) const { return At(index, "constraint"); }
  Constraint* operator[](int32_t index) const { return At(index, "constraint").get(); }
  // The constraint of that name, or null.
  Ref<Constraint> get_Item(std::string_view name) const;
  Constraint* Find(std::string_view name) const noexcept;
  bool Contains(std::string_view name) const noexcept { return Find(name) != nullptr; }
  using internal::NamedCollection<Constraint>::Contains;

  void add_CollectionChanged(const CollectionChangeEventHandler& h) {
    changed_ = CollectionChangeEventHandler::Combine(changed_, h);
  }
  void remove_CollectionChanged(const CollectionChangeEventHandler& h) {
    changed_ = CollectionChangeEventHandler::Remove(changed_, h);
  }

 private:
  friend class DataTable;
  friend class internal::DataTableInternal;
  explicit ConstraintCollection(DataTable* table) : table_(table) {}
  DataTable* table_;
  int32_t next_auto_name_ = 1;
  CollectionChangeEventHandler changed_;
};

}  // namespace dataset
