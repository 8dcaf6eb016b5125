// XmlDataReader: the pull walk over a data or changes document, the row loading and its undo.
//
// The walk keeps the reader on the node it is about to look at; every step that leaves an element
// moves just past its end tag. Values are gathered into one reused buffer and parsed by their
// column's type. Errors are raised where they are found, so that the reader's line and position
// point at the offending node (a row's end tag for what is only known once the row is complete).
#include <quillomar/framework_contract/data/xml_data_reader.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/xml_names.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/schema/data_set_xml_names.h>
#include <quillomar/framework_contract/xml/schema/xsd_value.h>
#include <quillomar/framework_contract/xml/xml_chars.h>
#include <quillomar/framework_contract/xml/xml_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader_internal.h>

namespace dataset::internal {
namespace {

std::atomic<bool> g_direct_walk{true};

// The sliced read (SlicedRead below): documents of at least this many bytes, slices of about this many.
constexpr size_t kSlicedFrom = size_t{4} << 20;
constexpr size_t kSliceBytes = size_t{64} << 10;
std::atomic<size_t> g_sliced_from{kSlicedFrom};
std::atomic<size_t> g_slice_bytes{kSliceBytes};
thread_local bool t_last_read_sliced = false;

// Rows of a document checked slice by slice and parked in column storage (DataTableInternal::
// ParkRecord), in document order, until the whole document has passed. Kept as runs of rows of one
// table in consecutive records (a table's new records usually are), so a document of one table
// takes a few entries, not one per row.
class Parking {
 public:
  struct Run {
    int32_t table;  // in tables()
    int32_t first;  // the first record
    int32_t count;
  };

  Parking() = default;
  Parking(const Parking&) = delete;
  Parking& operator=(const Parking&) = delete;
  ~Parking() { Release(); }

  void Park(DataTable& t, std::vector<Object>& values) {
    const int32_t record = DataTableInternal::ParkRecord(t, values);
    int32_t k = 0;
    while (static_cast<size_t>(k) < tables_.size() && tables_[static_cast<size_t>(k)] != &t) ++k;
    if (static_cast<size_t>(k) == tables_.size()) tables_.push_back(&t);
    if (!runs_.empty() && runs_.back().table == k && runs_.back().first + runs_.back().count == record) {
      ++runs_.back().count;
    } else {
      runs_.push_back({k, record, 1});
    }
  }

  const std::vector<DataTable*>& tables() const noexcept { return tables_; }
  // The number of rows parked in table k.
  size_t RowsOf(int32_t k) const {
    size_t n = 0;
    for (const Run& r : runs_)
      if (r.table == k) n += static_cast<size_t>(r.count);
    return n;
  }

  // Calls join(table index, record) for each parked row in document order; a row counts as taken
  // (it is not given back) from the moment join is called.
  template <class Join>
  void JoinAll(Join join) {
    while (next_run_ < runs_.size()) {
      const Run r = runs_[next_run_];
      while (next_in_run_ < r.count) {
        const int32_t record = r.first + next_in_run_++;
        join(r.table, record);
      }
      ++next_run_;
      next_in_run_ = 0;
    }
  }

  // Gives back every record that was not taken, newest first.
  void Release() noexcept {
    while (runs_.size() > next_run_) {
      Run& r = runs_.back();
      const bool current = runs_.size() - 1 == next_run_;
      const int32_t keep = current ? next_in_run_ : 0;
      while (r.count > keep) {
        --r.count;
        DataTableInternal::UnparkRecord(*tables_[static_cast<size_t>(r.table)], r.first + r.count);
      }
      if (current) break;  // what is left of it was taken
      runs_.pop_back();
    }
  }

 private:
  std::vector<DataTable*> tables_;
  std::vector<Run> runs_;
  size_t next_run_ = 0;     // runs_[0, next_run_) were taken whole
  int32_t next_in_run_ = 0;  // and the first next_in_run_ rows of runs_[next_run_]
};

// Thrown by a slice's Loader at anything that the sliced read leaves to the whole-document read.
struct NotSliced {};

using data_set_xml::kNamespace;  // qd: row ids, states, the changes document
using data_set_xml::kXsdNamespace;
using xml_chars::kXmlNamespace;
using xml_chars::kXmlnsNamespace;
constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

// Texts over 200 bytes are cut so that messages stay short: 250 bytes give the first 200, then
// three dots and the closing quote.
std::string Quote(std::string_view s) { return "'" + std::string(s.substr(0, 200)) + (s.size() > 200 ? "...'" : "'"); }

// Gives '{urn:a}b' for namespace urn:a and local name b, and just 'b' without a namespace. The
// 200-byte cut of Quote applies to the joined text.
std::string QName(std::string_view ns, std::string_view local) {
  if (ns.empty()) return Quote(local);
  return Quote("{" + std::string(ns) + "}" + std::string(local));
}

// A column as the reader matches it.
struct ColumnIn {
  DataColumn* column;
  // The column's index into the loader's row buffer, values_.
  int32_t ordinal;
  std::string name;  // encoded local name (for a hidden column, without the "hidden" in front)
  std::string ns;    // the element's namespace; for an attribute its own namespace, "" when none
  Type type;
  // Read from AllowDBNull when the description is built. ReadColumn uses it to refuse xsi:nil;
  // Finish asks the column itself.
  bool required;
};

// A unique constraint with the ordinals of its columns in the constraint's own order, so that
// CheckKeys can pick a key straight out of a row's values.
struct KeyIn {
  UniqueConstraint* constraint;
  std::vector<int32_t> ordinals;
};

// A table as the reader matches it.
struct TableIn {
  DataTable* table;
  std::string name;  // encoded
  std::string ns;
  // Each list keeps the table's column order, which FindElement counts on for its quick first
  // guess.
  std::vector<ColumnIn> elements, attributes, hidden;
  // When set, the row's own text is this column's value, white space included.
  std::optional<ColumnIn> simple;
  std::vector<KeyIn> keys;
  // Counts the columns that AddColumn left out as well, because row values are indexed by ordinal.
  // InferColumn raises it.
  int32_t column_count = 0;
  int64_t rows = 0;         // row elements of this table read so far
  bool touched = false;     // rows of the document went into the table
  size_t next_element = 0;  // where the search for the next column element starts

