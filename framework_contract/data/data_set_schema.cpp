// DataSet's XML Schema: WriteXmlSchema / GetXmlSchema (data set -> XmlSchema -> XML) and
// ReadXmlSchema (XML -> XmlSchema -> data set), in the format of docs/xml-format.md.
//
//   std::string xsd = set.GetXmlSchema();
//   dataset::DataSet copy;
//   copy.ReadXmlSchema(in);                 // the same settings, tables, columns, keys, relations
//
// Both directions go through the XmlSchema object model, so one model serves the data set's own
// documents and schemas written by hand. Names of the data set, tables and columns are XML names
// through xml_names::EncodeName ("first name" is first_x0020_name), as in the data documents.
// Writing:
//   - the data set is a top-level element (qd:IsDataSet="true", qd:Locale, qd:CaseSensitive,
//     qd:EnforceConstraints, and qd:Prefix when not empty) whose type is a choice, minOccurs 0 and
//     maxOccurs unbounded, of one element per table; its name is also the schema's id; the schema
//     is elementFormDefault="qualified" (attributes stay unqualified);
//   - a table's settings are qd attributes written only when set on the table (Locale,
//     CaseSensitive, Namespace) or when not their defaults (Prefix, MinimumCapacity 50,
//     DisplayExpression);
//   - Element columns are the elements of the table type's sequence (minOccurs="0" when they allow
//     nulls), Attribute columns its attributes (use="required" when they refuse nulls), Hidden
//     columns attributes marked qd:Mapping="Hidden" (qd:AllowDBNull="false" when they refuse nulls;
//     a data document never carries them). A SimpleContent column makes the type xs:simpleContent
//     with an xs:extension of its type carrying qd:ColumnName (qd:AllowDBNull="false" when it
//     refuses nulls; otherwise the table element is nillable, for xsi:nil); such a table can have
//     no Element column and one SimpleContent column only (others: InvalidOperationException).
//     Every column may carry qd:DefaultValue (the lexical form of its default; absent for the null
//     marker), qd:Namespace and qd:Prefix. When the column order is not "elements, simple content,
//     attributes", every column of the table carries qd:Ordinal, its position;
//   - the identity constraints stand on the data-set element: xs:key for a primary key, xs:unique
//     for the other unique constraints, xs:keyref for relations and foreign keys. Selectors are
//     "mstns:<table>" (tables are children of the data-set element; ".//" would also select a
//     column element that has a table's name), fields "mstns:<column>", "@<column>" or "." (simple
//     content). XSD wants these names unique in the whole schema, the framework per table: the
//     encoded name gets a suffix when taken, and the real name goes into qd:ConstraintName /
//     qd:RelationName whenever the name does not decode to it;
//   - a keyref is named after its relation and carries qd:ConstraintName (its foreign key) and
//     qd:Nested; a relation without constraints carries qd:RelationOnly="true"; a foreign key
//     without a relation is a keyref named after it with qd:ConstraintOnly="true". A keyref whose
//     parent columns have no unique constraint refers to an xs:unique marked qd:SchemaOnly="true",
//     which reading does not turn into a constraint.
// A table or column namespace other than the data set's is kept in qd:Namespace; documents that
// use it do not validate against the schema (its elements are all in the target namespace). Two
// tables of one name (in two namespaces) would be two declarations of one element in the data
// set's content, which XML Schema forbids: writing refuses such a data set
// (InvalidOperationException naming both tables), and so do GetObjectData and WriteSchema.
//
// Reading takes that form and also plain schemas: without qd:IsDataSet, a lone top-level element
// whose content is elements of complex type is the data set, and otherwise every top-level
// element is a table of a data set named by the schema's id (else "NewDataSet"). A column element
// without a type is text; minOccurs="0" (or standing in a choice or an optional group) allows
// nulls; an XSD default value is the column's default when qd:DefaultValue is absent; an xs:key
// makes the table's primary key (a second one makes a unique constraint). ReadXmlSchema(XmlReader&)
// starts at the reader's current content, so it also reads an xs:schema inside a data document
// when the reader stands on it, and leaves the reader on the node after the schema's end tag.
//
// Reading builds a scratch data set first and refuses (XmlSchemaException with the line of the
// component) a type other than the six column types, a key, unique or keyref over a column the
// table lacks, a column declared twice, a keyref to a missing key or with another number of
// fields, nested tables, identity constraints on table elements, attributes on the data-set
// element, qd settings that do not parse, and a selector that names two tables (elements of one
// name told apart only by qd:Namespace, which reading takes as two tables). Only then does it
// change this data set: the schema's six settings replace this data set's, and the scratch set is
// merged in as Merge(..., MissingSchemaAction::Add) does: missing tables come in whole; a table
// that exists already (same name and namespace) keeps its columns and settings and gains the columns,
// constraints and relations it lacks. When that fails (a column type that differs, rows that
// break a new rule, ...) the merge's error propagates and the data set is left as it was.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/internal.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/data/xml_names.h>
#include <quillomar/framework_contract/xml/file_stream.h>
#include <quillomar/framework_contract/xml/schema/data_set_xml_names.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/schema/xsd_value.h>
#include <quillomar/framework_contract/xml/xml_chars.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace dataset {

