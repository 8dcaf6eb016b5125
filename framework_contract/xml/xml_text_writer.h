// XmlTextWriter: the concrete XmlWriter that writes UTF-8 XML to a Stream, a std::ostream or a
// std::string.
//
//   dataset::MemoryStream ms;
//   dataset::XmlTextWriter w(ms, nullptr);          // null encoding: UTF-8, no encoding= declared
//   w.WriteStartElement("a");
//   w.WriteString("x\r\ny");                        // <a>x&#xD;\ny
//   w.WriteEndElement();                            // </a> -- now in ms without Flush
//
//   std::string out;
//   dataset::XmlWriterSettings s;
//   s.Indent = true;
//   dataset::XmlTextWriter t(out, nullptr, s);
//
// Encoding: only UTF-8 is written. A null Encoding writes no encoding= in the declaration and no
// byte-order mark; Encoding::UTF8() declares encoding="utf-8" and starts a Stream or std::ostream
// with a byte-order mark; Encoding::UTF8NoBOM() declares it without the mark. A std::string target
// never gets a byte-order mark.
//
// Delivery: a std::string target receives every byte as it is written. For a Stream or
// std::ostream, bytes are gathered in a buffer and pushed at the latest when the root element is
// closed, after every call made at the document level (declaration, comments around the root),
// whenever 64 KiB have gathered, and on Flush, Close and destruction. So a caller that writes a
// whole document finds it complete in the target without calling Flush or Close. Writing a
// MemoryStream appends at its Position.
//
// Borrows the target, which must outlive the writer; never closes it. Not copyable. Not
// thread-safe.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/xml/encoding.h>
#include <quillomar/framework_contract/xml/ostream_adapter.h>
#include <quillomar/framework_contract/xml/stream.h>
#include <quillomar/framework_contract/xml/xml_writer.h>

namespace dataset {

class XmlTextWriter final : public XmlWriter {
 public:
  explicit XmlTextWriter(Stream& output, const Encoding* encoding = nullptr, XmlWriterSettings settings = {});
  explicit XmlTextWriter(std::ostream& output, const Encoding* encoding = nullptr, XmlWriterSettings settings = {});
  explicit XmlTextWriter(std::string& output, const Encoding* encoding = nullptr, XmlWriterSettings settings = {});
  // Pushes any buffered bytes to the target (errors are swallowed); does not close open elements.
  ~XmlTextWriter() override;

  const XmlWriterSettings& Settings() const noexcept { return settings_; }

  using XmlWriter::WriteAttributeString;
  using XmlWriter::WriteStartElement;

  void WriteStartDocument() override;
  void WriteStartDocument(bool standalone) override;
  void WriteEndDocument() override;
  void WriteStartElement(std::optional<std::string_view> prefix, std::string_view localName,
                         std::optional<std::string_view> ns) override;
  void WriteEndElement() override;
  void WriteFullEndElement() override;
  void WriteAttributeString(std::optional<std::string_view> prefix, std::string_view localName,
                            std::optional<std::string_view> ns, std::string_view value) override;
  void WriteString(std::string_view text) override;
  void WriteCData(std::string_view text) override;
  void WriteComment(std::string_view text) override;
  void WriteProcessingInstruction(std::string_view name, std::string_view text) override;
  void WriteWhitespace(std::string_view ws) override;
  void WriteRaw(std::string_view text) override;
  // Appends markup that the caller made of complete child elements of the open element, laid out
  // as this writer lays out elements: when indenting, each child begins with NewLineChars and
  // IndentChars repeated Depth() times. Unlike WriteRaw, the open element does not become mixed
  // content, so its end tag goes on a line of its own. The markup is not checked.
  void WriteRawChildren(std::string_view markup);
  // The number of open elements: the indentation level of a child of the innermost one.
  size_t Depth() const noexcept { return frames_.size(); }
  String LookupPrefix(std::string_view ns) const override;
  WriteState get_WriteState() const noexcept override;
  void Flush() override;
  void Close() override;

 private:
  struct Frame {
    size_t name_off, name_len;  // the qualified name in names_
    size_t ns_mark, ns_arena_mark;
    bool has_children = false;  // child elements, comments or PIs (for indentation)
    bool mixed = false;         // text was written inside
  };
  struct NsDecl {
    size_t prefix_off, prefix_len, uri_off, uri_len;  // in ns_arena_
  };
  struct AttrKey {
    size_t off, prefix_len, local_len, ns_len;  // prefix, local name and namespace in key_arena_
  };
  struct Snapshot {
    size_t out, names, frames, ns, ns_arena, keys, key_arena;
    bool tag_open, started, root_started, top_mixed, top_children;
  };

  void Init(const Encoding* encoding);
  // standalone: -1 not written, 0 "no", 1 "yes".
  void StartDocument(int standalone);
  void CheckWritable() const;
  Snapshot Save() const noexcept;
  void Restore(const Snapshot& s) noexcept;
  void Done();
  void Push();
  void CloseStartTag();
  void NewLine(size_t level);
  void BeforeMarkup();
  void EndElement(bool full);
  void Escape(std::string_view text, bool attribute);
  void WriteNamespaceAttribute(std::string_view prefix, std::string_view uri);
  void AddNamespace(std::string_view prefix, std::string_view uri);
  void WriteDeclaration(std::string_view declared, std::string_view uri);
  std::optional<std::string_view> LookupNs(std::string_view prefix) const noexcept;
  std::string_view DefaultNs() const noexcept;
  // A non-empty prefix bound to uri and not shadowed; nullopt when none.
  std::optional<std::string_view> FindPrefix(std::string_view uri) const noexcept;
  bool DeclaredHere(std::string_view prefix, std::string_view* uri) const noexcept;
  void GeneratePrefix();

  Stream* stream_ = nullptr;
  std::unique_ptr<OStreamAdapter> adapter_;
  std::string buffer_;
  std::string* out_;
  bool to_string_ = false;
  const Encoding* encoding_ = nullptr;
  XmlWriterSettings settings_;
  bool bom_pending_ = false;

  std::vector<Frame> frames_;
  std::string names_;
  std::vector<NsDecl> ns_;
  std::string ns_arena_;
  std::vector<AttrKey> keys_;  // attributes of the open start tag
  std::string key_arena_;

  bool tag_open_ = false;
  std::string open_ns_;  // namespace of the element whose start tag is open
  size_t open_prefix_len_ = 0;
  bool open_ns_fixed_ = false;  // the element's namespace was given, so xmlns may not change it
  bool started_ = false;
  bool root_started_ = false;
  bool closed_ = false;
  int generated_ = 0;
  std::string chosen_prefix_;
};

}  // namespace dataset