  // Searches in a circle from the column after the last match, so a row written in column order
  // matches each element at the first try. With 3 columns and next_element 2, the order is 2, 0,
  // 1. A miss leaves next_element as it was.
  ColumnIn* FindElement(std::string_view local, std::string_view ns) {
    const size_t n = elements.size();
    for (size_t k = 0; k < n; ++k) {
      size_t i = next_element + k;
      if (i >= n) i -= n;
      ColumnIn& c = elements[i];
      if (c.name == local && c.ns == ns) {
        // Wrapping here keeps next_element below n, so the single subtraction above is enough to
        // bring i back into range.
        next_element = i + 1 == n ? 0 : i + 1;
        return &c;
      }
    }
    return nullptr;
  }
  // An attribute without a namespace matches on its local name alone. One with a namespace must
  // match the column's own, or the table's when the column has none. The first match in column
  // order wins.
  ColumnIn* FindAttribute(std::string_view local, std::string_view ns) {
    for (ColumnIn& c : attributes)
      if (c.name == local && (ns.empty() || ns == c.ns || (c.ns.empty() && ns == this->ns))) return &c;
    return nullptr;
  }
  ColumnIn* FindHidden(std::string_view local) {
    for (ColumnIn& c : hidden)
      if (c.name == local) return &c;
    return nullptr;
  }
};

// Files a column under its mapping, together with the namespace its XML will carry. An element
// column without a namespace of its own takes the table's; an attribute column keeps "".
void AddColumn(TableIn& t, DataColumn* c) {
  std::string name;
  try {
    name = xml_names::EncodeName(c->get_ColumnName().view());
  } catch (const XmlException&) {
    return;  // a name that is not UTF-8 matches no XML name
  }
  // A null and an empty namespace both count as having none.
  const bool own_ns = !c->get_Namespace().IsNull() && !c->get_Namespace().empty();
  ColumnIn in{c, c->get_Ordinal(), std::move(name), "", c->get_DataType(), !c->get_AllowDBNull()};
  switch (c->get_ColumnMapping()) {
    case MappingType::Element:
      in.ns = own_ns ? c->get_Namespace().str() : t.ns;
      t.elements.push_back(std::move(in));
      break;
    case MappingType::Attribute:
      if (own_ns) in.ns = c->get_Namespace().str();
      t.attributes.push_back(std::move(in));
      break;
    case MappingType::SimpleContent:
      t.simple = std::move(in);
      break;
    case MappingType::Hidden:
      t.hidden.push_back(std::move(in));
      break;
  }
}

// Returns null when the table's name cannot be encoded. Govern then leaves the table out, so no
// element can match it, and InferTable reports an error.
std::unique_ptr<TableIn> MakeTableIn(DataTable* t) {
  auto in = std::make_unique<TableIn>();
  in->table = t;
  try {
    in->name = xml_names::EncodeName(t->get_TableName().view());
  } catch (const XmlException&) {
    return nullptr;
  }
  in->ns = t->get_Namespace().str();
  for (DataColumn* c : t->get_Columns()) AddColumn(*in, c);
  in->column_count = t->get_Columns().get_Count();
  for (Constraint* c : t->get_Constraints()) {
    auto* u = dynamic_cast<UniqueConstraint*>(c);
    if (!u) continue;
    KeyIn k{u, {}};
    // Ordinals are taken once here, so that checking a row's key needs no column lookup.
    for (const auto& col : u->get_Columns()) k.ordinals.push_back(col->get_Ordinal());
    in->keys.push_back(std::move(k));
  }
  return in;
}

// The six settings a data set without tables takes over from what it reads.
struct Settings {
  String name, prefix, ns;
  CultureInfo locale;
  bool case_sensitive;
  bool enforce;
  static Settings Of(const DataSet& s) {
    return {s.get_DataSetName(), s.get_Prefix(),        s.get_Namespace(),
            s.get_Locale(),      s.get_CaseSensitive(), s.get_EnforceConstraints()};
  }
  // Enforcement is set last, after the locale and case rules by which keys compare.
  void ApplyTo(DataSet& s) const {
    s.set_DataSetName(name);
    s.set_Prefix(prefix);
    s.set_Namespace(ns);
    s.set_Locale(locale);
    s.set_CaseSensitive(case_sensitive);
    s.set_EnforceConstraints(enforce);
  }
};

// Data is a plain data document; Current and Before are the two halves of a changes document. The
// part decides a row's default state, whether qd:id and qd:state are accepted, and whether Finish
// loads the row or keeps it.
enum class Part { Data, Current, Before };

// One row of a changes document, with whatever of its current and original values was read.
struct Entry {
  TableIn* table;
  // Null when the row had no qd:id, which Keep accepts for current rows but not for those in
  // qd:before.
  String id;
  DataRowState state;
  std::vector<Object> current, original;
  // An added or unchanged row has current values alone, a deleted row original values alone, and a
  // modified row must have both by the time LoadChanges sees it.
  bool has_current = false, has_original = false;
  size_t order;
};

class Loader {
 public:
  // With parking, the Loader reads one slice of a document (a document made of the real one's
  // start, some of its rows and an end): it only checks, parks the rows it reads and changes
  // nothing else; at anything the direct walk would hand over it throws NotSliced.
  Loader(DataSet& target, XmlReader& reader, Parking* parking = nullptr)
      : target_(target), r_(reader), parking_(parking) {
    target_empty_ = target.get_Tables().get_Count() == 0;
  }

  // Reads a slice (see the constructor); returns the mode used.
  XmlReadMode RunSlice(XmlReadMode mode) { return Walk(mode); }

  // Joins the rows that the slices parked, in document order, as the direct walk joins each row it
  // reads, then commits; on failure the rows that joined are taken out again, as Run does. mode is
  // the mode the slices used.
  XmlReadMode RunParked(XmlReadMode mode, Parking& parked) {
    try {
      Govern(target_);
      std::vector<TableIn*> ins;
      for (size_t k = 0; k < parked.tables().size(); ++k) {
        ins.push_back(TableOf(parked.tables()[k]));
        Loaded(*ins.back());  // no row joins before the first parked one, so the counts are the same
        DataTableInternal::ReserveRowList(*parked.tables()[k], parked.RowsOf(static_cast<int32_t>(k)));
      }
      parked.JoinAll([&](int32_t k, int32_t record) {
        TableIn& t = *ins[static_cast<size_t>(k)];
        ++t.rows;
        DataTableInternal::JoinParkedRecord(*t.table, record, DataRowState::Added);
      });
      Commit();
      return mode;
    } catch (...) {
      parked.Release();
      Undo();
      throw;
    }
  }

  // Commit runs inside the try as well: a foreign key that fails there still has the directly
  // loaded rows taken out by Undo.
  XmlReadMode Run(XmlReadMode mode) {
    try {
      const XmlReadMode used = Walk(mode);
      Commit();
      return used;
    } catch (...) {
      Undo();
      throw;
    }
  }

 private:
  // ---- the reader ----

  [[noreturn]] void Fail(const std::string& message) const { throw XmlException(message, Line(), Column()); }
  int64_t Line() const { return r_.LineNumber(); }
  int64_t Column() const { return r_.LinePosition(); }
  std::string At() const { return PositionText(Line(), Column()); }
  static std::string PositionText(int64_t line, int64_t column) {
    if (line <= 0) return "";
    return " (line " + std::to_string(line) + ", position " + std::to_string(column) + ")";
  }

  // Moves to the next node inside an element; the input must not end there.
  void Next() {
    if (!r_.Read()) throw XmlException("the XML ends inside an element that the data set reads");
  }

  // Skips white space, comments and processing instructions.
  void SkipMisc() {
    // Stops at an element, an end tag or text. Because Next throws at the end of the input, call
    // this only inside an element.
    for (;;) {
      switch (r_.NodeType()) {
        case XmlNodeType::Whitespace:
        case XmlNodeType::SignificantWhitespace:
        case XmlNodeType::Comment:
        case XmlNodeType::ProcessingInstruction:
          Next();
          break;
        default:
          return;
      }
    }
  }

  // Compares namespace and local name, so the prefix used in the document does not matter.
  bool On(std::string_view ns, std::string_view local) const {
    return r_.NodeType() == XmlNodeType::Element && r_.LocalName() == local && r_.NamespaceURI() == ns;
  }

  // Checks the attributes of an element that holds rows: namespace declarations, xml:*, and on the
  // data set element the schema-location hints; anything else is refused.
  void CheckContainerAttributes(const char* what) {
    // On a normal return the reader is back on the element itself, so the caller can still ask
    // whether it is empty.
    if (!r_.MoveToFirstAttribute()) return;
    do {
      const std::string_view ns = r_.NamespaceURI();
      // In a do-while, continue goes to the loop condition and so moves on to the next attribute.
      if (ns == kXmlnsNamespace || ns == kXmlNamespace) continue;
      if (ns == kXsiNamespace && (r_.LocalName() == "schemaLocation" || r_.LocalName() == "noNamespaceSchemaLocation"))
        continue;
      // The name is copied before the reader moves, since LocalName afterwards gives the element's
      // name. The error then carries the element's position.
      const std::string name = QName(ns, r_.LocalName());
      r_.MoveToElement();
      Fail(std::string("unexpected attribute ") + name + " on the " + what);
    } while (r_.MoveToNextAttribute());
    r_.MoveToElement();
  }

  // ---- the document ----

