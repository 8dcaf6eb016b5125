// Turning the bytes of an XML document into checked UTF-8 text, before any parsing.
//
//   std::string decoded;
//   std::string_view text = dataset::xml_input::DecodeDocument(bytes, /*is_text=*/false, &decoded);
//
// For bytes: a byte-order mark selects UTF-8, UTF-16 LE/BE or UTF-32 LE/BE (UTF-16/32 are transcoded
// to UTF-8); without one the bytes are UTF-8 unless the XML declaration names ISO-8859-1 (transcoded)
// or US-ASCII (checked to be 7-bit). Any other declared encoding is refused. For text (from a
// StringReader) the content is already UTF-8 and the declared encoding is ignored.
// Then one pass refuses invalid UTF-8, NUL and every character outside XML 1.0 Char.
// The byte-order mark is removed from the result. Bytes that are UTF-8 already are not copied: the
// result is then a part of them. Thread-safe (no state).
#pragma once

#include <string>
#include <string_view>

namespace dataset::xml_input {

// Returns the document as checked UTF-8: a part of bytes (all of them but a UTF-8 byte-order mark)
// when they are UTF-8, else the transcoded text, stored in *decoded. Throws XmlException with line
// and position for an unsupported or inconsistent encoding, a bad byte sequence, or a forbidden
// character.
std::string_view DecodeDocument(std::string_view bytes, bool is_text, std::string* decoded);

}  // namespace dataset::xml_input
