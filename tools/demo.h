// The demo of the quillomar tool: the typical request of the library, end to end, printed step by step.
//
//   int status = quillomar_tool::RunDemo(std::cout);   // 0 when every round trip gave back what went in
#pragma once

#include <ostream>

namespace quillomar_tool {

// Runs the demo, printing each step and what it showed. Returns 0 when every check held (the XML and
// the record give back the same data set), 1 otherwise. Errors of the framework propagate.
int RunDemo(std::ostream& out);

}  // namespace quillomar_tool
