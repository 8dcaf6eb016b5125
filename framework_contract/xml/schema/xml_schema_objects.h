// The XML Schema object model: the schema components that data-set schemas are made of.
//
//   auto table = std::make_unique<dataset::XmlSchemaElement>();
//   table->set_Name("client");
//   auto type = std::make_unique<dataset::XmlSchemaComplexType>();
//   auto seq = std::make_unique<dataset::XmlSchemaSequence>();
//   auto id = std::make_unique<dataset::XmlSchemaElement>();
//   id->set_Name("clientid");
//   id->set_SchemaTypeName(dataset::XmlQualifiedName("string", dataset::XmlSchema::Namespace));
//   seq->get_Items().push_back(std::move(id));
//   type->set_Particle(std::move(seq));
//   table->set_SchemaType(std::move(type));
//   table->SetUnhandledAttribute("urn:notes", "Note", "kept as it is");   // a foreign attribute
//
// What is modelled: elements (name or ref, type name or inline complex type, occurrence, default
// and fixed values, nillable, form, identity constraints), complex types (a sequence or choice,
// attributes, or simple content by extension; mixed), sequences and choices (with occurrence and
// nested particles), attributes (name, type, use, default, fixed, form), the identity constraints
// unique / key / keyref with their selector and field XPaths, and on every component its id, its
// foreign attributes (attributes in namespaces other than the XSD one, such as annotations) and
// the line and position it was read from. Annotations (xs:annotation) are read over and not kept.
//
// Ownership: a tree of std::unique_ptr. A parent owns its children (the schema its items, an
// element its inline type and identity constraints, a type its particle and attributes, a group
// its particles, a constraint its XPaths); raw pointers handed out by getters stay valid while the
// parent holds the child. Components are not copyable. Names are dataset::String: a null String
// means "not given" (the attribute is absent), "" is an empty value. Not thread-safe; a tree that
// nobody changes may be read from several threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/values/string.h>

namespace dataset {

// A name in a namespace, such as the type xs:int (local name "int" in the XSD namespace). A value.
class XmlQualifiedName {
 public:
  XmlQualifiedName() = default;
  explicit XmlQualifiedName(std::string_view name, std::string_view ns = std::string_view()) : name_(name), ns_(ns) {}

  const std::string& get_Name() const noexcept { return name_; }
  const std::string& get_Namespace() const noexcept { return ns_; }
  // True when no name is set (the empty qualified name).
  bool IsEmpty() const noexcept { return name_.empty(); }
  // "{namespace}name", or "name" for no namespace; for messages.
  std::string ToString() const { return ns_.empty() ? name_ : "{" + ns_ + "}" + name_; }

  friend bool operator==(const XmlQualifiedName& a, const XmlQualifiedName& b) noexcept {
    return a.name_ == b.name_ && a.ns_ == b.ns_;
  }

 private:
  std::string name_;
  std::string ns_;
};

// An attribute of a schema component that is in a namespace other than the XSD one (and not a
// namespace declaration): annotations such as those a data set writes. Prefix is the prefix it was
// read with (a hint for writing; "" when none).
struct XmlSchemaForeignAttribute {
  std::string NamespaceURI;
  std::string LocalName;
  std::string Prefix;
  std::string Value;
};

// The form of local element and attribute declarations (elementFormDefault, form="...").
enum class XmlSchemaForm : uint8_t { None = 0, Qualified = 1, Unqualified = 2 };

// How an attribute declaration is used; None when the document did not say (XSD's default is optional).
enum class XmlSchemaUse : uint8_t { None = 0, Optional = 1, Prohibited = 2, Required = 3 };

// The root of every schema component.
class XmlSchemaObject {
 public:
  XmlSchemaObject(const XmlSchemaObject&) = delete;
  XmlSchemaObject& operator=(const XmlSchemaObject&) = delete;
  virtual ~XmlSchemaObject();

