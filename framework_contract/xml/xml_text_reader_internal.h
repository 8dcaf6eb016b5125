// XmlTextReaderInternal: read access to the parse tree behind an XmlTextReader, for the data reader's
// direct walk over the rows of a data document (framework_contract/data/xml_data_rows.cpp). Not for
// users: the tree is the reader's, and nothing here checks what the pull walk checks.
//
//   if (const TreeNode* e = XmlTextReaderInternal::CurrentElement(r))
//     for (const TreeNode* c = XmlTextReaderInternal::FirstChild(r, e); c; c = XmlTextReaderInternal::NextSibling(r, c))
//       ...
//
// Nodes stay valid while the reader is open. Names and values are NUL-terminated text in the
// reader's parse buffer, with line ends normalised and references not decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dataset {
class XmlTextReader;
struct XmlReaderSettings;
}  // namespace dataset

namespace dataset::internal {

struct TreeNode;  // opaque: a node of the parse tree

class XmlTextReaderInternal {
 public:
  enum class Kind { Element, Text, Other };  // Text: character data outside CDATA sections

  // The element the reader stands on (not on one of its attributes), or null when it is on another
  // kind of node or not reading.
  static const TreeNode* CurrentElement(const XmlTextReader& r) noexcept;
  static const TreeNode* FirstChild(const XmlTextReader& r, const TreeNode* n) noexcept;
  static const TreeNode* NextSibling(const XmlTextReader& r, const TreeNode* n) noexcept;
  static Kind KindOf(const XmlTextReader& r, const TreeNode* n) noexcept;
  // The element's qualified name as written.
  static const char* Name(const XmlTextReader& r, const TreeNode* n) noexcept;
  static bool HasAttributes(const XmlTextReader& r, const TreeNode* n) noexcept;
  // The text of a Text node, undecoded.
  static const char* Value(const XmlTextReader& r, const TreeNode* n) noexcept;
  // Whether a childless element was written as an empty-element tag (<a/>). Throws XmlException
  // as the pull walk does when the start tag is malformed.
  static bool IsEmptyTag(const XmlTextReader& r, const TreeNode* n);
  // The default namespace in scope inside the current element.
  static std::string_view DefaultNamespace(const XmlTextReader& r) noexcept;
  // The line and position the reader reports when it stands on the end tag of element n (which
  // has children).
  static void EndTagPosition(const XmlTextReader& r, const TreeNode* n, int64_t* line, int64_t* column);
  // Moves the reader from anywhere inside the element at depth `depth` of the current chain of
  // open elements to that element's end tag, as if every node in between had been read.
  static void MoveToEndTag(XmlTextReader& r, int depth);
  // Moves the reader from anywhere inside the element at depth `depth` to n, a child of that
  // element, as if every node in between had been read: n (or, when the settings skip it, the
  // next node reported) becomes current, checked as the pull walk checks it. Throws XmlException
  // as Read does (the reader is then in its error state).
  static void MoveToNode(XmlTextReader& r, int depth, const TreeNode* n);

  // For a reader in its initial state: decodes and checks its input (as the first Read would) and
  // returns the checked UTF-8 text, which stays valid and unchanged while the reader is open. Null
  // when the reader has begun reading or its input was refused (the first Read then raises the
  // refusal, as it would have).
  static const std::string_view* CheckedText(XmlTextReader& r);
  // A reader over text that is already checked UTF-8 (as CheckedText gives), which it does not
  // check again.
  static std::unique_ptr<XmlTextReader> OverCheckedText(std::string text, const XmlReaderSettings& settings);
  // For a reader in its initial state whose CheckedText was taken and found well formed: puts it
  // just past the root element, whose end tag ends at offset tail of the text, as if it had read
  // every node before; only the rest of the text is parsed. Lines and positions stay the document's.
  static void SkipToTail(XmlTextReader& r, size_t tail);
};

}  // namespace dataset::internal
