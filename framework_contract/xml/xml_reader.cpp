// XmlReader: node-type names, the helpers built on the pull operations, and the subtree reader.
#include <quillomar/framework_contract/xml/xml_reader.h>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

// Supplies the parts of the pull reader that need no knowledge of the input: node-type names,
// helpers that are loops over the virtual Read, NodeType, Depth and Value, and a reader limited to
// one element. The helpers keep no state of their own; they leave their outcome in the reader's
// position, so where each one stops matters to the next call. The subtree reader forwards to the
// outer reader and moves it, so the two share one position. It compares depths to find its end
// and, when closed or destroyed, brings the outer reader to the element's last node.
const char* ToString(XmlNodeType type) noexcept {
  switch (type) {
    case XmlNodeType::None:
      return "None";
    case XmlNodeType::Element:
      return "Element";
    case XmlNodeType::Attribute:
      return "Attribute";
    case XmlNodeType::Text:
      return "Text";
    case XmlNodeType::CDATA:
      return "CDATA";
    case XmlNodeType::ProcessingInstruction:
      return "ProcessingInstruction";
    case XmlNodeType::Comment:
      return "Comment";
    case XmlNodeType::Whitespace:
      return "Whitespace";
    case XmlNodeType::SignificantWhitespace:
      return "SignificantWhitespace";
    case XmlNodeType::EndElement:
      return "EndElement";
    case XmlNodeType::XmlDeclaration:
      return "XmlDeclaration";
  }
  return "?";
}

namespace {

// These are the types that ReadString joins; any other type, a comment included, ends its run.
bool IsTextual(XmlNodeType t) {
  return t == XmlNodeType::Text || t == XmlNodeType::CDATA || t == XmlNodeType::Whitespace ||
         t == XmlNodeType::SignificantWhitespace;
}

// A reader over one element of an outer reader and its descendants. Borrows the outer reader.
class XmlSubtreeReader final : public XmlReader {
 public:
  // The outer reader must already be on the element, as ReadSubtree checks, because its depth now
  // becomes depth 0 of the subtree. Nothing is moved yet.
  explicit XmlSubtreeReader(XmlReader& outer) : outer_(outer), start_depth_(outer.Depth()) {}
  // Finish reads on through the outer reader and may throw on malformed input; an exception
  // leaving a destructor would end the program.
  ~XmlSubtreeReader() override {
    try {
      Finish();
    } catch (...) {
      // The outer reader keeps the error and raises it again on its next call.
    }
  }

  bool Read() override {
    switch (state_) {
      case ReadState::Initial:
        // The outer reader already stands on the element, so the first Read only makes it visible.
        // Moving here would lose the element's start tag.
        state_ = ReadState::Interactive;
        return true;
      case ReadState::Interactive:
        break;
      default:
        return false;
    }
    // An attribute lies one level deeper than its element, so without this step AtEnd would miss
    // the end when the caller stopped on an attribute of an empty element.
    outer_.MoveToElement();
    // Tested before the outer reader moves, so that it stays on the last node of the subtree and
    // does not run into what follows.
    if (AtEnd()) {
      state_ = ReadState::EndOfFile;
      return false;
    }
    if (!outer_.Read()) {
      state_ = ReadState::EndOfFile;
      return false;
    }
    return true;
  }
  ReadState get_ReadState() const noexcept override { return state_; }
  bool get_EOF() const noexcept override { return state_ == ReadState::EndOfFile; }
  // This and the accessors below show the outer node only between the first Read and the end;
  // outside that span they answer as if there were no node.
  XmlNodeType NodeType() const noexcept override { return Live() ? outer_.NodeType() : XmlNodeType::None; }
  std::string_view Name() const noexcept override { return Live() ? outer_.Name() : std::string_view(); }
  std::string_view LocalName() const noexcept override { return Live() ? outer_.LocalName() : std::string_view(); }
  std::string_view Prefix() const noexcept override { return Live() ? outer_.Prefix() : std::string_view(); }
  std::string_view NamespaceURI() const noexcept override {
    return Live() ? outer_.NamespaceURI() : std::string_view();
  }
  std::string_view Value() const noexcept override { return Live() ? outer_.Value() : std::string_view(); }
  // With the element at outer depth 3, the element and its end tag report 0 and a direct child
  // reports 4 - 3 = 1.
  int Depth() const noexcept override { return Live() ? outer_.Depth() - start_depth_ : 0; }
  bool IsEmptyElement() const noexcept override { return Live() && outer_.IsEmptyElement(); }
  int AttributeCount() const noexcept override { return Live() ? outer_.AttributeCount() : 0; }
  String GetAttribute(std::string_view localName, std::string_view namespaceURI) const override {
    return Live() ? outer_.GetAttribute(localName, namespaceURI) : String();
  }
  String GetAttribute(std::string_view name) const override { return Live() ? outer_.GetAttribute(name) : String(); }
  String GetAttribute(int i) const override {
    if (!Live()) throw ArgumentOutOfRangeException("attribute index " + std::to_string(i) + " on no node");
    return outer_.GetAttribute(i);
  }
  bool MoveToAttribute(std::string_view localName, std::string_view namespaceURI) override {
    return Live() && outer_.MoveToAttribute(localName, namespaceURI);
  }
  void MoveToAttribute(int i) override {
    if (!Live()) throw ArgumentOutOfRangeException("attribute index " + std::to_string(i) + " on no node");
    outer_.MoveToAttribute(i);
  }
  bool MoveToFirstAttribute() override { return Live() && outer_.MoveToFirstAttribute(); }
  bool MoveToNextAttribute() override { return Live() && outer_.MoveToNextAttribute(); }
  bool MoveToElement() override { return Live() && outer_.MoveToElement(); }
  String LookupNamespace(std::string_view prefix) const override {
    return Live() ? outer_.LookupNamespace(prefix) : String();
  }
  int64_t LineNumber() const override { return Live() ? outer_.LineNumber() : 0; }
  int64_t LinePosition() const override { return Live() ? outer_.LinePosition() : 0; }
  // If Finish throws, the state stays EndOfFile, not Closed; a second Close then finds nothing to
  // finish and sets Closed.
  void Close() override {
    Finish();
    state_ = ReadState::Closed;
  }

