// The eleven fields of a client as the quillomar tool reads them from a command line and shows them,
// and the generated clients of the benchmark workload.
//
//   const quillomar_tool::ClientField* f = quillomar_tool::FindClientField("clientage");
//   dataset::Object v = quillomar_tool::ParseFieldValue(*f, "34");     // an Int32 value object
//   std::string shown = quillomar_tool::FormatValue(v);                 // "34"
//   quillomar_tool::AddWorkloadClients(set, 1000);                      // rows 0..999 of bench/WORKLOAD.md
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/values/object.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace quillomar_tool {

enum class FieldKind { Text, Int32, DateTime };

struct ClientField {
  std::string_view name;
  FieldKind kind;
};

// The columns of the table "client" in column order.
std::span<const ClientField> ClientFields();
// The field of that exact name, or null.
const ClientField* FindClientField(std::string_view name);
// "clientid, clientname, ..." for messages and help.
std::string ClientFieldNames();

// The value of field written on a command line: a text as it is; an Int32 as an optional "-" and
// digits; a date-time in the xs:dateTime form ("2024-03-01T09:30:00", optional fraction and "Z" or
// offset). DataError naming the field and the text for anything else.
dataset::Object ParseFieldValue(const ClientField& field, std::string_view text);

// A field value as shown: texts as they are, integers in decimal, date-times in the xs:dateTime
// form; "" for an empty field (the null marker or a null reference).
std::string FormatValue(const dataset::Object& value);

// Adds rows first .. first + n - 1 of the benchmark workload (bench/WORKLOAD.md) with AddclientRow,
// showing progress on a terminal. The framework's errors (a repeated id) reach the caller.
void AddWorkloadClients(My::Quillomar& set, uint64_t n, uint64_t first = 0);

// The most clients generate makes: the workload's ids have seven digits.
inline constexpr uint64_t kMaxGeneratedClients = 10'000'000;

}  // namespace quillomar_tool
