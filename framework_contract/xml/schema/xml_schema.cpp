// XmlSchema: the object model's out-of-line members and writing a schema to XML.
// (Reading is in xml_schema_reader.cpp.)
#include <quillomar/framework_contract/xml/schema/xml_schema.h>

#include <algorithm>
#include <optional>

#include <quillomar/framework_contract/xml/xml_chars.h>
#include <quillomar/framework_contract/xml/xml_writer.h>

namespace dataset {

// Looks up and edits parts of the schema tree, and serialises the tree to XML. XmlSchema::Write
// picks a prefix for the XSD namespace and hands over to a SchemaWriter, which walks the tree
// recursively from the top-level items down. For each component it opens the element, writes the
// attributes and any namespace declarations they need, then the children, and closes it. That
// order matters because attributes can only be added while the start tag is open.
XmlSchemaObject::~XmlSchemaObject() = default;
XmlSchema::~XmlSchema() = default;

// A null String means no such attribute, which callers can tell apart from an attribute whose
// value is empty.
String XmlSchemaObject::GetUnhandledAttribute(std::string_view ns, std::string_view localName) const {
  for (const XmlSchemaForeignAttribute& a : foreign_)
    if (a.NamespaceURI == ns && a.LocalName == localName) return String(a.Value);
  return String();
}

void XmlSchemaObject::SetUnhandledAttribute(std::string_view ns, std::string_view localName, std::string_view value,
                                            std::string_view prefix) {
  if (ns.empty() || ns == XmlSchema::Namespace)
    throw ArgumentException("a foreign attribute needs a namespace other than the XML Schema one ('" +
                            std::string(localName) + "')");
  for (XmlSchemaForeignAttribute& a : foreign_)
    if (a.NamespaceURI == ns && a.LocalName == localName) {
      a.Value.assign(value);
      // An empty prefix argument keeps the prefix already stored, so changing just the value does
      // not lose it.
      if (!prefix.empty()) a.Prefix.assign(prefix);
      return;
    }
  foreign_.push_back({std::string(ns), std::string(localName), std::string(prefix), std::string(value)});
}

// The first binding of the prefix wins. Only this XPath's own list is searched, not the schema's
// declarations.
String XmlSchemaXPath::LookupNamespace(std::string_view prefix) const {
  for (const auto& [p, uri] : namespaces_)
    if (p == prefix) return String(uri);
  return String();
}

// Returns the first match in item order. Items of other kinds are passed over, and an element with
// a null name never matches, even when name is empty. The tree keeps ownership of the result.
XmlSchemaElement* XmlSchema::FindElement(std::string_view name) const noexcept {
  for (const auto& item : items_)
    if (auto* e = dynamic_cast<XmlSchemaElement*>(item.get()); e && !e->get_Name().IsNull() && e->get_Name() == name)
      return e;
  return nullptr;
}

XmlSchemaComplexType* XmlSchema::FindComplexType(std::string_view name) const noexcept {
  for (const auto& item : items_)
    if (auto* t = dynamic_cast<XmlSchemaComplexType*>(item.get());
        t && !t->get_Name().IsNull() && t->get_Name() == name)
      return t;
  return nullptr;
}

// --- writing ---

namespace {

// None would also come out as "unqualified", so callers test for None first and omit the
// attribute.
const char* FormText(XmlSchemaForm f) { return f == XmlSchemaForm::Qualified ? "qualified" : "unqualified"; }

const char* UseText(XmlSchemaUse u) {
  switch (u) {
    case XmlSchemaUse::Optional:
      return "optional";
    case XmlSchemaUse::Prohibited:
      return "prohibited";
    case XmlSchemaUse::Required:
      return "required";
    default:
      return "";
  }
}

// Without the special case, the unbounded marker would be written as the number
// 18446744073709551615.
std::string OccursText(uint64_t n) {
  return n == XmlSchemaParticle::kUnbounded ? std::string("unbounded") : std::to_string(n);
}

// Holds the state of one pass over a schema: the target writer, the XSD prefix, the root
// declarations and a counter for generated prefixes. Schema is the entry point and must run first,
// since QName and XPath read root_.
class SchemaWriter {
 public:
  SchemaWriter(XmlWriter& w, std::string xsPrefix) : w_(w), xs_(std::move(xsPrefix)) {}

