// A fast reading of client files in the exact form the tool writes, without building a data set.
//
//   quillomar_tool::ClientScan scan;
//   if (scan.Read(bytes, [&](const quillomar_tool::ScannedRow& row) { ... row.text[0] ... })) {
//     // every row was handed over, and the data set would accept the file as it is
//   } else {
//     // not the tool's own form (an inline schema, a comment, an entity, CRLF line ends, a repeated
//     // id, ...): load it into a data set instead, which accepts it or says what is wrong
//   }
//
// The form: the root start tag exactly as the data writer writes it, then per client "  <client>",
// the eleven fields in column order, each "    <NAME>TEXT</NAME>" on its own line, "  </client>",
// and the end tag "</Quillomar>" with one line end, nothing else. A text is non-empty, neither
// starts nor ends with a space, holds no control character and none of & < > " (which the writer
// escapes), and only characters XML 1.0 carries; a number is in its shortest decimal form within
// Int32; a date-time is in the form DateTime::ToXmlString writes. The clientids are distinct when
// compared ignoring letter case as the key is (full case folding). Any file in this form is read by
// the data set into the same values and written back byte for byte, so that a file changed by
// splicing rows written by the data set equals what the data set itself would write; every other
// file makes Read return false, so nothing the data set refuses is ever accepted here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_output.h"

namespace quillomar_tool {

struct ScannedRow {
  size_t index = 0;                       // counted from 0
  std::string_view bytes;                 // "  <client>\n" .. "  </client>\n"
  std::array<std::string_view, 11> text;  // the field texts, in column order
};

class ClientScan {
 public:
  // Reads bytes; calls on_row for every client, in file order, before deciding on the whole file (a
  // caller that keeps something must wait for true). False as soon as the file leaves the form.
  bool Read(std::string_view bytes, const std::function<void(const ScannedRow&)>& on_row);

  // After a successful Read: the number of clients, and the client whose id is id compared as keys
  // are (ignoring letter case), if any.
  size_t Count() const noexcept { return count_; }
  std::optional<ScannedRow> Find(std::string_view id) const;

  // The root start tag, its line end included, and the end tag with its line end.
  static std::string_view Head();
  static std::string_view Tail();

  // The values of a scanned row (the texts read as the data set reads them).
  static ClientValues Values(const ScannedRow& row);

  // The bytes the data set writes for the one client values, as the rows of Read are.
  static std::string RowXml(const ClientValues& values);

  // id as the key compares it: fully case-folded.
  std::string Folded(std::string_view id) const;

 private:
  // Reads the row starting at at (which must start "  <client>"), moving at past it.
  static bool ParseRow(std::string_view bytes, size_t& at, ScannedRow& row);

  // The id of a row's bytes.
  static std::string_view IdOf(std::string_view row_bytes);
  // The slot of folded (hash h) in slots_: the one that holds it, or the empty one where it belongs.
  size_t SlotOf(std::string_view folded, uint64_t h) const;
  void Grow();

  // An open-addressing table of the rows by folded id: fast to fill and to drop for a million rows.
  struct Slot {
    uint64_t hash = 0;
    const char* row = nullptr;  // null: empty
    uint32_t size = 0;
    uint32_t index = 0;
  };
  size_t count_ = 0;
  std::vector<Slot> slots_;
};

}  // namespace quillomar_tool
