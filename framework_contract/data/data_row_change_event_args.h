// DataRowChangeEventArgs: the record of a row event: the row and what happens to it.
//
//   void OnChanged(dataset::ReferenceObject* sender, const dataset::DataRowChangeEventArgs& e) {
//     if (e.get_Action() == dataset::DataRowAction::Add) ... e.get_Row() ...;
//   }
//   table->add_RowChanged(dataset::DataRowChangeEventHandler(&me, &Me::OnChanged));
#pragma once

#include "framework_contract/data/data_row.h"
#include "framework_contract/data/enums.h"
#include "framework_contract/values/delegate.h"
#include "framework_contract/values/event_args.h"

namespace dataset {

// Immutable; keeps the row alive while the record lives.
class DataRowChangeEventArgs : public EventArgs {
 public:
  DataRowChangeEventArgs(Ref<DataRow> row, DataRowAction action) : row_(std::move(row)), action_(action) {}
  DataRow* get_Row() const noexcept { return row_.get(); }
  DataRowAction get_Action() const noexcept { return action_; }

 private:
  Ref<DataRow> row_;
  DataRowAction action_;
};

using DataRowChangeEventHandler = Delegate<void(ReferenceObject* sender, const DataRowChangeEventArgs& e)>;

}  // namespace dataset