  void Schema(const XmlSchema& s) {
    root_ = &s.get_Namespaces();
    w_.WriteStartElement(xs_, "schema", XmlSchema::Namespace);
    AttrIf("id", s.get_Id());
    AttrIf("targetNamespace", s.get_TargetNamespace());
    AttrIf("version", s.get_Version());
    if (s.get_ElementFormDefault() != XmlSchemaForm::None)
      w_.WriteAttributeString("elementFormDefault", FormText(s.get_ElementFormDefault()));
    if (s.get_AttributeFormDefault() != XmlSchemaForm::None)
      w_.WriteAttributeString("attributeFormDefault", FormText(s.get_AttributeFormDefault()));
    // Declared before the foreign attributes and the children, so that their prefix lookups find
    // these bindings.
    for (const auto& [prefix, uri] : s.get_Namespaces()) Declare(prefix, uri);
    Foreign(s);
    for (const auto& item : s.get_Items()) {
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(item.get()))
        Element(*e);
      else if (auto* t = dynamic_cast<const XmlSchemaComplexType*>(item.get()))
        ComplexType(*t);
    }
    w_.WriteEndElement();
  }

 private:
  void Start(std::string_view local) { w_.WriteStartElement(xs_, local, XmlSchema::Namespace); }
  // Null means the attribute was not given and is left out; an empty string is still written as an
  // empty value.
  void AttrIf(std::string_view name, const String& value) {
    if (!value.IsNull()) w_.WriteAttributeString(name, value.view());
  }
  // Needs an open start tag. Prefix "" gives xmlns="uri", while "q1" gives xmlns:q1="uri".
  void Declare(std::string_view prefix, std::string_view uri) {
    if (prefix.empty())
      w_.WriteAttributeString(std::nullopt, "xmlns", std::nullopt, uri);
    else
      w_.WriteAttributeString("xmlns", prefix, xml_chars::kXmlnsNamespace, uri);
  }
  void Foreign(const XmlSchemaObject& o) {
    for (const XmlSchemaForeignAttribute& a : o.get_UnhandledAttributes()) {
      std::optional<std::string_view> prefix;
      // The stored prefix is only a hint, used when the namespace has no prefix in scope;
      // otherwise none is passed.
      if (!a.Prefix.empty() && w_.LookupPrefix(a.NamespaceURI).IsNull()) prefix = a.Prefix;
      w_.WriteAttributeString(prefix, a.LocalName, a.NamespaceURI, a.Value);
    }
  }
  // The text of a qualified-name attribute, declaring a prefix on the open element when the
  // namespace has none in scope.
  std::string QName(const XmlQualifiedName& q) {
    const std::string& ns = q.get_Namespace();
    String prefix = w_.LookupPrefix(ns);
    if (ns.empty()) {
      // An unprefixed name is in the default namespace; undeclare it when one is in scope.
      if (prefix.IsNull() || !prefix.empty()) Declare("", "");
      return q.get_Name();
    }
    if (prefix.IsNull()) {
      // Declared on the open element only, so it may shadow an outer prefix without harm; never
      // one of the schema's own prefixes, which the element's descendants may use.
      std::string generated;
      // The counter is not reset, so a generated name is not reused within one pass. If the schema
      // itself declares q1, the first name generated is q2.
      do generated = std::string("q").append(std::to_string(++generated_));
      while (std::any_of(root_->begin(), root_->end(), [&](const auto& d) { return d.first == generated; }));
      Declare(generated, ns);
      return generated + ":" + q.get_Name();
    }
    return prefix.empty() ? q.get_Name() : prefix.str() + ":" + q.get_Name();
  }
  void QNameAttr(std::string_view name, const XmlQualifiedName& q) {
    if (!q.IsEmpty()) {
      // QName may add an xmlns declaration to the open element, so it has to run before the
      // attribute that uses the prefix and before any child starts.
      std::string text = QName(q);
      w_.WriteAttributeString(name, text);
    }
  }
  // XSD takes both bounds as 1 when absent, so only other values are written. A particle with 0
  // and kUnbounded gets minOccurs="0" and maxOccurs="unbounded".
  void Occurs(const XmlSchemaParticle& p) {
    if (p.get_MinOccurs() != 1) w_.WriteAttributeString("minOccurs", OccursText(p.get_MinOccurs()));
    if (p.get_MaxOccurs() != 1) w_.WriteAttributeString("maxOccurs", OccursText(p.get_MaxOccurs()));
  }

  void Element(const XmlSchemaElement& e) {
    Start("element");
    AttrIf("id", e.get_Id());
    AttrIf("name", e.get_Name());
    QNameAttr("ref", e.get_RefName());
    QNameAttr("type", e.get_SchemaTypeName());
    Occurs(e);
    AttrIf("default", e.get_DefaultValue());
    AttrIf("fixed", e.get_FixedValue());
    if (e.get_IsNillable()) w_.WriteAttributeString("nillable", "true");
    if (e.get_Form() != XmlSchemaForm::None) w_.WriteAttributeString("form", FormText(e.get_Form()));
    Foreign(e);
    // XSD expects the inline type ahead of the identity constraints. This call also closes the
    // recursion: the type's particle may contain further elements.
    if (e.get_SchemaType()) ComplexType(*e.get_SchemaType());
    for (const auto& c : e.get_Constraints()) Identity(*c);
    w_.WriteEndElement();
  }