  // The 1-based line and position of the component's start tag when it was read; 0 otherwise.
  int64_t get_LineNumber() const noexcept { return line_; }
  void set_LineNumber(int64_t line) noexcept { line_ = line; }
  int64_t get_LinePosition() const noexcept { return position_; }
  void set_LinePosition(int64_t position) noexcept { position_ = position; }

  // The foreign attributes, in document order.
  const std::vector<XmlSchemaForeignAttribute>& get_UnhandledAttributes() const noexcept { return foreign_; }
  std::vector<XmlSchemaForeignAttribute>& get_UnhandledAttributes() noexcept { return foreign_; }
  // The value of the foreign attribute with this namespace and local name; a null String when
  // there is none.
  String GetUnhandledAttribute(std::string_view ns, std::string_view localName) const;
  // Sets the foreign attribute (replacing one of the same namespace and local name). ns must not
  // be empty or the XSD namespace (ArgumentException).
  void SetUnhandledAttribute(std::string_view ns, std::string_view localName, std::string_view value,
                             std::string_view prefix = std::string_view());

 protected:
  XmlSchemaObject() = default;

 private:
  int64_t line_ = 0;
  int64_t position_ = 0;
  std::vector<XmlSchemaForeignAttribute> foreign_;
};

// A component that may carry an id.
class XmlSchemaAnnotated : public XmlSchemaObject {
 public:
  const String& get_Id() const noexcept { return id_; }
  void set_Id(String id) { id_ = std::move(id); }

 protected:
  XmlSchemaAnnotated() = default;

 private:
  String id_;
};

// The selector or a field of an identity constraint: an XPath of the restricted form XSD allows,
// with the namespace bindings of the prefixes it uses (prefix, namespace URI) as they stood where
// it was read. Writing declares a binding on the selector or field element when the prefix is not
// bound to that namespace there already.
class XmlSchemaXPath : public XmlSchemaAnnotated {
 public:
  XmlSchemaXPath() = default;
  explicit XmlSchemaXPath(String xpath) : xpath_(std::move(xpath)) {}
  const String& get_XPath() const noexcept { return xpath_; }
  void set_XPath(String xpath) { xpath_ = std::move(xpath); }
  const std::vector<std::pair<std::string, std::string>>& get_Namespaces() const noexcept { return namespaces_; }
  std::vector<std::pair<std::string, std::string>>& get_Namespaces() noexcept { return namespaces_; }
  // The namespace URI bound to prefix for this XPath; a null String when it has no binding.
  String LookupNamespace(std::string_view prefix) const;

 private:
  String xpath_;
  std::vector<std::pair<std::string, std::string>> namespaces_;
};

// xs:unique, xs:key or xs:keyref: a name, a selector and one or more fields.
class XmlSchemaIdentityConstraint : public XmlSchemaAnnotated {
 public:
  const String& get_Name() const noexcept { return name_; }
  void set_Name(String name) { name_ = std::move(name); }
  XmlSchemaXPath* get_Selector() const noexcept { return selector_.get(); }
  void set_Selector(std::unique_ptr<XmlSchemaXPath> selector) { selector_ = std::move(selector); }
  const std::vector<std::unique_ptr<XmlSchemaXPath>>& get_Fields() const noexcept { return fields_; }
  std::vector<std::unique_ptr<XmlSchemaXPath>>& get_Fields() noexcept { return fields_; }
  // "unique", "key" or "keyref": the local name of the component's element.
  virtual std::string_view ElementName() const noexcept = 0;

 protected:
  XmlSchemaIdentityConstraint() = default;

 private:
  String name_;
  std::unique_ptr<XmlSchemaXPath> selector_;
  std::vector<std::unique_ptr<XmlSchemaXPath>> fields_;
};

class XmlSchemaUnique : public XmlSchemaIdentityConstraint {
 public:
  std::string_view ElementName() const noexcept override { return "unique"; }
};

class XmlSchemaKey : public XmlSchemaIdentityConstraint {
 public:
  std::string_view ElementName() const noexcept override { return "key"; }
};

// A keyref: its fields must match a row of the key or unique constraint named by Refer.
class XmlSchemaKeyref : public XmlSchemaIdentityConstraint {
 public:
  std::string_view ElementName() const noexcept override { return "keyref"; }
  const XmlQualifiedName& get_Refer() const noexcept { return refer_; }
  void set_Refer(XmlQualifiedName refer) { refer_ = std::move(refer); }