  XmlReadMode Walk(XmlReadMode mode) {
    if (mode == XmlReadMode::Fragment || mode == XmlReadMode::InferTypedSchema)
      throw ArgumentException(std::string("XmlReadMode ") +
                              (mode == XmlReadMode::Fragment ? "Fragment" : "InferTypedSchema") + " is not supported");
    if (static_cast<int>(mode) < 0 || static_cast<int>(mode) > static_cast<int>(XmlReadMode::InferTypedSchema))
      throw ArgumentOutOfRangeException("XmlReadMode " + std::to_string(static_cast<int>(mode)) +
                                        " is not a read mode");
    if (r_.get_ReadState() == ReadState::Initial && !r_.Read())
      throw XmlException("the XML holds no element to read data from");
    if (r_.MoveToContent() != XmlNodeType::Element) Fail("the XML holds no element to read data from");

    if (parking_ && (On(kNamespace, "changes") || On(kXsdNamespace, "schema"))) throw NotSliced{};
    if (On(kNamespace, "changes")) {
      if (mode == XmlReadMode::InferSchema) Fail("a changes document cannot be read with an inferred schema");
      ReadChanges(mode);
      return XmlReadMode::DiffGram;
    }
    if (mode == XmlReadMode::DiffGram)
      Fail("the root element " + QName(r_.NamespaceURI(), r_.LocalName()) + " is not a changes document");
    if (On(kXsdNamespace, "schema")) {
      if (mode == XmlReadMode::Auto || mode == XmlReadMode::ReadSchema) {
        scratch_ = std::make_unique<DataSet>();
        ReadInlineSchema(*scratch_);
        apply_ = true;
        return XmlReadMode::ReadSchema;
      }
      r_.Skip();
      return mode;
    }

    // The data set element: its name is checked once the governing schema is known.
    const std::string root_local(r_.LocalName()), root_ns(r_.NamespaceURI());
    const int64_t root_line = Line(), root_column = Column();
    CheckContainerAttributes("data set element");
    const bool empty = r_.IsEmptyElement();
    bool inline_schema = false;
    if (!empty) {
      Next();
      SkipMisc();
      inline_schema = On(kXsdNamespace, "schema");
    }
    if (mode == XmlReadMode::Auto)
      mode = inline_schema ? XmlReadMode::ReadSchema
                           : (target_empty_ ? XmlReadMode::InferSchema : XmlReadMode::IgnoreSchema);
    if (parking_ && (inline_schema || empty || mode == XmlReadMode::InferSchema)) throw NotSliced{};
    if (mode == XmlReadMode::ReadSchema && inline_schema) {
      scratch_ = std::make_unique<DataSet>();
      ReadInlineSchema(*scratch_);
      Govern(*scratch_);
    } else if (mode == XmlReadMode::InferSchema) {
      if (inline_schema) r_.Skip();
      scratch_ = target_.Clone();
      infer_ = true;
      if (target_empty_) {
        RefuseReservedNamespace(root_ns, root_local, "a data set");
        scratch_->set_DataSetName(String(xml_names::DecodeName(root_local)));
        scratch_->set_Namespace(String(root_ns));
      }
      Govern(*scratch_);
    } else {
      if (inline_schema) r_.Skip();
      Govern(target_);
    }
    if (!infer_) CheckDataSetElement(root_local, root_ns, root_line, root_column);
    if (!empty && !(gov_ == &target_ && !infer_ && DirectRows())) {
      if (parking_) throw NotSliced{};
      ReadRows(Part::Data);
    }
    r_.Read();  // past the data set element
    apply_ = scratch_ != nullptr;
    return mode;
  }

  // The position is passed in because the reader may already stand on a later node.
  void CheckDataSetElement(const std::string& local, const std::string& ns, int64_t line, int64_t column) const {
    const std::string want = xml_names::EncodeName(gov_->get_DataSetName().view());
    if (local == want && ns == gov_->get_Namespace().view()) return;
    throw XmlException(
        "the element " + QName(ns, local) + " is not the data set element " + QName(gov_->get_Namespace().view(), want),
        line, column);
  }

  // On an xs:schema element: reads it into set and moves past it.
  void ReadInlineSchema(DataSet& set) {
    {
      // The inner block ends the subtree reader's life before r_ is moved again.
      std::unique_ptr<XmlReader> sub = r_.ReadSubtree();
      set.ReadXmlSchema(*sub);
    }
    r_.Read();
  }

  void Govern(DataSet& set) {
    gov_ = &set;
    enforce_ = set.get_EnforceConstraints();
    // Rows join with the rules suspended (a child row may come before its parent); nulls and keys
    // are checked row by row below, foreign keys once at the end. A slice changes nothing.
    if (!parking_) {
      DataSetInternal::SetEnforce(set, false);
      suspended_ = true;
    }
    for (DataTable* t : set.get_Tables())
      if (auto in = MakeTableIn(t)) tables_.push_back(std::move(in));
  }

  TableIn* TableOf(const DataTable* table) {
    for (auto& t : tables_)
      if (t->table == table) return t.get();
    throw InvalidOperationException("a parked row's table is not read");
  }

  TableIn* FindTable(std::string_view local, std::string_view ns) {
    // Runs of rows of one table skip the search. The cached pointer survives growth of tables_,
    // which holds its entries by unique_ptr.
    if (last_table_ && last_table_->name == local && last_table_->ns == ns) return last_table_;
    for (auto& t : tables_)
      if (t->name == local && t->ns == ns) return last_table_ = t.get();
    return nullptr;
  }

  // ---- the direct walk over the rows ----

  // Reads the rows of a data document under the data set's own schema straight from the parse
  // tree of an XmlTextReader, row by row in document order, for the usual form: row and column
  // elements without attributes or prefixes in the data set element's default namespace, each
  // column element holding one run of text without references (or nothing), white space between
  // elements. A row is first checked whole (its form, every value, the required ones, its keys)
  // and only then loaded, as the pull walk loads it (events, join). At the first node of any other
  // form, or a row with any error, it hands over: the reader is put on that node as if it had read
  // every node before, and it returns false, so that the pull walk (ReadRows) reads the rest. So
  // what is refused, with which error and at which position, is always the pull walk's. Returns
  // true when every row was read; the reader is then on the data set's end tag.
  bool DirectRows() {
    using X = XmlTextReaderInternal;
    auto* xr = dynamic_cast<XmlTextReader*>(&r_);
    if (!xr || !g_direct_walk.load(std::memory_order_relaxed) || xr->Settings().MaxDepth < 3) return false;
    const TreeNode* first = X::CurrentElement(*xr);
    if (!first || r_.Depth() != 1) return false;
    const std::string_view ns = X::DefaultNamespace(*xr);
    // Calls each(column, text) for each column element of a row in the usual form; false when the
    // row has another form (or a column that each refuses).
    auto columns = [&](TableIn& t, const TreeNode* row, auto&& each) {
      t.next_element = 0;
      for (const TreeNode* col = X::FirstChild(*xr, row); col; col = X::NextSibling(*xr, col)) {
        const X::Kind k = X::KindOf(*xr, col);
        if (k == X::Kind::Text && xml_chars::IsAllWhitespace(X::Value(*xr, col))) continue;
        if (k != X::Kind::Element || X::HasAttributes(*xr, col)) return false;
        ColumnIn* c = t.FindElement(X::Name(*xr, col), ns);
        if (!c) return false;
        std::string_view text;
        if (const TreeNode* v = X::FirstChild(*xr, col)) {
          if (X::NextSibling(*xr, v) || X::KindOf(*xr, v) != X::Kind::Text) return false;
          text = X::Value(*xr, v);
          if (xml_chars::IsAllWhitespace(text) || text.find('&') != std::string_view::npos ||
              text.find("]]>") != std::string_view::npos)
            return false;
        } else {
          X::IsEmptyTag(*xr, col);  // the pull walk looks at the start tag of an element without content
        }
        if (!each(*c, text)) return false;
      }
      return true;
    };
    // The values of a row in the usual form, in values_; false when the pull walk is to read it.
    auto usual = [&](TableIn& t, const TreeNode* row) {
      values_.assign(static_cast<size_t>(t.column_count), Object());  // a null reference: not given
      const bool ok = columns(t, row, [&](const ColumnIn& c, std::string_view text) {
        Object& slot = values_[static_cast<size_t>(c.ordinal)];
        if (!slot.IsNullReference()) return false;
        try {
          slot = xsd_value::Parse(text, c.type);
        } catch (const FormatException&) {
          return false;
        }
        return true;
      });
      if (!ok) return false;
      for (size_t i = 0; i < values_.size(); ++i) {
        if (!values_[i].IsNullReference()) continue;
        if (enforce_ && !t.table->get_Columns()[static_cast<int32_t>(i)]->get_AllowDBNull()) return false;
        values_[i] = DBNull;
      }
      return !enforce_ || !(parking_ ? KeyTakenOrParked(t, values_) : KeyTaken(t, values_));
    };
    for (const TreeNode* n = first; n; n = X::NextSibling(*xr, n)) {
      const X::Kind kind = X::KindOf(*xr, n);
      if (kind == X::Kind::Text && xml_chars::IsAllWhitespace(X::Value(*xr, n))) continue;
      TableIn* t = nullptr;
      bool ok = kind == X::Kind::Element && !X::HasAttributes(*xr, n);
      if (ok) {
        t = FindTable(X::Name(*xr, n), ns);
        ok = t && !t->simple && X::FirstChild(*xr, n);
      }
      if (ok) {
        try {
          ok = usual(*t, n);
        } catch (const XmlException&) {
          ok = false;
        }
      }
      if (!ok) {
        if (parking_) throw NotSliced{};
        // From this node on the pull walk reads, as if it had read every node before.
        X::MoveToNode(*xr, 0, n);
        return false;
      }
      ++t->rows;
      if (parking_) {
        parking_->Park(*t->table, values_);
        continue;
      }
      Loaded(*t);
      DataTableInternal::LoadNewRow(*t->table, values_, DataRowState::Added);
    }
    X::MoveToEndTag(*xr, 0);
    return true;
  }

