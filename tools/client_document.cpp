// Checking, loading and writing client files.
#include "client_document.h"

#include <istream>
#include <streambuf>

#include <quillomar/framework_contract/data/data_column.h>
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include "table_printer.h"

namespace quillomar_tool {
namespace {

// Moves client data between XML text, a My::Quillomar and record bytes, and refuses data whose
// schema differs from the built-in one. LoadClients runs CheckInlineSchema before it reads any
// rows, because reading with IgnoreSchema passes over a schema in the text; SaveClients writes the
// XML back. PackClients and UnpackClients do the same for records, with RecordContext on both
// sides. SchemaDifferences serves both ways in: it gathers readable lines instead of stopping at
// the first, and its callers turn a non-empty list into a DataError.
constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";

// An input stream over bytes that someone else keeps alive; no copy.
class ViewBuf : public std::streambuf {
 public:
  explicit ViewBuf(std::string_view bytes) {
    // setg wants a char*, but only a get area is set up and nothing writes through it. The base
    // class's underflow reports end of file once the bytes are used up, so no refill is needed.
    char* p = const_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }
};

// Whether text may hold an inline schema: it names the XML Schema namespace, or it could spell it in
// a way a byte search misses (a character reference, or an encoding other than UTF-8). Documents
// without one, the common case, are then parsed only once, by the framework.
bool MayHoldInlineSchema(std::string_view text) {
  if (text.find(kXsdNamespace) != std::string_view::npos || text.find("&#") != std::string_view::npos) return true;
  // In UTF-16 the character < is the bytes 3C 00 or 00 3C, so a zero among the first four bytes
  // gives such text away even without a byte order mark. A wrong yes costs only a second parse,
  // while a wrong no would leave an inline schema unchecked.
  const std::string_view head = text.substr(0, 4);
  return head.find('\0') != std::string_view::npos || head.rfind("\xFE\xFF", 0) == 0 || head.rfind("\xFF\xFE", 0) == 0;
}

std::string YesNo(bool b) { return b ? "true" : "false"; }

void CompareSetting(std::vector<std::string>& out, const std::string& what, const std::string& got,
                    const std::string& want) {
  if (got != want) out.push_back(what + " is '" + Printable(got) + "', expected '" + Printable(want) + "'");
}

// Keeps the order of the columns, so a key of (a, b) compares unequal to (b, a).
std::vector<std::string> ColumnNames(const std::vector<dataset::Ref<dataset::DataColumn>>& columns) {
  std::vector<std::string> names;
  for (const auto& c : columns) names.push_back(c->get_ColumnName().str());
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + Printable(n);
  return "(" + out + ")";
}

void CompareTable(std::vector<std::string>& out, const dataset::DataTable& got, const dataset::DataTable& want) {
  const std::string t = "table " + want.get_TableName().str() + ": ";
  CompareSetting(out, t + "Namespace", got.get_Namespace().str(), want.get_Namespace().str());
  CompareSetting(out, t + "Locale", got.get_Locale().Name(), want.get_Locale().Name());
  CompareSetting(out, t + "CaseSensitive", YesNo(got.get_CaseSensitive()), YesNo(want.get_CaseSensitive()));
  // Columns are paired by position, so one inserted early makes later ones differ too. The loop
  // runs to the longer list to report missing and surplus columns alike: with 10 columns against
  // 11, i = 10 reports column 11 as missing. Each range check must stay ahead of the [i] lookup in
  // the list it guards.
  const int32_t n = std::max(got.get_Columns().get_Count(), want.get_Columns().get_Count());
  for (int32_t i = 0; i < n; ++i) {
    const std::string pos = t + "column " + std::to_string(i + 1);
    if (i >= got.get_Columns().get_Count()) {
      out.push_back(pos + " (" + want.get_Columns()[i]->get_ColumnName().str() + ") is missing");
      continue;
    }
    const dataset::DataColumn& g = *got.get_Columns()[i];
    if (i >= want.get_Columns().get_Count()) {
      out.push_back(pos + " (" + Printable(g.get_ColumnName().view()) + ") is not in the client schema");
      continue;
    }
    const dataset::DataColumn& w = *want.get_Columns()[i];
    CompareSetting(out, pos + " name", g.get_ColumnName().str(), w.get_ColumnName().str());
    CompareSetting(out, pos + " (" + w.get_ColumnName().str() + ") type", g.get_DataType().Name(),
                   w.get_DataType().Name());
    CompareSetting(out, pos + " (" + w.get_ColumnName().str() + ") AllowDBNull", YesNo(g.get_AllowDBNull()),
                   YesNo(w.get_AllowDBNull()));
    if (g.get_ColumnMapping() != w.get_ColumnMapping())
      out.push_back(pos + " (" + w.get_ColumnName().str() + ") is mapped differently");
  }
  const std::vector<std::string> got_key = ColumnNames(got.get_PrimaryKey());
  const std::vector<std::string> want_key = ColumnNames(want.get_PrimaryKey());
  if (got_key != want_key) out.push_back(t + "primary key is " + Joined(got_key) + ", expected " + Joined(want_key));
  const dataset::UniqueConstraint* gk = got.get_PrimaryKeyConstraint();
  const dataset::UniqueConstraint* wk = want.get_PrimaryKeyConstraint();
  // The names are compared only when both tables have a key; if just one has, the key comparison
  // above has already reported it.
  if (gk && wk)
    CompareSetting(out, t + "primary key name", gk->get_ConstraintName().str(), wk->get_ConstraintName().str());
  if (got.get_Constraints().get_Count() != want.get_Constraints().get_Count())
    out.push_back(t + std::to_string(got.get_Constraints().get_Count()) + " constraints, expected " +
                  std::to_string(want.get_Constraints().get_Count()));
}

}  // namespace

// Steps a reader of its own to the root's first child and answers false as soon as that turns out
// not to be an XML Schema element, so the rows are not read here.
bool CheckInlineSchema(std::string_view text, const dataset::DataSet& reference) {
  if (!MayHoldInlineSchema(text)) return false;
  ViewBuf buf(text);
  std::istream in(&buf);
  dataset::XmlReaderSettings settings;
  settings.IgnoreComments = true;
  settings.IgnoreProcessingInstructions = true;
  settings.IgnoreWhitespace = true;
  // Declared outside the try because the message is built after the reader is gone.
  int64_t line = 0;
  int64_t position = 0;
  dataset::DataSet incoming;
  try {
    dataset::XmlTextReader reader(in, settings);
    if (reader.MoveToContent() != dataset::XmlNodeType::Element || reader.IsEmptyElement()) return false;
    reader.Read();
    if (reader.MoveToContent() != dataset::XmlNodeType::Element || reader.LocalName() != "schema" ||
        reader.NamespaceURI() != kXsdNamespace)
      return false;
    // Taken while the reader still stands on the schema's start tag, since reading the subtree
    // moves it on.
    line = reader.LineNumber();
    position = reader.LinePosition();
    std::unique_ptr<dataset::XmlReader> schema = reader.ReadSubtree();
    // The inner try keeps schema errors apart: without it the outer handler would take them for a
    // malformed document and answer false. The DataError thrown here is not an XmlException, so it
    // passes the outer handler.
    try {
      incoming.ReadXmlSchema(*schema);
    } catch (const dataset::XmlException& e) {
      throw DataError(std::string("the inline schema cannot be read: ") + e.what());
    }
  } catch (const dataset::XmlException&) {
    return false;  // not well-formed: the framework's reader says where
  }
  const std::vector<std::string> diffs = SchemaDifferences(incoming, reference);
  if (!diffs.empty()) {
    // Only the first difference is spelled out; three of them give its text and "(and 2 more
    // differences)".
    std::string message = "line " + std::to_string(line) + ", position " + std::to_string(position) +
                          ": the inline schema does not agree with the client schema: " + diffs.front();
    if (diffs.size() > 1) message += " (and " + std::to_string(diffs.size() - 1) + " more differences)";
    throw DataError(message);
  }
  return true;
}

// Tables are matched by name, so their order does not matter, unlike that of columns. The first
// loop finds missing and differing tables, the second surplus ones. The arguments are not
// interchangeable, as the messages treat want as the expected side.
std::vector<std::string> SchemaDifferences(const dataset::DataSet& got, const dataset::DataSet& want) {
  std::vector<std::string> out;
  CompareSetting(out, "DataSetName", got.get_DataSetName().str(), want.get_DataSetName().str());
  CompareSetting(out, "Namespace", got.get_Namespace().str(), want.get_Namespace().str());
  CompareSetting(out, "Prefix", got.get_Prefix().str(), want.get_Prefix().str());
  CompareSetting(out, "Locale", got.get_Locale().Name(), want.get_Locale().Name());
  CompareSetting(out, "CaseSensitive", YesNo(got.get_CaseSensitive()), YesNo(want.get_CaseSensitive()));
  CompareSetting(out, "EnforceConstraints", YesNo(got.get_EnforceConstraints()), YesNo(want.get_EnforceConstraints()));
  for (const dataset::DataTable* w : want.get_Tables()) {
    const dataset::DataTable* g = got.get_Tables().Find(w->get_TableName().view());
    if (g == nullptr) {
      out.push_back("table " + w->get_TableName().str() + " is missing");
      continue;
    }
    CompareTable(out, *g, *w);
  }
  for (const dataset::DataTable* g : got.get_Tables())
    if (want.get_Tables().Find(g->get_TableName().view()) == nullptr)
      out.push_back("table " + Printable(g->get_TableName().view()) + " is not in the client schema");
  if (got.get_Relations().get_Count() != want.get_Relations().get_Count())
    out.push_back(std::to_string(got.get_Relations().get_Count()) + " relations, expected " +
                  std::to_string(want.get_Relations().get_Count()));
  return out;
}

LoadedClients LoadClients(std::string_view text) {
  LoadedClients out;
  out.set = std::make_unique<My::Quillomar>();
  // The still empty set serves as the reference, since it already has the client schema. Checking
  // before ReadXml means a disagreeing schema is refused before any row is loaded.
  out.inline_schema = CheckInlineSchema(text, *out.set);
  ViewBuf buf(text);
  std::istream in(&buf);
  out.set->ReadXml(in, dataset::XmlReadMode::IgnoreSchema);
  out.set->AcceptChanges();
  return out;
}

std::string SaveClients(const dataset::DataSet& set, bool with_schema) {
  std::string out;
  dataset::XmlWriterSettings settings;
  settings.Indent = true;  // one field per line: readable, diffable, and the lines of errors mean something
  {
    // The inner block destroys the writer before out is looked at, so nothing it may still hold
    // can land after the final newline.
    dataset::XmlTextWriter writer(out, nullptr, settings);
    set.WriteXml(writer, with_schema ? dataset::XmlWriteMode::WriteSchema : dataset::XmlWriteMode::IgnoreSchema);
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}

// Shared by packing and rebuilding, so that the two sides cannot drift apart in their flags.
dataset::StreamingContext RecordContext() {
  return dataset::StreamingContext(dataset::StreamingContextStates::File |
                                   dataset::StreamingContextStates::Persistence);
}

std::vector<uint8_t> PackClients(const dataset::DataSet& set) {
  return dataset::WriteRecord(dataset::DataSetSerializer::Serialize(set, RecordContext()));
}

std::unique_ptr<My::Quillomar> RebuildFromRecord(const dataset::SerializationInfo& info) {
  return dataset::DataSetSerializer::Deserialize<My::Quillomar>(info, RecordContext());
}

std::unique_ptr<My::Quillomar> UnpackClients(std::span<const uint8_t> bytes) {
  const dataset::SerializationInfo info = dataset::ReadRecord(bytes);
  std::unique_ptr<My::Quillomar> set = RebuildFromRecord(info);
  // A newly built Quillomar supplies the expected schema. The comparison needs the rebuilt set, so
  // errors from ReadRecord or Deserialize reach the caller before any schema difference does.
  const My::Quillomar reference;
  const std::vector<std::string> diffs = SchemaDifferences(*set, reference);
  if (!diffs.empty()) throw DataError("the record does not hold a client data set: " + diffs.front());
  return set;
}

}  // namespace quillomar_tool