 private:
  bool Live() const noexcept { return state_ == ReadState::Interactive; }
  // True when the outer reader is on the last node of the subtree.
  bool AtEnd() const {
    // A nested element of the same name lies deeper, so depth alone tells its end tag from the one
    // that ends the subtree.
    if (outer_.Depth() != start_depth_) return false;
    XmlNodeType t = outer_.NodeType();
    return t == XmlNodeType::EndElement || (t == XmlNodeType::Element && outer_.IsEmptyElement());
  }
  // Moves the outer reader to the last node of the subtree.
  void Finish() {
    if (state_ != ReadState::Initial && state_ != ReadState::Interactive) return;
    // Set before the outer reader moves, so that if a Read below throws out of Close, the
    // destructor does not try again.
    state_ = ReadState::EndOfFile;
    // After an error or at its end the outer reader has no node to move from.
    if (outer_.get_ReadState() != ReadState::Interactive) return;
    outer_.MoveToElement();
    // Runs even when the subtree was never read, so the outer reader passes over the unread
    // content, and a malformed part of it still raises its error.
    while (!AtEnd())
      if (!outer_.Read()) break;
  }

  XmlReader& outer_;
  int start_depth_;
  ReadState state_ = ReadState::Initial;
};

}  // namespace

XmlReader::~XmlReader() = default;

bool XmlReader::HasValue() const noexcept {
  XmlNodeType t = NodeType();
  return t != XmlNodeType::None && t != XmlNodeType::Element && t != XmlNodeType::EndElement;
}

void XmlReader::ThrowHere(const std::string& message) const {
  throw XmlException(message, LineNumber(), LinePosition());
}

// Looks at the current node before reading, so a reader already on content does not move and
// repeated calls are harmless. Before the first Read the type is None, which falls to the default
// and starts the reading.
XmlNodeType XmlReader::MoveToContent() {
  do {
    switch (NodeType()) {
      case XmlNodeType::Attribute:
        MoveToElement();
        return NodeType();
      case XmlNodeType::Element:
      case XmlNodeType::EndElement:
      case XmlNodeType::Text:
      case XmlNodeType::CDATA:
        return NodeType();
      default:
        break;
    }
  } while (Read());
  return NodeType();
}

void XmlReader::Skip() {
  if (get_ReadState() != ReadState::Interactive) {
    // In the Error state Read throws the stored error again, and in the Initial state it moves to
    // the first node. At the end or after Close nothing happens.
    if (get_ReadState() == ReadState::Initial || get_ReadState() == ReadState::Error) Read();
    return;
  }
  MoveToElement();
  if (NodeType() == XmlNodeType::Element && !IsEmptyElement()) {
    const int depth = Depth();
    // Stops at the first node that is no deeper than the start tag, which is the element's own end
    // tag. From a in a document where a holds only b, b has depth 1 and is passed, and the end tag
    // of a has depth 0.
    while (Read() && Depth() > depth) {
    }
    // Read may also have stopped the loop by returning false; then there is no end tag to step
    // over.
    if (NodeType() == XmlNodeType::EndElement && Depth() == depth) Read();
  } else {
    Read();
  }
}