namespace {

constexpr std::string_view kQd = data_set_xml::kNamespace;
constexpr std::string_view kXsd = XmlSchema::Namespace;

// The qd attributes.
constexpr std::string_view kIsDataSet = "IsDataSet";
constexpr std::string_view kLocale = "Locale";
constexpr std::string_view kCaseSensitive = "CaseSensitive";
constexpr std::string_view kEnforceConstraints = "EnforceConstraints";
constexpr std::string_view kPrefix = "Prefix";
constexpr std::string_view kNamespaceAttr = "Namespace";
constexpr std::string_view kMinimumCapacity = "MinimumCapacity";
constexpr std::string_view kDisplayExpression = "DisplayExpression";
constexpr std::string_view kDefaultValue = "DefaultValue";
constexpr std::string_view kOrdinal = "Ordinal";
constexpr std::string_view kMapping = "Mapping";
constexpr std::string_view kAllowDBNull = "AllowDBNull";
constexpr std::string_view kColumnName = "ColumnName";
constexpr std::string_view kConstraintName = "ConstraintName";
constexpr std::string_view kRelationName = "RelationName";
constexpr std::string_view kNested = "Nested";
constexpr std::string_view kConstraintOnly = "ConstraintOnly";
constexpr std::string_view kRelationOnly = "RelationOnly";
constexpr std::string_view kSchemaOnly = "SchemaOnly";

constexpr int32_t kDefaultMinimumCapacity = 50;

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }
std::string Quote(const String& s) { return Quote(s.view()); }
std::string Quote(const std::string& s) { return Quote(std::string_view(s)); }

void Qd(XmlSchemaObject& o, std::string_view name, std::string_view value) {
  o.SetUnhandledAttribute(kQd, name, value, data_set_xml::kPrefix);
}

const char* BoolText(bool b) { return b ? "true" : "false"; }

XmlWriterSettings Indented() {
  XmlWriterSettings s;
  s.Indent = true;
  return s;
}

// ============================================================================================
// Data set -> XmlSchema
// ============================================================================================

class SchemaBuilder {
 public:
  explicit SchemaBuilder(const DataSet& set) : set_(set), ns_(set.get_Namespace().str()) {}

  std::unique_ptr<XmlSchema> Build() {
    const std::string set_name = XmlName(set_.get_DataSetName(), "data set");
    TableNamesDistinct();
    auto schema = std::make_unique<XmlSchema>();
    schema->set_Id(String(set_name));
    if (!ns_.empty()) {
      schema->set_TargetNamespace(String(ns_));
      schema->get_Namespaces().emplace_back("", ns_);
      schema->get_Namespaces().emplace_back(data_set_xml::kTargetPrefix, ns_);
    }
    schema->get_Namespaces().emplace_back(data_set_xml::kXsdPrefix, kXsd);
    schema->get_Namespaces().emplace_back(data_set_xml::kPrefix, kQd);
    schema->set_ElementFormDefault(XmlSchemaForm::Qualified);

    auto root = std::make_unique<XmlSchemaElement>();
    root->set_Name(String(set_name));
    Qd(*root, kIsDataSet, "true");
    Qd(*root, kLocale, set_.get_Locale().Name());
    Qd(*root, kCaseSensitive, BoolText(set_.get_CaseSensitive()));
    Qd(*root, kEnforceConstraints, BoolText(set_.get_EnforceConstraints()));
    if (!set_.get_Prefix().empty()) Qd(*root, kPrefix, set_.get_Prefix().view());
    auto type = std::make_unique<XmlSchemaComplexType>();
    auto choice = std::make_unique<XmlSchemaChoice>();
    choice->set_MinOccurs(0);
    choice->set_MaxOccurs(XmlSchemaParticle::kUnbounded);
    for (const DataTable* t : set_.get_Tables()) choice->get_Items().push_back(Table(*t));
    type->set_Particle(std::move(choice));
    root->set_SchemaType(std::move(type));
    Constraints(*root);
    schema->get_Items().push_back(std::move(root));
    return schema;
  }

 private:
  // The XML name of a data set, table or column name (xml_names::EncodeName).
  static std::string XmlName(const String& name, const char* what) {
    std::string encoded = xml_names::EncodeName(name.view());
    if (encoded.empty())
      throw InvalidOperationException(std::string("a ") + what + " without a name cannot be written as XML");
    return encoded;
  }

  // Every table is an element of the data-set element's content, and a content model may declare
  // an element name only once, with one type (Element Declarations Consistent); a schema document
  // also declares elements of its one target namespace only. So two tables whose names are equal
  // (the collection allows it when their namespaces differ) cannot both be described: refused.
  void TableNamesDistinct() const {
    std::map<std::string, const DataTable*> seen;
    for (const DataTable* t : set_.get_Tables()) {
      auto [it, fresh] = seen.emplace(XmlName(t->get_TableName(), "table"), t);
      if (fresh) continue;
      const DataTable& first = *it->second;
      throw InvalidOperationException(
          "data set " + Quote(set_.get_DataSetName()) + " cannot be described in XML Schema: its tables " +
          Quote(first.get_TableName()) + " in namespace " + Quote(first.get_Namespace()) + " and " +
          Quote(t->get_TableName()) + " in namespace " + Quote(t->get_Namespace()) + " would both be the element " +
          Quote(it->first) + " of the data set's content, which XML Schema allows only once; rename one of them");
    }
  }

  static XmlQualifiedName XsdType(Type t) { return XmlQualifiedName(xsd_value::TypeName(t), kXsd); }

  std::string Step(const String& name) const {
    std::string encoded = xml_names::EncodeName(name.view());
    return ns_.empty() ? encoded : std::string(data_set_xml::kTargetPrefix) + ":" + encoded;
  }

  std::unique_ptr<XmlSchemaXPath> Path(std::string text) const {
    auto x = std::make_unique<XmlSchemaXPath>(String(text));
    if (!ns_.empty() && text.find(':') != std::string::npos)
      x->get_Namespaces().emplace_back(data_set_xml::kTargetPrefix, ns_);
    return x;
  }

  std::string FieldPath(const DataColumn& c) const {
    switch (c.get_ColumnMapping()) {
      case MappingType::Element:
        return Step(c.get_ColumnName());
      case MappingType::SimpleContent:
        return ".";
      default:
        return "@" + xml_names::EncodeName(c.get_ColumnName().view());
    }
  }

  // An identity-constraint name unique in the schema: the encoded name, with a suffix when taken.
  std::string Allocate(std::string_view preferred) {
    std::string base = xml_names::EncodeName(preferred);
    if (base.empty()) base = "Constraint";
    std::string name = base;
    for (int i = 1; used_.count(name); ++i) name = base + "_" + std::to_string(i);
    used_.insert(name);
    return name;
  }

