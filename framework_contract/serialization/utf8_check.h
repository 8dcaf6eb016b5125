// Internal: UTF-8 well-formedness check for entry names (shared by SerializationInfo and the record reader).
//
//   size_t bad = 0;
//   if (!dataset::internal::IsWellFormedUtf8(name, &bad)) report(bad);
#pragma once

#include <cstddef>
#include <string_view>

namespace dataset::internal {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF,
// no cut sequences). On false, *bad_offset (when given) is the offset of the first ill-formed sequence.
bool IsWellFormedUtf8(std::string_view text, size_t* bad_offset = nullptr) noexcept;

}  // namespace dataset::internal
