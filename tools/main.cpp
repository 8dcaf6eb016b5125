// quillomar: the command-line tool for client files of the Quillomar data set. See docs/guide.md or
// run "quillomar --help".
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
  try {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quillomar_tool::Run(words, std::cout, std::cerr);
  } catch (...) {
    // Run reports every error itself; this only guards the setup above (for instance out of memory).
    std::fputs("quillomar: unexpected failure\n", stderr);
    return 1;
  }
}
