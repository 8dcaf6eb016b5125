// Encoding detection, transcoding to UTF-8 and the character check of a whole document.
#include <quillomar/framework_contract/xml/xml_input.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/xml_chars.h>

namespace dataset::xml_input {
namespace {

using xml_chars::IsWhitespace;

// Turns raw document bytes into UTF-8 holding only characters that XML allows, before parsing.
// DecodeDocument chooses a path by the first bytes: a UTF-16 or UTF-32 mark leads through a
// transcoder, the character check and then the check of the declared encoding; otherwise the
// declaration decides between Latin-1 transcoding, a 7-bit check and plain UTF-8. Nearly all
// errors go through Fail, which turns a byte offset into line and column. No state is kept between
// calls: transcoded text ends in the caller's string, while UTF-8 input comes back as a view of
// the caller's bytes.
enum class Family { Utf8, Utf16LE, Utf16BE, Utf32LE, Utf32BE };

// The offset counts bytes of the text passed with it, so the two must belong together. The
// transcoders pass their output so far and its size, which places the error just after the last
// character decoded.
[[noreturn]] void Fail(const std::string& message, std::string_view text, size_t offset) {
  int64_t line, column;
  xml_chars::LineAndColumn(text, offset, &line, &column);
  throw XmlException(message, line, column);
}

// substr clamps the length, so a text shorter than p simply compares unequal. A prefix that
// contains NUL must be given with an explicit length, because a plain literal would be cut at its
// first NUL.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Changes ASCII letters only, whatever the locale. The name tests below compare with lower-case
// spellings, so a declared name must pass through here first.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Finds the value of encoding="..." in an XML declaration at the start of text. Returns false when
// there is no declaration or it names no encoding; malformed declarations are left to the parser.
bool DeclaredEncoding(std::string_view text, std::string_view* name, size_t* offset) {
  // White space must follow the target, or a processing instruction such as xml-stylesheet would
  // pass for a declaration.
  if (!StartsWith(text, "<?xml") || text.size() < 6 || !IsWhitespace(text[5])) return false;
  size_t end = text.find("?>");
  if (end == std::string_view::npos) end = text.size();
  size_t p = 5;
  // Each turn reads one name, equals sign and quoted value. With version="1.0" encoding="utf-8"
  // the first turn steps over version and the second returns utf-8 with the offset of its u.
  while (p < end) {
    while (p < end && IsWhitespace(text[p])) ++p;
    size_t name_start = p;
    while (p < end && !IsWhitespace(text[p]) && text[p] != '=') ++p;
    std::string_view attr = text.substr(name_start, p - name_start);
    while (p < end && IsWhitespace(text[p])) ++p;
    if (p >= end || text[p] != '=') return false;
    ++p;
    while (p < end && IsWhitespace(text[p])) ++p;
    if (p >= end || (text[p] != '"' && text[p] != '\'')) return false;
    char quote = text[p++];
    size_t value_start = p;
    while (p < end && text[p] != quote) ++p;
    if (p >= end) return false;
    // The name is a view into text and lives no longer than it; the offset lets a caller place an
    // error on the value itself.
    if (attr == "encoding") {
      *name = text.substr(value_start, p - value_start);
      *offset = value_start;
      return true;
    }
    ++p;
  }
  return false;
}

bool IsUtf8Name(const std::string& n) { return n == "utf-8" || n == "utf8"; }
bool IsLatin1Name(const std::string& n) {
  return n == "iso-8859-1" || n == "iso8859-1" || n == "iso_8859-1" || n == "latin1" || n == "latin-1" || n == "l1" ||
         n == "iso-ir-100" || n == "cp819" || n == "ibm819" || n == "csisolatin1" || n == "iso_8859-1:1987";
}
bool IsAsciiName(const std::string& n) { return n == "us-ascii" || n == "ascii" || n == "iso646-us"; }
bool IsUtf16Name(const std::string& n) {
  return n == "utf-16" || n == "utf-16le" || n == "utf-16be" || n == "ucs-2" || n == "unicode" ||
         n == "iso-10646-ucs-2";
}
bool IsUtf32Name(const std::string& n) {
  return n == "utf-32" || n == "utf-32le" || n == "utf-32be" || n == "ucs-4" || n == "iso-10646-ucs-4";
}

std::string TranscodeUtf16(std::string_view bytes, bool big_endian) {
  std::string out;
  // A two-byte unit gives at most three bytes of UTF-8, and a four-byte surrogate pair gives four,
  // so one and a half times the input is always enough.
  out.reserve(bytes.size() + bytes.size() / 2);
  auto b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  auto unit = [&](size_t i) -> uint32_t {
    return big_endian ? (uint32_t{b[i]} << 8 | b[i + 1]) : (uint32_t{b[i + 1]} << 8 | b[i]);
  };
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The low half occupies bytes i + 2 and i + 3, so this test must come before unit(i + 2)
      // reads them.
      if (i + 3 >= n) Fail("UTF-16 text ends inside a surrogate pair", out, out.size());
      uint32_t lo = unit(i + 2);
      if (lo < 0xDC00 || lo > 0xDFFF) Fail("unpaired UTF-16 surrogate", out, out.size());
      // Each half carries ten bits. For 0xD83D 0xDE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      Fail("unpaired UTF-16 surrogate", out, out.size());
    }
    xml_chars::AppendUtf8(out, u);
  }
  // The loop takes whole units, so a byte left over here means an odd length.
  if (i < n) Fail("UTF-16 text ends in the middle of a character", out, out.size());
  return out;
}

