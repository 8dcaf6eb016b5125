// Display widths, terminal escaping and aligned tables.
#include "table_printer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace quillomar_tool {
namespace {

// Calls f(code point, bytes) for each character of utf8; an ill-formed sequence gives a negative
// code point for its bytes.
template <class F>
void ForEachCodePoint(std::string_view utf8, F f) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  // ICU's UTF-8 macros index with int32_t, so the length is capped at INT32_MAX and bytes past
  // that point are not visited.
  const auto length = static_cast<int32_t>(std::min<size_t>(utf8.size(), INT32_MAX));
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past the sequence it read, which is why start is saved beforehand; the slice
    // handed to f is exactly the bytes consumed.
    U8_NEXT(s, i, length, c);
    f(c, utf8.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
}

int CodePointWidth(UChar32 c) {
  if (c < 0) return 1;  // shown as U+FFFD by Printable
  const auto category = static_cast<UCharCategory>(u_charType(c));
  // This test precedes the width lookup because a combining mark can itself be classed Wide, as
  // U+3099 is, and would then count two columns instead of none.
  if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
  const auto width = static_cast<UEastAsianWidth>(u_getIntPropertyValue(c, UCHAR_EAST_ASIAN_WIDTH));
  return width == U_EA_WIDE || width == U_EA_FULLWIDTH ? 2 : 1;
}

bool IsBidiControl(UChar32 c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  ForEachCodePoint(utf8, [&](UChar32 c, std::string_view) {
    // The check c >= 0 lets ill-formed input through to CodePointWidth, which counts it as one
    // column. A text of a, a tab and b measures 2 here, while its Printable form measures 4.
    if (c >= 0 && (c < 0x20 || (c >= 0x7F && c < 0xA0))) return;  // controls show nothing
    width += static_cast<size_t>(CodePointWidth(c));
  });
  return width;
}

namespace {
std::string Escaped(std::string_view utf8, bool double_backslash) {
  std::string out;
  out.reserve(utf8.size());
  ForEachCodePoint(utf8, [&](UChar32 c, std::string_view bytes) {
    char buf[16];
    // Ill-formed input has to be caught first: its negative code point would also satisfy c < 0x20
    // below and come out as a long hex escape.
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else if (c == '\\') {
      out += double_backslash ? "\\\\" : "\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned>(c));
      out += buf;
    } else if ((c >= 0x80 && c < 0xA0) || IsBidiControl(c)) {
      // The longest code point, 10ffff, makes ten characters plus the terminator, so buf has room.
      std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += bytes;
    }
  });
  return out;
}

}  // namespace

std::string Printable(std::string_view utf8) { return Escaped(utf8, true); }
std::string PrintableMessage(std::string_view utf8) { return Escaped(utf8, false); }

TextTable::TextTable(std::vector<Column> columns) : columns_(std::move(columns)) {}

void TextTable::AddRow(std::vector<std::string> cells) {
  cells.resize(columns_.size());
  // Cells are escaped once, on entry, and Print uses them as stored; a second pass would double
  // their backslashes again.
  for (std::string& cell : cells) cell = Printable(cell);
  rows_.push_back(std::move(cells));
}

void TextTable::Print(std::ostream& out, bool header) const {
  std::vector<size_t> widths(columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    // Titles are kept raw and escaped when printed, so the escaped form is measured. Without a
    // header, titles do not widen their columns.
    widths[c] = header ? DisplayWidth(Printable(columns_[c].title)) : 0;
    for (const auto& row : rows_) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
  }
  auto print_line = [&](auto cell_of) {
    std::string line;
    for (size_t c = 0; c < columns_.size(); ++c) {
      const std::string cell = cell_of(c);
      // The min keeps the unsigned subtraction from wrapping. A cell "19" in a column nine wide
      // gets a pad of 7, placed before it when right-aligned.
      const size_t pad = widths[c] - std::min(widths[c], DisplayWidth(cell));
      if (c > 0) line += "  ";
      if (columns_[c].align == Align::Right) line.append(pad, ' ');
      line += cell;
      if (columns_[c].align == Align::Left) line.append(pad, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << '\n';
  };
  if (header) {
    print_line([&](size_t c) { return Printable(columns_[c].title); });
    print_line([&](size_t c) { return std::string(widths[c], '-'); });
  }
  for (const auto& row : rows_) print_line([&](size_t c) { return row[c]; });
}

}  // namespace quillomar_tool
