// CultureInfo: a named culture and the text comparison that follows it.
//
//   dataset::CultureInfo zh("zh-CN");                    // "zh_CN" names the same culture
//   bool same = zh.EqualsIgnoreCase("Löwe", "LÖWE");     // true
//   size_t h = zh.HashIgnoreCase("straße");              // equals HashIgnoreCase("STRASSE")
//
// A value type: copies are cheap and compare equal by Name(). The name is kept in its canonical
// text form (language lower-case, script title-case, region upper-case, joined by '-', as in
// "zh-CN" or "zh-Hans-CN"); the invariant culture has the empty name. An unknown name is refused
// with CultureNotFoundException.
//
// Case-insensitive comparison uses Unicode full case folding (so "ß" matches "SS" and final sigma
// matches sigma), with a fast path for ASCII. For Turkish and Azerbaijani cultures ("tr", "az")
// the dotted and dotless i fold the Turkic way ("I" matches "ı", "İ" matches "i"). Equality and
// hashing agree: texts that compare equal have equal hashes. Invalid UTF-8 compares by its bytes.
// Thread-safe: all members are const.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/values/string.h>

namespace dataset {

class CultureInfo {
 public:
  // The invariant culture.
  CultureInfo();
  // Accepts language[-Script][-REGION] with '-' or '_' between the parts, in any letter case;
  // deprecated codes become their replacements ("iw" gives "he"). Throws CultureNotFoundException
  // for the empty name, any other form (variants, extensions) or a part unknown to ICU.
  explicit CultureInfo(std::string_view name);

  static const CultureInfo& InvariantCulture();

  // Canonical name, such as "zh-CN"; "" for the invariant culture.
  const std::string& Name() const noexcept;
  bool IsInvariant() const noexcept { return Name().empty(); }
  // True when the culture folds i the Turkic way.
  bool IsTurkic() const noexcept;

  // Text comparison under this culture. With ignore_case false these are ordinal (byte-wise).
  bool Equals(std::string_view a, std::string_view b, bool ignore_case) const;
  size_t Hash(std::string_view text, bool ignore_case) const;
  // Negative, zero or positive: ordinal order of the case-folded texts (ignore_case) or of the bytes.
  int Compare(std::string_view a, std::string_view b, bool ignore_case) const;
  bool EqualsIgnoreCase(std::string_view a, std::string_view b) const { return Equals(a, b, true); }
  size_t HashIgnoreCase(std::string_view text) const { return Hash(text, true); }
  // The full case folding of text under this culture, in UTF-8; invalid UTF-8 is returned unchanged.
  // HashIgnoreCase(t) == Hash(FoldCase(t), false).
  std::string FoldCase(std::string_view text) const;

  friend bool operator==(const CultureInfo& a, const CultureInfo& b) noexcept { return a.Name() == b.Name(); }

 private:
  struct Data;
  std::shared_ptr<const Data> data_;
};

}  // namespace dataset
