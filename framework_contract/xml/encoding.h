// Encoding: the character encoding an XML writer declares and writes. Only UTF-8 is supported.
//
//   dataset::XmlTextWriter a(stream, nullptr);                        // UTF-8, no encoding= in the declaration
//   dataset::XmlTextWriter b(stream, &dataset::Encoding::UTF8());     // UTF-8 with a byte-order mark
//   dataset::XmlTextWriter c(stream, &dataset::Encoding::UTF8NoBOM()); // UTF-8, encoding="utf-8", no mark
//
// Encodings are immutable singletons with static storage duration; pass them by pointer (null means
// "UTF-8 and say nothing"). Thread-safe.
#pragma once

#include <string_view>

namespace dataset {

class Encoding {
 public:
  // UTF-8 that writes a byte-order mark at the start of a stream.
  static const Encoding& UTF8() noexcept;
  // UTF-8 without a byte-order mark.
  static const Encoding& UTF8NoBOM() noexcept;

  // The name written in an XML declaration: "utf-8".
  std::string_view WebName() const noexcept { return web_name_; }
  // True when a writer puts the byte-order mark EF BB BF before the first byte of a stream.
  bool EmitsByteOrderMark() const noexcept { return bom_; }

  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

 private:
  constexpr Encoding(std::string_view web_name, bool bom) noexcept : web_name_(web_name), bom_(bom) {}
  std::string_view web_name_;
  bool bom_;
};

}  // namespace dataset
