// XmlReader: the abstract forward-only pull reader of XML, its node types and its settings.
//
//   dataset::StringReader text("<clients xmlns='urn:c'><client id='7'>Ann</client></clients>");
//   dataset::XmlTextReader r(text);
//   while (r.Read()) {
//     if (r.NodeType() == dataset::XmlNodeType::Element && r.LocalName() == "client") {
//       dataset::String id = r.GetAttribute("id", "");          // "7"; a null String when absent
//       std::string name = r.ReadElementContentAsString();      // "Ann"; now past </client>
//     }
//   }
//
// Model: Read() moves to the next node in document order; the accessors describe the current node.
// Elements and end tags are separate nodes (an empty element <a/> is one Element node with
// IsEmptyElement() true and no EndElement). The attributes of the current element (or of the XML
// declaration) are visited with MoveToFirstAttribute / MoveToNextAttribute and left with
// MoveToElement. Names are matched by namespace URI and local name, never by prefix.
//
// Strings: names and values are returned as std::string_view into the reader's own storage, valid
// until the reader next moves (Read, Skip, Move*, ReadString, ...) or is destroyed; copy them (for
// example into a dataset::String) to keep them. GetAttribute and LookupNamespace return
// dataset::String, null when there is no such attribute or binding.
//
// Errors: malformed or forbidden input raises XmlException with the line and position (1-based).
// After an error the reader is in ReadState::Error, has no current node, and every later Read
// (so also Skip and the Read* helpers) throws the same XmlException again. Calling an operation on the wrong kind of
// node (ReadSubtree off an element, ReadElementContentAsString off an element) throws InvalidOperationException or
// XmlException as stated on each function.
//
// A reader is a reference object (not copyable) and is not thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/values/string.h>

namespace dataset {

// The kinds of node a reader reports. The values match the classic numbering of node types.
// A DOCTYPE is refused, so there is no DocumentType node; entity references are always expanded.
enum class XmlNodeType : uint8_t {
  None = 0,  // before the first Read and after the end
  Element = 1,
  Attribute = 2,
  Text = 3,
  CDATA = 4,  // the raw content of a CDATA section
  ProcessingInstruction = 7,
  Comment = 8,
  Whitespace = 13,             // white space in element content
  SignificantWhitespace = 14,  // white space inside xml:space="preserve"
  EndElement = 15,
  XmlDeclaration = 17,
};

// The name of a node type, such as "Element" or "EndElement".
const char* ToString(XmlNodeType type) noexcept;

enum class ReadState : uint8_t { Initial, Interactive, Error, EndOfFile, Closed };

// Options of a reader. Each field states its default.
struct XmlReaderSettings {
  // The deepest element nesting accepted; the root element is at nesting 1. A deeper element is
  // refused with XmlException. Must be at least 1. Default 256.
  int MaxDepth = 256;
  // Skip Whitespace nodes (SignificantWhitespace is still reported). Default false.
  bool IgnoreWhitespace = false;
  // Skip comments. Default false.
  bool IgnoreComments = false;
  // Skip processing instructions. Default false.
  bool IgnoreProcessingInstructions = false;
};

class XmlReader {
 public:
  XmlReader() = default;
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;
  virtual ~XmlReader();

  // Moves to the next node. Returns false at the end of the input (then get_EOF() is true and
  // NodeType() is None). Throws XmlException for malformed or forbidden input; the first Read checks
  // the encoding, the characters and the overall structure of the whole input.
  virtual bool Read() = 0;

  virtual ReadState get_ReadState() const noexcept = 0;
  // True once Read has returned false at the end. (Not spelled EOF: that is a <cstdio> macro.)
  virtual bool get_EOF() const noexcept = 0;

  virtual XmlNodeType NodeType() const noexcept = 0;
  // The qualified name (prefix:local) of an element, end element or attribute, the target of a
  // processing instruction, "xml" for the declaration; "" for other nodes.
  virtual std::string_view Name() const noexcept = 0;
  virtual std::string_view LocalName() const noexcept = 0;
  // "" when the node has no prefix.
  virtual std::string_view Prefix() const noexcept = 0;
  // The namespace URI of an element, end element or attribute; "" for no namespace. Namespace
  // declarations (xmlns, xmlns:p) are reported as attributes in http://www.w3.org/2000/xmlns/.
  virtual std::string_view NamespaceURI() const noexcept = 0;
  // Text, white space, CDATA content, comment text, processing-instruction data, attribute value
  // (entity and character references decoded, line ends normalised), or the declaration's content;
  // "" for elements and end elements.
  virtual std::string_view Value() const noexcept = 0;
  // True for node types that carry a value (all but None, Element, EndElement).
  bool HasValue() const noexcept;
  // The nesting depth: the root element is 0, its attributes and children 1, and so on.
  virtual int Depth() const noexcept = 0;
  // True on an element written as <a/> (it has no EndElement node).
  virtual bool IsEmptyElement() const noexcept = 0;