  // ---- rows ----

  // Reads the rows inside the current container up to its end tag (which stays current).
  void ReadRows(Part part) {
    for (;;) {
      switch (r_.NodeType()) {
        case XmlNodeType::Element: {
          // Must come before the table lookup, or inference would take a late schema element for a
          // new table.
          if (On(kXsdNamespace, "schema")) Fail("an inline schema must come first in the data set element");
          TableIn* t = FindTable(r_.LocalName(), r_.NamespaceURI());
          if (!t) t = infer_ ? InferTable() : nullptr;
          if (!t)
            Fail("the element " + QName(r_.NamespaceURI(), r_.LocalName()) + " names no table of data set " +
                 Quote(gov_->get_DataSetName().view()));
          ReadRow(*t, part);
          // ReadRow has already moved past the row; falling through to Next would drop the node
          // after it.
          continue;
        }
        case XmlNodeType::EndElement:
          return;
        case XmlNodeType::Text:
        case XmlNodeType::CDATA:
          if (!xml_chars::IsAllWhitespace(r_.Value())) Fail("text outside a row: " + Quote(r_.Value()));
          break;
        case XmlNodeType::None:
          throw XmlException("the XML ends inside the data set element");
        default:
          break;
      }
      Next();
    }
  }

  // The row number counts the table's row elements through the whole document. After three current
  // rows of a table, its first row in qd:before is row 4.
  std::string Where(const TableIn& t, const ColumnIn* c) const {
    std::string s = "table " + Quote(t.table->get_TableName().view()) + ", row " + std::to_string(t.rows);
    if (c) s += ", column " + Quote(c->column->get_ColumnName().view());
    return s;
  }

  // A slot holding a null reference has not been given; DBNull counts as given. The check matters
  // because two attributes can lead to one column, such as a plain one and one in the column's
  // namespace.
  void Store(const TableIn& t, const ColumnIn& c, std::string_view text) {
    Object& slot = values_[static_cast<size_t>(c.ordinal)];
    if (!slot.IsNullReference()) Fail(Where(t, &c) + ": the column's value is given twice");
    try {
      // The parser's FormatException is turned into an XmlException that names table, row and
      // column and carries the reader's position.
      slot = xsd_value::Parse(text, c.type);
    } catch (const FormatException& e) {
      Fail(Where(t, &c) + ": " + e.Message() + " (the column holds " + c.column->get_DataType().Name() + ")");
    }
  }

  // Returns whether v is a valid boolean and sets nil only then. For "yes" it returns false, and
  // the callers refuse the attribute.
  static bool ParseNil(std::string_view v, bool* nil) {
    std::string_view s = v;
    while (!s.empty() && xml_chars::IsWhitespace(s.front())) s.remove_prefix(1);
    while (!s.empty() && xml_chars::IsWhitespace(s.back())) s.remove_suffix(1);
    // The comma expression assigns nil first and then returns true.
    if (s == "true" || s == "1") return *nil = true, true;
    if (s == "false" || s == "0") return *nil = false, true;
    return false;
  }

  void ReadRow(TableIn& t, Part part) {
    ++t.rows;
    // Each row starts the element search at the first column again.
    t.next_element = 0;
    values_.assign(static_cast<size_t>(t.column_count), Object());  // a null reference: not given
    String id;
    // The state that holds without a qd:state attribute. A row in qd:before is thus the original
    // of a modified row unless it is marked deleted.
    DataRowState state = part == Part::Data      ? DataRowState::Added
                         : part == Part::Current ? DataRowState::Unchanged
                                                 : DataRowState::Modified;
    bool nil = false;
    if (r_.MoveToFirstAttribute()) {
      // Each accepted attribute ends in continue; whatever gets past the branches reaches the Fail
      // at the foot of the loop. So qd:id or qd:state in a plain data document is refused.
      do {
        const std::string_view ns = r_.NamespaceURI(), local = r_.LocalName();
        if (ns == kXmlnsNamespace || ns == kXmlNamespace) continue;
        if (ns == kNamespace) {
          if (part != Part::Data && local == "id") {
            id = String(r_.Value());
            continue;
          }
          if (part != Part::Data && local == "state") {
            const std::string_view v = r_.Value();
            // "added" and "modified" are states of current rows, "deleted" of rows in qd:before.
            // An unchanged row carries no state at all.
            if (part == Part::Current && v == "added") {
              state = DataRowState::Added;
            } else if (part == Part::Current && v == "modified") {
              state = DataRowState::Modified;
            } else if (part == Part::Before && v == "deleted") {
              state = DataRowState::Deleted;
            } else {
              Fail(Where(t, nullptr) + ": " + Quote(v) + " is not a row state here");
            }
            continue;
          }
          // The prefix is six letters and something must follow it: qd:hiddenCode looks for the
          // hidden column Code.
          if (local.size() > 6 && local.substr(0, 6) == "hidden") {
            if (ColumnIn* c = t.FindHidden(local.substr(6))) {
              StoreAttribute(t, *c);
              continue;
            }
          }
        } else if (ns == kXsiNamespace) {
          // xsi:nil on a row makes sense only where the row's text is itself a value.
          if (local == "nil" && t.simple && ParseNil(r_.Value(), &nil)) continue;
        } else if (ColumnIn* c = t.FindAttribute(local, ns)) {
          StoreAttribute(t, *c);
          continue;
        } else if (infer_ && !InferredAway(t, local)) {
          StoreAttribute(t, *InferColumn(t, local, ns, MappingType::Attribute));
          continue;
        }
        Fail(Where(t, nullptr) + ": the attribute " + QName(ns, local) + " names no column of the table");
      } while (r_.MoveToNextAttribute());
      r_.MoveToElement();
    }
    text_.clear();
    if (!r_.IsEmptyElement()) {
      Next();
      for (;;) {
        const XmlNodeType k = r_.NodeType();
        if (k == XmlNodeType::Element) {
          ColumnIn* c = t.FindElement(r_.LocalName(), r_.NamespaceURI());
          if (!c && infer_ && !InferredAway(t, r_.LocalName()))
            c = InferColumn(t, r_.LocalName(), r_.NamespaceURI(), MappingType::Element);
          if (!c)
            Fail(Where(t, nullptr) + ": the element " + QName(r_.NamespaceURI(), r_.LocalName()) +
                 " names no column of the table");
          ReadColumn(t, *c);
          // ReadColumn has already moved past the column element, so Next must not run.
          continue;
        }
        if (k == XmlNodeType::EndElement) break;
        if (k == XmlNodeType::Text || k == XmlNodeType::CDATA || k == XmlNodeType::Whitespace ||
            k == XmlNodeType::SignificantWhitespace) {
          // With a SimpleContent column, white space is part of the value. Without one, white
          // space is ignored and other text is an error.
          if (t.simple)
            text_.append(r_.Value());
          else if ((k == XmlNodeType::Text || k == XmlNodeType::CDATA) && !xml_chars::IsAllWhitespace(r_.Value()))
            Fail(Where(t, nullptr) + ": text inside the row, whose table has no SimpleContent column");
        } else if (k == XmlNodeType::None) {
          throw XmlException("the XML ends inside a row of table " + Quote(t.table->get_TableName().view()));
        }
        Next();
      }
    }
    // On the row's end tag (or its empty element): the row is complete.
    if (t.simple) {
      if (nil) {
        if (!text_.empty()) Fail(Where(t, &*t.simple) + ": an element marked xsi:nil has content");
        values_[static_cast<size_t>(t.simple->ordinal)] = DBNull;
      } else {
        // Without xsi:nil, missing text is not a missing value: the empty text is parsed by the
        // column's type.
        Store(t, *t.simple, text_);
      }
    }
    Finish(t, part, std::move(id), state);
    r_.Read();  // past the row
  }

