// The commands of the quillomar tool and the dispatcher that runs one.
//
//   std::vector<std::string> words = {"list", "clients.xml", "--limit", "5"};
//   int status = quillomar_tool::Run(words, std::cout, std::cerr);   // 0, 1 (bad data), 2 (bad usage), 75 (busy)
//
// Commands: demo, schema, generate, check, list, find, stats, add, set, remove, edit, import, export,
// pack and unpack; every one takes --help, and the tool takes --help and --version. Results go to
// out, messages to err (one line each, starting "quillomar: "), progress to the terminal behind
// standard error.
#pragma once

#include <ostream>
#include <span>
#include <string>

namespace quillomar_tool {

// The version the tool reports, the project's.
const char* Version();

// Runs the command that words (the arguments after the program name) name. Returns 0 when it did its
// work, 1 when it refused the data (a file that cannot be read, a document that is not a client file,
// a missing client, a value of the wrong form, any error of the framework), 2 when the command line
// is wrong, 75 when the file to change stayed locked by another edit. Never throws: every error is reported on err.
int Run(std::span<const std::string> words, std::ostream& out, std::ostream& err);

}  // namespace quillomar_tool
