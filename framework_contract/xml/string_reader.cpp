// StringReader: a position in an owned text.
#include <quillomar/framework_contract/xml/string_reader.h>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

// Hands out an in-memory text byte by byte or all at once, through one position that Read advances
// and Peek leaves alone. ReadToEnd and Close both empty the text and reset the position, so later
// reads report the end.
StringReader::StringReader(const char* text) {
  if (text == nullptr) throw ArgumentNullException("StringReader: the text is a null pointer");
  text_ = text;
}

StringReader::StringReader(const String& text) {
  if (text.IsNull()) throw ArgumentNullException("StringReader: the text is null");
  text_ = text.str();
}

int StringReader::Peek() const noexcept {
  // The cast keeps byte 0xFF at 255, distinct from the -1 that marks the end.
  return position_ < text_.size() ? static_cast<unsigned char>(text_[position_]) : -1;
}

int StringReader::Read() noexcept {
  return position_ < text_.size() ? static_cast<unsigned char>(text_[position_++]) : -1;
}

std::string StringReader::ReadToEnd() {
  std::string out;
  if (position_ == 0) {
    out = std::move(text_);  // the common case: hand over the whole text without copying
  } else if (position_ < text_.size()) {
    out = text_.substr(position_);
  }
  // A moved-from string has an unspecified value, so it is cleared explicitly.
  text_.clear();
  position_ = 0;
  return out;
}

void StringReader::Close() noexcept {
  text_.clear();
  text_.shrink_to_fit();
  position_ = 0;
}

}  // namespace dataset
