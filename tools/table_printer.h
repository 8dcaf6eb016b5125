// Text for a terminal: display widths, escaping of what a terminal would act on, aligned tables.
//
//   quillomar_tool::TextTable t({{"clientid", Align::Left}, {"clientage", Align::Right}});
//   t.AddRow({"C0000001", "19"});
//   t.AddRow({"C0000002", "20"});
//   t.Print(std::cout);          // columns padded by display width, two spaces apart
//
//   quillomar_tool::DisplayWidth("王伟");          // 4: East Asian wide characters take two columns
//   quillomar_tool::Printable("a\tb\x1b[2J");      // "a\tb\x1b[2J" written as visible escapes
//
// Widths follow ICU's East Asian Width property: Wide and Fullwidth characters take two columns,
// combining marks (Mn, Me) and format characters (Cf, such as U+200B) none, everything else one.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace quillomar_tool {

// The number of terminal columns utf8 takes. A byte that is not part of well-formed UTF-8 counts as
// one column (Printable shows it as U+FFFD); control characters count none, so measure
// Printable(text) for what a terminal shows.
size_t DisplayWidth(std::string_view utf8);

// utf8 with everything a terminal would interpret instead of showing made visible: C0 and C1
// controls and DEL as escapes ("\n", "\t", "\r", "\\", "\x1b", "\u{85}"), the bidirectional
// controls U+202A..U+202E and U+2066..U+2069 as "\u{202e}", and ill-formed bytes as U+FFFD.
// A backslash is doubled so that the escapes cannot be confused with text.
std::string Printable(std::string_view utf8);
// The same escapes, except that a backslash stays single: for a message whose quoted parts went
// through Printable already, so that each backslash is escaped once.
std::string PrintableMessage(std::string_view utf8);

// A table of text cells printed with aligned columns. Cells are passed through Printable. Holds
// its own copies; not thread-safe.
class TextTable {
 public:
  enum class Align { Left, Right };
  struct Column {
    std::string title;
    Align align = Align::Left;
  };

  explicit TextTable(std::vector<Column> columns);

  // Adds a row; missing trailing cells are empty, surplus cells are dropped.
  void AddRow(std::vector<std::string> cells);
  size_t RowCount() const noexcept { return rows_.size(); }

  // The header and a rule of dashes under it (unless header is false), then the rows; columns two spaces apart, padded by
  // display width, no trailing spaces.
  void Print(std::ostream& out, bool header = true) const;

 private:
  std::vector<Column> columns_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace quillomar_tool
