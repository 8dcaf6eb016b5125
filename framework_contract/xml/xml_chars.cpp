// XML character and name rules: UTF-8 checking with an ASCII fast path, name tables.
#include <quillomar/framework_contract/xml/xml_chars.h>

#include <array>
#include <cstdio>
#include <cstring>

namespace dataset::xml_chars {
namespace {

// ASCII name classes: bit 1 = NameStartChar, bit 2 = NameChar.
constexpr std::array<uint8_t, 128> MakeAsciiNameTable() {
  std::array<uint8_t, 128> t{};
  // Characters that may open a name carry both bits (3), because they may also appear later in it.
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
  // Digits, like '-' and '.' below, get only the second bit: they may continue a name but not open
  // one.
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t[static_cast<unsigned char>('_')] = 3;
  t[static_cast<unsigned char>(':')] = 3;
  t[static_cast<unsigned char>('-')] = 2;
  t[static_cast<unsigned char>('.')] = 2;
  return t;
}
constexpr std::array<uint8_t, 128> kAsciiName = MakeAsciiNameTable();

// Byte classes for escaping: 0 copy, 1 escape, 2 forbidden control, 3 start of a multi-byte sequence.
constexpr std::array<uint8_t, 256> MakeEscapeTable(bool attribute) {
  std::array<uint8_t, 256> t{};
  // All controls are marked forbidden first; the three that XML allows are then overwritten, so
  // this loop has to stay ahead of them.
  for (int c = 0; c < 0x20; ++c) t[c] = 2;
  // A parser turns a literal tab or line feed in an attribute value into a space, so there they
  // are written as character references. In element text they survive as they are.
  t['\t'] = attribute ? 1 : 0;
  t['\n'] = attribute ? 1 : 0;
  // Escaped in both tables, because line-end handling on reading would turn a literal carriage
  // return into a line feed.
  t['\r'] = 1;
  t['&'] = 1;
  t['<'] = 1;
  t['>'] = 1;
  if (attribute) t['"'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 3;
  return t;
}
constexpr std::array<uint8_t, 256> kTextTable = MakeEscapeTable(false);
constexpr std::array<uint8_t, 256> kAttributeTable = MakeEscapeTable(true);

// Decodes the UTF-8 sequence at p (already known to be well formed by XmlCharSequenceLength).
uint32_t DecodeAt(const unsigned char* p, size_t len) noexcept {
  // Strips the marker bits and joins the payloads: E2 82 AC gives 2 << 12 | 2 << 6 | 0x2C, which
  // is U+20AC.
  switch (len) {
    case 2:
      return (uint32_t{p[0]} & 0x1F) << 6 | (p[1] & 0x3F);
    case 3:
      return (uint32_t{p[0]} & 0x0F) << 12 | (uint32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
    default:
      return (uint32_t{p[0]} & 0x07) << 18 | (uint32_t{p[1]} & 0x3F) << 12 | (uint32_t{p[2]} & 0x3F) << 6 |
             (p[3] & 0x3F);
  }
}

// Checks a name; colon_ok allows ':' anywhere a NameChar may be.
bool CheckName(std::string_view name, bool colon_ok) noexcept {
  if (name.empty()) return false;
  auto p = reinterpret_cast<const unsigned char*>(name.data());
  const unsigned char* end = p + name.size();
  bool first = true;
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      uint8_t k = kAsciiName[c];
      // The first character needs bit 1 and later ones bit 2, so "a7" passes and "7a" fails.
      if (first ? !(k & 1) : !(k & 2)) return false;
      // The table accepts ':' at any place, so names without colons are enforced here.
      if (c == ':' && !colon_ok) return false;
      ++p;
    } else {
      size_t len = XmlCharSequenceLength(p, end);
      // Has to come before DecodeAt, which reads len bytes without checking them or the end of the
      // name.
      if (len == 0) return false;
      uint32_t cp = DecodeAt(p, len);
      if (first ? !IsNameStartChar(cp) : !IsNameChar(cp)) return false;
      p += len;
    }
    first = false;
  }
  return true;
}

}  // namespace

// Folds only A to Z, whatever the locale; bytes from 0x80 up must match exactly.
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Empty text counts as all white space.
bool IsAllWhitespace(std::string_view text) noexcept {
  for (char c : text)
    if (!IsWhitespace(c)) return false;
  return true;
}

// Reads p[0] at once, so p must be before end. It is meant for bytes from 0x80 up: an ASCII byte
// gives 0, just like a malformed or cut-off sequence or a character XML forbids.
size_t XmlCharSequenceLength(const unsigned char* p, const unsigned char* end) noexcept {
  const unsigned char c = p[0];
  const size_t avail = static_cast<size_t>(end - p);
  if (c < 0xC2) return 0;  // a continuation byte, or an overlong two-byte lead
  if (c < 0xE0) {
    if (avail < 2 || (p[1] & 0xC0) != 0x80) return 0;
    return 2;  // U+0080..U+07FF are all allowed
  }
  if (c < 0xF0) {
    if (avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;                                     // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;                                    // U+D800..U+DFFF
    if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c < 0xF5) {
    if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// Returns the offset of the first bad byte, or text.size() when there is none, whereas
// AppendEscaped signals success with npos.
size_t FindInvalidXmlChar(std::string_view text) noexcept {
  auto begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* p = begin;
  const unsigned char* end = begin + text.size();
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kSpaces = 0x2020202020202020ULL;
  while (p < end) {
    // Fast path: eight ASCII bytes, none below 0x20.
    while (end - p >= 8) {
      uint64_t w;
      // Copying the bytes avoids reading a 64-bit word through a pointer that may not be aligned
      // for it.
      std::memcpy(&w, p, 8);
      // The first test finds non-ASCII bytes. In the second, a byte below 0x20 borrows and sets
      // its high bit: 0x09 - 0x20 gives 0xE9, while 0x41 gives 0x21. A borrow may also flag the
      // byte above, but only when a lower one was already flagged. A hit just hands over to the
      // byte-wise code below, which lets tab, line feed and carriage return pass.
      if ((w & kHigh) != 0 || ((w - kSpaces) & ~w & kHigh) != 0) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return static_cast<size_t>(p - begin);
      ++p;
      continue;
    }
    size_t len = XmlCharSequenceLength(p, end);
    if (len == 0) return static_cast<size_t>(p - begin);
    p += len;
  }
  return text.size();
}

std::string DescribeCharAt(std::string_view text, size_t offset) {
  char buf[64];
  if (offset >= text.size()) return "end of text";
  auto p = reinterpret_cast<const unsigned char*>(text.data()) + offset;
  auto end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
  if (*p < 0x80) {
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(*p));
    return buf;
  }
  // A well-formed sequence for a forbidden code point (surrogate, U+FFFE, U+FFFF) is named by its
  // code point; anything else is reported as the bad byte.
  uint32_t cp = 0;
  size_t len = 0;
  // Surrogates, U+FFFE and U+FFFF all take three bytes in UTF-8, so only that length is decoded:
  // ED A0 80 is reported as U+D800.
  if (*p >= 0xE0 && *p < 0xF0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
    cp = DecodeAt(p, 3);
    // An overlong form such as E0 80 80 decodes to less than 0x800 and is reported as a bad byte
    // instead.
    len = cp >= 0x800 ? 3 : 0;
  }
  if (len == 3) {
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
    return buf;
  }
  std::snprintf(buf, sizeof buf, "byte 0x%02X (invalid UTF-8)", static_cast<unsigned>(*p));
  return buf;
}

// Copies unescaped stretches in one go: run marks the first byte not yet appended, and is flushed
// before each escape and at the end. For "a<b" it appends "a", "&lt;" and "b". The result is npos
// on success, or else the offset of the first byte that cannot be written; out then already holds
// the escaped text before that offset.
size_t AppendEscaped(std::string& out, std::string_view text, bool attribute) {
  const std::array<uint8_t, 256>& table = attribute ? kAttributeTable : kTextTable;
  const auto* begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* p = begin;
  const unsigned char* end = begin + text.size();
  const unsigned char* run = p;
  while (p < end) {
    const uint8_t k = table[*p];
    if (k == 0) {
      ++p;
      continue;
    }
    if (k == 3) {
      // The common three-byte characters (U+1000..U+CFFF) are decided here; the rest by
      // XmlCharSequenceLength.
      size_t len;
      // Lead bytes E1 to EC have no overlong, surrogate or forbidden cases, so checking the two
      // continuation bytes is enough. E0, ED and EF need the full check.
      if (p[0] >= 0xE1 && p[0] <= 0xEC && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80)
        len = 3;
      else
        len = XmlCharSequenceLength(p, end);
      // Leaves p on the offending byte, so that the final lines flush what precedes it and return
      // its offset.
      if (len == 0) break;
      p += len;
      continue;
    }
    if (k == 2) break;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    switch (*p) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      case '\t':
        out.append("&#x9;");
        break;
      case '\n':
        out.append("&#xA;");
        break;
      default:  // '\r'
        out.append("&#xD;");
        break;
    }
    // The escaped byte itself is skipped, so the next run starts just after it.
    run = ++p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  return p == end ? std::string_view::npos : static_cast<size_t>(p - begin);
}

std::string BadTextMessage(std::string_view text, size_t offset) {
  const std::string what =
      offset < text.size() && text[offset] == '\0' ? std::string("NUL character") : DescribeCharAt(text, offset);
  return "the text contains " + what + " at byte " + std::to_string(offset) + ", which XML 1.0 cannot carry";
}

// Picks the length by the size of c, so U+20AC becomes E2 82 AC. The value is not checked for
// surrogates or for the U+10FFFF limit, so callers must pass a valid code point.
void AppendUtf8(std::string& out, uint32_t c) {
  char b[4];
  size_t n;
  if (c < 0x80) {
    b[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    b[0] = static_cast<char>(0xC0 | (c >> 6));
    b[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    b[0] = static_cast<char>(0xE0 | (c >> 12));
    b[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    b[0] = static_cast<char>(0xF0 | (c >> 18));
    b[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    b[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    b[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(b, n);
}

bool IsNameStartChar(uint32_t c) noexcept {
  // ASCII goes through the same table as CheckName, so both agree on names; the ranges below start
  // at 0xC0.
  if (c < 0x80) return (kAsciiName[c] & 1) != 0;
  return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(uint32_t c) noexcept {
  if (c < 0x80) return (kAsciiName[c] & 2) != 0;
  // Adds the middle dot, combining marks and two tie characters, which may continue a name but not
  // open it.
  return IsNameStartChar(c) || c == 0xB7 || (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

bool IsName(std::string_view name) noexcept { return CheckName(name, true); }
bool IsNCName(std::string_view name) noexcept { return CheckName(name, false); }

// Both outputs are set even when the result is false, and they are views into name, so its text
// must outlive them. The split is at the first colon: "a:b:c" fails because the local part still
// has one, and ":a" and "a:" fail on an empty part.
bool SplitQName(std::string_view name, std::string_view* prefix, std::string_view* local) noexcept {
  size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    *prefix = std::string_view();
    *local = name;
    return CheckName(name, false);
  }
  *prefix = name.substr(0, colon);
  *local = name.substr(colon + 1);
  return CheckName(*prefix, false) && CheckName(*local, false);
}

void LineAndColumn(std::string_view text, size_t offset, int64_t* line, int64_t* column) noexcept {
  // An offset past the end is treated as the end of the text.
  if (offset > text.size()) offset = text.size();
  int64_t l = 1;
  int64_t c = 1;
  for (size_t i = 0; i < offset; ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    // A CR LF pair counts as one line break, taken at the LF; a CR on its own counts as a break
    // too.
    if (ch == '\n' || (ch == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++l;
      c = 1;
    } else if ((ch & 0xC0) != 0x80) {
      ++c;
    }
  }
  *line = l;
  *column = c;
}

}  // namespace dataset::xml_chars
