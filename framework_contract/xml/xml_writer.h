// XmlWriter: the abstract forward-only XML writer, and its settings.
//
//   dataset::MemoryStream ms;
//   dataset::XmlTextWriter w(ms, nullptr);                  // UTF-8
//   w.WriteStartDocument();
//   w.WriteStartElement("clients", "urn:c");                // <clients xmlns="urn:c">
//   w.WriteStartElement("client", "urn:c");                 // the default namespace is reused
//   w.WriteAttributeString("id", "7");
//   w.WriteString("Ann & Bob");                             // Ann &amp; Bob
//   w.WriteEndElement();
//   w.WriteEndElement();                                    // the document is now complete in ms
//
// Names: WriteStartElement(local) writes an unprefixed element in whatever default namespace is in
// scope; WriteStartElement(local, ns) puts it in ns, reusing the default namespace or an in-scope
// prefix for ns and otherwise declaring ns as the default namespace; WriteStartElement(prefix,
// local, ns) uses that prefix, declaring it unless it is already bound to ns. Attributes without a
// namespace get no prefix; an attribute in a namespace uses the given prefix, else an in-scope
// prefix for it, else a generated one ("p1", "p2", ...), declaring it on the element as needed. An
// attribute named xmlns or xmlns:p (or in http://www.w3.org/2000/xmlns/) is a namespace
// declaration and is written once. The prefix xml is always bound and never declared.
//
// Errors: text that XML 1.0 cannot carry (invalid UTF-8, NUL and other C0 controls except tab, LF,
// CR, lone surrogates, U+FFFE, U+FFFF) throws XmlException and nothing of that call is written;
// so does a repeated attribute. An invalid name or namespace use throws ArgumentException; a call
// in the wrong state (an attribute outside a start tag, a second root element, text outside the
// root, an end tag with nothing open, any write after Close) throws InvalidOperationException.
//
// A writer is a reference object (not copyable) and is not thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/values/string.h>

namespace dataset {

// Options of a writer. Each field states its default.
struct XmlWriterSettings {
  // Put each element on its own line, indented by its depth. Elements that contain text (mixed
  // content) are written without added white space inside them. Default false.
  bool Indent = false;
  // One level of indentation. Default two spaces.
  std::string IndentChars = "  ";
  // What starts a new line when indenting. Default "\n".
  std::string NewLineChars = "\n";
};

enum class WriteState : uint8_t {
  Start,    // nothing written yet
  Prolog,   // at the document level (before or after the root element)
  Element,  // inside a start tag: attributes may follow
  Content,  // inside an element's content
  Closed,
};

class XmlWriter {
 public:
  XmlWriter() = default;
  XmlWriter(const XmlWriter&) = delete;
  XmlWriter& operator=(const XmlWriter&) = delete;
  virtual ~XmlWriter();

  // Writes <?xml version="1.0"?> (with encoding="..." when the writer was given an Encoding, and
  // standalone="yes|no" when asked). Throws InvalidOperationException unless nothing was written.
  virtual void WriteStartDocument() = 0;
  virtual void WriteStartDocument(bool standalone) = 0;
  // Closes every open element and pushes all bytes to the target. Throws InvalidOperationException
  // when no root element was written.
  virtual void WriteEndDocument() = 0;

  // prefix and ns absent (std::nullopt) mean "not given"; see the file comment for the rules.
  virtual void WriteStartElement(std::optional<std::string_view> prefix, std::string_view localName,
                                 std::optional<std::string_view> ns) = 0;
  void WriteStartElement(std::string_view localName) { WriteStartElement(std::nullopt, localName, std::nullopt); }
  void WriteStartElement(std::string_view localName, std::string_view ns) {
    WriteStartElement(std::nullopt, localName, ns);
  }
  // Closes the current element: <a/> when nothing was written inside it, else </a>.
  virtual void WriteEndElement() = 0;
  // Closes the current element with an end tag even when it is empty: <a></a>.
  virtual void WriteFullEndElement() = 0;

  virtual void WriteAttributeString(std::optional<std::string_view> prefix, std::string_view localName,
                                    std::optional<std::string_view> ns, std::string_view value) = 0;
  void WriteAttributeString(std::string_view localName, std::string_view value) {
    WriteAttributeString(std::nullopt, localName, std::nullopt, value);
  }
  void WriteAttributeString(std::string_view localName, std::string_view ns, std::string_view value) {
    WriteAttributeString(std::nullopt, localName, ns, value);
  }

  // <local>value</local> (value escaped); the namespace rules are those of WriteStartElement.
  void WriteElementString(std::string_view localName, std::string_view value);
  void WriteElementString(std::string_view localName, std::string_view ns, std::string_view value);
  void WriteElementString(std::string_view prefix, std::string_view localName, std::string_view ns,
                          std::string_view value);

  // Escaped text: & < > as entity references, CR as &#xD; so that it survives reading. Writing ""
  // still ends the start tag (so the element closes as <a></a>). Outside the root element only
  // white space may be written.
  virtual void WriteString(std::string_view text) = 0;
  // A CDATA section; "]]>" inside text is split across two sections and a CR is written as &#xD;
  // between sections, so any text round-trips.
  virtual void WriteCData(std::string_view text) = 0;
  // <!--text-->; throws ArgumentException when text contains "--" or ends with "-".
  virtual void WriteComment(std::string_view text) = 0;
  // <?name text?>; throws ArgumentException for an invalid or reserved ("xml") target or text
  // containing "?>".
  virtual void WriteProcessingInstruction(std::string_view name, std::string_view text) = 0;
  // White space (space, tab, LF, CR) only; ArgumentException otherwise.
  virtual void WriteWhitespace(std::string_view ws) = 0;
  // Writes text as it is, without escaping or checking; the caller answers for well-formedness.
  virtual void WriteRaw(std::string_view text) = 0;

  // The prefix bound to ns in the current scope ("" when ns is the default namespace); a null
  // String when none is.
  virtual String LookupPrefix(std::string_view ns) const = 0;
  virtual WriteState get_WriteState() const noexcept = 0;

  // Pushes all written bytes to the target and flushes it.
  virtual void Flush() = 0;
  // Closes every open element, flushes, and ends the writer; later writes throw
  // InvalidOperationException. The target itself is not closed. Closing twice is fine.
  virtual void Close() = 0;
};

}  // namespace dataset