  void ColumnSettings(XmlSchemaObject& o, const DataColumn& c, bool ordinal) const {
    if (!c.get_DefaultValue().IsDBNull()) Qd(o, kDefaultValue, xsd_value::ToText(c.get_DefaultValue()));
    if (ordinal) Qd(o, kOrdinal, std::to_string(c.get_Ordinal()));
    if (!c.get_Namespace().empty()) Qd(o, kNamespaceAttr, c.get_Namespace().view());
    if (!c.get_Prefix().empty()) Qd(o, kPrefix, c.get_Prefix().view());
  }

  std::unique_ptr<XmlSchemaAttribute> AttributeColumn(const DataColumn& c, bool ordinal) const {
    auto a = std::make_unique<XmlSchemaAttribute>();
    a->set_Name(String(XmlName(c.get_ColumnName(), "column")));
    a->set_SchemaTypeName(XsdType(c.get_DataType()));
    if (c.get_ColumnMapping() == MappingType::Hidden) {
      Qd(*a, kMapping, "Hidden");
      if (!c.get_AllowDBNull()) Qd(*a, kAllowDBNull, "false");
    } else if (!c.get_AllowDBNull()) {
      a->set_Use(XmlSchemaUse::Required);
    }
    ColumnSettings(*a, c, ordinal);
    return a;
  }

  std::unique_ptr<XmlSchemaElement> Table(const DataTable& t) const {
    auto e = std::make_unique<XmlSchemaElement>();
    e->set_Name(String(XmlName(t.get_TableName(), "table")));
    if (t.IsLocaleSet()) Qd(*e, kLocale, t.get_Locale().Name());
    if (t.IsCaseSensitiveSet()) Qd(*e, kCaseSensitive, BoolText(t.get_CaseSensitive()));
    if (t.IsNamespaceSet()) Qd(*e, kNamespaceAttr, t.get_Namespace().view());
    if (!t.get_Prefix().empty()) Qd(*e, kPrefix, t.get_Prefix().view());
    if (t.get_MinimumCapacity() != kDefaultMinimumCapacity)
      Qd(*e, kMinimumCapacity, std::to_string(t.get_MinimumCapacity()));
    if (!t.get_DisplayExpression().empty()) Qd(*e, kDisplayExpression, t.get_DisplayExpression().view());

    std::vector<const DataColumn*> elements, simple, attributes;
    for (const DataColumn* c : t.get_Columns()) {
      switch (c->get_ColumnMapping()) {
        case MappingType::Element:
          elements.push_back(c);
          break;
        case MappingType::SimpleContent:
          simple.push_back(c);
          break;
        default:
          attributes.push_back(c);
          break;
      }
    }
    if (simple.size() > 1 || (!simple.empty() && !elements.empty()))
      throw InvalidOperationException("table " + Quote(t.get_TableName()) +
                                      " cannot be described in XML Schema: a SimpleContent column must be the "
                                      "only one of its kind, and the table can then have no Element column");
    std::vector<const DataColumn*> natural = elements;
    natural.insert(natural.end(), simple.begin(), simple.end());
    natural.insert(natural.end(), attributes.begin(), attributes.end());
    const bool ordinal = !std::equal(natural.begin(), natural.end(), t.get_Columns().begin());

    auto type = std::make_unique<XmlSchemaComplexType>();
    if (!simple.empty()) {
      const DataColumn& c = *simple.front();
      auto x = std::make_unique<XmlSchemaSimpleContentExtension>();
      x->set_BaseTypeName(XsdType(c.get_DataType()));
      Qd(*x, kColumnName, c.get_ColumnName().view());
      if (!c.get_AllowDBNull()) Qd(*x, kAllowDBNull, "false");
      ColumnSettings(*x, c, ordinal);
      // The data document marks a null value with xsi:nil.
      if (c.get_AllowDBNull()) e->set_IsNillable(true);
      for (const DataColumn* a : attributes) x->get_Attributes().push_back(AttributeColumn(*a, ordinal));
      type->set_SimpleContent(std::move(x));
    } else {
      if (!elements.empty()) {
        auto seq = std::make_unique<XmlSchemaSequence>();
        for (const DataColumn* c : elements) {
          auto ce = std::make_unique<XmlSchemaElement>();
          ce->set_Name(String(XmlName(c->get_ColumnName(), "column")));
          ce->set_SchemaTypeName(XsdType(c->get_DataType()));
          if (c->get_AllowDBNull()) ce->set_MinOccurs(0);
          ColumnSettings(*ce, *c, ordinal);
          seq->get_Items().push_back(std::move(ce));
        }
        type->set_Particle(std::move(seq));
      }
      for (const DataColumn* a : attributes) type->get_Attributes().push_back(AttributeColumn(*a, ordinal));
    }
    e->set_SchemaType(std::move(type));
    return e;
  }

  template <class C>
  std::unique_ptr<C> Identity(std::string name, const DataTable& table,
                              const std::vector<Ref<DataColumn>>& cols) const {
    auto c = std::make_unique<C>();
    c->set_Name(String(name));
    // Tables are children of the data-set element; ".//" would also select a column element that
    // has a table's name.
    c->set_Selector(Path(Step(table.get_TableName())));
    for (const auto& col : cols) c->get_Fields().push_back(Path(FieldPath(*col)));
    return c;
  }

  // The XSD name of the key or unique over exactly cols of table; an xs:unique marked
  // qd:SchemaOnly is added when the table has no such constraint.
  std::string ParentKey(XmlSchemaElement& root, const DataTable& table, const std::vector<Ref<DataColumn>>& cols) {
    for (const Constraint* c : table.get_Constraints())
      if (auto* u = dynamic_cast<const UniqueConstraint*>(c); u && u->get_Columns() == cols) return key_names_.at(u);
    for (const auto& [key, name] : schema_only_)
      if (key.first == &table && key.second == cols) return name;
    std::string name = Allocate(table.get_TableName().str() + "_key");
    auto u = Identity<XmlSchemaUnique>(name, table, cols);
    Qd(*u, kSchemaOnly, "true");
    root.get_Constraints().push_back(std::move(u));
    schema_only_.emplace_back(std::make_pair(&table, cols), name);
    return name;
  }

