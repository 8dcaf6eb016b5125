// XmlTextReader: the concrete XmlReader over text, a byte stream, a std::istream or a file.
//
//   dataset::MemoryStream ms(bytes);
//   dataset::XmlTextReader r(ms);                                   // bytes from ms's Position on
//   auto f = dataset::XmlTextReader::FromFile("clients.xml");       // std::unique_ptr<XmlTextReader>
//   dataset::XmlReaderSettings s;
//   s.IgnoreWhitespace = true;
//   dataset::StringReader text("<a/>");
//   dataset::XmlTextReader t(text, s);
//
// Input: a constructor takes all remaining input at once (the StringReader, Stream or std::istream
// is then at its end and may be destroyed). The reader keeps its own copy, or, from a stream that
// lends its bytes (Stream::ShareToEnd, as a MemoryStream does), a share of them that the stream's
// later writes do not change. Encodings: see
// xml_input.h (UTF-8 with or without a byte-order mark, UTF-16/32 with one, ISO-8859-1 and US-ASCII
// when declared; text from a StringReader is already UTF-8).
//
// What the reader refuses, with XmlException carrying line and position: bad encodings and bytes,
// characters outside XML 1.0, a DOCTYPE (no DTD is ever processed, no external entity is ever
// fetched), entity references other than the five predefined ones, character references to
// characters XML forbids, malformed or truncated markup, an empty document, text or a second
// element outside the root element, an undeclared prefix, a repeated attribute (also when two
// prefixes name one namespace URI), and nesting deeper than XmlReaderSettings::MaxDepth.
// Malformed markup, encoding and character errors and the document-level structure are checked on
// the first Read; the rest as the reader reaches the node.
//
// Line ends: CR LF and a lone CR become LF in text, attribute values, CDATA and comments; a
// character reference &#13; stays a CR. Attribute values are normalised as XML requires (a literal
// tab, LF or CR becomes a space; &#9; &#10; &#13; stay). White space outside the root element is
// not reported.
//
// Owns its input and parse tree. Not copyable or movable (subtree readers refer to it). Not
// thread-safe.
#pragma once

#include <filesystem>
#include <istream>
#include <memory>

#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_reader.h>

namespace dataset {

namespace internal {
// Makes readers constructed afterwards walk pugixml's tree through its public API instead of reading
// its node records directly (the fallback for other pugixml builds); for tests only.
void XmlReaderUseTreeApiForTesting(bool on);
class XmlTextReaderInternal;
}  // namespace internal

class XmlTextReader final : public XmlReader {
 public:
  // Throws ArgumentOutOfRangeException when settings.MaxDepth < 1 (in every constructor).
  explicit XmlTextReader(StringReader& input, const XmlReaderSettings& settings = {});
  explicit XmlTextReader(StringReader&& input, const XmlReaderSettings& settings = {});
  // Reads the stream from its Position to its end (a MemoryStream, FileStream, ...).
  explicit XmlTextReader(Stream& input, const XmlReaderSettings& settings = {});
  explicit XmlTextReader(std::istream& input, const XmlReaderSettings& settings = {});
  // Reads the whole file. Throws ArgumentException naming the path when it cannot be opened.
  static std::unique_ptr<XmlTextReader> FromFile(const std::filesystem::path& path,
                                                 const XmlReaderSettings& settings = {});
  ~XmlTextReader() override;

  const XmlReaderSettings& Settings() const noexcept;

  bool Read() override;
  ReadState get_ReadState() const noexcept override;
  bool get_EOF() const noexcept override;
  XmlNodeType NodeType() const noexcept override;
  std::string_view Name() const noexcept override;
  std::string_view LocalName() const noexcept override;
  std::string_view Prefix() const noexcept override;
  std::string_view NamespaceURI() const noexcept override;
  std::string_view Value() const noexcept override;
  int Depth() const noexcept override;
  bool IsEmptyElement() const noexcept override;
  int AttributeCount() const noexcept override;
  String GetAttribute(std::string_view localName, std::string_view namespaceURI) const override;
  String GetAttribute(std::string_view name) const override;
  String GetAttribute(int i) const override;
  bool MoveToAttribute(std::string_view localName, std::string_view namespaceURI) override;
  void MoveToAttribute(int i) override;
  bool MoveToFirstAttribute() override;
  bool MoveToNextAttribute() override;
  bool MoveToElement() override;
  String LookupNamespace(std::string_view prefix) const override;
  int64_t LineNumber() const override;
  int64_t LinePosition() const override;
  void Close() override;

 private:
  friend class internal::XmlTextReaderInternal;
  struct Impl;
  XmlTextReader(SharedBytes input, bool is_text, const XmlReaderSettings& settings);
  std::unique_ptr<Impl> impl_;
};

}  // namespace dataset
