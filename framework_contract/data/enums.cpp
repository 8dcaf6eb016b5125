// Readable names of the enumerations, for messages and event logs.
#include <quillomar/framework_contract/data/enums.h>

namespace dataset {

// The result points to a string literal, so it stays valid for the whole run and callers must not
// free it.
const char* ToString(DataRowState s) noexcept {
  switch (s) {
    case DataRowState::Detached: return "Detached";
    case DataRowState::Unchanged: return "Unchanged";
    case DataRowState::Added: return "Added";
    case DataRowState::Deleted: return "Deleted";
    case DataRowState::Modified: return "Modified";
  }
  // Reached only by a value equal to no enumerator, such as 20 (Added 4 plus Modified 16) cast to
  // the type.
  return "?";
}

const char* ToString(DataRowAction a) noexcept {
  switch (a) {
    case DataRowAction::Nothing: return "Nothing";
    case DataRowAction::Delete: return "Delete";
    case DataRowAction::Change: return "Change";
    case DataRowAction::Rollback: return "Rollback";
    case DataRowAction::Commit: return "Commit";
    case DataRowAction::Add: return "Add";
    case DataRowAction::ChangeOriginal: return "ChangeOriginal";
    case DataRowAction::ChangeCurrentAndOriginal: return "ChangeCurrentAndOriginal";
  }
  // With no default label above, compilers can warn when a new action lacks a case; until then it
  // prints "?".
  return "?";
}

}  // namespace dataset