  void Constraints(XmlSchemaElement& root) {
    for (const DataTable* t : set_.get_Tables())
      for (const Constraint* c : t->get_Constraints()) {
        auto* u = dynamic_cast<const UniqueConstraint*>(c);
        if (!u) continue;
        std::string name = Allocate(u->get_ConstraintName().view());
        std::unique_ptr<XmlSchemaIdentityConstraint> k;
        if (u->get_IsPrimaryKey())
          k = Identity<XmlSchemaKey>(name, *t, u->get_Columns());
        else
          k = Identity<XmlSchemaUnique>(name, *t, u->get_Columns());
        if (xml_names::DecodeName(name) != u->get_ConstraintName().view())
          Qd(*k, kConstraintName, u->get_ConstraintName().view());
        key_names_[u] = name;
        root.get_Constraints().push_back(std::move(k));
      }
    std::set<const ForeignKeyConstraint*> related;
    for (const DataRelation* r : set_.get_Relations()) {
      const ForeignKeyConstraint* fk = r->get_ChildKeyConstraint();
      std::string name = Allocate(r->get_RelationName().view());
      std::string refer = ParentKey(root, *r->get_ParentTable(), r->get_ParentColumns());
      auto k = Identity<XmlSchemaKeyref>(name, *r->get_ChildTable(), r->get_ChildColumns());
      k->set_Refer(XmlQualifiedName(refer, ns_));
      if (xml_names::DecodeName(name) != r->get_RelationName().view())
        Qd(*k, kRelationName, r->get_RelationName().view());
      if (fk) {
        Qd(*k, kConstraintName, fk->get_ConstraintName().view());
        related.insert(fk);
      } else {
        Qd(*k, kRelationOnly, "true");
      }
      Qd(*k, kNested, BoolText(r->get_Nested()));
      root.get_Constraints().push_back(std::move(k));
    }
    for (const DataTable* t : set_.get_Tables())
      for (const Constraint* c : t->get_Constraints()) {
        auto* fk = dynamic_cast<const ForeignKeyConstraint*>(c);
        if (!fk || related.count(fk)) continue;
        std::string name = Allocate(fk->get_ConstraintName().view());
        std::string refer = ParentKey(root, *fk->get_RelatedTable(), fk->get_RelatedColumns());
        auto k = Identity<XmlSchemaKeyref>(name, *t, fk->get_Columns());
        k->set_Refer(XmlQualifiedName(refer, ns_));
        Qd(*k, kConstraintName, fk->get_ConstraintName().view());
        Qd(*k, kConstraintOnly, "true");
        root.get_Constraints().push_back(std::move(k));
      }
  }

  const DataSet& set_;
  std::string ns_;
  std::set<std::string> used_;
  std::map<const UniqueConstraint*, std::string> key_names_;
  std::vector<std::pair<std::pair<const DataTable*, std::vector<Ref<DataColumn>>>, std::string>> schema_only_;
};

// ============================================================================================
// XmlSchema -> data set
// ============================================================================================

// The six data-set settings a schema gives.
struct SetSettings {
  String name{"NewDataSet"};
  String prefix{""};
  String ns{""};
  CultureInfo locale;
  bool case_sensitive = false;
  bool enforce = true;
};

class SchemaLoader {
 public:
  SchemaLoader(const XmlSchema& schema, DataSet& scratch)
      : schema_(schema), set_(scratch), tns_(schema.get_TargetNamespace().str()) {}

  SetSettings Load() {
    const XmlSchemaElement* root = DataSetElement();
    SetSettings s;
    s.ns = String(tns_);
    std::vector<const XmlSchemaElement*> tables;
    if (root) {
      s.name = String(xml_names::DecodeName(root->get_Name().view()));
      if (String v = Attr(*root, kPrefix); !v.IsNull()) s.prefix = v;
      if (String v = Attr(*root, kLocale); !v.IsNull()) s.locale = Culture(*root, v);
      if (String v = Attr(*root, kCaseSensitive); !v.IsNull()) s.case_sensitive = Bool(*root, kCaseSensitive, v);
      if (String v = Attr(*root, kEnforceConstraints); !v.IsNull()) s.enforce = Bool(*root, kEnforceConstraints, v);
      const XmlSchemaComplexType* type = TypeOf(*root);
      if (type && (!type->get_Attributes().empty() || type->get_SimpleContent()))
        Fail(*root, "the data-set element " + Quote(root->get_Name()) + " can hold only table elements");
      if (type && type->get_Particle()) Flatten(*type->get_Particle(), tables);
    } else {
      if (!schema_.get_Id().IsNull() && !schema_.get_Id().empty())
        s.name = String(xml_names::DecodeName(schema_.get_Id().view()));
      for (const auto& item : schema_.get_Items())
        if (auto* e = dynamic_cast<const XmlSchemaElement*>(item.get())) tables.push_back(e);
    }
    set_.set_DataSetName(s.name);
    set_.set_Namespace(s.ns);
    for (const XmlSchemaElement* t : tables) Table(*t, root == nullptr);
    if (root) CollectConstraints(*root);
    // On a table element, a key would hold within one row (the scope XSD gives it), which no data
    // set constraint means.
    for (const XmlSchemaElement* e : table_elements_)
      if (!e->get_Constraints().empty())
        Fail(*e->get_Constraints().front(),
             "the identity constraints of a data set stand on its data-set element, not on the table " +
                 Quote(e->get_Name()));
    BuildKeys();
    BuildKeyrefs();
    return s;
  }

