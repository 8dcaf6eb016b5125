// Command-line arguments of the quillomar tool: the two error kinds that pick the exit status, the
// option parser, and strict number parsing.
//
//   const quillomar_tool::OptionSpec options[] = {{"limit", true}, {"help", false}};
//   quillomar_tool::ParsedArgs args = quillomar_tool::ParseArgs(words, options);   // UsageError on misuse
//   uint64_t n = quillomar_tool::ParseCount(*args.Value("limit"), "--limit", 1000);
//
// Options are "--name VALUE", "--name=VALUE" or, for flags, "--name"; "--" ends the options; a lone
// "-" is an operand (standard input or output). Everything else is an operand, in order.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillomar_tool {

// A command line the tool cannot run: unknown command or option, a missing or surplus operand, a
// malformed number. Exit status 2.
class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Input the tool refuses: a file that cannot be read, a document that is not a client file, a client
// that is not there, a field value of the wrong form. Exit status 1 (as are the framework's errors).
class DataError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Another process holds the lock of a file to change and did not let go in time. Exit status 75
// (EX_TEMPFAIL): trying again later may work.
class BusyError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One option a command accepts: its name without the leading "--", and whether it takes a value.
struct OptionSpec {
  std::string_view name;
  bool takes_value = false;
  // Whether the option may be given more than once (its values are kept in order).
  bool repeatable = false;
};

// The result of ParseArgs.
struct ParsedArgs {
  std::vector<std::string> operands;
  // Options that take a value, by name; flags, by name. Each option appears at most once.
  std::map<std::string, std::string, std::less<>> values;
  std::set<std::string, std::less<>> flags;
  // Every value of a repeatable option, in order, by name.
  std::map<std::string, std::vector<std::string>, std::less<>> repeated;

  bool Has(std::string_view name) const { return flags.count(name) > 0 || values.count(name) > 0; }
  // The option's value, or null when it was not given.
  const std::string* Value(std::string_view name) const;
  // The values of a repeatable option, in order; empty when it was not given.
  std::vector<std::string> Values(std::string_view name) const;
};

// Splits words (the arguments after the command name) into options and operands. The value of an
// option is the next word as it is, even when it starts with "-" (so "--clientname -x" works).
// Throws UsageError for an option not in options, an option given twice, a flag given a value
// ("--help=1"), or a value missing at the end.
ParsedArgs ParseArgs(std::span<const std::string> words, std::span<const OptionSpec> options);

// The words of one line of an edit script, split as a shell splits them: at spaces and tabs, with
// '...' taking everything literally, "..." taking everything but \" and \\ literally, and a
// backslash outside quotes escaping the next character. A word that starts with '#' outside quotes
// starts a comment. DataError for an unclosed quote.
std::vector<std::string> SplitWords(std::string_view line);

// A count written as decimal digits only (no sign, space or leading "+"), at most max. Throws
// UsageError naming what (such as "N" or "--limit") otherwise, overflow included.
uint64_t ParseCount(std::string_view text, std::string_view what, uint64_t max);

// A 32-bit signed integer written as an optional "-" and decimal digits, nothing else; nullopt for
// any other text or a value out of range.
std::optional<int32_t> ParseInt32(std::string_view text);

}  // namespace quillomar_tool
