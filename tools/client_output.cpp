// Output formats, columns, filters and order of clients.
#include "client_output.h"

#include <nlohmann/json.hpp>

#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include "client_document.h"
#include "table_printer.h"

namespace quillomar_tool {
namespace {

size_t FieldIndex(std::string_view name, std::string_view what) {
  const auto fields = ClientFields();
  for (size_t i = 0; i < fields.size(); ++i)
    if (fields[i].name == name) return i;
  throw UsageError(std::string(what) + ": unknown field '" + std::string(name) + "' (the fields: " +
                   ClientFieldNames() + ")");
}

std::string_view TextOf(const dataset::Object& v) {
  if (const auto* s = v.TryGet<dataset::String>()) return s->view();
  return {};
}

}  // namespace

ClientValues ValuesOf(const My::Quillomar::clientRow& row) {
  ClientValues v;
  const auto fields = ClientFields();
  for (size_t i = 0; i < fields.size(); ++i) v[i] = row.get_Item(fields[i].name);
  return v;
}

OutputFormat ParseFormat(std::string_view text) {
  if (text == "table") return OutputFormat::Table;
  if (text == "csv") return OutputFormat::Csv;
  if (text == "jsonl") return OutputFormat::Jsonl;
  if (text == "xml") return OutputFormat::Xml;
  throw UsageError("--format takes table, csv, jsonl or xml, not '" + std::string(text) + "'");
}

Condition ParseCondition(std::string_view expr) {
  size_t at = 0;
  while (at < expr.size() && ((expr[at] >= 'a' && expr[at] <= 'z') || (expr[at] >= 'A' && expr[at] <= 'Z'))) ++at;
  const std::string shown = "--where '" + std::string(expr) + "'";
  if (at == 0) throw UsageError(shown + ": expected FIELD, an operator (= != < <= > >= ~) and a value");
  Condition c;
  c.field = FieldIndex(expr.substr(0, at), shown);
  const std::string_view rest = expr.substr(at);
  static constexpr std::pair<std::string_view, Condition::Op> kOps[] = {
      {"!=", Condition::Op::Ne}, {"<=", Condition::Op::Le}, {">=", Condition::Op::Ge}, {"=", Condition::Op::Eq},
      {"<", Condition::Op::Lt},  {">", Condition::Op::Gt},  {"~", Condition::Op::Contains}};
  size_t op_size = 0;
  for (const auto& [spelling, op] : kOps)
    if (rest.rfind(spelling, 0) == 0) {
      c.op = op;
      op_size = spelling.size();
      break;
    }
  if (op_size == 0) throw UsageError(shown + ": expected an operator (= != < <= > >= ~) after the field name");
  c.text = std::string(rest.substr(op_size));
  const ClientField& field = ClientFields()[c.field];
  const bool ordered = c.op == Condition::Op::Lt || c.op == Condition::Op::Le || c.op == Condition::Op::Gt ||
                       c.op == Condition::Op::Ge;
  if (field.kind == FieldKind::Text) {
    if (ordered)
      throw UsageError(shown + ": " + std::string(field.name) +
                       " is a text; < <= > >= compare numbers and date-times (use = != or ~)");
    c.value = dataset::Object(dataset::String(c.text));
    return c;
  }
  if (c.op == Condition::Op::Contains)
    throw UsageError(shown + ": ~ looks for a part of a text; " + std::string(field.name) + " is not one");
  try {
    c.value = ParseFieldValue(field, c.text);
  } catch (const DataError& e) {
    throw UsageError(shown + ": " + e.what());
  }
  return c;
}

int CompareValues(size_t field, const dataset::Object& a, const dataset::Object& b,
                  const dataset::CultureInfo& locale) {
  switch (ClientFields()[field].kind) {
    case FieldKind::Int32: {
      const auto* x = a.TryGet<int32_t>();
      const auto* y = b.TryGet<int32_t>();
      if (!x || !y) return (x != nullptr) - (y != nullptr);
      return (*x > *y) - (*x < *y);
    }
    case FieldKind::DateTime: {
      const auto* x = a.TryGet<dataset::DateTime>();
      const auto* y = b.TryGet<dataset::DateTime>();
      if (!x || !y) return (x != nullptr) - (y != nullptr);
      return (x->Ticks() > y->Ticks()) - (x->Ticks() < y->Ticks());
    }
    case FieldKind::Text:
      break;
  }
  const int r = locale.Compare(TextOf(a), TextOf(b), ClientFields()[field].name == "clientid");
  return (r > 0) - (r < 0);
}

bool Holds(const Condition& c, const ClientValues& v, const dataset::CultureInfo& locale) {
  const dataset::Object& got = v[c.field];
  if (c.op == Condition::Op::Contains) {
    if (ClientFields()[c.field].name == "clientid")
      return locale.FoldCase(TextOf(got)).find(locale.FoldCase(c.text)) != std::string::npos;
    return TextOf(got).find(c.text) != std::string_view::npos;
  }
  const int r = CompareValues(c.field, got, c.value, locale);
  switch (c.op) {
    case Condition::Op::Eq: return r == 0;
    case Condition::Op::Ne: return r != 0;
    case Condition::Op::Lt: return r < 0;
    case Condition::Op::Le: return r <= 0;
    case Condition::Op::Gt: return r > 0;
    case Condition::Op::Ge: return r >= 0;
    case Condition::Op::Contains: break;
  }
  return false;
}

std::vector<OptionSpec> QueryOptions(bool with_query) {
  std::vector<OptionSpec> options = {{"format", true}, {"columns", true}, {"no-header", false}};
  if (with_query) {
    options.push_back({"where", true, true});
    options.push_back({"sort", true});
    options.push_back({"limit", true});
  }
  return options;
}

Query ParseQuery(const ParsedArgs& args) {
  Query q;
  if (const std::string* f = args.Value("format")) q.format = ParseFormat(*f);
  if (const std::string* c = args.Value("columns")) {
    std::string_view rest = *c;
    for (;;) {
      const size_t comma = rest.find(',');
      const size_t i = FieldIndex(rest.substr(0, comma), "--columns");
      for (size_t have : q.columns)
        if (have == i) throw UsageError("--columns: " + std::string(ClientFields()[i].name) + " is named twice");
      q.columns.push_back(i);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (q.format == OutputFormat::Xml && q.columns.size() != ClientFields().size())
      throw UsageError("--format xml writes a client file, which holds every field; leave out --columns");
  } else {
    for (size_t i = 0; i < ClientFields().size(); ++i) q.columns.push_back(i);
  }
  for (const std::string& w : args.Values("where")) q.where.push_back(ParseCondition(w));
  if (const std::string* s = args.Value("sort")) {
    std::string_view name = *s;
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
      const std::string_view order = name.substr(colon + 1);
      if (order == "desc") q.descending = true;
      else if (order != "asc") throw UsageError("--sort takes FIELD, FIELD:asc or FIELD:desc, not '" + *s + "'");
      name = name.substr(0, colon);
    }
    q.sort = FieldIndex(name, "--sort");
  }
  if (const std::string* l = args.Value("limit")) q.limit = ParseCount(*l, "--limit", UINT32_MAX);
  q.header = !args.Has("no-header");
  return q;
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string ClientsXml(const std::vector<ClientValues>& rows) {
  My::Quillomar set;
  for (const ClientValues& v : rows) AddClient(set, v);
  set.AcceptChanges();
  return SaveClients(set, false);
}

void AddClient(My::Quillomar& set, const ClientValues& v) {
  set.get_client()->AddclientRow(dataset::Cast<dataset::String>(v[0]), dataset::Cast<dataset::String>(v[1]),
                                 dataset::Cast<dataset::String>(v[2]), dataset::Cast<int32_t>(v[3]),
                                 dataset::Cast<dataset::String>(v[4]), dataset::Cast<dataset::String>(v[5]),
                                 dataset::Cast<dataset::DateTime>(v[6]), dataset::Cast<dataset::String>(v[7]),
                                 dataset::Cast<int32_t>(v[8]), dataset::Cast<int32_t>(v[9]),
                                 dataset::Cast<int32_t>(v[10]));
}

void WriteClients(std::ostream& out, const std::vector<ClientValues>& rows, OutputFormat format,
                  const std::vector<size_t>& columns, bool header) {
  const auto fields = ClientFields();
  switch (format) {
    case OutputFormat::Table: {
      std::vector<TextTable::Column> titles;
      for (size_t i : columns)
        titles.push_back({std::string(fields[i].name),
                          fields[i].kind == FieldKind::Int32 ? TextTable::Align::Right : TextTable::Align::Left});
      TextTable table(std::move(titles));
      for (const ClientValues& v : rows) {
        std::vector<std::string> cells;
        for (size_t i : columns) cells.push_back(FormatValue(v[i]));
        table.AddRow(std::move(cells));
      }
      table.Print(out, header);
      return;
    }
    case OutputFormat::Csv: {
      if (header) {
        for (size_t k = 0; k < columns.size(); ++k) out << (k ? "," : "") << fields[columns[k]].name;
        out << "\r\n";
      }
      for (const ClientValues& v : rows) {
        for (size_t k = 0; k < columns.size(); ++k) out << (k ? "," : "") << CsvField(FormatValue(v[columns[k]]));
        out << "\r\n";
      }
      return;
    }
    case OutputFormat::Jsonl: {
      for (const ClientValues& v : rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (size_t i : columns) {
          if (fields[i].kind == FieldKind::Int32) {
            if (const auto* n = v[i].TryGet<int32_t>()) {
              object[std::string(fields[i].name)] = *n;
              continue;
            }
          }
          object[std::string(fields[i].name)] = FormatValue(v[i]);
        }
        out << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
      }
      return;
    }
    case OutputFormat::Xml:
      out << ClientsXml(rows);
      return;
  }
}

}  // namespace quillomar_tool