  void ComplexType(const XmlSchemaComplexType& t) {
    Start("complexType");
    AttrIf("id", t.get_Id());
    AttrIf("name", t.get_Name());
    if (t.get_IsMixed()) w_.WriteAttributeString("mixed", "true");
    Foreign(t);
    // Simple content takes precedence: when it is set, the type's own particle and attribute list
    // are not written, and the attributes come from the extension.
    if (const XmlSchemaSimpleContentExtension* x = t.get_SimpleContent()) {
      Start("simpleContent");
      Start("extension");
      AttrIf("id", x->get_Id());
      QNameAttr("base", x->get_BaseTypeName());
      Foreign(*x);
      for (const auto& a : x->get_Attributes()) Attribute(*a);
      w_.WriteEndElement();
      w_.WriteEndElement();
    } else {
      // XSD places the particle before the attribute declarations.
      if (t.get_Particle()) Group(*t.get_Particle());
      for (const auto& a : t.get_Attributes()) Attribute(*a);
    }
    w_.WriteEndElement();
  }

  // Nested groups recurse, with ElementName supplying "sequence" or "choice" for each level.
  void Group(const XmlSchemaGroupBase& g) {
    Start(g.ElementName());
    AttrIf("id", g.get_Id());
    Occurs(g);
    Foreign(g);
    for (const auto& p : g.get_Items()) {
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(p.get()))
        Element(*e);
      else if (auto* sub = dynamic_cast<const XmlSchemaGroupBase*>(p.get()))
        Group(*sub);
    }
    w_.WriteEndElement();
  }

  void Attribute(const XmlSchemaAttribute& a) {
    Start("attribute");
    AttrIf("id", a.get_Id());
    AttrIf("name", a.get_Name());
    QNameAttr("type", a.get_SchemaTypeName());
    if (a.get_Use() != XmlSchemaUse::None) w_.WriteAttributeString("use", UseText(a.get_Use()));
    AttrIf("default", a.get_DefaultValue());
    AttrIf("fixed", a.get_FixedValue());
    if (a.get_Form() != XmlSchemaForm::None) w_.WriteAttributeString("form", FormText(a.get_Form()));
    Foreign(a);
    w_.WriteEndElement();
  }

  void Identity(const XmlSchemaIdentityConstraint& c) {
    Start(c.ElementName());
    AttrIf("id", c.get_Id());
    AttrIf("name", c.get_Name());
    // Only a keyref has a refer attribute; unique and key differ from each other in nothing but
    // the element name.
    if (auto* k = dynamic_cast<const XmlSchemaKeyref*>(&c)) QNameAttr("refer", k->get_Refer());
    Foreign(c);
    // XSD requires the selector ahead of the fields. A constraint without a selector is written
    // without one.
    if (c.get_Selector()) XPath("selector", *c.get_Selector());
    for (const auto& f : c.get_Fields()) XPath("field", *f);
    w_.WriteEndElement();
  }

  // Bindings are compared as whole pairs, so a prefix that the root binds to a different URI is
  // declared again here, shadowing the root's binding for this element.
  void XPath(std::string_view local, const XmlSchemaXPath& x) {
    Start(local);
    // The schema's own declarations are in scope everywhere inside it; others are declared here.
    for (const auto& binding : x.get_Namespaces())
      if (std::find(root_->begin(), root_->end(), binding) == root_->end()) Declare(binding.first, binding.second);
    AttrIf("id", x.get_Id());
    AttrIf("xpath", x.get_XPath());
    Foreign(x);
    w_.WriteEndElement();
  }

  XmlWriter& w_;
  std::string xs_;
  // Borrowed from the schema being written, which must stay alive and unchanged during the pass.
  const std::vector<std::pair<std::string, std::string>>* root_ = nullptr;
  int generated_ = 0;
};

}  // namespace

void XmlSchema::Write(XmlWriter& writer) const {
  // The prefix of the XSD namespace: the one the schema declares, else "xs" (or another that the
  // schema's own declarations leave free).
  std::string xs;
  // A default-namespace binding to XSD is passed over, because the elements are written with an
  // explicit prefix.
  for (const auto& [prefix, uri] : namespaces_)
    if (uri == Namespace && !prefix.empty()) {
      xs = prefix;
      break;
    }
  if (xs.empty()) {
    auto taken = [&](const std::string& p) {
      for (const auto& d : namespaces_)
        if (d.first == p) return true;
      return false;
    };
    xs = "xs";
    // If the schema binds both xs and xs1 to other namespaces, the loop settles on xs2.
    for (int n = 1; taken(xs); ++n) xs = "xs" + std::to_string(n);
  }
  SchemaWriter(writer, xs).Schema(*this);
  writer.Flush();
}

}  // namespace dataset
