// Client fields on the command line, and generated clients.
#include "client_fields.h"

#include <array>

#include "workload.h"
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include "arguments.h"
#include "progress.h"
#include "table_printer.h"

namespace quillomar_tool {
namespace {

// Describes the client fields in one table and converts their values to and from text. The lookup,
// the name list and ParseFieldValue's choice of type rest on that table, while FormatValue goes by
// the type held in the value itself. AddWorkloadClients bypasses the text forms and adds
// generated, typed records straight to the client table.
constexpr std::array<ClientField, 11> kFields = {{
    {"clientid", FieldKind::Text},
    {"clientname", FieldKind::Text},
    {"clientsex", FieldKind::Text},
    {"clientage", FieldKind::Int32},
    {"clientdef", FieldKind::Text},
    {"clienttel", FieldKind::Text},
    {"clientlog", FieldKind::DateTime},
    {"clientlei", FieldKind::Text},
    {"clientbooknum", FieldKind::Int32},
    {"clientmoney", FieldKind::Int32},
    {"clientdely", FieldKind::Int32},
}};

}  // namespace

std::span<const ClientField> ClientFields() { return kFields; }

// The match is exact, case included. The pointer leads into the static table, so it stays valid
// for the whole run.
const ClientField* FindClientField(std::string_view name) {
  for (const ClientField& f : kFields)
    if (f.name == name) return &f;
  return nullptr;
}

std::string ClientFieldNames() {
  std::string out;
  for (const ClientField& f : kFields) {
    if (!out.empty()) out += ", ";
    out += f.name;
  }
  return out;
}

dataset::Object ParseFieldValue(const ClientField& field, std::string_view text) {
  switch (field.kind) {
    case FieldKind::Text:
      // Any text is accepted here, and an empty one becomes an empty string, not a null.
      return dataset::Object(dataset::String(text));
    case FieldKind::Int32:
      // ParseInt32 gives nullopt for malformed and out-of-range text alike, so one message covers
      // both.
      if (auto v = ParseInt32(text)) return dataset::Object(*v);
      throw DataError(std::string(field.name) + " takes a whole number from -2147483648 to 2147483647, not '" +
                      Printable(text) + "'");
    case FieldKind::DateTime:
      try {
        return dataset::Object(dataset::DateTime::ParseXml(text));
      } catch (const dataset::FormatException& e) {
        // DateTime's message ends with the reason (the limit passed, or what is malformed) after "value: ".
        const size_t at = e.Message().rfind("value: ");
        // 7 is the length of "value: ", so only the reason after it is kept; without that marker
        // the message goes out with no reason.
        const std::string why = at == std::string::npos ? "" : " (" + e.Message().substr(at + 7) + ")";
        throw DataError(std::string(field.name) + " takes a date and time such as 2024-03-01T09:30:00, not '" +
                        Printable(text) + "'" + why);
      }
  }
  // Reached only for a kind without a case, since each case above returns or throws.
  throw DataError("unknown field kind");
}

std::string FormatValue(const dataset::Object& value) {
  if (const auto* s = value.TryGet<dataset::String>()) return s->str();
  if (const auto* i = value.TryGet<int32_t>()) return std::to_string(*i);
  if (const auto* l = value.TryGet<int64_t>()) return std::to_string(*l);
  if (const auto* d = value.TryGet<dataset::DateTime>()) return d->ToXmlString();
  if (const auto* b = value.TryGet<bool>()) return *b ? "true" : "false";
  // Tested before ToString so that a null prints as nothing, which makes it look the same as an
  // empty string.
  if (value.IsNullReference() || value.IsDBNull()) return "";
  return value.ToString();
}

void AddWorkloadClients(My::Quillomar& set, uint64_t n, uint64_t first) {
  My::Quillomar::clientDataTable* clients = set.get_client();
  Progress progress("generating clients", n);
  for (uint64_t k = 0; k < n; ++k) {
    // Records are numbered from first: n = 3 and first = 10 add records 10, 11 and 12.
    const bench::ClientRecord r = bench::Workload::MakeRecord(static_cast<size_t>(first + k));
    clients->AddclientRow(r.clientid, r.clientname, r.clientsex, r.clientage, r.clientdef, r.clienttel, r.clientlog,
                          r.clientlei, r.clientbooknum, r.clientmoney, r.clientdely);
    progress.Update(k + 1);
  }
}

}  // namespace quillomar_tool
