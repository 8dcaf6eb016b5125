// Command-line arguments of the quillomar tool.
#include "arguments.h"

#include <limits>

namespace quillomar_tool {

// Turns raw text into the pieces a command works with: option values, operands, script words and
// numbers. ParseArgs walks the words once and fills a ParsedArgs, which Value and Values then only
// look up. Errors differ by helper: ParseArgs and ParseCount throw UsageError, SplitWords throws
// DataError, and ParseInt32 returns nullopt so that its caller words the message.
const std::string* ParsedArgs::Value(std::string_view name) const {
  auto it = values.find(name);
  // The pointer reaches into the map, so it lasts no longer than this ParsedArgs. A flag gives
  // null too, because flags are kept in their own set.
  return it == values.end() ? nullptr : &it->second;
}

std::vector<std::string> ParsedArgs::Values(std::string_view name) const {
  auto it = repeated.find(name);
  return it == repeated.end() ? std::vector<std::string>{} : it->second;
}

ParsedArgs ParseArgs(std::span<const std::string> words, std::span<const OptionSpec> options) {
  ParsedArgs out;
  bool options_ended = false;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    // The size test comes before any look at word[1]; it also makes an empty word and a lone "-"
    // operands.
    if (options_ended || word.size() < 2 || word[0] != '-') {
      out.operands.push_back(word);
      continue;
    }
    if (word == "--") {
      options_ended = true;
      continue;
    }
    if (word[1] != '-') throw UsageError("unknown option '" + word + "' (options are spelled --name)");
    std::string_view body = std::string_view(word).substr(2);
    std::optional<std::string> inline_value;
    if (size_t eq = body.find('='); eq != std::string_view::npos) {
      inline_value = std::string(body.substr(eq + 1));
      body = body.substr(0, eq);
    }
    const OptionSpec* option = nullptr;
    for (const OptionSpec& o : options)
      if (o.name == body) option = &o;
    if (option == nullptr) throw UsageError("unknown option '--" + std::string(body) + "'");
    if (out.Has(body) && !option->repeatable) throw UsageError("option '--" + std::string(body) + "' given twice");
    if (!option->takes_value) {
      if (inline_value) throw UsageError("option '--" + std::string(body) + "' takes no value");
      out.flags.emplace(body);
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= words.size()) throw UsageError("option '--" + std::string(body) + "' needs a value");
      // Moves i past the value, so the loop does not read it again as an option or operand.
      inline_value = words[++i];
    }
    // This copy has to come before the move below. emplace keeps an existing entry, so after --x=1
    // --x=2 Value gives 1 while Values gives 1 and 2.
    if (option->repeatable) out.repeated[std::string(body)].push_back(*inline_value);
    out.values.emplace(std::string(body), std::move(*inline_value));
  }
  return out;
}

std::vector<std::string> SplitWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    if (c == '#' && !in_word) break;
    // Set before the quote cases, so that '' or "" yields an empty word instead of nothing.
    in_word = true;
    if (c == '\'') {
      const size_t end = line.find('\'', i + 1);
      if (end == std::string_view::npos) throw DataError("a quote (') is not closed");
      word.append(line.substr(i + 1, end - i - 1));
      i = end;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) throw DataError("a quote (\") is not closed");
        if (line[i] == '"') break;
        if (line[i] == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) ++i;
        word += line[i];
      }
    } else if (c == '\\' && i + 1 < line.size()) {
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

uint64_t ParseCount(std::string_view text, std::string_view what, uint64_t max) {
  const std::string quoted = std::string(what) + " must be a whole number from 0 to " + std::to_string(max) +
                             ", not '" + std::string(text) + "'";
  if (text.empty()) throw UsageError(quoted);
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw UsageError(quoted);
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so value * 10 + digit neither wraps nor passes max. With max 1000
    // and value 100, digit 0 passes (100 > 100 is false) and digit 1 fails (100 > 99). The first
    // test keeps max - digit from wrapping.
    if (digit > max || value > (max - digit) / 10) throw UsageError(quoted);
    value = value * 10 + digit;
  }
  return value;
}

std::optional<int32_t> ParseInt32(std::string_view text) {
  bool negative = false;
  if (!text.empty() && text[0] == '-') {
    negative = true;
    text.remove_prefix(1);
  }
  // Ten digits are enough for every 32-bit value and cannot overflow int64_t. Longer text is
  // refused even when the extra digits are leading zeros.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace quillomar_tool