  // The attributes of the current element or XML declaration (also while on one of its attributes);
  // 0 on other nodes.
  virtual int AttributeCount() const noexcept = 0;
  bool HasAttributes() const noexcept { return AttributeCount() > 0; }
  // The value of the attribute with this local name and namespace URI ("" for no namespace); a
  // null String when there is none.
  virtual String GetAttribute(std::string_view localName, std::string_view namespaceURI) const = 0;
  // The value of the attribute with this qualified name; a null String when there is none.
  virtual String GetAttribute(std::string_view name) const = 0;
  // The value of attribute i; throws ArgumentOutOfRangeException unless 0 <= i < AttributeCount().
  virtual String GetAttribute(int i) const = 0;
  // Moves to the named attribute. Returns false (and does not move) when there is none.
  virtual bool MoveToAttribute(std::string_view localName, std::string_view namespaceURI) = 0;
  // Moves to attribute i; throws ArgumentOutOfRangeException unless 0 <= i < AttributeCount().
  virtual void MoveToAttribute(int i) = 0;
  // Returns false (and does not move) when the node has no attributes.
  virtual bool MoveToFirstAttribute() = 0;
  // From the element, moves to the first attribute; from an attribute, to the next one. Returns
  // false (and does not move) when there is none.
  virtual bool MoveToNextAttribute() = 0;
  // Moves from an attribute back to its element. Returns false when not on an attribute.
  virtual bool MoveToElement() = 0;

  // The namespace URI bound to prefix in the scope of the current node ("" asks for the default
  // namespace, which is "" when none is declared); a null String when prefix is not bound.
  virtual String LookupNamespace(std::string_view prefix) const = 0;

  // The 1-based line and character position of the current node's start (of its name for elements,
  // end elements, attributes and processing instructions; of its content for text, CDATA and
  // comments); 0 when there is no current node.
  virtual int64_t LineNumber() const = 0;
  virtual int64_t LinePosition() const = 0;

  // Releases the input; the reader is then Closed and Read returns false.
  virtual void Close() = 0;

  // --- Helpers built on the operations above ---

  // Skips nodes that are not content (declaration, processing instructions, comments, white space)
  // and returns the type of the content node reached: Element, EndElement, Text or CDATA; None at
  // the end. From an attribute it moves back to the element first.
  XmlNodeType MoveToContent();
  // On an element, moves past its end tag (or past <a/>); on another node, to the next node.
  // Every skipped node is still checked, so a skipped malformed subtree throws XmlException.
  void Skip();
  // A reader limited to the current element and its descendants. Its first Read moves to that
  // element (at depth 0); it ends after the element's end tag. When the subtree reader is destroyed
  // or closed, this reader is on the element's EndElement (or on the element itself when it is
  // empty). This reader must outlive it and must not be moved while it is in use.
  // Throws InvalidOperationException unless the current node is an element.
  std::unique_ptr<XmlReader> ReadSubtree();
  // Concatenates text, CDATA and white space from the current node on (from inside the element
  // when on an element) and stops at the first other node, which becomes current. On <a/> returns
  // "" without moving.
  std::string ReadString();
  // Returns the text content of the current element (text, CDATA and white space; comments and
  // processing instructions are skipped) and moves past its end tag. Throws XmlException when the
  // current node is not an element or the element has a child element.
  std::string ReadElementContentAsString();
  // As above, after checking that the element has this local name and namespace (XmlException if not).
  std::string ReadElementContentAsString(std::string_view localName, std::string_view namespaceURI);
  // MoveToContent() == Element (and the names match).
  bool IsStartElement();
  bool IsStartElement(std::string_view localName, std::string_view namespaceURI);
  // Checks that MoveToContent() reaches an element (with these names) and moves past its start tag.
  // Throws XmlException otherwise.
  void ReadStartElement();
  void ReadStartElement(std::string_view localName, std::string_view namespaceURI);
  // Checks that MoveToContent() reaches an end tag and moves past it; XmlException otherwise.
  void ReadEndElement();

 protected:
  // Throws XmlException with message at the current node's line and position.
  [[noreturn]] void ThrowHere(const std::string& message) const;
};

}  // namespace dataset
