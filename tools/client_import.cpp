// CSV, JSON Lines and client-file sources of clients.
#include "client_import.h"

#include <nlohmann/json.hpp>

#include <quillomar/framework_contract/values/errors.h>
#include "client_document.h"
#include "file_edit.h"
#include "table_printer.h"

namespace quillomar_tool {
namespace {

std::string ShownSource(const std::string& from) { return from == "-" ? "standard input" : Printable(from); }

// Splits text into lines (LF or CRLF), keeping a CSV record whose quoted field holds line ends whole.
class LineSource : public ClientSource {
 public:
  explicit LineSource(const std::string& from) : shown_(ShownSource(from)), text_(ReadInput(from, MaxLoadBytes())) {
    if (text_.rfind("\xEF\xBB\xBF", 0) == 0) pos_ = 3;  // a UTF-8 byte order mark
  }
  std::string Where() const override { return shown_ + " line " + std::to_string(line_); }

 protected:
  // The next record's text, without its line end; false at the end. quoted: CSV quoting joins lines.
  bool NextRecord(std::string& record, bool quoted) {
    for (;;) {
      if (pos_ >= text_.size()) return false;
      line_ = next_line_;
      bool in_quotes = false;
      size_t end = pos_;
      for (; end < text_.size(); ++end) {
        const char c = text_[end];
        if (quoted && c == '"') in_quotes = !in_quotes;
        if (c == '\n') {
          ++next_line_;
          if (!in_quotes) break;
        }
      }
      record.assign(text_, pos_, end - pos_);
      pos_ = end + 1;
      if (!record.empty() && record.back() == '\r') record.pop_back();
      if (!record.empty()) return true;  // blank lines are skipped
    }
  }
  [[noreturn]] void Refuse(const std::string& why) const { throw DataError(Where() + ": " + why); }

  // The value of field from text, or a refusal naming the field.
  dataset::Object Value(const ClientField& field, std::string_view text) const {
    try {
      return ParseFieldValue(field, text);
    } catch (const DataError& e) {
      Refuse(e.what());
    }
  }

 private:
  std::string shown_;
  std::string text_;
  size_t pos_ = 0;
  int64_t line_ = 0;
  int64_t next_line_ = 1;
};

class CsvSource : public LineSource {
 public:
  explicit CsvSource(const std::string& from) : LineSource(from) {
    std::string header;
    if (!NextRecord(header, true)) return;
    const std::vector<std::string> names = Fields(header);
    order_.assign(names.size(), 0);
    std::vector<bool> seen(ClientFields().size(), false);
    for (size_t k = 0; k < names.size(); ++k) {
      const ClientField* f = FindClientField(names[k]);
      if (f == nullptr)
        Refuse("the header names '" + Printable(names[k]) + "', not a field (the fields: " + ClientFieldNames() + ")");
      const auto i = static_cast<size_t>(f - ClientFields().data());
      if (seen[i]) Refuse("the header names " + names[k] + " twice");
      seen[i] = true;
      order_[k] = i;
    }
    for (size_t i = 0; i < seen.size(); ++i)
      if (!seen[i]) Refuse("the header lacks the field " + std::string(ClientFields()[i].name));
  }

  bool Next(ClientValues& values) override {
    std::string record;
    if (!NextRecord(record, true)) return false;
    const std::vector<std::string> cells = Fields(record);
    if (cells.size() != order_.size())
      Refuse(std::to_string(cells.size()) + " fields, but the header names " + std::to_string(order_.size()));
    for (size_t k = 0; k < cells.size(); ++k) values[order_[k]] = Value(ClientFields()[order_[k]], cells[k]);
    return true;
  }