std::unique_ptr<XmlReader> XmlReader::ReadSubtree() {
  // An attribute does not count as its element here; a caller on one must call MoveToElement
  // first.
  if (get_ReadState() != ReadState::Interactive || NodeType() != XmlNodeType::Element)
    throw InvalidOperationException(std::string("ReadSubtree needs an element, not a node of type ") +
                                    ToString(NodeType()));
  return std::make_unique<XmlSubtreeReader>(*this);
}

std::string XmlReader::ReadString() {
  std::string result;
  if (get_ReadState() != ReadState::Interactive) return result;
  MoveToElement();
  if (NodeType() == XmlNodeType::Element) {
    if (IsEmptyElement()) return result;
    if (!Read()) return result;
  }
  // A comment ends the run: for text a, a comment and text b the result is "a", where
  // ReadElementContentAsString gives "ab".
  while (IsTextual(NodeType())) {
    // Value is a view that the next Read invalidates, so it is copied first.
    result.append(Value());
    if (!Read()) break;
  }
  return result;
}

std::string XmlReader::ReadElementContentAsString() {
  MoveToElement();
  if (NodeType() != XmlNodeType::Element)
    ThrowHere(std::string("expected an element with text content, found a node of type ") + ToString(NodeType()));
  std::string result;
  // An empty element has no end tag, so a single Read is enough to move past it.
  if (IsEmptyElement()) {
    Read();
    return result;
  }
  // Copied because the view from Name does not survive the first Read, and the messages below need
  // it.
  std::string element(Name());
  while (Read()) {
    switch (NodeType()) {
      case XmlNodeType::Text:
      case XmlNodeType::CDATA:
      case XmlNodeType::Whitespace:
      case XmlNodeType::SignificantWhitespace:
        result.append(Value());
        break;
      // A child element throws below, so the first end tag met is the element's own.
      case XmlNodeType::EndElement:
        Read();
        return result;
      case XmlNodeType::Element:
        ThrowHere("element '" + element + "' has a child element '" + std::string(Name()) +
                  "' where only text is expected");
      default:
        break;  // comments and processing instructions
    }
  }
  ThrowHere("the input ends inside element '" + element + "'");
}

std::string XmlReader::ReadElementContentAsString(std::string_view localName, std::string_view namespaceURI) {
  MoveToElement();
  // Another kind of node skips this test and gets its error from the overload called below. White
  // space and comments are not skipped, so the reader must already be on the element.
  if (NodeType() == XmlNodeType::Element && (LocalName() != localName || NamespaceURI() != namespaceURI))
    ThrowHere("expected element '" + std::string(localName) + "' in namespace '" + std::string(namespaceURI) +
              "', found '" + std::string(LocalName()) + "' in '" + std::string(NamespaceURI()) + "'");
  return ReadElementContentAsString();
}

// Moves the reader past nodes that are not content even when the answer is false; it then stays on
// the content node found.
bool XmlReader::IsStartElement() { return MoveToContent() == XmlNodeType::Element; }

bool XmlReader::IsStartElement(std::string_view localName, std::string_view namespaceURI) {
  return MoveToContent() == XmlNodeType::Element && LocalName() == localName && NamespaceURI() == namespaceURI;
}

void XmlReader::ReadStartElement() {
  if (MoveToContent() != XmlNodeType::Element)
    ThrowHere(std::string("expected an element, found a node of type ") + ToString(NodeType()));
  // For an empty element this moves past the whole element, so no ReadEndElement may be paired
  // with it.
  Read();
}

void XmlReader::ReadStartElement(std::string_view localName, std::string_view namespaceURI) {
  if (!IsStartElement(localName, namespaceURI))
    ThrowHere("expected element '" + std::string(localName) + "' in namespace '" + std::string(namespaceURI) + "'");
  Read();
}

// Does not check which element is closed. Text or a child element still unread before the end tag
// counts as content and raises the error.
void XmlReader::ReadEndElement() {
  if (MoveToContent() != XmlNodeType::EndElement)
    ThrowHere(std::string("expected an end tag, found a node of type ") + ToString(NodeType()));
  Read();
}

}  // namespace dataset
