// XmlDataWriter: the data document and the changes document.
//
// Names are encoded once per table and column before the rows are written. Values are read from the
// column storages by record (current or original).
//
// Two ways of writing a row, with the same bytes as the result:
//   - through the XmlWriter's element, attribute and text calls, which check every character; a
//     refusal is rethrown with the table, the row's position and the column;
//   - as markup built here and handed over with WriteRaw, when the writer is an XmlTextWriter that
//     does not indent and the row needs nothing of the writer's namespace handling: the table's
//     namespace is the default namespace in scope, and no column has a prefix or a namespace of its
//     own. The start and end tags are made once per table; values are escaped and checked by
//     xml_chars::AppendEscaped, the routine the writer uses (& < > and CR as references, in
//     attributes also " TAB LF; NUL, other C0 controls, malformed UTF-8, surrogates, U+FFFE and
//     U+FFFF refused). Rows are gathered into a buffer of about 32 KiB before each WriteRaw.
#include <quillomar/framework_contract/data/xml_data_writer.h>

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/xml_names.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/schema/data_set_xml_names.h>
#include <quillomar/framework_contract/xml/schema/xsd_value.h>
#include <quillomar/framework_contract/xml/xml_chars.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/framework_contract/xml/xml_writer.h>

namespace dataset::internal {
namespace {

using data_set_xml::kNamespace;  // qd
using data_set_xml::kPrefix;
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
constexpr size_t kRawChunk = 32 * 1024;

std::optional<std::string_view> PrefixOf(const String& p) {
  if (p.IsNull() || p.empty()) return std::nullopt;
  return p.view();
}
std::optional<std::string_view> PrefixOf(const std::string& p) {
  if (p.empty()) return std::nullopt;
  return std::string_view(p);
}

struct ColumnOut {
  const DataColumn* column;
  const ColumnStorage* storage;
  std::string name;  // encoded
  std::string ns;    // of the element or attribute; for attributes "" means no namespace
  std::string prefix;
  TypeCode code;
  std::string open, close;  // "<name>" and "</name>"; for an attribute " name=\"" and ""
};

struct TableOut {
  const DataTable* table;
  std::string name;  // encoded
  std::string ns;
  std::string prefix;
  std::vector<ColumnOut> elements, attributes, hidden;
  std::optional<ColumnOut> simple;
  bool raw = false;         // rows may be written as raw markup (see the file comment)
  std::string open, close;  // "<name" and "</name>"
  std::string id_open;      // " qd:id=\"<table name>"
  std::string id_name;      // the table part of a row's qd:id
};

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

TableOut Prepare(const DataTable& t) {
  TableOut out;
  out.table = &t;
  out.name = xml_names::EncodeName(t.get_TableName().view());
  if (out.name.empty()) throw InvalidOperationException("a table without a name cannot be written as XML");
  out.ns = t.get_Namespace().str();
  out.prefix = t.get_Prefix().str();
  bool plain_columns = true;
  for (const DataColumn* c : t.get_Columns()) {
    ColumnOut co{c,
                 &DataColumnInternal::Storage(*c),
                 xml_names::EncodeName(c->get_ColumnName().view()),
                 "",
                 c->get_Prefix().str(),
                 c->get_DataType().Code(),
                 "",
                 ""};
    const bool own_ns = !c->get_Namespace().IsNull() && !c->get_Namespace().empty();
    if (!co.prefix.empty()) plain_columns = false;
    switch (c->get_ColumnMapping()) {
      case MappingType::Element:
        co.ns = own_ns ? c->get_Namespace().str() : out.ns;
        if (co.ns != out.ns) plain_columns = false;
        co.open = "<" + co.name + ">";
        co.close = "</" + co.name + ">";
        out.elements.push_back(std::move(co));
        break;
      case MappingType::Attribute:
        if (own_ns) {
          co.ns = c->get_Namespace().str();
          plain_columns = false;
        }
        co.open = " " + co.name + "=\"";
        out.attributes.push_back(std::move(co));
        break;
      case MappingType::SimpleContent:
        out.simple = std::move(co);
        break;
      case MappingType::Hidden:
        co.name = "hidden" + co.name;
        co.open = " " + std::string(kPrefix) + ":" + co.name + "=\"";
        out.hidden.push_back(std::move(co));
        break;
    }
  }
  if (out.simple && !out.elements.empty())
    throw InvalidOperationException("table " + Quote(t.get_TableName().view()) +
                                    " has a SimpleContent column and element columns; XML cannot hold both");
  out.raw = plain_columns && out.prefix.empty() && !out.simple;
  out.open = "<" + out.name;
  out.close = "</" + out.name + ">";
  // A row's qd:id is the table's name and the row's number. A name with a character that XML cannot
  // carry (one read from an escape such as _x0001_) is spelt there as in the element name instead:
  // the ids are only matched with each other, so any spelling that stays the same will do.
  std::string id_prefix;
  if (xml_chars::AppendEscaped(id_prefix, t.get_TableName().view(), true) != std::string_view::npos) {
    out.raw = false;
    out.id_name = out.name;
  } else {
    out.id_name = t.get_TableName().str();
  }
  // Built in a new string and moved in: g++ 12 at -O3 reports a false -Wrestrict overlap both for
  // a literal plus a temporary std::string and for a literal assigned over an existing string.
  std::string id_open(" ");
  id_open.append(kPrefix).append(":id=\"").append(id_prefix);
  out.id_open = std::move(id_open);
  return out;
}

class Writer {
 public:
  Writer(const DataSet& set, XmlWriter& w) : set_(set), w_(w) {
    for (const DataTable* t : set.get_Tables()) tables_.push_back(Prepare(*t));
    set_name_ = xml_names::EncodeName(set.get_DataSetName().view());
    if (set_name_.empty()) throw InvalidOperationException("a data set without a name cannot be written as XML");
    text_writer_ = dynamic_cast<XmlTextWriter*>(&w);
  }