  // On an attribute: stores its value in column c (errors point at the attribute).
  void StoreAttribute(const TableIn& t, const ColumnIn& c) { Store(t, c, r_.Value()); }

  // On a column element: reads its value and moves past it.
  void ReadColumn(const TableIn& t, const ColumnIn& c) {
    // Checked before reading, so the error points at the repeated element. The direct string path
    // and the nil path below write the slot without a check of their own.
    if (!values_[static_cast<size_t>(c.ordinal)].IsNullReference())
      Fail(Where(t, &c) + ": the column's element is repeated");
    bool nil = false;
    if (r_.MoveToFirstAttribute()) {
      do {
        const std::string_view ns = r_.NamespaceURI();
        if (ns == kXmlnsNamespace || ns == kXmlNamespace) continue;
        if (ns == kXsiNamespace && r_.LocalName() == "nil" && ParseNil(r_.Value(), &nil)) continue;
        const std::string name = QName(ns, r_.LocalName());
        r_.MoveToElement();
        Fail(Where(t, &c) + ": unexpected attribute " + name + " on a column element" +
             (infer_ ? " (nested tables are not inferred)" : ""));
      } while (r_.MoveToNextAttribute());
      r_.MoveToElement();
    }
    text_.clear();
    if (!r_.IsEmptyElement()) {
      Next();
      // If another node follows the first text, the text is handed to the general loop. For "a", a
      // comment and "b", first is "a", text_ starts as "a" and the loop makes it "ab".
      if (!nil && c.type.Code() == TypeCode::String && r_.NodeType() == XmlNodeType::Text) {
        // The usual case, one text node: the value is made from it directly.
        String first(r_.Value());
        Next();
        if (r_.NodeType() == XmlNodeType::EndElement) {
          values_[static_cast<size_t>(c.ordinal)] = Object(std::move(first));
          r_.Read();  // past the column element
          return;
        }
        text_.assign(first.view());
      }
      for (;;) {
        const XmlNodeType k = r_.NodeType();
        if (k == XmlNodeType::EndElement) break;
        switch (k) {
          case XmlNodeType::Text:
          case XmlNodeType::CDATA:
          case XmlNodeType::Whitespace:
          case XmlNodeType::SignificantWhitespace:
            text_.append(r_.Value());
            break;
          case XmlNodeType::Element:
            // Fail does not return, so no break is needed before the next case.
            Fail(Where(t, &c) + ": the column's element holds the element " + QName(r_.NamespaceURI(), r_.LocalName()) +
                 (infer_ ? " (nested tables are not inferred)" : ""));
          case XmlNodeType::None:
            throw XmlException("the XML ends inside a column element");
          default:
            break;  // comments and processing instructions
        }
        Next();
      }
    }
    if (nil) {
      // White space was gathered too, so even a single space between the tags counts as content.
      if (!text_.empty()) Fail(Where(t, &c) + ": an element marked xsi:nil has content");
      // Finish looks only at slots that were never given and would pass over the DBNull stored
      // below.
      if (c.required && enforce_) Fail(Where(t, &c) + ": xsi:nil in a column that requires a value");
      values_[static_cast<size_t>(c.ordinal)] = DBNull;
    } else {
      Store(t, c, text_);
    }
    r_.Read();  // past the column element (the row's content follows)
  }

  // Completes a row: missing values are the null marker; required values and keys are checked;
  // the row is loaded or kept for the changes document's second part.
  void Finish(TableIn& t, Part part, String id, DataRowState state) {
    if (values_.size() < static_cast<size_t>(t.column_count)) values_.resize(static_cast<size_t>(t.column_count));
    const bool check = enforce_ && part != Part::Before;
    for (size_t i = 0; i < values_.size(); ++i) {
      if (!values_[i].IsNullReference()) continue;
      values_[i] = DBNull;
      if (check) {
        const DataColumn* c = t.table->get_Columns()[static_cast<int32_t>(i)];
        if (!c->get_AllowDBNull())
          Fail(Where(t, nullptr) + ": no value for column " + Quote(c->get_ColumnName().view()) +
               ", which requires one");
      }
    }
    if (part == Part::Data) {
      if (enforce_) CheckKeys(t, values_, [&] { return Where(t, nullptr) + At(); });
      Loaded(t);
      DataTableInternal::LoadNewRow(*t.table, values_, DataRowState::Added);
      return;
    }
    Keep(t, part, std::move(id), state);
  }

  // Notes, before the first row of the document joins t, how many rows t held.
  void Loaded(TableIn& t) {
    if (gov_ == &target_ && !t.touched) {
      // Rows only ever join at the end, so undoing means taking out every row past this count.
      touched_.push_back({Ref<DataTable>(t.table), t.table->get_Rows().get_Count()});
      t.touched = true;
    }
  }

  // True when values repeat the key of a row in the table.
  bool KeyTaken(const TableIn& t, const std::vector<Object>& values) {
    for (const KeyIn& k : t.keys) {
      key_.clear();
      for (int32_t o : k.ordinals) key_.push_back(values[static_cast<size_t>(o)]);
      if (k.constraint->Find(key_)) return true;
    }
    return false;
  }

  // As KeyTaken, also for the records parked so far (which have no row yet). A one-column key of the
  // column's type is looked up as it is, and no copy of a key is kept past the lookup: storage packs
  // only a text that nothing else holds.
  bool KeyTakenOrParked(const TableIn& t, const std::vector<Object>& values) {
    for (const KeyIn& k : t.keys) {
      const auto& columns = k.constraint->get_Columns();
      const Object* key = k.ordinals.size() == 1 ? &values[static_cast<size_t>(k.ordinals[0])] : nullptr;
      if (!key || key->Code() != columns[0]->get_DataType().Code()) {
        // As UniqueConstraint::Find: the values converted to the key columns' types.
        key_.clear();
        for (size_t i = 0; i < k.ordinals.size(); ++i)
          key_.push_back(columns[i]->ConvertValue(values[static_cast<size_t>(k.ordinals[i])]));
        key = key_.data();
      }
      const bool taken = ConstraintInternal::Index(*k.constraint)->Find(key) >= 0;
      key_.clear();
      if (taken) return true;
    }
    return false;
  }

  // Raises ConstraintException when values repeat the key of a row in the table.
  template <class Describe>
  void CheckKeys(const TableIn& t, const std::vector<Object>& values, Describe describe) {
    for (const KeyIn& k : t.keys) {
      key_.clear();
      // Values go in the constraint's column order, as Find expects. key_ is a shared buffer,
      // refilled for each constraint.
      for (int32_t o : k.ordinals) key_.push_back(values[static_cast<size_t>(o)]);
      if (k.constraint->Find(key_)) {
        std::string shown;
        // Joins the parts for the message: 7 and A show as "7, A".
        for (const Object& v : key_) shown += (shown.empty() ? "" : ", ") + v.ToString();
        throw ConstraintException(describe() + ": the key (" + shown + ") of " +
                                  Quote(k.constraint->get_ConstraintName().view()) + " is already present");
      }
    }
  }

  // ---- inference ----

  // True when a column that the element or attribute local would add exists under another spelling.
  bool InferredAway(const TableIn& t, std::string_view local) const {
    // Also true when the name exists under another mapping: an element A is refused if A is
    // already an attribute column.
    return t.table->get_Columns().Find(xml_names::DecodeName(local)) != nullptr;
  }

  // The XML namespace belongs to the xml prefix alone, so a data set or a table there could be read
  // but never written (its schema and its rows would need another prefix or the default namespace
  // bound to it): refused on reading instead.
  void RefuseReservedNamespace(std::string_view ns, std::string_view local, const char* what) {
    if (ns == kXmlNamespace)
      Fail("the element " + QName(ns, local) + " is in the reserved XML namespace, where " + what + " cannot be");
  }

  TableIn* InferTable() {
    const std::string name = xml_names::DecodeName(r_.LocalName());
    const std::string ns(r_.NamespaceURI());
    RefuseReservedNamespace(ns, r_.LocalName(), "a table");
    if (gov_->get_Tables().Find(name, ns))
      Fail("the element " + QName(ns, r_.LocalName()) + " spells the name of table " + Quote(name) + " in another way");
    auto table = MakeRef<DataTable>(String(name));
    if (ns != gov_->get_Namespace().view()) table->set_Namespace(String(ns));
    gov_->get_Tables().Add(table);
    auto in = MakeTableIn(table.get());
    if (!in) Fail("no table can be inferred from the element " + QName(ns, r_.LocalName()));
    in->name.assign(r_.LocalName());  // the spelling seen, which may escape more than EncodeName does
    tables_.push_back(std::move(in));
    return last_table_ = tables_.back().get();
  }

