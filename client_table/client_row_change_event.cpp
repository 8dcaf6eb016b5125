// Quillomar::clientRowChangeEvent: construction of the typed row-event record.
#include <quillomar/client_table/client_row_change_event.h>

namespace My {

// Both members are const, so they can be set only in this initialiser list.
Quillomar::clientRowChangeEvent::clientRowChangeEvent(clientRow* row, dataset::DataRowAction action)
    : dataset::EventArgs(), eventRow(row), eventAction(action) {}

// Starts a fresh EventArgs base rather than copying other's; both records then share one row
// object, not a snapshot.
Quillomar::clientRowChangeEvent::clientRowChangeEvent(const clientRowChangeEvent& other)
    : dataset::EventArgs(), eventRow(other.eventRow), eventAction(other.eventAction) {}

Quillomar::clientRowChangeEvent::~clientRowChangeEvent() = default;

}  // namespace My
