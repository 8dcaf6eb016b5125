// EventArgs and collection-change notification.
//
//   void OnTables(dataset::ReferenceObject* sender, const dataset::CollectionChangeEventArgs& e) {
//     if (e.get_Action() == dataset::CollectionChangeAction::Remove) ...;
//   }
//   set->Tables().add_CollectionChanged(dataset::CollectionChangeEventHandler(&me, &Me::OnTables));
#pragma once

#include <quillomar/framework_contract/values/delegate.h>
#include <quillomar/framework_contract/values/ref.h>

namespace dataset {

// The empty base of event records.
class EventArgs {
 public:
  virtual ~EventArgs() = default;
};

enum class CollectionChangeAction : int { Add = 1, Remove = 2, Refresh = 3 };

// What changed in a collection: the action and the element added or removed (null for Refresh).
// The record keeps the element alive for as long as the record lives.
class CollectionChangeEventArgs : public EventArgs {
 public:
  CollectionChangeEventArgs(CollectionChangeAction action, Ref<RefCounted> element)
      : action_(action), element_(std::move(element)) {}
  CollectionChangeAction get_Action() const noexcept { return action_; }
  RefCounted* get_Element() const noexcept { return element_.get(); }

 private:
  CollectionChangeAction action_;
  Ref<RefCounted> element_;
};

using CollectionChangeEventHandler = Delegate<void(ReferenceObject* sender, const CollectionChangeEventArgs& e)>;

}  // namespace dataset