  // Adds a String column in the middle of a row. The returned pointer goes into a vector that the
  // next inferred column may move, so callers must use it at once.
  ColumnIn* InferColumn(TableIn& t, std::string_view local, std::string_view ns, MappingType mapping) {
    auto c = MakeRef<DataColumn>(String(xml_names::DecodeName(local)), Type::String(), String(), mapping);
    // The same default that AddColumn applies; a namespace is set on the column only where it
    // differs.
    const std::string_view default_ns = mapping == MappingType::Element ? std::string_view(t.ns) : std::string_view();
    if (ns != default_ns) c->set_Namespace(String(ns));
    t.table->get_Columns().Add(c);
    t.column_count = t.table->get_Columns().get_Count();
    // The current row was sized before this column existed, so it needs a slot for the new
    // ordinal. Values already stored stay in place.
    values_.resize(static_cast<size_t>(t.column_count));
    AddColumn(t, c.get());
    auto& list = mapping == MappingType::Element ? t.elements : t.attributes;
    // AddColumn has just appended the description at the end. Its name becomes the spelling seen,
    // so that later rows match it directly.
    list.back().name.assign(local);
    return &list.back();
  }

  // ---- the changes document ----

  void ReadChanges(XmlReadMode mode) {
    CheckContainerAttributes("changes element");
    const bool empty = r_.IsEmptyElement();
    if (!empty) {
      Next();
      SkipMisc();
      if (On(kXsdNamespace, "schema")) {
        // The inline schema is skipped here and the target's own schema governs, through the clone
        // made below.
        if (mode == XmlReadMode::IgnoreSchema) {
          r_.Skip();
        } else {
          scratch_ = std::make_unique<DataSet>();
          ReadInlineSchema(*scratch_);
        }
        SkipMisc();
      }
    }
    if (!scratch_) scratch_ = target_.Clone();
    // Makes Commit leave out CheckAgainstTarget: changes are meant to meet rows that the target
    // already has.
    merge_semantics_ = true;
    Govern(*scratch_);
    if (!empty) {
      // The data set element may be absent, with qd:before following directly.
      if (r_.NodeType() == XmlNodeType::Element && !On(kNamespace, "before")) {
        CheckDataSetElement(std::string(r_.LocalName()), std::string(r_.NamespaceURI()), Line(), Column());
        CheckContainerAttributes("data set element");
        if (!r_.IsEmptyElement()) {
          Next();
          ReadRows(Part::Current);
        }
        // Moves on from the end tag that ReadRows stopped at, or from the element itself when it
        // was empty.
        Next();
        SkipMisc();
      }
      if (On(kNamespace, "before")) {
        CheckContainerAttributes("qd:before element");
        if (!r_.IsEmptyElement()) {
          Next();
          ReadRows(Part::Before);
        }
        Next();
        SkipMisc();
      }
      if (r_.NodeType() != XmlNodeType::EndElement)
        Fail("unexpected content in the changes document: " +
             (r_.NodeType() == XmlNodeType::Element ? "the element " + QName(r_.NamespaceURI(), r_.LocalName())
                                                    : std::string("text")));
    }
    // Loading waits until both halves are read, since the original values of modified rows come in
    // the second.
    LoadChanges();
    r_.Read();  // past the changes element
    apply_ = true;
  }

  void Keep(TableIn& t, Part part, String id, DataRowState state) {
    // Ids are kept per table, so rows of two tables may carry the same qd:id.
    auto& ids = ids_[&t];
    if (part == Part::Current) {
      // The map stores an index into entries_, not a pointer, because that vector moves its
      // entries as it grows.
      if (!id.IsNull() && !ids.emplace(id.str(), entries_.size()).second)
        Fail(Where(t, nullptr) + ": the qd:id " + Quote(id.view()) + " is repeated");
      Entry e{&t, std::move(id), state, std::move(values_), {}, true, false, entries_.size()};
      entries_.push_back(std::move(e));
      // The values were moved into the entry, so the buffer is put back to a known empty state.
      values_ = std::vector<Object>();
      return;
    }
    if (id.IsNull()) Fail(Where(t, nullptr) + ": a row in qd:before needs a qd:id");
    auto it = ids.find(id.str());
    // A deleted row has no current half and becomes an entry of its own. Its id must therefore be
    // new among the current and deleted rows of the table.
    if (state == DataRowState::Deleted) {
      if (it != ids.end()) Fail(Where(t, nullptr) + ": the qd:id " + Quote(id.view()) + " is repeated");
      ids.emplace(id.str(), entries_.size());
      Entry e{&t, std::move(id), state, {}, std::move(values_), false, true, entries_.size()};
      entries_.push_back(std::move(e));
      values_ = std::vector<Object>();
      return;
    }
    if (it == ids.end()) Fail(Where(t, nullptr) + ": no current row has the qd:id " + Quote(id.view()));
    Entry& e = entries_[it->second];
    // Refuses an original for a row not marked modified, and a second original for the same row.
    if (e.state != DataRowState::Modified || e.has_original)
      Fail(Where(t, nullptr) + ": the row with qd:id " + Quote(id.view()) + " is not a modified row");
    e.original = std::move(values_);
    e.has_original = true;
    values_ = std::vector<Object>();
  }

  // The row number n of an id "<table name><n>", or -1. A name that XML cannot carry is spelt in the
  // id as in the element name (with _xHHHH_ escapes).
  static int64_t IdNumber(const Entry& e) {
    if (e.id.IsNull()) return -1;
    const std::string_view id = e.id.view();
    const std::string_view raw = e.table->table->get_TableName().view();
    std::string encoded;
    std::string_view name = raw;
    if (id.substr(0, raw.size()) != raw) {
      encoded = xml_names::EncodeName(raw);
      name = encoded;
    }
    if (id.size() <= name.size() || id.size() - name.size() > 18 || id.substr(0, name.size()) != name) return -1;
    int64_t n = 0;
    for (char c : id.substr(name.size())) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  }

  // Loads the rows of the changes document into the scratch data set, table by table, in the order
  // their ids give (the row positions written), else in document order.
  void LoadChanges() {
    for (auto& t : tables_) {
      std::vector<Entry*> rows;
      for (Entry& e : entries_)
        if (e.table == t.get()) rows.push_back(&e);
      if (rows.empty()) continue;
      // All or nothing: a single row without a usable number leaves the whole table in document
      // order.
      bool numbered = true;
      for (const Entry* e : rows) numbered = numbered && IdNumber(*e) >= 0;
      // Puts deleted rows back between the others: current T1 and T3, then deleted T2, load as T1,
      // T2, T3. Being stable, the sort keeps equal numbers such as T1 and T01 in document order.
      if (numbered)
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Entry* a, const Entry* b) { return IdNumber(*a) < IdNumber(*b); });
      for (Entry* e : rows) {
        const std::string which =
            "table " + Quote(t->table->get_TableName().view()) +
            (e->id.IsNull() ? std::string(", a row without qd:id") : ", qd:id " + Quote(e->id.view()));
        if (e->state == DataRowState::Modified && !e->has_original)
          throw XmlException(which + ": a modified row has no original values in qd:before");
        for (std::vector<Object>* v : {&e->current, &e->original})
          if (!v->empty() && v->size() < static_cast<size_t>(t->column_count))
            v->resize(static_cast<size_t>(t->column_count), DBNull);
        // Deleted rows have no current key. The others are checked against the rows loaded before
        // them.
        if (e->state != DataRowState::Deleted && enforce_) CheckKeys(*t, e->current, [&] { return which; });
        // A version that the document did not give is passed as null.
        DataTableInternal::LoadRow(*t->table, e->has_current ? &e->current : nullptr,
                                   e->has_original ? &e->original : nullptr, e->state);
      }
    }
  }

  // ---- committing and undoing ----