 private:
  [[noreturn]] static void Fail(const XmlSchemaObject& at, const std::string& message) {
    throw XmlSchemaException(message, at.get_LineNumber(), at.get_LinePosition());
  }

  // Runs f; a framework error (a duplicate name, a bad argument, a malformed value) becomes an
  // XmlSchemaException at the component.
  template <class F>
  static void At(const XmlSchemaObject& at, const std::string& what, F&& f) {
    try {
      f();
    } catch (const XmlSchemaException&) {
      throw;
    } catch (const Exception& e) {
      Fail(at, what + ": " + e.what());
    }
  }

  static String Attr(const XmlSchemaObject& o, std::string_view name) { return o.GetUnhandledAttribute(kQd, name); }

  static bool Bool(const XmlSchemaObject& at, std::string_view name, const String& v) {
    std::string_view s = v.view();
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    Fail(at, "qd:" + std::string(name) + "=" + Quote(v) + " is not true or false");
  }

  static bool BoolAttr(const XmlSchemaObject& o, std::string_view name, bool otherwise) {
    String v = Attr(o, name);
    return v.IsNull() ? otherwise : Bool(o, name, v);
  }

  static int32_t Int(const XmlSchemaObject& at, std::string_view name, const String& v) {
    try {
      return Cast<int32_t>(xsd_value::Parse(v.view(), Type::Int32()));
    } catch (const FormatException&) {
      Fail(at, "qd:" + std::string(name) + "=" + Quote(v) + " is not an integer");
    }
  }

  static CultureInfo Culture(const XmlSchemaObject& at, const String& v) {
    if (v.empty()) return CultureInfo();
    try {
      return CultureInfo(v.view());
    } catch (const CultureNotFoundException& e) {
      Fail(at, std::string("qd:Locale: ") + e.what());
    }
  }

  // The element an element reference stands for (the element itself when it is no reference).
  const XmlSchemaElement& Resolve(const XmlSchemaElement& e) const {
    if (e.get_RefName().IsEmpty()) return e;
    const XmlSchemaElement* target =
        e.get_RefName().get_Namespace() == tns_ ? schema_.FindElement(e.get_RefName().get_Name()) : nullptr;
    if (!target) Fail(e, "the element reference " + Quote(e.get_RefName().ToString()) + " names no element");
    return *target;
  }

  // The complex type of an element, or null when it has none.
  const XmlSchemaComplexType* TypeOf(const XmlSchemaElement& e) const {
    if (e.get_SchemaType()) return e.get_SchemaType();
    const XmlQualifiedName& n = e.get_SchemaTypeName();
    if (n.IsEmpty() || n.get_Namespace() == kXsd) return nullptr;
    const XmlSchemaComplexType* t = n.get_Namespace() == tns_ ? schema_.FindComplexType(n.get_Name()) : nullptr;
    if (!t) Fail(e, "the type " + Quote(n.ToString()) + " is not known");
    return t;
  }

  // The namespace an element declaration puts its element in.
  std::string ElementNamespace(const XmlSchemaElement& e, bool top) const {
    if (top || !e.get_RefName().IsEmpty()) return tns_;
    XmlSchemaForm f = e.get_Form() != XmlSchemaForm::None ? e.get_Form() : schema_.get_ElementFormDefault();
    return f == XmlSchemaForm::Qualified ? tns_ : std::string();
  }
  std::string AttributeNamespace(const XmlSchemaAttribute& a) const {
    XmlSchemaForm f = a.get_Form() != XmlSchemaForm::None ? a.get_Form() : schema_.get_AttributeFormDefault();
    return f == XmlSchemaForm::Qualified ? tns_ : std::string();
  }

  // Whether a lone top-level element is a data set: its content is elements of complex type.
  bool HoldsTables(const XmlSchemaElement& e) const {
    const XmlSchemaComplexType* t = TypeOf(e);
    if (!t || !t->get_Particle() || !t->get_Attributes().empty()) return false;
    std::vector<const XmlSchemaElement*> items;
    Flatten(*t->get_Particle(), items);
    return std::all_of(items.begin(), items.end(), [&](const XmlSchemaElement* i) { return TypeOf(Resolve(*i)); });
  }

