// Quillomar::clientRowChangeEvent: the record of a typed row event (the row and the action).
//
//   void OnChanged(dataset::ReferenceObject* sender, const My::Quillomar::clientRowChangeEvent& e) {
//     if (e.get_Action() == dataset::DataRowAction::Add) std::cout << e.get_Row()->get_clientid();
//   }
//
// Include "typed_dataset/quillomar.h" (this header is part of it).
#pragma once

#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/values/event_args.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace My {

// What a typed row event reports: the clientRow concerned and the framework's DataRowAction, both
// passed on untested. Immutable. The record holds a counted reference to the row, so the row stays
// alive for as long as the record does (a handler may keep a copy of the record); the row belongs
// to its table's row collection, not to the record. Safe to read from any thread.
class Quillomar::clientRowChangeEvent : public dataset::EventArgs {
 public:
  struct Descriptors {
    static constexpr bool DebuggerStepThrough = true;
  };

  clientRowChangeEvent(clientRow* row, dataset::DataRowAction action);
  clientRowChangeEvent(const clientRowChangeEvent& other);
  clientRowChangeEvent& operator=(const clientRowChangeEvent&) = delete;
  ~clientRowChangeEvent() override;

  // The row the event is about (the very row object of the table); null when made with null.
  clientRow* get_Row() const noexcept { return eventRow.get(); }
  dataset::DataRowAction get_Action() const noexcept { return eventAction; }

 private:
  const dataset::Ref<clientRow> eventRow;
  const dataset::DataRowAction eventAction;
};

}  // namespace My