  // Raises ConstraintException when a row of the scratch data set would repeat the key of a row
  // already in the target (a data document adds rows; it never overwrites).
  void CheckAgainstTarget() {
    if (!target_.get_EnforceConstraints()) return;
    for (DataTable* s : scratch_->get_Tables()) {
      DataTable* t = target_.get_Tables().Find(s->get_TableName().view(), s->get_Namespace().view());
      // A table that is new to the target, or empty on either side, has no keys to collide.
      if (!t || t->get_Rows().get_Count() == 0 || s->get_Rows().get_Count() == 0) continue;
      for (Constraint* c : t->get_Constraints()) {
        auto* u = dynamic_cast<UniqueConstraint*>(c);
        if (!u) continue;
        std::vector<DataColumn*> cols;
        for (const auto& tc : u->get_Columns()) {
          DataColumn* sc = s->get_Columns().Find(tc->get_ColumnName().view());
          // A constraint with a column that is missing here or has another type is skipped as a
          // whole; the emptied list is the signal.
          if (!sc || !(sc->get_DataType() == tc->get_DataType())) {
            cols.clear();
            break;
          }
          cols.push_back(sc);
        }
        if (cols.empty()) continue;
        int64_t n = 0;
        for (const DataRow* r : s->get_Rows()) {
          ++n;
          key_.clear();
          for (const DataColumn* sc : cols) key_.push_back(r->get_Item(sc));
          // Looks only at the target's rows; repeats within the document were caught by CheckKeys
          // while loading.
          if (u->Find(key_)) {
            std::string shown;
            for (const Object& v : key_) shown += (shown.empty() ? "" : ", ") + v.ToString();
            throw ConstraintException("table " + Quote(t->get_TableName().view()) + ", row " + std::to_string(n) +
                                      ": the key (" + shown + ") of " + Quote(u->get_ConstraintName().view()) +
                                      " is already present");
          }
        }
      }
    }
  }

  void Commit() {
    // The direct route: the rows are already in the target. If a check throws, suspended_ and
    // touched_ are still set, which is what Undo works from.
    if (suspended_ && gov_ == &target_) {
      // Foreign keys of the tables that got rows, now that every row is in.
      if (enforce_)
        for (const Touched& t : touched_)
          for (Constraint* c : t.table->get_Constraints())
            if (dynamic_cast<ForeignKeyConstraint*>(c)) ConstraintInternal::CheckAll(*c);
      DataSetInternal::SetEnforce(target_, enforce_);
      suspended_ = false;
      touched_.clear();
      return;
    }
    if (!apply_ || !scratch_) return;
    // Must come before Settings::Of reads the scratch set below, or a target without tables would
    // take over the suspended setting.
    if (suspended_) DataSetInternal::SetEnforce(*scratch_, enforce_);
    suspended_ = false;
    if (!merge_semantics_) CheckAgainstTarget();
    const Settings before = Settings::Of(target_);
    try {
      // The settings go first, so that the merge runs under the comparison rules that were read.
      if (target_empty_) Settings::Of(*scratch_).ApplyTo(target_);
      target_.Merge(*scratch_, false, MissingSchemaAction::Add);
    } catch (...) {
      // Puts back all six settings, however many of them had been applied.
      if (target_empty_) before.ApplyTo(target_);
      throw;
    }
  }

  void Undo() noexcept {
    if (gov_ == &target_) {
      for (size_t i = touched_.size(); i-- > 0;) {
        DataTable& t = *touched_[i].table;
        auto& items = DataTableInternal::Items(t);
        while (items.size() > static_cast<size_t>(touched_[i].rows)) {
          Ref<DataRow> row = items.back();
          // The row's Add events were raised, so its removal is told as well: Deleting and Deleted
          // with action Delete, newest row first. A handler cannot stop the rollback; what it throws
          // is dropped so that the read's own error reaches the caller.
          try {
            DataTableInternal::RaiseDeleting(t, *row, DataRowAction::Delete);
          } catch (...) {
          }
          DataTableInternal::UnjoinRow(t, *row);
          try {
            DataTableInternal::RaiseDeleted(t, *row, DataRowAction::Delete);
          } catch (...) {
          }
          if (!items.empty() && items.back().get() == row.get()) break;  // not taken out: stop rather than loop
        }
      }
      touched_.clear();
      if (suspended_) DataSetInternal::SetEnforce(target_, enforce_);
      suspended_ = false;
    }
  }

  DataSet& target_;
  XmlReader& r_;
  Parking* parking_;
  bool target_empty_ = false;
  // Null while rows go straight into the target.
  std::unique_ptr<DataSet> scratch_;
  // The set whose schema rows are matched against: target_ or *scratch_, and null until Govern
  // runs.
  DataSet* gov_ = nullptr;
  bool enforce_ = true;
  // True from Govern until enforcement is restored, so that Undo does not restore it needlessly.
  bool suspended_ = false;
  bool infer_ = false;
  bool apply_ = false;
  bool merge_semantics_ = false;
  // Held by pointer because last_table_, Entry::table and the keys of ids_ rely on addresses that
  // do not change.
  std::vector<std::unique_ptr<TableIn>> tables_;
  TableIn* last_table_ = nullptr;

  // The row being read, indexed by column ordinal.
  std::vector<Object> values_;
  std::vector<Object> key_;
  std::string text_;

  struct Touched {
    Ref<DataTable> table;
    int32_t rows;  // its row count before the first row of the document joined
  };
  std::vector<Touched> touched_;

  std::vector<Entry> entries_;
  // For each table, from qd:id to the row's index in entries_.
  std::unordered_map<const TableIn*, std::unordered_map<std::string, size_t>> ids_;
};

// ---- the sliced read ----
//
// A large data document read under the data set's own schema is parsed a slice of rows at a time,
// so that the parse tree and its buffer never hold more than a slice. The document's checked text
// is cut between children of the data set element; each slice is read as a document of its own: the
// document's start up to its first row, the slice, and the data set's end tag (for the last slice,
// the document's real end). So every byte of the document is parsed, and checked as the reader
// checks it, in its context; the start is parsed once per slice. A slice is read by the direct walk
// alone, which checks each row whole and parks its values in column storage; anything it would hand
// over to the pull walk, any error, and anything the cutting does not understand, gives every parked
// record back and leaves the document to the whole-document read, which then reports today's error
// at today's position or reads what the direct and pull walks read. Only once every slice passed do
// the rows join, in document order, with their events. Nothing can tell the two reads apart: the
// sliced read is taken only when no row event of the data set's tables has a handler and the tables
// make their rows in the usual way (DataTable::RowsObserved), so that nothing sees when rows are made.

// Where a document is cut: [0, head) is its start up to the first child of the data set element;
// slice k is [cuts[k], cuts[k + 1]), the last one [cuts.back(), size), which holds the data set's end
// tag at tail and ends past it at tail_end.
struct SlicePlan {
  size_t head = 0;
  std::vector<size_t> cuts;
  size_t tail = 0, tail_end = 0;
  std::string end_tag;
};

// The offset past the '>' of the tag whose name ends at from (quoted values skipped whole), or npos;
// *empty for "/>".
size_t TagEnd(std::string_view s, size_t from, bool* empty) {
  constexpr size_t npos = std::string_view::npos;
  for (size_t j = from; j < s.size(); ++j) {
    const char c = s[j];
    if (c == '"' || c == '\'') {
      j = s.find(c, j + 1);
      if (j == npos) return npos;
    } else if (c == '>') {
      *empty = s[j - 1] == '/';
      return j + 1;
    } else if (c == '<') {
      return npos;
    }
  }
  return npos;
}