  static void Flatten(const XmlSchemaGroupBase& g, std::vector<const XmlSchemaElement*>& out) {
    for (const auto& p : g.get_Items()) {
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(p.get()))
        out.push_back(e);
      else if (auto* sub = dynamic_cast<const XmlSchemaGroupBase*>(p.get()))
        Flatten(*sub, out);
    }
  }

  const XmlSchemaElement* DataSetElement() const {
    std::vector<const XmlSchemaElement*> top;
    for (const auto& item : schema_.get_Items())
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(item.get())) {
        if (BoolAttr(*e, kIsDataSet, false)) return e;
        top.push_back(e);
      }
    if (top.size() == 1 && HoldsTables(*top.front())) return top.front();
    return nullptr;
  }

  // --- tables and columns ---

  struct PendingColumn {
    Ref<DataColumn> column;
    const XmlSchemaObject* at;
    std::optional<int32_t> ordinal;
  };

  void ColumnSettings(PendingColumn& p, const XmlSchemaObject& o, const String& xsdDefault) {
    DataColumn& c = *p.column;
    String text = Attr(o, kDefaultValue);
    if (text.IsNull()) text = xsdDefault;
    if (!text.IsNull())
      At(o, "the default value of column " + Quote(c.get_ColumnName()),
         [&] { c.set_DefaultValue(xsd_value::Parse(text.view(), c.get_DataType())); });
    if (String v = Attr(o, kOrdinal); !v.IsNull()) p.ordinal = Int(o, kOrdinal, v);
    if (String v = Attr(o, kNamespaceAttr); !v.IsNull()) c.set_Namespace(v);
    if (String v = Attr(o, kPrefix); !v.IsNull()) c.set_Prefix(v);
  }

  Type ColumnType(const XmlSchemaObject& at, const XmlQualifiedName& name, const String& column) const {
    if (name.IsEmpty()) return Type::String();
    Type t = name.get_Namespace() == kXsd ? xsd_value::TypeOf(name.get_Name()) : Type();
    if (t.IsNull())
      Fail(at, "the column " + Quote(column) + " has the type " + Quote(name.ToString()) +
                   ", which is none of xs:string, xs:int, xs:long, xs:boolean, xs:double and xs:dateTime");
    return t;
  }

  PendingColumn MakeColumn(const XmlSchemaObject& at, const String& name, Type type, MappingType mapping,
                           bool allowNull) {
    PendingColumn p{nullptr, &at, std::nullopt};
    At(at, "column " + Quote(name), [&] {
      p.column = MakeRef<DataColumn>(name, type, String(), mapping);
      p.column->set_AllowDBNull(allowNull);
    });
    return p;
  }

  void ElementColumns(const XmlSchemaGroupBase& g, bool optional, const String& table,
                      std::vector<PendingColumn>& out) {
    const bool choice = dynamic_cast<const XmlSchemaChoice*>(&g) && g.get_Items().size() > 1;
    optional = optional || g.get_MinOccurs() == 0 || choice;
    for (const auto& item : g.get_Items()) {
      if (auto* sub = dynamic_cast<const XmlSchemaGroupBase*>(item.get())) {
        ElementColumns(*sub, optional, table, out);
        continue;
      }
      const auto& decl = *static_cast<const XmlSchemaElement*>(item.get());
      const XmlSchemaElement& e = Resolve(decl);
      if (TypeOf(e))
        Fail(decl, "the element " + Quote(e.get_Name()) + " inside table " + Quote(table) +
                       " has a complex type: nested tables are not supported");
      if (decl.get_MaxOccurs() > 1)
        Fail(decl, "the column element " + Quote(e.get_Name()) + " of table " + Quote(table) +
                       " may occur only once (maxOccurs 1)");
      const String name(xml_names::DecodeName(e.get_Name().view()));
      Type type = ColumnType(decl, e.get_SchemaTypeName(), name);
      PendingColumn p = MakeColumn(decl, name, type, MappingType::Element, optional || decl.get_MinOccurs() == 0);
      ColumnSettings(p, decl, e.get_DefaultValue().IsNull() ? e.get_FixedValue() : e.get_DefaultValue());
      expected_ns_[p.column.get()] = ElementNamespace(decl, false);
      out.push_back(std::move(p));
    }
  }

  void AttributeColumns(const std::vector<std::unique_ptr<XmlSchemaAttribute>>& attrs,
                        std::vector<PendingColumn>& out) {
    for (const auto& ap : attrs) {
      const XmlSchemaAttribute& a = *ap;
      String mapping = Attr(a, kMapping);
      MappingType m = MappingType::Attribute;
      if (!mapping.IsNull()) {
        if (mapping == "Hidden")
          m = MappingType::Hidden;
        else if (mapping != "Attribute")
          Fail(a, "qd:Mapping=" + Quote(mapping) + " is not Attribute or Hidden");
      }
      if (m == MappingType::Attribute && a.get_Use() == XmlSchemaUse::Prohibited) continue;
      bool allowNull =
          m == MappingType::Hidden ? BoolAttr(a, kAllowDBNull, true) : a.get_Use() != XmlSchemaUse::Required;
      const String name(xml_names::DecodeName(a.get_Name().view()));
      Type type = ColumnType(a, a.get_SchemaTypeName(), name);
      PendingColumn p = MakeColumn(a, name, type, m, allowNull);
      ColumnSettings(p, a, a.get_DefaultValue().IsNull() ? a.get_FixedValue() : a.get_DefaultValue());
      expected_ns_[p.column.get()] = AttributeNamespace(a);
      out.push_back(std::move(p));
    }
  }

  void Table(const XmlSchemaElement& decl, bool top) {
    const XmlSchemaElement& e = Resolve(decl);
    const XmlSchemaComplexType* type = TypeOf(e);
    if (!type && !e.get_SchemaTypeName().IsEmpty())
      Fail(decl, "the element " + Quote(e.get_Name()) + " is no table: it has no complex type");
    const String name(xml_names::DecodeName(e.get_Name().view()));
    auto t = MakeRef<DataTable>(name);
    At(e, "table " + Quote(name), [&] {
      if (String v = Attr(e, kNamespaceAttr); !v.IsNull()) t->set_Namespace(v);
      if (String v = Attr(e, kPrefix); !v.IsNull()) t->set_Prefix(v);
      if (String v = Attr(e, kLocale); !v.IsNull()) t->set_Locale(Culture(e, v));
      if (String v = Attr(e, kCaseSensitive); !v.IsNull()) t->set_CaseSensitive(Bool(e, kCaseSensitive, v));
      if (String v = Attr(e, kMinimumCapacity); !v.IsNull()) t->set_MinimumCapacity(Int(e, kMinimumCapacity, v));
      if (String v = Attr(e, kDisplayExpression); !v.IsNull()) t->set_DisplayExpression(v);
      set_.get_Tables().Add(t);
    });
    table_ns_[t.get()] = ElementNamespace(decl, top);
    table_elements_.push_back(&e);

    std::vector<PendingColumn> cols;
    if (type) {
      if (const XmlSchemaSimpleContentExtension* x = type->get_SimpleContent()) {
        String cname = Attr(*x, kColumnName);
        if (cname.IsNull()) cname = String(name.str() + "_Text");
        Type ctype = ColumnType(*x, x->get_BaseTypeName(), cname);
        PendingColumn p = MakeColumn(*x, cname, ctype, MappingType::SimpleContent, BoolAttr(*x, kAllowDBNull, true));
        ColumnSettings(p, *x, String());
        cols.push_back(std::move(p));
        AttributeColumns(x->get_Attributes(), cols);
      } else {
        if (type->get_Particle()) ElementColumns(*type->get_Particle(), false, name, cols);
        AttributeColumns(type->get_Attributes(), cols);
      }
    }
    std::stable_sort(cols.begin(), cols.end(), [](const PendingColumn& a, const PendingColumn& b) {
      return a.ordinal.value_or(INT32_MAX) < b.ordinal.value_or(INT32_MAX);
    });
    for (PendingColumn& p : cols) At(*p.at, "table " + Quote(name), [&] { t->get_Columns().Add(p.column); });
  }

  // --- keys and relations ---

  struct KeyTarget {
    DataTable* table;
    std::vector<DataColumn*> columns;
  };

  void CollectConstraints(const XmlSchemaElement& e) {
    for (const auto& c : e.get_Constraints()) {
      if (dynamic_cast<const XmlSchemaKeyref*>(c.get()))
        keyrefs_.push_back(c.get());
      else
        keys_.push_back(c.get());
    }
  }

  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && xml_chars::IsWhitespace(s.front())) s.remove_prefix(1);
    while (!s.empty() && xml_chars::IsWhitespace(s.back())) s.remove_suffix(1);
    return s;
  }

  // The last step of a single-path XPath, and whether the path is only that step (after an
  // optional ".//").
  static std::string_view LastStep(std::string_view path, bool* single) {
    path = Trim(path);
    if (path.substr(0, 3) == ".//") path.remove_prefix(3);
    size_t slash = path.rfind('/');
    *single = slash == std::string_view::npos;
    return Trim(*single ? path : path.substr(slash + 1));
  }

  // The (namespace, local name) of a name test; the namespace from the XPath's bindings.
  static std::pair<std::string, std::string> Split(const XmlSchemaXPath& x, std::string_view name) {
    std::string_view prefix, local;
    if (!xml_chars::SplitQName(name, &prefix, &local))
      Fail(x, "the XPath " + Quote(x.get_XPath()) + " names no table or column");
    String ns = prefix.empty() ? String("") : x.LookupNamespace(prefix);
    if (ns.IsNull())
      Fail(x, "the prefix " + Quote(prefix) + " of the XPath " + Quote(x.get_XPath()) + " is not declared");
    return {ns.str(), std::string(local)};
  }

  DataTable* SelectorTable(const XmlSchemaIdentityConstraint& c) const {
    const XmlSchemaXPath& x = *c.get_Selector();
    std::string_view xpath = x.get_XPath().view();
    if (xpath.find('|') != std::string_view::npos)
      Fail(x, "the selector " + Quote(xpath) + " of " + Quote(c.get_Name()) +
                  " has alternatives, which a data set cannot use");
    bool single = false;
    std::string_view step = LastStep(xpath, &single);
    if (!single) Fail(x, "the selector " + Quote(xpath) + " of " + Quote(c.get_Name()) + " must name a table directly");
    auto [ns, local] = Split(x, step);
    // Matched by the table element's name and namespace: tables of one name in two qd:Namespace
    // values are two tables, and when both elements are declared alike no selector tells them apart.
    const std::string name = xml_names::DecodeName(local);
    DataTable* t = nullptr;
    for (DataTable* k : set_.get_Tables()) {
      if (k->get_TableName().view() != name || table_ns_.at(k) != ns) continue;
      if (t)
        Fail(x, "the selector " + Quote(xpath) + " of " + Quote(c.get_Name()) + " names two tables " + Quote(name) +
                    " (in namespaces " + Quote(t->get_Namespace()) + " and " + Quote(k->get_Namespace()) + ")");
      t = k;
    }
    if (!t) Fail(x, "the selector " + Quote(xpath) + " of " + Quote(c.get_Name()) + " names no table of the schema");
    return t;
  }

  std::vector<DataColumn*> FieldColumns(const XmlSchemaIdentityConstraint& c, DataTable& t) const {
    std::vector<DataColumn*> out;
    for (const auto& f : c.get_Fields()) {
      std::string_view xpath = f->get_XPath().view();
      bool single = false;
      std::string_view step = LastStep(xpath, &single);
      if (!single || xpath.find('|') != std::string_view::npos)
        Fail(*f, "the field " + Quote(xpath) + " of " + Quote(c.get_Name()) + " must name a column of table " +
                     Quote(t.get_TableName()) + " directly");
      DataColumn* col = nullptr;
      if (step == ".") {
        for (DataColumn* k : t.get_Columns())
          if (k->get_ColumnMapping() == MappingType::SimpleContent) col = k;
      } else {
        const bool attribute = step.front() == '@';
        auto [ns, local] = Split(*f, attribute ? Trim(step.substr(1)) : step);
        DataColumn* k = t.get_Columns().Find(xml_names::DecodeName(local));
        const bool attr_column =
            k && (k->get_ColumnMapping() == MappingType::Attribute || k->get_ColumnMapping() == MappingType::Hidden);
        if (k && attribute == attr_column && k->get_ColumnMapping() != MappingType::SimpleContent &&
            expected_ns_.at(k) == ns)
          col = k;
      }
      if (!col)
        Fail(*f, "the field " + Quote(xpath) + " of " + Quote(c.get_Name()) + " names no column of table " +
                     Quote(t.get_TableName()));
      out.push_back(col);
    }
    return out;
  }

  void BuildKeys() {
    for (const XmlSchemaIdentityConstraint* k : keys_) {
      const XmlSchemaIdentityConstraint& c = *k;
      if (!c.get_Selector() || c.get_Name().IsNull()) Fail(c, "an identity constraint needs a name and a selector");
      DataTable* t = SelectorTable(c);
      std::vector<DataColumn*> cols = FieldColumns(c, *t);
      targets_[c.get_Name().str()] = {t, cols};
      if (BoolAttr(c, kSchemaOnly, false)) continue;
      String name = Attr(c, kConstraintName);
      if (name.IsNull()) name = String(xml_names::DecodeName(c.get_Name().view()));
      bool primary = dynamic_cast<const XmlSchemaKey*>(&c) && !t->get_PrimaryKeyConstraint();
      At(c, "the constraint " + Quote(name),
         [&] { t->get_Constraints().Add(MakeRef<UniqueConstraint>(name, cols, primary)); });
    }
  }

  void BuildKeyrefs() {
    for (const XmlSchemaIdentityConstraint* k : keyrefs_) {
      const auto& c = static_cast<const XmlSchemaKeyref&>(*k);
      if (!c.get_Selector() || c.get_Name().IsNull()) Fail(c, "an xs:keyref needs a name and a selector");
      auto it = targets_.find(c.get_Refer().get_Name());
      if (it == targets_.end() || c.get_Refer().get_Namespace() != tns_)
        Fail(c, "the xs:keyref " + Quote(c.get_Name()) + " refers to " + Quote(c.get_Refer().ToString()) +
                    ", which is no key of the schema");
      const KeyTarget& parent = it->second;
      DataTable* t = SelectorTable(c);
      std::vector<DataColumn*> cols = FieldColumns(c, *t);
      if (cols.size() != parent.columns.size())
        Fail(c, "the xs:keyref " + Quote(c.get_Name()) + " has " + std::to_string(cols.size()) +
                    " fields, and the key it refers to " + std::to_string(parent.columns.size()));
      const bool relation_only = BoolAttr(c, kRelationOnly, false);
      const bool constraint_only = BoolAttr(c, kConstraintOnly, false);
      if (relation_only && constraint_only)
        Fail(c, "the xs:keyref " + Quote(c.get_Name()) + " cannot be both qd:RelationOnly and qd:ConstraintOnly");
      const bool nested = BoolAttr(c, kNested, false);
      String fk_name = Attr(c, kConstraintName);
      if (fk_name.IsNull()) fk_name = String(xml_names::DecodeName(c.get_Name().view()));
      String rel_name = Attr(c, kRelationName);
      if (rel_name.IsNull()) rel_name = String(xml_names::DecodeName(c.get_Name().view()));
      if (!relation_only)
        At(c, "the foreign key " + Quote(fk_name),
           [&] { t->get_Constraints().Add(MakeRef<ForeignKeyConstraint>(fk_name, parent.columns, cols)); });
      if (!constraint_only)
        At(c, "the relation " + Quote(rel_name), [&] {
          auto rel = MakeRef<DataRelation>(rel_name, parent.columns, cols, !relation_only);
          rel->set_Nested(nested);
          set_.get_Relations().Add(rel);
        });
    }
  }

  const XmlSchema& schema_;
  DataSet& set_;
  std::string tns_;
  std::map<const DataTable*, std::string> table_ns_;
  std::map<const DataColumn*, std::string> expected_ns_;
  std::vector<const XmlSchemaElement*> table_elements_;
  std::vector<const XmlSchemaIdentityConstraint*> keys_;
  std::vector<const XmlSchemaIdentityConstraint*> keyrefs_;
  std::map<std::string, KeyTarget> targets_;
};

