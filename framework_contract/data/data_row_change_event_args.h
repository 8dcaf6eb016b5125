// DataRowChangeEventArgs: the record of a row event: the row and what happens to it.
//
//   void OnChanged(dataset::ReferenceObject* sender, const dataset::DataRowChangeEventArgs& e) {
//     if (e.get_Action() == dataset::DataRowAction::Add) ... e.get_Row() ...;
//   }
//   table->add_RowChanged(dataset::DataRowChangeEventHandler(&me, &Me::OnChanged));
#pragma once

#include <quillomar/framework_contract/data/data_row.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/delegate.h>
#include <quillomar/framework_contract/values/event_args.h>

namespace dataset {

// Immutable and not copyable: the record lives for one notification, during which the framework
// keeps the row alive. A handler that keeps the row beyond its call takes a Ref to it.
class DataRowChangeEventArgs : public EventArgs {
 public:
  DataRowChangeEventArgs(DataRow* row, DataRowAction action) noexcept : row_(row), action_(action) {}
  DataRowChangeEventArgs(const DataRowChangeEventArgs&) = delete;
  DataRowChangeEventArgs& operator=(const DataRowChangeEventArgs&) = delete;
  DataRow* get_Row() const noexcept { return row_; }
  DataRowAction get_Action() const noexcept { return action_; }

 private:
  DataRow* row_;
  DataRowAction action_;
};

using DataRowChangeEventHandler = Delegate<void(ReferenceObject* sender, const DataRowChangeEventArgs& e)>;

}  // namespace dataset