std::string TranscodeUtf32(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size() / 2);
  auto b = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  for (; i + 3 < n; i += 4) {
    uint32_t u = big_endian ? (uint32_t{b[i]} << 24 | uint32_t{b[i + 1]} << 16 | uint32_t{b[i + 2]} << 8 | b[i + 3])
                            : (uint32_t{b[i + 3]} << 24 | uint32_t{b[i + 2]} << 16 | uint32_t{b[i + 1]} << 8 | b[i]);
    // AppendUtf8 requires a value up to 0x10FFFF, and surrogates are not characters in UTF-32.
    // Controls and U+FFFE pass here and are refused later by CheckCharacters.
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
      Fail("UTF-32 value " + std::to_string(u) + " is not a character", out, out.size());
    xml_chars::AppendUtf8(out, u);
  }
  if (i < n) Fail("UTF-32 text ends in the middle of a character", out, out.size());
  return out;
}

std::string TranscodeLatin1(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out.push_back(ch);
    } else {
      // Latin-1 bytes equal their code points, so two bytes of UTF-8 are enough: 0xE9 becomes 0xC3
      // 0xA9.
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// As xml_chars::FindInvalidXmlChar. Markup is mostly ASCII broken by line ends and indentation, so
// sixteen bytes at a time are tested for anything other than printable ASCII, tab, LF and CR; only
// the bytes so found (other characters, or a forbidden control) are looked at one by one.
size_t FindInvalidChar(std::string_view text) noexcept {
  auto begin = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* p = begin;
  const unsigned char* end = begin + text.size();
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i tab = _mm_set1_epi8('\t'), lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Signed: bytes from 0x80 on are negative and so also "below 0x20".
    const __m128i low = _mm_cmplt_epi8(v, space);
    const __m128i allowed =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
    // One bit per byte, the lowest for the first, set where the byte is flagged by low and is not
    // tab, LF or CR. A two-byte character at bytes 5 and 6 gives 0x60, whose lowest set bit leads
    // to byte 5.
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(allowed, low)));
    if (mask == 0) {
      p += 16;
      continue;
    }
    p += __builtin_ctz(mask);
    if (*p < 0x80) return static_cast<size_t>(p - begin);  // a control character
    // A run of other characters (text in most scripts is one), checked here for the two- and
    // three-byte sequences whose every value XML allows, else by the full rule.
    do {
      const unsigned char c = *p;
      // Tests the distance to end before reading p[k], so a sequence cut off by the end fails here
      // and goes to the full rule.
      const auto cont = [&](size_t k) { return end - p > static_cast<ptrdiff_t>(k) && (p[k] & 0xC0) == 0x80; };
      size_t len;
      if (c >= 0xC2 && c <= 0xDF && cont(1)) {
        len = 2;  // U+0080 to U+07FF
      } else if (c >= 0xE1 && c <= 0xEC && cont(1) && cont(2)) {
        len = 3;  // U+1000 to U+CFFF
      } else {
        // Lead bytes with further conditions land here: 0xE0 may start an overlong form, 0xED a
        // surrogate, 0xEF U+FFFE or U+FFFF.
        len = xml_chars::XmlCharSequenceLength(p, end);
        if (len == 0) return static_cast<size_t>(p - begin);
      }
      p += len;
    } while (p < end && *p >= 0x80);
  }
#endif
  // p stands between characters here, so the remaining tail never starts inside a sequence. The
  // tail's result counts from its own start, hence the added done; with nothing forbidden the sum
  // is text.size().
  const size_t done = static_cast<size_t>(p - begin);
  return done + xml_chars::FindInvalidXmlChar(text.substr(done));
}

void CheckCharacters(std::string_view text) {
  size_t bad = FindInvalidChar(text);
  if (bad != text.size()) {
    std::string what = xml_chars::DescribeCharAt(text, bad);
    if (text[bad] == '\0') what = "NUL character";
    Fail(what + " is not allowed in XML", text, bad);
  }
}

