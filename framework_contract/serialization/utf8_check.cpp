// Internal: UTF-8 well-formedness check, with ICU's validating decoder.
#include <quillomar/framework_contract/serialization/utf8_check.h>

#include <unicode/utf8.h>

#include <cstdint>

namespace dataset::internal {

// Decodes the text one code point at a time and stops at the first ill-formed sequence; empty text
// passes, and success leaves *bad_offset untouched.
bool IsWellFormedUtf8(std::string_view text, size_t* bad_offset) noexcept {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const size_t length = text.size();
  size_t i = 0;
  while (i < length) {
    // U8_NEXT advances i even on failure, so the offset is saved first.
    const size_t start = i;
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      if (bad_offset) *bad_offset = start;
      return false;
    }
  }
  return true;
}

}  // namespace dataset::internal
