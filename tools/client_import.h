// Sources of clients for import: CSV and JSON Lines files in the forms list writes, and client files.
//
//   std::unique_ptr<quillomar_tool::ClientSource> src = quillomar_tool::OpenSource("new.csv", "csv");
//   quillomar_tool::ClientValues v;
//   while (src->Next(v)) { ... src->Where() ... }    // DataError naming the line of a refused client
//
// A new kind of source (another file format, a database) is one more ClientSource and one more
// branch in OpenSource.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "client_output.h"

namespace quillomar_tool {

class ClientSource {
 public:
  virtual ~ClientSource() = default;
  // The next client's values; false at the end. DataError (with Where()) for a client that cannot be
  // read: a missing or unknown field, a value of the wrong form, a line that is not CSV or JSON.
  virtual bool Next(ClientValues& values) = 0;
  // Where the client last returned (or refused) was: "DATA line N".
  virtual std::string Where() const = 0;
};

// The source named by from ("-": standard input) in format: "csv", "jsonl" or "xml"; an empty format
// is taken from from's extension (.csv, .jsonl, .json, .ndjson, .xml). UsageError for an unknown
// format; DataError when the data cannot be read.
std::unique_ptr<ClientSource> OpenSource(const std::string& from, std::string_view format);

// Checks a client's values as the tool requires beyond the data set: a non-empty clientid.
void CheckClientValues(const ClientValues& values);

}  // namespace quillomar_tool
