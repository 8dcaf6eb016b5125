// DataRelationCollection: the relations of one data set. Owns its relations. Raises
// CollectionChanged after each addition (Add) and removal (Remove), with the relation as element.
#pragma once

#include <string_view>

#include <quillomar/framework_contract/data/data_relation.h>
#include <quillomar/framework_contract/data/named_collection.h>
#include <quillomar/framework_contract/values/event_args.h>

namespace dataset {

class DataSet;

class DataRelationCollection : public ReferenceObject, public internal::NamedCollection<DataRelation> {
 public:
  // Adds relation: its tables must belong to this data set (ArgumentException); a taken name is
  // refused (DuplicateNameException); an unnamed relation is named "Relation1", ... With
  // createConstraints it finds or adds the parent key (a UniqueConstraint on the parent columns)
  // and adds a ForeignKeyConstraint on the child table; when the rows present break it, it is
  // refused (ConstraintException) and nothing changes. Then raises CollectionChanged(Add).
  void Add(const Ref<DataRelation>& relation);
  Ref<DataRelation> Add(String name, DataColumn* parentColumn, DataColumn* childColumn, bool createConstraints = true);
  // Removes relation (its foreign key leaves the child table; the parent key stays). Then raises
  // CollectionChanged(Remove). ArgumentException when it is not here.
  void Remove(DataRelation* relation);
  void Remove(std::string_view name);
  void RemoveAt(int32_t index);
  void Clear();

  Ref<DataRelation> get_Item(int32_t index) const { return At(index, "relation"); }
  // The relation of that name, or null.
  Ref<DataRelation> get_Item(std::string_view name) const;
  DataRelation* Find(std::string_view name) const noexcept;
  bool Contains(std::string_view name) const noexcept { return Find(name) != nullptr; }
  using internal::NamedCollection<DataRelation>::Contains;

  void add_CollectionChanged(const CollectionChangeEventHandler& h) {
    changed_ = CollectionChangeEventHandler::Combine(changed_, h);
  }
  void remove_CollectionChanged(const CollectionChangeEventHandler& h) {
    changed_ = CollectionChangeEventHandler::Remove(changed_, h);
  }

 private:
  friend class DataSet;
  explicit DataRelationCollection(DataSet* set) : set_(set) {}
  DataSet* set_;
  int32_t next_auto_name_ = 1;
  CollectionChangeEventHandler changed_;
};

}  // namespace dataset