// Takes the schema's settings and merges scratch in; on failure this data set is as it was.
void Apply(DataSet& target, const DataSet& scratch, const SetSettings& s) {
  const SetSettings before{target.get_DataSetName(), target.get_Prefix(),        target.get_Namespace(),
                           target.get_Locale(),      target.get_CaseSensitive(), target.get_EnforceConstraints()};
  try {
    target.set_DataSetName(s.name);
    target.set_Prefix(s.prefix);
    target.set_Namespace(s.ns);
    target.set_Locale(s.locale);
    target.set_CaseSensitive(s.case_sensitive);
    target.set_EnforceConstraints(s.enforce);
    target.Merge(scratch, false, MissingSchemaAction::Add);
  } catch (...) {
    // The rows were consistent under the former rules, so going back cannot fail; should it, the
    // first error is the one to report.
    internal::DataSetInternal::SetEnforce(target, false);
    try {
      target.set_CaseSensitive(before.case_sensitive);
      target.set_Locale(before.locale);
    } catch (...) {
    }
    internal::DataSetInternal::SetEnforce(target, before.enforce);
    target.set_DataSetName(before.name);
    target.set_Prefix(before.prefix);
    target.set_Namespace(before.ns);
    throw;
  }
}

}  // namespace

// --- DataSet members ---

