// Name encoding of the data sets' XML format.
#include <quillomar/framework_contract/data/xml_names.h>

#include <cstdint>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/xml_chars.h>

namespace dataset::xml_names {
namespace {

// Decodes the UTF-8 character at text[i]; returns its length, 0 when the bytes are not UTF-8.
size_t DecodeUtf8(std::string_view text, size_t i, uint32_t* cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + i;
  const size_t left = text.size() - i;
  const unsigned char b = p[0];
  if (b < 0x80) {
    *cp = b;
    return 1;
  }
  size_t len;
  uint32_t c;
  if ((b & 0xE0) == 0xC0) {
    len = 2;
    c = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3;
    c = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4;
    c = b & 0x07;
  } else {
    return 0;
  }
  // Refuses a character cut off by the end of the text before the loop below reads its
  // continuation bytes.
  if (left < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[k] & 0x3F);
  }
  // Smallest code point for each length, indexed by len. It refuses overlong forms: C0 80 gives
  // len 2 and c 0, below 0x80, so the result is 0.
  static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

uint32_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(c - 'A' + 10);
}

// The length (7 or 11) of an escape _xHHHH_ / _xHHHHHHHH_ at text[i], 0 when there is none.
size_t EscapeAt(std::string_view text, size_t i, uint32_t* cp) {
  for (size_t digits : {size_t{4}, size_t{8}}) {
    const size_t len = digits + 3;
    // The length test comes first so that the later index accesses stay inside text. A failed
    // four-digit form moves on to the eight-digit one.
    if (i + len > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + len - 1] != '_') continue;
    uint32_t v = 0;
    bool ok = true;
    for (size_t k = 0; k < digits && ok; ++k) {
      const char c = text[i + 2 + k];
      ok = IsHex(c);
      if (ok) v = (v << 4) | HexValue(c);
    }
    if (ok) {
      *cp = v;
      return len;
    }
  }
  return 0;
}

// Whether text[i] is '_' followed by 'x' and at least four hex digits.
bool LooksLikeEscape(std::string_view text, size_t i) {
  if (i + 6 > text.size() || text[i] != '_' || text[i + 1] != 'x') return false;
  for (size_t k = 2; k < 6; ++k)
    if (!IsHex(text[i + k])) return false;
  return true;
}

void AppendEscape(std::string& out, uint32_t cp) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const int digits = cp > 0xFFFF ? 8 : 4;
  out += "_x";
  for (int k = digits - 1; k >= 0; --k) out.push_back(kDigits[(cp >> (4 * k)) & 0xF]);
  out.push_back('_');
}

}  // namespace

std::string EncodeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  bool first = true;
  for (size_t i = 0; i < name.size();) {
    uint32_t cp;
    const size_t len = DecodeUtf8(name, i, &cp);
    if (len == 0) throw XmlException("the name '" + std::string(name) + "' is not valid UTF-8");
    // "_x" and four hex digits in the name could, with what the encoding puts after them (the
    // escape of a space, say: "_x006A" + "_x0020_"), read as an escape: its underscore is escaped.
    if (cp == '_' && LooksLikeEscape(name, i)) {
      AppendEscape(out, '_');
    } else if (cp != ':' && (first ? xml_chars::IsNameStartChar(cp) : xml_chars::IsNameChar(cp))) {
      out.append(name.substr(i, len));
    } else {
      AppendEscape(out, cp);
    }
    i += len;
    first = false;
  }
  return out;
}

std::string DecodeName(std::string_view xmlName) {
  std::string out;
  out.reserve(xmlName.size());
  for (size_t i = 0; i < xmlName.size();) {
    uint32_t cp = 0;
    const size_t len = xmlName[i] == '_' ? EscapeAt(xmlName, i, &cp) : 0;
    // An escape for a surrogate or a value above 0x10FFFF never reaches AppendUtf8. "_xD800_"
    // stays literal: its underscore is copied as one byte and the scan goes on after it.
    if (len != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      xml_chars::AppendUtf8(out, cp);
      i += len;
    } else {
      out.push_back(xmlName[i++]);
    }
  }
  return out;
}

}  // namespace dataset::xml_names