 private:
  XmlQualifiedName refer_;
};

// A component that occurs MinOccurs to MaxOccurs times (both 1 unless set).
class XmlSchemaParticle : public XmlSchemaAnnotated {
 public:
  // MaxOccurs of an unbounded particle (maxOccurs="unbounded").
  static constexpr uint64_t kUnbounded = UINT64_MAX;

  uint64_t get_MinOccurs() const noexcept { return min_; }
  void set_MinOccurs(uint64_t n) noexcept { min_ = n; }
  uint64_t get_MaxOccurs() const noexcept { return max_; }
  void set_MaxOccurs(uint64_t n) noexcept { max_ = n; }
  bool IsMaxOccursUnbounded() const noexcept { return max_ == kUnbounded; }

 protected:
  XmlSchemaParticle() = default;

 private:
  uint64_t min_ = 1;
  uint64_t max_ = 1;
};

// xs:sequence or xs:choice: particles (elements and nested groups) in order.
class XmlSchemaGroupBase : public XmlSchemaParticle {
 public:
  const std::vector<std::unique_ptr<XmlSchemaParticle>>& get_Items() const noexcept { return items_; }
  std::vector<std::unique_ptr<XmlSchemaParticle>>& get_Items() noexcept { return items_; }
  // "sequence" or "choice".
  virtual std::string_view ElementName() const noexcept = 0;

 protected:
  XmlSchemaGroupBase() = default;

 private:
  std::vector<std::unique_ptr<XmlSchemaParticle>> items_;
};

class XmlSchemaSequence : public XmlSchemaGroupBase {
 public:
  std::string_view ElementName() const noexcept override { return "sequence"; }
};

class XmlSchemaChoice : public XmlSchemaGroupBase {
 public:
  std::string_view ElementName() const noexcept override { return "choice"; }
};

// A local attribute declaration.
class XmlSchemaAttribute : public XmlSchemaAnnotated {
 public:
  const String& get_Name() const noexcept { return name_; }
  void set_Name(String name) { name_ = std::move(name); }
  // The type; empty when none was given (XSD then means anySimpleType).
  const XmlQualifiedName& get_SchemaTypeName() const noexcept { return type_; }
  void set_SchemaTypeName(XmlQualifiedName type) { type_ = std::move(type); }
  XmlSchemaUse get_Use() const noexcept { return use_; }
  void set_Use(XmlSchemaUse use) noexcept { use_ = use; }
  const String& get_DefaultValue() const noexcept { return default_; }
  void set_DefaultValue(String value) { default_ = std::move(value); }
  const String& get_FixedValue() const noexcept { return fixed_; }
  void set_FixedValue(String value) { fixed_ = std::move(value); }
  XmlSchemaForm get_Form() const noexcept { return form_; }
  void set_Form(XmlSchemaForm form) noexcept { form_ = form; }

 private:
  String name_;
  XmlQualifiedName type_;
  XmlSchemaUse use_ = XmlSchemaUse::None;
  String default_;
  String fixed_;
  XmlSchemaForm form_ = XmlSchemaForm::None;
};

// xs:simpleContent with xs:extension: text of the base type, plus attributes. The foreign
// attributes of both elements are kept here and written on xs:extension; the line and position
// are those of xs:extension.
class XmlSchemaSimpleContentExtension : public XmlSchemaAnnotated {
 public:
  const XmlQualifiedName& get_BaseTypeName() const noexcept { return base_; }
  void set_BaseTypeName(XmlQualifiedName base) { base_ = std::move(base); }
  const std::vector<std::unique_ptr<XmlSchemaAttribute>>& get_Attributes() const noexcept { return attributes_; }
  std::vector<std::unique_ptr<XmlSchemaAttribute>>& get_Attributes() noexcept { return attributes_; }