  void Data(bool withSchema) {
    StartDataSet();
    if (withSchema) set_.WriteXmlSchema(w_);
    for (const TableOut& t : tables_) {
      const bool raw = RawHere(t, Part::Data);
      const auto& rows = t.table->get_Rows();
      for (int32_t i = 0, n = rows.get_Count(); i < n; ++i) {
        const DataRow* r = rows[i];
        if (r->get_RowState() == DataRowState::Deleted) continue;
        Row(t, raw, *r, i, DataRowInternal::Current(*r), Part::Data);
      }
      FlushRaw();
    }
    w_.WriteEndElement();
    w_.Flush();
  }

  void Changes(bool withSchema) {
    w_.WriteStartElement(kPrefix, "changes", kNamespace);
    if (withSchema) set_.WriteXmlSchema(w_);
    StartDataSet();
    bool any_before = false;
    for (const TableOut& t : tables_) {
      const bool raw = RawHere(t, Part::Current);
      const auto& rows = t.table->get_Rows();
      for (int32_t i = 0, n = rows.get_Count(); i < n; ++i) {
        const DataRow* r = rows[i];
        const DataRowState s = r->get_RowState();
        if (s == DataRowState::Deleted || s == DataRowState::Modified) any_before = true;
        if (s == DataRowState::Deleted) continue;
        Row(t, raw, *r, i, DataRowInternal::Current(*r), Part::Current);
      }
      FlushRaw();
    }
    w_.WriteEndElement();
    if (any_before) {
      w_.WriteStartElement(kPrefix, "before", kNamespace);
      // The rows below are in the data set's namespace (mostly): declare it once here.
      if (!set_.get_Namespace().empty()) w_.WriteAttributeString("xmlns", set_.get_Namespace().view());
      for (const TableOut& t : tables_) {
        const bool raw = RawHere(t, Part::Before);
        const auto& rows = t.table->get_Rows();
        for (int32_t i = 0, n = rows.get_Count(); i < n; ++i) {
          const DataRow* r = rows[i];
          const DataRowState s = r->get_RowState();
          if (s != DataRowState::Deleted && s != DataRowState::Modified) continue;
          Row(t, raw, *r, i, DataRowInternal::Original(*r), Part::Before);
        }
        FlushRaw();
      }
      w_.WriteEndElement();
    }
    w_.WriteEndElement();
    w_.Flush();
  }

