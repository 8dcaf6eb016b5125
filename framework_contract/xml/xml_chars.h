// XML character and name rules shared by the XML reader and writer: which code points XML 1.0 can
// carry, UTF-8 checking, XML names and namespace-qualified names, and the two reserved namespace URIs.
//
//   size_t bad = dataset::xml_chars::FindInvalidXmlChar(text);   // text.size() when all is well
//   dataset::xml_chars::AppendEscaped(out, "a < b", false);        // out += "a &lt; b"; npos
//   bool ok = dataset::xml_chars::IsNCName("client_id");           // true
//   std::string_view prefix, local;
//   dataset::xml_chars::SplitQName("xs:element", &prefix, &local);  // "xs", "element"
//
// All functions are pure and thread-safe. Text is UTF-8 throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dataset::xml_chars {

// The namespace bound to the reserved prefix "xml".
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// The namespace of namespace declarations (xmlns and xmlns:p attributes).
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// True for a code point in XML 1.0 Char: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] |
// [#x10000-#x10FFFF].
constexpr bool IsXmlChar(uint32_t c) noexcept {
  return c >= 0x20 ? (c <= 0xD7FF || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF))
                   : (c == 0x9 || c == 0xA || c == 0xD);
}

// True when a and b are equal but for the case of ASCII letters (as for the reserved target "xml").
bool EqualsAsciiNoCase(std::string_view a, std::string_view b) noexcept;

// True for the four XML white-space characters (space, tab, LF, CR).
constexpr bool IsWhitespace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// True when every character of text is XML white space (also for the empty text).
bool IsAllWhitespace(std::string_view text) noexcept;

// The length (2 to 4) of the well-formed UTF-8 sequence that starts at p (with *p >= 0x80) when it
// encodes a character XML 1.0 allows; 0 when the sequence is malformed, overlong, truncated by end,
// a surrogate, above U+10FFFF, or U+FFFE / U+FFFF.
size_t XmlCharSequenceLength(const unsigned char* p, const unsigned char* end) noexcept;

// The offset of the first byte of text that starts an invalid UTF-8 sequence or a character that
// XML 1.0 forbids (NUL and other C0 controls except tab, LF and CR, surrogates, U+FFFE, U+FFFF);
// text.size() when the whole text is acceptable.
size_t FindInvalidXmlChar(std::string_view text) noexcept;

// A short readable description of the (bad) character or byte at offset, for messages, such as
// "U+0001", "byte 0xC3 (invalid UTF-8)" or "U+FFFE".
std::string DescribeCharAt(std::string_view text, size_t offset);

// Appends text to out in its escaped form: & < > and CR as character references, and for an
// attribute value (attribute true) also " TAB and LF, so that a reader gets them back unchanged.
// Returns std::string_view::npos when all of text was appended; else the offset of the first
// character that XML 1.0 cannot carry (see FindInvalidXmlChar), with what came before it appended
// and nothing after. Table-driven, one pass, no allocation beyond out's growth; throws only what
// out's growth throws.
size_t AppendEscaped(std::string& out, std::string_view text, bool attribute);

// The message for a text that XML 1.0 cannot carry, with the bad character at offset (as returned
// by AppendEscaped or FindInvalidXmlChar): "the text contains U+0001 at byte 3, which XML 1.0 cannot
// carry".
std::string BadTextMessage(std::string_view text, size_t offset);

// Appends the UTF-8 encoding of code point c (which must be <= 0x10FFFF) to out.
void AppendUtf8(std::string& out, uint32_t c);

// Name rules of XML 1.0 (fifth edition). Names are UTF-8; invalid UTF-8 is never a name.
bool IsNameStartChar(uint32_t c) noexcept;
bool IsNameChar(uint32_t c) noexcept;
// True for an XML Name (colons allowed).
bool IsName(std::string_view name) noexcept;
// True for a non-colonized name: a Name without ':'.
bool IsNCName(std::string_view name) noexcept;
// Splits a qualified name "prefix:local" or "local". Returns false (and leaves the outputs
// unspecified) when name is not NCName or NCName ':' NCName.
bool SplitQName(std::string_view name, std::string_view* prefix, std::string_view* local) noexcept;

// The 1-based line and column of offset in text. Lines end at LF, CR LF or a lone CR; columns
// count characters (UTF-8 sequences), not bytes. An offset past the end is taken as the end.
void LineAndColumn(std::string_view text, size_t offset, int64_t* line, int64_t* column) noexcept;

}  // namespace dataset::xml_chars