 private:
  XmlQualifiedName base_;
  std::vector<std::unique_ptr<XmlSchemaAttribute>> attributes_;
};

// A complex type: either a particle (sequence or choice, or none) with attributes, or simple
// content. Named when it stands at the top of a schema, anonymous inside an element.
class XmlSchemaComplexType : public XmlSchemaAnnotated {
 public:
  const String& get_Name() const noexcept { return name_; }
  void set_Name(String name) { name_ = std::move(name); }
  bool get_IsMixed() const noexcept { return mixed_; }
  void set_IsMixed(bool mixed) noexcept { mixed_ = mixed; }
  // The content particle; null when the type has none (or has simple content).
  XmlSchemaGroupBase* get_Particle() const noexcept { return particle_.get(); }
  void set_Particle(std::unique_ptr<XmlSchemaGroupBase> particle) { particle_ = std::move(particle); }
  const std::vector<std::unique_ptr<XmlSchemaAttribute>>& get_Attributes() const noexcept { return attributes_; }
  std::vector<std::unique_ptr<XmlSchemaAttribute>>& get_Attributes() noexcept { return attributes_; }
  // The simple content; null when the type has none. A type with simple content has no particle
  // and keeps its attributes in the extension.
  XmlSchemaSimpleContentExtension* get_SimpleContent() const noexcept { return simple_.get(); }
  void set_SimpleContent(std::unique_ptr<XmlSchemaSimpleContentExtension> content) { simple_ = std::move(content); }

 private:
  String name_;
  bool mixed_ = false;
  std::unique_ptr<XmlSchemaGroupBase> particle_;
  std::vector<std::unique_ptr<XmlSchemaAttribute>> attributes_;
  std::unique_ptr<XmlSchemaSimpleContentExtension> simple_;
};

// An element declaration (at the top of a schema, or local inside a group), or a reference to a
// top-level one (RefName set, Name null).
class XmlSchemaElement : public XmlSchemaParticle {
 public:
  const String& get_Name() const noexcept { return name_; }
  void set_Name(String name) { name_ = std::move(name); }
  const XmlQualifiedName& get_RefName() const noexcept { return ref_; }
  void set_RefName(XmlQualifiedName ref) { ref_ = std::move(ref); }
  // The named type; empty when none was given.
  const XmlQualifiedName& get_SchemaTypeName() const noexcept { return type_name_; }
  void set_SchemaTypeName(XmlQualifiedName type) { type_name_ = std::move(type); }
  // The inline complex type; null when there is none.
  XmlSchemaComplexType* get_SchemaType() const noexcept { return type_.get(); }
  void set_SchemaType(std::unique_ptr<XmlSchemaComplexType> type) { type_ = std::move(type); }
  const std::vector<std::unique_ptr<XmlSchemaIdentityConstraint>>& get_Constraints() const noexcept {
    return constraints_;
  }
  std::vector<std::unique_ptr<XmlSchemaIdentityConstraint>>& get_Constraints() noexcept { return constraints_; }
  const String& get_DefaultValue() const noexcept { return default_; }
  void set_DefaultValue(String value) { default_ = std::move(value); }
  const String& get_FixedValue() const noexcept { return fixed_; }
  void set_FixedValue(String value) { fixed_ = std::move(value); }
  bool get_IsNillable() const noexcept { return nillable_; }
  void set_IsNillable(bool nillable) noexcept { nillable_ = nillable; }
  XmlSchemaForm get_Form() const noexcept { return form_; }
  void set_Form(XmlSchemaForm form) noexcept { form_ = form; }

 private:
  String name_;
  XmlQualifiedName ref_;
  XmlQualifiedName type_name_;
  std::unique_ptr<XmlSchemaComplexType> type_;
  std::vector<std::unique_ptr<XmlSchemaIdentityConstraint>> constraints_;
  String default_;
  String fixed_;
  bool nillable_ = false;
  XmlSchemaForm form_ = XmlSchemaForm::None;
};

}  // namespace dataset