 private:
  enum class Part { Data, Current, Before };

  void StartDataSet() { w_.WriteStartElement(PrefixOf(set_.get_Prefix()), set_name_, set_.get_Namespace().view()); }

  // True when t's rows may be written as raw markup at the writer's current position; then also
  // sets the line breaks and indentation that the writer would put before a row and a column.
  bool RawHere(const TableOut& t, Part part) {
    if (!text_writer_ || !t.raw) return false;
    const String default_prefix = w_.LookupPrefix(t.ns);
    if (default_prefix.IsNull() || !default_prefix.empty()) return false;
    if (part != Part::Data && w_.LookupPrefix(kNamespace) != kPrefix) return false;
    row_break_.clear();
    column_break_.clear();
    const XmlWriterSettings& s = text_writer_->Settings();
    if (s.Indent) {
      row_break_ = s.NewLineChars;
      for (size_t i = 0; i < text_writer_->Depth(); ++i) row_break_ += s.IndentChars;
      column_break_ = row_break_ + s.IndentChars;
    }
    return true;
  }

  [[noreturn]] static void Refuse(const TableOut& t, int32_t index, const ColumnOut* c, const XmlException& e) {
    std::string where =
        "table " + Quote(t.table->get_TableName().view()) + ", row at position " + std::to_string(index);
    if (c) where += ", column " + Quote(c->column->get_ColumnName().view());
    throw XmlException(where + ": " + e.Message());
  }

  // The text of a non-null value: a string's bytes, or the lexical form in scratch_.
  std::string_view Text(const ColumnOut& c, const Object& v) {
    switch (c.code) {
      case TypeCode::String:
        return v.TryGet<String>()->view();
      case TypeCode::Int32: {
        char* b = number_.data();
        return std::string_view(
            b, static_cast<size_t>(std::to_chars(b, b + number_.size(), *v.TryGet<int32_t>()).ptr - b));
      }
      case TypeCode::Int64: {
        char* b = number_.data();
        return std::string_view(
            b, static_cast<size_t>(std::to_chars(b, b + number_.size(), *v.TryGet<int64_t>()).ptr - b));
      }
      default:
        scratch_ = xsd_value::ToText(v);
        return scratch_;
    }
  }

  const char* StateName(const DataRow& r, Part part) const {
    const DataRowState s = r.get_RowState();
    if (part == Part::Current && s == DataRowState::Added) return "added";
    if (part == Part::Current && s == DataRowState::Modified) return "modified";
    if (part == Part::Before && s == DataRowState::Deleted) return "deleted";
    return nullptr;
  }

  void Row(const TableOut& t, bool raw, const DataRow& r, int32_t index, int32_t record, Part part) {
    if (raw)
      RawRow(t, r, index, record, part);
    else
      WriterRow(t, r, index, record, part);
  }

  void WriterRow(const TableOut& t, const DataRow& r, int32_t index, int32_t record, Part part) {
    w_.WriteStartElement(PrefixOf(t.prefix), t.name, t.ns);
    const ColumnOut* at = nullptr;
    try {
      if (part != Part::Data) {
        id_.assign(t.id_name);
        id_ += std::to_string(index + 1);
        w_.WriteAttributeString(kPrefix, "id", kNamespace, id_);
        if (const char* state = StateName(r, part)) w_.WriteAttributeString(kPrefix, "state", kNamespace, state);
        for (const ColumnOut& c : t.hidden) {
          at = &c;
          Object v = c.storage->Get(record);
          if (!v.IsDBNull()) w_.WriteAttributeString(kPrefix, c.name, kNamespace, Text(c, v));
        }
      }
      for (const ColumnOut& c : t.attributes) {
        at = &c;
        Object v = c.storage->Get(record);
        if (v.IsDBNull()) continue;
        if (c.ns.empty())
          w_.WriteAttributeString(std::nullopt, c.name, std::nullopt, Text(c, v));
        else
          w_.WriteAttributeString(PrefixOf(c.prefix), c.name, c.ns, Text(c, v));
      }
      if (t.simple) {
        at = &*t.simple;
        Object v = t.simple->storage->Get(record);
        if (v.IsDBNull())
          w_.WriteAttributeString("xsi", "nil", kXsiNamespace, "true");
        else
          w_.WriteString(Text(*t.simple, v));
      }
      for (const ColumnOut& c : t.elements) {
        at = &c;
        Object v = c.storage->Get(record);
        if (v.IsDBNull()) continue;
        w_.WriteStartElement(PrefixOf(c.prefix), c.name, c.ns);
        w_.WriteString(Text(c, v));
        w_.WriteEndElement();
      }
    } catch (const XmlException& e) {
      Refuse(t, index, at, e);
    }
    w_.WriteEndElement();
  }