 private:
  // The fields of one RFC 4180 record.
  std::vector<std::string> Fields(std::string_view record) const {
    std::vector<std::string> out(1);
    size_t i = 0;
    bool start = true;
    while (i < record.size()) {
      const char c = record[i];
      if (start && c == '"') {
        ++i;
        for (;;) {
          if (i >= record.size()) Refuse("a quoted field is not closed");
          if (record[i] == '"') {
            if (i + 1 < record.size() && record[i + 1] == '"') {
              out.back() += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          out.back() += record[i++];
        }
        if (i < record.size() && record[i] != ',') Refuse("text after the closing quote of a field");
        start = false;
        continue;
      }
      if (c == ',') {
        out.emplace_back();
        start = true;
        ++i;
        continue;
      }
      if (c == '"') Refuse("a quote inside an unquoted field (quote the field and double the quote)");
      out.back() += c;
      start = false;
      ++i;
    }
    return out;
  }

  std::vector<size_t> order_;
};

class JsonlSource : public LineSource {
 public:
  explicit JsonlSource(const std::string& from) : LineSource(from) {}

  bool Next(ClientValues& values) override {
    std::string record;
    if (!NextRecord(record, false)) return false;
    nlohmann::json object;
    try {
      object = nlohmann::json::parse(record);
    } catch (const nlohmann::json::parse_error& e) {
      Refuse(std::string("not JSON: ") + e.what());
    }
    if (!object.is_object()) Refuse("not a JSON object");
    for (const auto& [key, value] : object.items())
      if (FindClientField(key) == nullptr)
        Refuse("'" + Printable(key) + "' is not a field (the fields: " + ClientFieldNames() + ")");
    const auto fields = ClientFields();
    for (size_t i = 0; i < fields.size(); ++i) {
      const ClientField& f = fields[i];
      const auto it = object.find(std::string(f.name));
      if (it == object.end()) Refuse("the client lacks the field " + std::string(f.name));
      if (f.kind == FieldKind::Int32) {
        if (!it->is_number_integer())
          Refuse(std::string(f.name) + " must be a whole number, not " + Printable(it->dump()));
        const int64_t n = it->is_number_unsigned() && it->get<uint64_t>() > INT32_MAX ? INT64_MAX : it->get<int64_t>();
        if (n < INT32_MIN || n > INT32_MAX)
          Refuse(std::string(f.name) + " takes a whole number from -2147483648 to 2147483647, not " + it->dump());
        values[i] = dataset::Object(static_cast<int32_t>(n));
        continue;
      }
      if (!it->is_string()) Refuse(std::string(f.name) + " must be a string, not " + Printable(it->dump()));
      values[i] = Value(f, it->get_ref<const std::string&>());
    }
    return true;
  }
};

// The clients of a client file, loaded and checked by the data set.
class XmlSource : public ClientSource {
 public:
  explicit XmlSource(const std::string& from) : shown_(ShownSource(from)) {
    try {
      file_ = LoadClients(ReadInput(from, MaxLoadBytes()));
    } catch (const DataError& e) {
      throw DataError(shown_ + ": " + e.what());
    } catch (const dataset::Exception& e) {
      throw DataError(shown_ + ": " + e.what());
    }
  }
  bool Next(ClientValues& values) override {
    auto* clients = file_.set->get_client();
    if (next_ >= clients->get_Count()) return false;
    values = ValuesOf(*clients->get_Item(next_++));
    return true;
  }
  std::string Where() const override { return shown_ + " client " + std::to_string(next_); }

 private:
  std::string shown_;
  LoadedClients file_;
  int32_t next_ = 0;
};

std::string Extension(const std::string& from) {
  const size_t dot = from.rfind('.');
  const size_t slash = from.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return from.substr(dot + 1);
}

}  // namespace

std::unique_ptr<ClientSource> OpenSource(const std::string& from, std::string_view format) {
  std::string kind(format);
  if (kind.empty()) {
    const std::string ext = Extension(from);
    if (ext == "csv") kind = "csv";
    else if (ext == "jsonl" || ext == "json" || ext == "ndjson") kind = "jsonl";
    else if (ext == "xml") kind = "xml";
    else throw UsageError("name the format of '" + from + "' with --format csv, jsonl or xml");
  }
  if (kind == "csv") return std::make_unique<CsvSource>(from);
  if (kind == "jsonl") return std::make_unique<JsonlSource>(from);
  if (kind == "xml") return std::make_unique<XmlSource>(from);
  throw UsageError("--format takes csv, jsonl or xml, not '" + kind + "'");
}

void CheckClientValues(const ClientValues& values) {
  const auto* id = values[0].TryGet<dataset::String>();
  if (id == nullptr || id->str().empty()) throw DataError("clientid must not be empty");
}

}  // namespace quillomar_tool