void DataSet::WriteXmlSchema(XmlWriter& writer) const {
  std::unique_ptr<XmlSchema> schema = SchemaBuilder(*this).Build();
  if (writer.get_WriteState() == WriteState::Start) writer.WriteStartDocument();
  schema->Write(writer);  // flushes
}

void DataSet::WriteXmlSchema(std::ostream& out) const {
  XmlTextWriter writer(out, nullptr, Indented());
  WriteXmlSchema(writer);
}

std::string DataSet::GetXmlSchema() const {
  std::string out;
  XmlTextWriter writer(out, nullptr, Indented());
  WriteXmlSchema(writer);
  return out;
}

void DataSet::WriteXmlSchemaToFile(const std::string& path) const {
  // The whole text first, so that a refused data set leaves no partial file behind.
  const std::string text = GetXmlSchema();
  FileStream file(path, FileMode::Create);
  file.Write(text);
  file.Close();
}

void DataSet::ReadXmlSchema(XmlReader& reader) {
  std::unique_ptr<XmlSchema> schema = XmlSchema::Read(reader, nullptr);
  DataSet scratch;
  const SetSettings settings = SchemaLoader(*schema, scratch).Load();
  Apply(*this, scratch, settings);
}

void DataSet::ReadXmlSchema(std::istream& in) {
  XmlTextReader reader(in);
  ReadXmlSchema(reader);
}

void DataSet::ReadXmlSchemaFromFile(const std::string& path) {
  std::unique_ptr<XmlTextReader> reader = XmlTextReader::FromFile(path);
  ReadXmlSchema(*reader);
}

}  // namespace dataset