  void Escaped(const TableOut& t, int32_t index, const ColumnOut& c, std::string_view text, bool attribute) {
    const size_t bad = xml_chars::AppendEscaped(raw_, text, attribute);
    if (bad != std::string_view::npos) Refuse(t, index, &c, XmlException(xml_chars::BadTextMessage(text, bad)));
  }

  void RawRow(const TableOut& t, const DataRow& r, int32_t index, int32_t record, Part part) {
    const size_t row_start = raw_.size();
    try {
      raw_ += row_break_;
      raw_ += t.open;
      if (part != Part::Data) {
        raw_ += t.id_open;
        char* b = number_.data();
        raw_.append(b, std::to_chars(b, b + number_.size(), int64_t{index} + 1).ptr);
        raw_ += '"';
        if (const char* state = StateName(r, part)) {
          raw_ += " qd:state=\"";
          raw_ += state;
          raw_ += '"';
        }
        for (const ColumnOut& c : t.hidden) {
          Object v = c.storage->Get(record);
          if (v.IsDBNull()) continue;
          raw_ += c.open;
          Escaped(t, index, c, Text(c, v), true);
          raw_ += '"';
        }
      }
      for (const ColumnOut& c : t.attributes) {
        Object v = c.storage->Get(record);
        if (v.IsDBNull()) continue;
        raw_ += c.open;
        Escaped(t, index, c, Text(c, v), true);
        raw_ += '"';
      }
      const size_t gt = raw_.size();
      raw_ += '>';
      for (const ColumnOut& c : t.elements) {
        Object v = c.storage->Get(record);
        if (v.IsDBNull()) continue;
        raw_ += column_break_;
        raw_ += c.open;
        Escaped(t, index, c, Text(c, v), false);
        raw_ += c.close;
      }
      if (raw_.size() == gt + 1) {
        raw_.back() = '/';
        raw_ += '>';
      } else {
        raw_ += row_break_;
        raw_ += t.close;
      }
    } catch (...) {
      // The rows gathered before this one are complete: hand them over, drop this one.
      raw_.resize(row_start);
      FlushRaw();
      throw;
    }
    if (raw_.size() >= kRawChunk) FlushRaw();
  }

  void FlushRaw() {
    if (raw_.empty()) return;
    text_writer_->WriteRawChildren(raw_);
    raw_.clear();
  }

  const DataSet& set_;
  XmlWriter& w_;
  XmlTextWriter* text_writer_ = nullptr;  // rows go to it as markup where they can
  std::string row_break_, column_break_;  // what the writer puts before a row and a column element
  std::vector<TableOut> tables_;
  std::string set_name_;
  std::string scratch_;
  std::string id_;
  std::string raw_;
  std::array<char, 24> number_{};
};

}  // namespace

void XmlDataWriter::Write(const DataSet& set, XmlWriter& writer, XmlWriteMode mode) {
  switch (mode) {
    case XmlWriteMode::IgnoreSchema:
      Writer(set, writer).Data(false);
      return;
    case XmlWriteMode::WriteSchema:
      Writer(set, writer).Data(true);
      return;
    case XmlWriteMode::DiffGram:
      Writer(set, writer).Changes(false);
      return;
  }
  throw ArgumentOutOfRangeException("XmlWriteMode " + std::to_string(static_cast<int>(mode)) + " is not a write mode");
}

void XmlDataWriter::WriteChanges(const DataSet& set, XmlWriter& writer, bool withSchema) {
  Writer(set, writer).Changes(withSchema);
}

}  // namespace dataset::internal