bool StartsName(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

// Scans markup from i, at depth 1 inside the data set element, to the data set's end tag, skipping
// comments, processing instructions, CDATA sections and quoted attribute values whole; calls
// at_child(offset) at the '<' of each child element. False at a DOCTYPE or anything not understood.
template <class AtChild>
bool ScanToEnd(std::string_view s, size_t i, SlicePlan& p, AtChild at_child) {
  constexpr size_t npos = std::string_view::npos;
  const size_t n = s.size();
  auto skip_past = [&](size_t from, std::string_view end) {
    const size_t at = s.find(end, from);
    if (at == npos) return false;
    i = at + end.size();
    return true;
  };
  int64_t depth = 1;
  for (;;) {
    const void* lt = i < n ? std::memchr(s.data() + i, '<', n - i) : nullptr;
    if (!lt) return false;
    i = static_cast<size_t>(static_cast<const char*>(lt) - s.data());
    if (i + 1 >= n) return false;
    const char c = s[i + 1];
    if (c == '/') {
      const size_t gt = s.find('>', i + 2);
      if (gt == npos) return false;
      if (--depth == 0) {
        p.tail = i;
        p.tail_end = gt + 1;
        return true;
      }
      i = gt + 1;
    } else if (c == '?') {
      if (!skip_past(i + 2, "?>")) return false;
    } else if (c == '!') {
      if (s.compare(i, 4, "<!--") == 0) {
        if (!skip_past(i + 4, "-->")) return false;
      } else if (s.compare(i, 9, "<![CDATA[") == 0) {
        if (!skip_past(i + 9, "]]>")) return false;
      } else {
        return false;
      }
    } else {
      if (depth == 1) at_child(i);
      bool empty = false;
      i = TagEnd(s, i + 1, &empty);
      if (i == npos) return false;
      if (!empty) ++depth;
    }
  }
}

// Finds the cuts. The start of the document (the prolog, the data set's start tag, and what comes
// before its first child) and the last slice are scanned exactly (ScanToEnd); in between, a cut is
// put about every `slice` bytes, between the end tag of a row and the start tag of the next (tags
// named as one of tables, with white space between). That search does not know the context it lands in,
// and need not: a cut anywhere but between two children of the data set element leaves the slice
// before it unbalanced, or inside a comment, CDATA section, processing instruction, tag or quoted
// value that the end tag appended cannot close, so that slice fails to parse and the document is
// read whole. No plan for a DOCTYPE, a data set element without content, or anything else the
// scans do not understand.
std::optional<SlicePlan> PlanSlices(std::string_view s, size_t slice, const std::vector<std::string>& tables) {
  constexpr size_t npos = std::string_view::npos;
  const size_t n = s.size();
  size_t i = 0;
  auto skip_past = [&](size_t from, std::string_view end) {
    const size_t at = s.find(end, from);
    if (at == npos) return false;
    i = at + end.size();
    return true;
  };
  for (;;) {  // the prolog: white space, the declaration, comments, processing instructions
    while (i < n && xml_chars::IsWhitespace(s[i])) ++i;
    if (i + 1 >= n || s[i] != '<') return std::nullopt;
    if (s[i + 1] == '?') {
      if (!skip_past(i + 2, "?>")) return std::nullopt;
    } else if (s.compare(i, 4, "<!--") == 0) {
      if (!skip_past(i + 4, "-->")) return std::nullopt;
    } else if (StartsName(s[i + 1])) {
      break;
    } else {
      return std::nullopt;
    }
  }
  SlicePlan p;
  size_t name_end = i + 1;
  while (name_end < n && !xml_chars::IsWhitespace(s[name_end]) && s[name_end] != '/' && s[name_end] != '>') ++name_end;
  p.end_tag = "</";
  p.end_tag.append(s.substr(i + 1, name_end - i - 1));
  p.end_tag += '>';
  bool empty = false;
  i = TagEnd(s, name_end, &empty);
  if (i == npos || empty) return std::nullopt;
  // The first child, exactly.
  size_t first = npos;
  SlicePlan probe;
  ScanToEnd(s.substr(0, std::min(n, i + (size_t{64} << 10))), i, probe, [&](size_t at) {
    if (first == npos) first = at;
  });
  if (first == npos) return std::nullopt;  // no child, or the first one is far
  p.head = first;
  p.cuts.push_back(first);
  // The cuts in between.
  auto is_table = [&](std::string_view name) {
    for (const std::string& t : tables)
      if (name == t) return true;
    return false;
  };
  for (size_t at = first + slice; at < n;) {
    const void* lt = std::memchr(s.data() + at, '<', n - at);
    if (!lt) break;
    const size_t q = static_cast<size_t>(static_cast<const char*>(lt) - s.data());
    at = q + 1;
    if (q + 2 >= n || s[q + 1] != '/') continue;
    size_t e = q + 2;
    while (e < n && s[e] != '>' && !xml_chars::IsWhitespace(s[e])) ++e;
    if (!is_table(s.substr(q + 2, e - q - 2))) continue;
    while (e < n && xml_chars::IsWhitespace(s[e])) ++e;
    if (e >= n || s[e] != '>') continue;
    ++e;
    while (e < n && xml_chars::IsWhitespace(s[e])) ++e;
    if (e + 1 >= n || s[e] != '<') continue;
    if (s.compare(e, p.end_tag.size() - 1, p.end_tag, 0, p.end_tag.size() - 1) == 0) break;  // the end, likely
    // The next row's start tag (a row whose name is not a table's is read whole anyway).
    size_t name = e + 1;
    while (name < n && s[name] != '>' && s[name] != '/' && !xml_chars::IsWhitespace(s[name])) ++name;
    if (!is_table(s.substr(e + 1, name - e - 1))) continue;
    p.cuts.push_back(e);
    at = e + slice;
  }
  // The last slice, exactly: where the data set element ends.
  if (!ScanToEnd(s, p.cuts.back(), p, [](size_t) {})) return std::nullopt;
  // The start is parsed again with every slice: a long one is not worth it.
  if (p.head > std::max(slice, size_t{64} << 10)) return std::nullopt;
  return p;
}

// Reads the document sliced where that gives the same result as reading it whole; nothing when it
// is to be read whole (nothing was changed then).
std::optional<XmlReadMode> SlicedRead(DataSet& set, XmlReader& reader, XmlReadMode mode) {
  using X = XmlTextReaderInternal;
  t_last_read_sliced = false;
  auto* xr = dynamic_cast<XmlTextReader*>(&reader);
  if (!xr || !g_direct_walk.load(std::memory_order_relaxed) || reader.get_ReadState() != ReadState::Initial ||
      set.get_Tables().get_Count() == 0)
    return std::nullopt;
  for (const DataTable* t : set.get_Tables())
    if (DataTableInternal::RowsObserved(*t)) return std::nullopt;
  const std::string_view* text = X::CheckedText(*xr);
  // xml:space decides which white space is kept in the tree of the whole document: not sliced.
  if (!text || text->size() < g_sliced_from.load(std::memory_order_relaxed) ||
      text->find("xml:space") != std::string::npos)
    return std::nullopt;
  std::vector<std::string> tables;
  for (const DataTable* t : set.get_Tables()) {
    try {
      tables.push_back(xml_names::EncodeName(t->get_TableName().view()));
    } catch (const XmlException&) {
    }
  }
  const std::optional<SlicePlan> plan = PlanSlices(*text, std::max<size_t>(1, g_slice_bytes.load()), tables);
  if (!plan) return std::nullopt;
  Parking parked;
  XmlReadMode used = mode;
  try {
    for (size_t k = 0; k < plan->cuts.size(); ++k) {
      const bool last = k + 1 == plan->cuts.size();
      const size_t from = plan->cuts[k], to = last ? text->size() : plan->cuts[k + 1];
      std::string doc;
      doc.reserve(plan->head + (to - from) + plan->end_tag.size());
      doc.append(*text, 0, plan->head);
      doc.append(*text, from, to - from);
      if (!last) doc += plan->end_tag;
      std::unique_ptr<XmlTextReader> sub = X::OverCheckedText(std::move(doc), xr->Settings());
      used = Loader(set, *sub, &parked).RunSlice(mode);
    }
  } catch (...) {
    return std::nullopt;  // parked gives its records back on the way out
  }
  X::SkipToTail(*xr, plan->tail_end);
  t_last_read_sliced = true;
  return Loader(set, reader).RunParked(used, parked);
}

}  // namespace

XmlReadMode XmlDataReader::Read(DataSet& set, XmlReader& reader, XmlReadMode mode) {
  if (std::optional<XmlReadMode> used = SlicedRead(set, reader, mode)) return *used;
  return Loader(set, reader).Run(mode);
}

void XmlDataReader::UseDirectWalkForTesting(bool on) { g_direct_walk.store(on, std::memory_order_relaxed); }

void XmlDataReader::SetSlicingForTesting(size_t min_document, size_t slice_bytes) {
  g_sliced_from.store(min_document == 0 && slice_bytes == 0 ? kSlicedFrom : min_document, std::memory_order_relaxed);
  g_slice_bytes.store(min_document == 0 && slice_bytes == 0 ? kSliceBytes : slice_bytes, std::memory_order_relaxed);
}

bool XmlDataReader::LastReadWasSlicedForTesting() { return t_last_read_sliced; }

}  // namespace dataset::internal
