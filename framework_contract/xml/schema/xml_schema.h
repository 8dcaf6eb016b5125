// XmlSchema: an XML Schema document as an object tree (see xml_schema_objects.h), read from and
// written to XML.
//
//   dataset::StringReader text(xsd);
//   dataset::XmlTextReader reader(text);
//   std::unique_ptr<dataset::XmlSchema> schema = dataset::XmlSchema::Read(reader, nullptr);
//   const dataset::XmlSchemaElement* root = schema->FindElement("shop");   // null on a miss
//
//   std::string out;
//   dataset::XmlTextWriter writer(out);
//   schema->Write(writer);                  // the xs:schema element, complete in out
//
//   struct Log { void On(dataset::ReferenceObject*, const dataset::ValidationEventArgs& e); } log;
//   dataset::ValidationEventHandler handler(&log, &Log::On);
//   auto partial = dataset::XmlSchema::Read(reader2, &handler);   // errors reported, reading goes on
//
// Reading never opens anything a document names: xs:include, xs:import and xs:redefine are refused
// (there is no resolver). What the reader refuses, each as an XmlSchemaException carrying the line
// and position of the offending element or attribute:
//   - a document element other than xs:schema; an element in the XSD namespace that is not part of
//     XML Schema, or one that data-set schemas do not use (xs:group, xs:all, xs:any,
//     xs:simpleType, xs:complexContent, xs:attributeGroup, xs:anyAttribute, xs:restriction, ...);
//     an element of another namespace or text where the XSD allows neither;
//   - an unqualified attribute that the component does not have, and any attribute in the XSD
//     namespace (attributes in other namespaces are kept as foreign attributes);
//   - a malformed value: occurrence (minOccurs / maxOccurs: a non-negative integer, "unbounded" for
//     maxOccurs, minOccurs <= maxOccurs, none on top-level elements), boolean, form, use, a name
//     that is not an NCName, a qualified name with an undeclared prefix, an XPath outside the form
//     XSD allows for selectors and fields;
//   - structure: a missing required attribute or child (name, base, refer, xpath, selector, at
//     least one field), both a type name and an inline type, more than one content model;
//   - references that do not resolve: a type name in the XSD namespace that is no built-in type, a
//     type in any other namespace that is no named complex type of this schema, an element ref
//     that names no top-level element, a keyref whose refer names no key or unique; names declared
//     twice (top-level elements, named types, identity constraints).
// XML that is not well-formed raises the reader's XmlException, with or without a callback.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <quillomar/framework_contract/values/delegate.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/event_args.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/xml/schema/xml_schema_objects.h>

namespace dataset {

class XmlReader;
class XmlWriter;

enum class XmlSeverityType : uint8_t { Error = 0, Warning = 1 };

// One problem found while reading a schema: the exception that would have been thrown (with its
// line and position) and its severity.
class ValidationEventArgs : public EventArgs {
 public:
  ValidationEventArgs(XmlSchemaException exception, XmlSeverityType severity)
      : exception_(std::move(exception)), severity_(severity) {}
  const XmlSchemaException& get_Exception() const noexcept { return exception_; }
  const char* get_Message() const noexcept { return exception_.what(); }
  XmlSeverityType get_Severity() const noexcept { return severity_; }

 private:
  XmlSchemaException exception_;
  XmlSeverityType severity_;
};

// The callback of XmlSchema::Read: a handler list (see delegate.h) called once per problem, with
// a null sender. A handler that throws stops the reading; its exception propagates unchanged.
using ValidationEventHandler = Delegate<void(ReferenceObject* sender, const ValidationEventArgs& e)>;

// A schema document. Owns its items (and through them the whole tree). Not copyable; not
// thread-safe (a schema nobody changes may be read from several threads).
class XmlSchema : public XmlSchemaObject {
 public:
  // The XML Schema namespace.
  static constexpr std::string_view Namespace = "http://www.w3.org/2001/XMLSchema";

  XmlSchema() = default;
  ~XmlSchema() override;

  // Null when the schema has no target namespace.
  const String& get_TargetNamespace() const noexcept { return target_ns_; }
  void set_TargetNamespace(String ns) { target_ns_ = std::move(ns); }
  const String& get_Id() const noexcept { return id_; }
  void set_Id(String id) { id_ = std::move(id); }
  const String& get_Version() const noexcept { return version_; }
  void set_Version(String version) { version_ = std::move(version); }
  XmlSchemaForm get_ElementFormDefault() const noexcept { return element_form_; }
  void set_ElementFormDefault(XmlSchemaForm form) noexcept { element_form_ = form; }
  XmlSchemaForm get_AttributeFormDefault() const noexcept { return attribute_form_; }
  void set_AttributeFormDefault(XmlSchemaForm form) noexcept { attribute_form_ = form; }

  // The namespace declarations of the xs:schema element, (prefix, URI) in order; prefix "" is the
  // default namespace.
  const std::vector<std::pair<std::string, std::string>>& get_Namespaces() const noexcept { return namespaces_; }
  std::vector<std::pair<std::string, std::string>>& get_Namespaces() noexcept { return namespaces_; }

  // The top-level components in document order: XmlSchemaElement and named XmlSchemaComplexType.
  const std::vector<std::unique_ptr<XmlSchemaObject>>& get_Items() const noexcept { return items_; }
  std::vector<std::unique_ptr<XmlSchemaObject>>& get_Items() noexcept { return items_; }

  // The top-level element / named complex type with this name; null when there is none.
  XmlSchemaElement* FindElement(std::string_view name) const noexcept;
  XmlSchemaComplexType* FindComplexType(std::string_view name) const noexcept;

  // Reads the xs:schema element at the reader's current content (the reader may be fresh, or stand
  // on the xs:schema element inside a larger document) and leaves the reader on the node after its
  // end tag. With callback null (or a null handler list), the first problem is thrown as
  // XmlSchemaException; otherwise each problem is passed to callback and reading goes on, leaving
  // out what is wrong (an unknown attribute or element is skipped, a malformed value is not set,
  // an unresolved reference is kept as written). Returns null only when the document element is
  // not xs:schema (and callback was told). XmlException from the reader always propagates.
  static std::unique_ptr<XmlSchema> Read(XmlReader& reader, ValidationEventHandler* callback);

  // Writes the schema as an xs:schema element at the writer's position (no XML declaration), with
  // the namespace declarations of get_Namespaces() on it; prefixes that qualified names and XPaths
  // need and that are not declared are declared where they are used. Writes what the tree holds,
  // without checking it against the rules above; the writer's errors propagate (ArgumentException
  // for a name XML cannot carry). Flushes the writer at the end.
  void Write(XmlWriter& writer) const;

 private:
  String target_ns_;
  String id_;
  String version_;
  XmlSchemaForm element_form_ = XmlSchemaForm::None;
  XmlSchemaForm attribute_form_ = XmlSchemaForm::None;
  std::vector<std::pair<std::string, std::string>> namespaces_;
  std::vector<std::unique_ptr<XmlSchemaObject>> items_;
};

}  // namespace dataset
