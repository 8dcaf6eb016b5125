// Clients as output: the formats list and find write (an aligned table, CSV, JSON Lines, a client
// file), the choice of columns, the filters of --where and the order of --sort.
//
//   quillomar_tool::Query q = quillomar_tool::ParseQuery(args);        // UsageError for a bad option
//   std::vector<quillomar_tool::ClientValues> rows = quillomar_tool::Select(*set, q);
//   quillomar_tool::WriteClients(std::cout, rows, q.format, q.columns, q.header);
//
// CSV follows RFC 4180: a header line of field names, fields quoted when they hold a comma, a quote
// or a line end (quotes doubled), lines ended by CRLF, UTF-8. JSON Lines is one object per client,
// its members in column order: numbers as JSON numbers, clientlog as its XML text, texts as strings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/values/object.h>
#include "arguments.h"
#include "client_fields.h"
#include <quillomar/typed_dataset/quillomar.h>

namespace quillomar_tool {

// The eleven values of one client, in column order.
using ClientValues = std::array<dataset::Object, 11>;

ClientValues ValuesOf(const My::Quillomar::clientRow& row);

enum class OutputFormat { Table, Csv, Jsonl, Xml };

// The format named by text: table, csv, jsonl or xml. UsageError otherwise.
OutputFormat ParseFormat(std::string_view text);

// One condition of --where: FIELD=VALUE, !=, <, <=, >, >= (numbers and date-times), ~ (texts:
// contains). clientid is compared ignoring letter case, as the key is.
struct Condition {
  size_t field = 0;  // index into ClientFields()
  enum class Op { Eq, Ne, Lt, Le, Gt, Ge, Contains } op = Op::Eq;
  dataset::Object value;  // parsed for the field's kind (a text for ~)
  std::string text;       // the value as written
};

// UsageError for an unknown field, a missing operator, an order on a text, ~ on a number or a
// malformed number or date-time.
Condition ParseCondition(std::string_view expr);
bool Holds(const Condition& c, const ClientValues& v, const dataset::CultureInfo& locale);

struct Query {
  OutputFormat format = OutputFormat::Table;
  std::vector<size_t> columns;  // indexes into ClientFields(), in output order
  std::vector<Condition> where;
  std::optional<size_t> sort;   // index of the sort field
  bool descending = false;
  std::optional<uint64_t> limit;
  bool header = true;
};

// The options of list (format, columns, where, sort, limit, no-header) as OptionSpecs, and the Query
// they give. with_query: false for find, which takes only --format, --columns and --no-header.
std::vector<OptionSpec> QueryOptions(bool with_query);
Query ParseQuery(const ParsedArgs& args);

// Orders a text, a number or a date-time value against another of the same field.
int CompareValues(size_t field, const dataset::Object& a, const dataset::Object& b, const dataset::CultureInfo& locale);

// Writes rows in format. Table: aligned, with a header line unless header is false. XML: a client
// file of the rows (every column; UsageError is raised by ParseQuery for a column subset).
void WriteClients(std::ostream& out, const std::vector<ClientValues>& rows, OutputFormat format,
                  const std::vector<size_t>& columns, bool header);

// One CSV field, quoted when needed.
std::string CsvField(std::string_view text);

// The client file holding rows, as SaveClients writes it.
std::string ClientsXml(const std::vector<ClientValues>& rows);

// Adds a client with values to set. The framework's errors reach the caller.
void AddClient(My::Quillomar& set, const ClientValues& values);

}  // namespace quillomar_tool