// With a UTF-16/32 byte-order mark, a declared encoding must name the same family.
void CheckDeclaredFamily(std::string_view text, Family family) {
  std::string_view name;
  size_t at = 0;
  if (!DeclaredEncoding(text, &name, &at)) return;
  std::string n = Lower(name);
  // Only the family counts, not the byte order: utf-16be is accepted after a little-endian mark,
  // because the mark has already decided how the bytes were read.
  bool ok = (family == Family::Utf16LE || family == Family::Utf16BE) ? IsUtf16Name(n) : IsUtf32Name(n);
  if (!ok) {
    const char* mark = (family == Family::Utf16LE || family == Family::Utf16BE) ? "UTF-16" : "UTF-32";
    Fail("the document declares encoding '" + std::string(name) + "' but starts with a " + mark + " byte-order mark",
         text, at);
  }
}

}  // namespace

std::string_view DecodeDocument(std::string_view bytes, bool is_text, std::string* decoded) {
  std::string_view v = bytes;
  const bool utf8_bom = StartsWith(v, "\xEF\xBB\xBF");
  if (is_text) {
    if (utf8_bom) v.remove_prefix(3);
    CheckCharacters(v);
    return v;
  }
  // The view must be taken from *decoded after the move. A short string can keep its characters
  // inside the object, so a view of out would dangle.
  const auto keep = [decoded](std::string&& out) -> std::string_view {
    *decoded = std::move(out);
    return *decoded;
  };
  // Must be tested before the UTF-16 marks, because FF FE 00 00 also begins with the UTF-16
  // little-endian mark FF FE.
  if (StartsWith(v, std::string_view("\xFF\xFE\x00\x00", 4))) {
    std::string out = TranscodeUtf32(v.substr(4), false);
    CheckCharacters(out);
    CheckDeclaredFamily(out, Family::Utf32LE);
    return keep(std::move(out));
  }
  if (StartsWith(v, std::string_view("\x00\x00\xFE\xFF", 4))) {
    std::string out = TranscodeUtf32(v.substr(4), true);
    CheckCharacters(out);
    CheckDeclaredFamily(out, Family::Utf32BE);
    return keep(std::move(out));
  }
  if (StartsWith(v, "\xFF\xFE") || StartsWith(v, "\xFE\xFF")) {
    bool be = v[0] == '\xFE';
    std::string out = TranscodeUtf16(v.substr(2), be);
    CheckCharacters(out);
    CheckDeclaredFamily(out, be ? Family::Utf16BE : Family::Utf16LE);
    return keep(std::move(out));
  }
  // "<" followed or preceded by NUL bytes: UTF-16 or UTF-32 that lacks its byte-order mark.
  if (StartsWith(v, std::string_view("<\0", 2)) || StartsWith(v, std::string_view("\0<", 2)) ||
      StartsWith(v, std::string_view("\0\0\0<", 4)))
    throw XmlException("UTF-16 or UTF-32 text without a byte-order mark is not supported", 1, 1);

  // Offsets from here on count from after the mark, matching the v that is handed to Fail.
  if (utf8_bom) v.remove_prefix(3);
  std::string_view name;
  size_t at = 0;
  if (DeclaredEncoding(v, &name, &at)) {
    std::string n = Lower(name);
    if (IsUtf8Name(n)) {
      // fall through to the UTF-8 check
    } else if (IsLatin1Name(n) && !utf8_bom) {
      std::string out = TranscodeLatin1(v);
      CheckCharacters(out);
      return keep(std::move(out));
    } else if (IsAsciiName(n) && !utf8_bom) {
      for (size_t i = 0; i < v.size(); ++i)
        if (static_cast<unsigned char>(v[i]) >= 0x80)
          Fail("byte " + std::to_string(static_cast<unsigned char>(v[i])) +
                   " is not US-ASCII, the encoding the document declares",
               v, i);
    } else if (utf8_bom) {
      Fail("the document declares encoding '" + std::string(name) + "' but starts with a UTF-8 byte-order mark", v,
           at);
    } else if (IsUtf16Name(n) || IsUtf32Name(n)) {
      // The declaration was just read as single bytes, so the text cannot really be UTF-16 or
      // UTF-32.
      Fail("the document declares encoding '" + std::string(name) + "' but has no byte-order mark", v, at);
    } else {
      Fail("encoding '" + std::string(name) + "' is not supported", v, at);
    }
  }
  // US-ASCII input comes here too, since the 7-bit test alone would let control characters
  // through.
  CheckCharacters(v);
  return v;
}

}  // namespace dataset::xml_input
