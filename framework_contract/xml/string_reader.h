// StringReader: a reader over a text held in memory; the XML reader takes its remaining text.
//
//   dataset::StringReader text("<clients><client/></clients>");
//   dataset::XmlTextReader r(text);           // takes all remaining text at once
//
//   dataset::StringReader s("ab");
//   int c = s.Read();                         // 'a'
//   std::string rest = s.ReadToEnd();         // "b"
//
// Owns a copy of its text. Characters are UTF-8 bytes: Read and Peek deal in bytes. A text reader's
// content is already text, so the XML reader ignores the encoding named in its XML declaration.
// Not thread-safe.
#pragma once

#include <string>

#include <quillomar/framework_contract/values/string.h>

namespace dataset {

class StringReader {
 public:
  explicit StringReader(std::string text) : text_(std::move(text)) {}
  explicit StringReader(const char* text);
  // Throws ArgumentNullException for a null String.
  explicit StringReader(const String& text);
  StringReader(const StringReader&) = delete;
  StringReader& operator=(const StringReader&) = delete;

  // The next byte without consuming it, or -1 at the end.
  int Peek() const noexcept;
  // The next byte (consumed), or -1 at the end.
  int Read() noexcept;
  // All remaining text (consumed); "" at the end.
  std::string ReadToEnd();
  // Releases the text; the reader is then at its end.
  void Close() noexcept;

 private:
  std::string text_;
  size_t position_ = 0;
};

}  // namespace dataset
