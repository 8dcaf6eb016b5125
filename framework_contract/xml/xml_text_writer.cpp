// XmlTextWriter: escaping with character checks in one pass, namespace scopes in flat arenas, and
// a buffer pushed to the target at the document level and in 64 KiB chunks.
#include <quillomar/framework_contract/xml/xml_text_writer.h>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/xml_chars.h>

namespace dataset {
namespace {

using xml_chars::kXmlNamespace;
using xml_chars::kXmlnsNamespace;

// A threshold rather than a cap: Done compares the buffer with it only after a whole call, so one
// long text can make a larger write.
constexpr size_t kChunk = 64 * 1024;

[[noreturn]] void BadText(std::string_view text, size_t at) { throw XmlException(xml_chars::BadTextMessage(text, at)); }

// FindInvalidXmlChar returns the text's size when nothing is wrong, whereas AppendEscaped, used by
// Escape, returns npos; the two results must not be tested alike.
void CheckChars(std::string_view text) {
  size_t bad = xml_chars::FindInvalidXmlChar(text);
  if (bad != text.size()) BadText(text, bad);
}

void CheckNCName(std::string_view name, const char* what) {
  if (!xml_chars::IsNCName(name))
    throw ArgumentException("'" + std::string(name) + "' is not a valid " + what + " (an XML name without ':')");
}

}  // namespace

XmlWriter::~XmlWriter() = default;

// With neither prefix nor namespace given, XmlTextWriter puts the element in the default namespace
// in scope. An empty value still goes through WriteString, which closes the start tag, so the
// result there is <a></a> and not <a/>.
void XmlWriter::WriteElementString(std::string_view localName, std::string_view value) {
  WriteStartElement(std::nullopt, localName, std::nullopt);
  WriteString(value);
  WriteEndElement();
}

void XmlWriter::WriteElementString(std::string_view localName, std::string_view ns, std::string_view value) {
  WriteStartElement(std::nullopt, localName, ns);
  WriteString(value);
  WriteEndElement();
}

void XmlWriter::WriteElementString(std::string_view prefix, std::string_view localName, std::string_view ns,
                                   std::string_view value) {
  WriteStartElement(prefix, localName, ns);
  WriteString(value);
  WriteEndElement();
}

// The stream is held by pointer and the destructor may still write to it, so it must outlive the
// writer.
XmlTextWriter::XmlTextWriter(Stream& output, const Encoding* encoding, XmlWriterSettings settings)
    : stream_(&output), out_(&buffer_), settings_(std::move(settings)) {
  Init(encoding);
}

XmlTextWriter::XmlTextWriter(std::ostream& output, const Encoding* encoding, XmlWriterSettings settings)
    : adapter_(std::make_unique<OStreamAdapter>(output)), out_(&buffer_), settings_(std::move(settings)) {
  stream_ = adapter_.get();
  Init(encoding);
}

// Output is appended straight to the caller's string, after whatever it already holds. No stream
// is set, and Push does nothing for this target.
XmlTextWriter::XmlTextWriter(std::string& output, const Encoding* encoding, XmlWriterSettings settings)
    : out_(&output), to_string_(true), settings_(std::move(settings)) {
  Init(encoding);
}

void XmlTextWriter::Init(const Encoding* encoding) {
  encoding_ = encoding;
  // The mark is only noted here; Push writes it ahead of the first bytes. A string target gets
  // none.
  bom_pending_ = !to_string_ && encoding != nullptr && encoding->EmitsByteOrderMark();
  CheckChars(settings_.IndentChars);
  CheckChars(settings_.NewLineChars);
  // Indentation is inserted between elements, so anything but white space would become document
  // text.
  if (!xml_chars::IsAllWhitespace(settings_.IndentChars) || !xml_chars::IsAllWhitespace(settings_.NewLineChars))
    throw ArgumentException("XmlWriterSettings: IndentChars and NewLineChars must be white space");
}

// Hands over what is buffered but ends no open elements; a complete document needs
// WriteEndDocument or Close first.
XmlTextWriter::~XmlTextWriter() {
  try {
    Push();
  } catch (...) {
    // A destructor cannot report the failure; Flush or Close would have.
  }
}

void XmlTextWriter::CheckWritable() const {
  if (closed_) throw InvalidOperationException("the XML writer is closed");
}

// Records sizes instead of copying contents: the guarded calls only append, so cutting back to
// these sizes undoes them. The initialisers are positional and must follow the field order of
// Snapshot; the last two stand for the top frame's flags, filled in below when an element is open.
XmlTextWriter::Snapshot XmlTextWriter::Save() const noexcept {
  Snapshot s{out_->size(),
             names_.size(),
             frames_.size(),
             ns_.size(),
             ns_arena_.size(),
             keys_.size(),
             key_arena_.size(),
             tag_open_,
             started_,
             root_started_,
             false,
             false};
  if (!frames_.empty()) {
    s.top_mixed = frames_.back().mixed;
    s.top_children = frames_.back().has_children;
  }
  return s;
}

// Valid only while nothing has been pushed and no frame opened or closed since Save. After a push
// the buffer would be shorter than s.out, and resize would pad it instead of cutting it; hence
// callers run Done after their try block.
void XmlTextWriter::Restore(const Snapshot& s) noexcept {
  out_->resize(s.out);
  names_.resize(s.names);
  frames_.resize(s.frames);
  ns_.resize(s.ns);
  ns_arena_.resize(s.ns_arena);
  keys_.resize(s.keys);
  key_arena_.resize(s.key_arena);
  tag_open_ = s.tag_open;
  started_ = s.started;
  root_started_ = s.root_started;
  if (!frames_.empty()) {
    frames_.back().mixed = s.top_mixed;
    frames_.back().has_children = s.top_children;
  }
}

// Ends each successful write. With no element open, everything goes out at once; inside the root,
// output waits until the buffer reaches kChunk. Call it last, since pushed text can no longer be
// rolled back.
void XmlTextWriter::Done() {
  if (!to_string_ && (frames_.empty() || out_->size() >= kChunk)) Push();
}

void XmlTextWriter::Push() {
  // Returning on an empty buffer also means that a document with no output gets no byte-order
  // mark.
  if (to_string_ || out_->empty()) return;
  if (bom_pending_) {
    stream_->Write("\xEF\xBB\xBF", 3);
    bom_pending_ = false;
  }
  stream_->Write(out_->data(), out_->size());
  // Cleared only after Write returns, so if it throws the text is still in the buffer.
  out_->clear();
}

// The '>' is held back so that attributes can still be added and EndElement can choose "/>".
// Whatever writes content into an element must call this first.
void XmlTextWriter::CloseStartTag() {
  if (tag_open_) {
    out_->push_back('>');
    tag_open_ = false;
  }
}

void XmlTextWriter::NewLine(size_t level) {
  out_->append(settings_.NewLineChars);
  for (size_t i = 0; i < level; ++i) out_->append(settings_.IndentChars);
}

// Prepares for a child element, comment or processing instruction.
void XmlTextWriter::BeforeMarkup() {
  if (!frames_.empty()) {
    CloseStartTag();
    Frame& top = frames_.back();
    top.has_children = true;
    // Runs before the child's frame is pushed, so the number of open elements is the child's
    // level: a child of the root gets one indent. Mixed content gets none, because added white
    // space would alter its text.
    if (settings_.Indent && !top.mixed) NewLine(frames_.size());
  } else if (settings_.Indent && started_) {
    // Between document-level items only; started_ is still false for the first one, so the output
    // does not begin with a line break.
    NewLine(0);
  }
  started_ = true;
}

// Throws on a bad character, by which time part of the text may be in the buffer. Callers
// therefore either wrap it in Save and Restore or have checked the text beforehand.
void XmlTextWriter::Escape(std::string_view text, bool attribute) {
  const size_t bad = xml_chars::AppendEscaped(*out_, text, attribute);
  if (bad != std::string_view::npos) BadText(text, bad);
}

// Searches from the newest declaration back, so an inner one hides an outer one with the same
// prefix. The returned view may point into ns_arena_ and is good only until that string changes.
std::optional<std::string_view> XmlTextWriter::LookupNs(std::string_view prefix) const noexcept {
  if (prefix == "xml") return kXmlNamespace;
  for (size_t i = ns_.size(); i-- > 0;) {
    const NsDecl& d = ns_[i];
    if (std::string_view(ns_arena_).substr(d.prefix_off, d.prefix_len) == prefix)
      return std::string_view(ns_arena_).substr(d.uri_off, d.uri_len);
  }
  // An undeclared default namespace means "no namespace", which is a valid answer; any other
  // undeclared prefix is a failure, reported as nullopt. DefaultNs relies on this when it
  // dereferences the result unchecked.
  if (prefix.empty()) return std::string_view();
  return std::nullopt;
}

std::string_view XmlTextWriter::DefaultNs() const noexcept { return *LookupNs(std::string_view()); }

std::optional<std::string_view> XmlTextWriter::FindPrefix(std::string_view uri) const noexcept {
  if (uri == kXmlNamespace) return std::string_view("xml");
  for (size_t i = ns_.size(); i-- > 0;) {
    const NsDecl& d = ns_[i];
    // Default declarations are passed over because attributes cannot use them; WriteStartElement
    // tests the default namespace itself before calling.
    if (d.prefix_len == 0) continue;
    if (std::string_view(ns_arena_).substr(d.uri_off, d.uri_len) != uri) continue;
    std::string_view p = std::string_view(ns_arena_).substr(d.prefix_off, d.prefix_len);
    // Rejects a hidden prefix. If an outer element binds p to A and an inner one binds p to B, a
    // search for A finds the outer entry, but p now means B.
    if (LookupNs(p) == uri) return p;
  }
  return std::nullopt;
}

bool XmlTextWriter::DeclaredHere(std::string_view prefix, std::string_view* uri) const noexcept {
  // Entries from ns_mark on belong to the innermost open element, so a declaration on an ancestor
  // does not count as a repeat.
  size_t from = frames_.empty() ? 0 : frames_.back().ns_mark;
  for (size_t i = from; i < ns_.size(); ++i) {
    const NsDecl& d = ns_[i];
    if (std::string_view(ns_arena_).substr(d.prefix_off, d.prefix_len) == prefix) {
      *uri = std::string_view(ns_arena_).substr(d.uri_off, d.uri_len);
      return true;
    }
  }
  return false;
}

// Stores offsets, which stay right when the arena reallocates: with 10 bytes present, prefix "ab"
// and a 5-byte URI give 10, 2, 12, 5. The arguments must not be views into ns_arena_, as the first
// append may move it before the second reads.
void XmlTextWriter::AddNamespace(std::string_view prefix, std::string_view uri) {
  NsDecl d{ns_arena_.size(), prefix.size(), ns_arena_.size() + prefix.size(), uri.size()};
  ns_arena_.append(prefix);
  ns_arena_.append(uri);
  ns_.push_back(d);
}

void XmlTextWriter::WriteNamespaceAttribute(std::string_view prefix, std::string_view uri) {
  if (prefix.empty()) {
    out_->append(" xmlns=\"");
  } else {
    out_->append(" xmlns:");
    out_->append(prefix);
    out_->append("=\"");
  }
  Escape(uri, true);
  out_->push_back('"');
}

// Counts on until the name is unbound in the current scope, so a generated prefix hides no
// declaration. The result stays in chosen_prefix_ until the next call or assignment.
void XmlTextWriter::GeneratePrefix() {
  do {
    // Built in a new string and moved in: g++ 12 at -O3 reports a false -Wrestrict overlap for "p"
    // plus a temporary std::string, and for a literal assigned over an existing string.
    std::string prefix("p");
    prefix += std::to_string(++generated_);
    chosen_prefix_ = std::move(prefix);
  } while (LookupNs(chosen_prefix_));
}

// A negative standalone leaves the attribute out; 0 writes "no" and 1 writes "yes".
void XmlTextWriter::StartDocument(int standalone) {
  CheckWritable();
  // started_ is also set by comments, white space and raw text, since the XML declaration must be
  // the very first thing in a document.
  if (started_) throw InvalidOperationException("WriteStartDocument must be the first call on a writer");
  out_->append("<?xml version=\"1.0\"");
  if (encoding_) {
    out_->append(" encoding=\"");
    out_->append(encoding_->WebName());
    out_->push_back('"');
  }
  if (standalone >= 0) out_->append(standalone ? " standalone=\"yes\"" : " standalone=\"no\"");
  out_->append("?>");
  started_ = true;
  Done();
}

void XmlTextWriter::WriteStartDocument() { StartDocument(-1); }
void XmlTextWriter::WriteStartDocument(bool standalone) { StartDocument(standalone ? 1 : 0); }

void XmlTextWriter::WriteEndDocument() {
  CheckWritable();
  if (!root_started_) throw InvalidOperationException("the document has no root element");
  while (!frames_.empty()) EndElement(false);
  Push();
}

// Settles prefix and namespace and makes its checks before BeforeMarkup, so a refused call leaves
// the output and open elements as they were. A missing ns_arg means "take what is in scope", while
// an empty one asks for no namespace.
void XmlTextWriter::WriteStartElement(std::optional<std::string_view> prefix_arg, std::string_view localName,
                                      std::optional<std::string_view> ns_arg) {
  CheckWritable();
  CheckNCName(localName, "element name");
  if (prefix_arg && !prefix_arg->empty()) CheckNCName(*prefix_arg, "prefix");
  if (frames_.empty() && root_started_) throw InvalidOperationException("a document has only one root element");

  std::string_view prefix;
  std::string_view uri;
  bool declare = false;
  bool fixed = true;
  if (!ns_arg) {
    if (prefix_arg && !prefix_arg->empty()) {
      if (*prefix_arg == "xmlns") throw ArgumentException("an element name cannot have the prefix 'xmlns'");
      std::optional<std::string_view> u = LookupNs(*prefix_arg);
      if (!u) throw ArgumentException("the prefix '" + std::string(*prefix_arg) + "' is not declared");
      prefix = *prefix_arg;
      uri = *u;
    } else {
      uri = DefaultNs();
      // The namespace was only inherited, so a later xmlns attribute on this start tag may still
      // replace it; see WriteDeclaration.
      fixed = false;
    }
  } else {
    uri = *ns_arg;
    if (!prefix_arg) {
      // Order of preference: the default namespace, then a prefix already in scope, then a new
      // default declaration on this element.
      if (DefaultNs() == uri) {
        // unprefixed, in the default namespace
      } else if (std::optional<std::string_view> p = FindPrefix(uri)) {
        chosen_prefix_.assign(*p);
        prefix = chosen_prefix_;
      } else {
        declare = true;
      }
    } else if (prefix_arg->empty()) {
      // Can also undo a default: with "urn:a" in force, an empty prefix and empty URI write
      // xmlns="".
      declare = DefaultNs() != uri;
    } else {
      prefix = *prefix_arg;
      if (prefix == "xmlns") throw ArgumentException("an element name cannot have the prefix 'xmlns'");
      if (prefix == "xml") {
        if (uri != kXmlNamespace) throw ArgumentException("the prefix 'xml' is bound to " + std::string(kXmlNamespace));
      } else {
        if (uri.empty()) throw ArgumentException("the prefix '" + std::string(prefix) + "' cannot name no namespace");
        std::optional<std::string_view> u = LookupNs(prefix);
        // A prefix bound to another URI further out is simply declared again, hiding the outer
        // binding until this element ends.
        declare = !u || *u != uri;
      }
    }
    if (prefix.empty() && (uri == kXmlNamespace || uri == kXmlnsNamespace))
      throw ArgumentException(std::string(uri) + " cannot be the default namespace");
    if (!prefix.empty() && prefix != "xml" && (uri == kXmlNamespace || uri == kXmlnsNamespace))
      throw ArgumentException("no prefix other than 'xml' may be bound to " + std::string(uri));
    // Must come before BeforeMarkup: the declaration is escaped below without a Save, so a bad
    // character has to be found while nothing has been written.
    if (declare) CheckChars(uri);
  }

  BeforeMarkup();
  root_started_ = true;
  open_ns_.assign(uri);
  // The marks are taken before AddNamespace, so this element's own declarations lie beyond them
  // and EndElement can drop them by truncating. Names are stacked the same way: inside r, the
  // element p:item has offset 1 and length 6 in "rp:item".
  Frame f{names_.size(), 0, ns_.size(), ns_arena_.size()};
  names_.append(prefix);
  if (!prefix.empty()) names_.push_back(':');
  names_.append(localName);
  f.name_len = names_.size() - f.name_off;
  frames_.push_back(f);
  out_->push_back('<');
  out_->append(names_, f.name_off, f.name_len);
  open_prefix_len_ = prefix.size();
  open_ns_fixed_ = fixed;
  if (declare) {
    AddNamespace(prefix, open_ns_);
    WriteNamespaceAttribute(prefix, open_ns_);
  }
  tag_open_ = true;
  // Attribute keys are needed for one start tag only, because opening a child closes its parent's
  // tag.
  keys_.clear();
  key_arena_.clear();
  Done();
}

void XmlTextWriter::EndElement(bool full) {
  if (frames_.empty()) throw InvalidOperationException("no element is open");
  const Frame f = frames_.back();
  // tag_open_ still being set means nothing was written inside the element, so the short form is
  // possible unless full forbids it.
  if (tag_open_ && !full) {
    out_->append("/>");
    tag_open_ = false;
  } else {
    CloseStartTag();
    // The end tag gets its own line only after child markup without text; the frame is still on
    // the stack, hence the minus one for the element's own level.
    if (settings_.Indent && f.has_children && !f.mixed) NewLine(frames_.size() - 1);
    out_->append("</");
    out_->append(names_, f.name_off, f.name_len);
    out_->push_back('>');
  }
  // Cuts the stacks back to where this element began, which ends the scope of its declarations and
  // removes its name.
  ns_.resize(f.ns_mark);
  ns_arena_.resize(f.ns_arena_mark);
  names_.resize(f.name_off);
  frames_.pop_back();
}

void XmlTextWriter::WriteEndElement() {
  CheckWritable();
  EndElement(false);
  Done();
}

// Writes <a></a> even when the element is empty, where WriteEndElement would write <a/>.
void XmlTextWriter::WriteFullEndElement() {
  CheckWritable();
  EndElement(true);
  Done();
}

// Expects an open start tag, which WriteAttributeString has checked. An empty declared prefix
// means the default namespace.
void XmlTextWriter::WriteDeclaration(std::string_view declared, std::string_view uri) {
  if (!declared.empty()) CheckNCName(declared, "namespace prefix");
  if (declared == "xmlns") throw ArgumentException("the prefix 'xmlns' cannot be declared");
  if (declared == "xml") {
    if (uri != kXmlNamespace) throw ArgumentException("the prefix 'xml' cannot be bound to another namespace");
    return;  // always bound; nothing to write
  }
  if (uri == kXmlNamespace || uri == kXmlnsNamespace)
    throw ArgumentException("no prefix other than 'xml' may be bound to " + std::string(uri));
  if (!declared.empty() && uri.empty())
    throw ArgumentException("the prefix '" + std::string(declared) + "' cannot be bound to no namespace");
  CheckChars(uri);
  std::string_view here;
  if (DeclaredHere(declared, &here)) {
    // Happens when WriteStartElement has already written the declaration and the caller then
    // supplies the same one as an attribute; writing it again would repeat an attribute.
    if (here == uri) return;  // already declared on this element
    throw ArgumentException("the prefix '" + std::string(declared) + "' is declared twice in one start tag");
  }
  const Frame& top = frames_.back();
  std::string_view element_prefix = std::string_view(names_).substr(top.name_off, open_prefix_len_);
  // The element's name is already in the output, so rebinding its prefix would silently change its
  // namespace. Only an unprefixed element started without a namespace may follow the new default.
  if (declared == element_prefix && open_ns_ != uri) {
    if (open_ns_fixed_ || !declared.empty())
      throw ArgumentException("declaring '" + std::string(declared) + "' as " + std::string(uri) +
                              " would change the namespace of the element being written");
    open_ns_.assign(uri);  // an element written without a namespace takes the declared default
  }
  for (const AttrKey& k : keys_) {
    std::string_view kp = std::string_view(key_arena_).substr(k.off, k.prefix_len);
    std::string_view kn = std::string_view(key_arena_).substr(k.off + k.prefix_len + k.local_len, k.ns_len);
    // An attribute written earlier in this tag resolved its prefix through an outer declaration;
    // rebinding that prefix here would change its meaning. A new default is harmless, as
    // unprefixed attributes have no namespace.
    if (!declared.empty() && kp == declared && kn != uri)
      throw ArgumentException("declaring '" + std::string(declared) +
                              "' would change the namespace of an attribute already written");
  }
  AddNamespace(declared, uri);
  WriteNamespaceAttribute(declared, uri);
}

void XmlTextWriter::WriteAttributeString(std::optional<std::string_view> prefix_arg, std::string_view localName,
                                         std::optional<std::string_view> ns_arg, std::string_view value) {
  CheckWritable();
  if (!tag_open_) throw InvalidOperationException("an attribute can only be written right after a start tag");
  const bool no_prefix = !prefix_arg || prefix_arg->empty();
  // A declaration can arrive as prefix "xmlns", as the xmlns namespace URI, or as the bare name
  // "xmlns", which alone declares the default namespace.
  if ((prefix_arg && *prefix_arg == "xmlns") || (ns_arg && *ns_arg == kXmlnsNamespace) ||
      (no_prefix && localName == "xmlns")) {
    std::string_view declared = (no_prefix && localName == "xmlns") ? std::string_view() : localName;
    if (!no_prefix && *prefix_arg != "xmlns")
      throw ArgumentException("'" + std::string(*prefix_arg) + ":" + std::string(localName) +
                              "' in the xmlns namespace is not a namespace declaration");
    Snapshot s = Save();
    try {
      WriteDeclaration(declared, value);
    } catch (...) {
      Restore(s);
      throw;
    }
    Done();
    return;
  }
  CheckNCName(localName, "attribute name");
  if (!no_prefix) CheckNCName(*prefix_arg, "prefix");

  std::string_view prefix;
  std::string_view uri;
  bool declare = false;
  // Without prefix and namespace the URI stays empty: the default namespace applies to elements,
  // not to attributes.
  if (!ns_arg) {
    if (!no_prefix) {
      std::optional<std::string_view> u = LookupNs(*prefix_arg);
      if (!u) throw ArgumentException("the prefix '" + std::string(*prefix_arg) + "' is not declared");
      prefix = *prefix_arg;
      uri = *u;
    }
  } else {
    uri = *ns_arg;
    if (uri.empty()) {
      if (!no_prefix) throw ArgumentException("an attribute with a prefix must be in a namespace");
    } else if (uri == kXmlNamespace) {
      if (!no_prefix && *prefix_arg != "xml") throw ArgumentException("the xml namespace has the prefix 'xml'");
      prefix = "xml";
    } else {
      if (!no_prefix) {
        if (*prefix_arg == "xml") throw ArgumentException("the prefix 'xml' is bound to " + std::string(kXmlNamespace));
        std::optional<std::string_view> u = LookupNs(*prefix_arg);
        if (u && *u == uri) {
          prefix = *prefix_arg;
        } else if (!u) {
          prefix = *prefix_arg;
          declare = true;
        } else {
          // With p bound to A, an attribute p:x in B is written under a generated prefix, so the
          // element and earlier attributes that use p keep their meaning.
          GeneratePrefix();  // the prefix is taken for another namespace here
          prefix = chosen_prefix_;
          declare = true;
        }
      } else if (std::optional<std::string_view> p = FindPrefix(uri)) {
        chosen_prefix_.assign(*p);
        prefix = chosen_prefix_;
      } else {
        GeneratePrefix();
        prefix = chosen_prefix_;
        declare = true;
      }
      if (declare) CheckChars(uri);
    }
  }
  // Compares local name and URI but not prefix: a:x and b:x are the same attribute when both
  // prefixes name one URI.
  for (const AttrKey& k : keys_) {
    std::string_view kl = std::string_view(key_arena_).substr(k.off + k.prefix_len, k.local_len);
    std::string_view kn = std::string_view(key_arena_).substr(k.off + k.prefix_len + k.local_len, k.ns_len);
    if (kl == localName && kn == uri)
      throw XmlException("the attribute '" + std::string(localName) + "'" +
                         (uri.empty() ? std::string() : " in namespace '" + std::string(uri) + "'") +
                         " is written twice on one element");
  }

  Snapshot s = Save();
  try {
    // Prefix, local name and URI lie end to end in the arena. "p", "id" and "urn:x" form
    // "pidurn:x" with offset 0 and lengths 1, 2 and 5, so the local name starts at 1 and the URI
    // at 3.
    AttrKey key{key_arena_.size(), prefix.size(), localName.size(), uri.size()};
    key_arena_.append(prefix);
    key_arena_.append(localName);
    key_arena_.append(uri);
    keys_.push_back(key);
    if (declare) {
      // Own copies, so the arguments do not depend on storage that AddNamespace or the output may
      // change.
      std::string p(prefix), u(uri);
      AddNamespace(p, u);
      WriteNamespaceAttribute(p, u);
    }
    out_->push_back(' ');
    if (!prefix.empty()) {
      out_->append(prefix);
      out_->push_back(':');
    }
    out_->append(localName);
    out_->append("=\"");
    // The value's characters are checked only here, after a declaration may have been written;
    // Restore then removes both the attribute and that declaration.
    Escape(value, true);
    out_->push_back('"');
  } catch (...) {
    Restore(s);
    throw;
  }
  Done();
}

void XmlTextWriter::WriteString(std::string_view text) {
  CheckWritable();
  if (frames_.empty()) {
    if (!xml_chars::IsAllWhitespace(text))
      throw InvalidOperationException("text cannot be written outside the root element");
    out_->append(text);  // literal: references are not allowed at the document level
    if (!text.empty()) started_ = true;
    Done();
    return;
  }
  Snapshot s = Save();
  try {
    CloseStartTag();
    // Set even for empty text: from here on the element gets no indentation, and it ends with a
    // full end tag.
    frames_.back().mixed = true;
    Escape(text, false);
  } catch (...) {
    Restore(s);
    throw;
  }
  Done();
}

void XmlTextWriter::WriteCData(std::string_view text) {
  CheckWritable();
  if (frames_.empty()) throw InvalidOperationException("a CDATA section cannot be written outside the root element");
  // Checked up front because the text is copied unescaped and there is no rollback below.
  CheckChars(text);
  CloseStartTag();
  frames_.back().mixed = true;
  std::string& out = *out_;
  out.append("<![CDATA[");
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // A parser turns a literal CR into LF, and references are not recognised inside CDATA, so the
    // CR goes between two sections: "a", CR, "b" becomes <![CDATA[a]]>&#xD;<![CDATA[b]]>.
    if (text[i] == '\r') {
      out.append(text.substr(run, i - run));
      out.append("]]>&#xD;<![CDATA[");
      run = i + 1;
    } else if (text[i] == ']' && text.substr(i, 3) == "]]>") {
      out.append(text.substr(run, i + 2 - run));  // "...]]" ends this section; ">" starts the next
      out.append("]]><![CDATA[");
      run = i + 2;
      i += 1;
    }
  }
  out.append(text.substr(run));
  out.append("]]>");
  Done();
}

void XmlTextWriter::WriteComment(std::string_view text) {
  CheckWritable();
  // XML forbids "--" within a comment, and a final '-' would run into the closing "-->".
  if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
    throw ArgumentException("a comment cannot contain '--' or end with '-'");
  CheckChars(text);
  BeforeMarkup();
  out_->append("<!--");
  out_->append(text);
  out_->append("-->");
  Done();
}

void XmlTextWriter::WriteProcessingInstruction(std::string_view name, std::string_view text) {
  CheckWritable();
  CheckNCName(name, "processing instruction target");
  // Refused in any letter case, as XML reserves all spellings of this target.
  if (xml_chars::EqualsAsciiNoCase(name, "xml"))
    throw ArgumentException("the target 'xml' is reserved; use WriteStartDocument for the declaration");
  if (text.find("?>") != std::string_view::npos)
    throw ArgumentException("a processing instruction cannot contain '?>'");
  CheckChars(text);
  BeforeMarkup();
  out_->append("<?");
  out_->append(name);
  if (!text.empty()) {
    out_->push_back(' ');
    out_->append(text);
  }
  out_->append("?>");
  Done();
}

void XmlTextWriter::WriteWhitespace(std::string_view ws) {
  CheckWritable();
  if (!xml_chars::IsAllWhitespace(ws))
    throw ArgumentException("WriteWhitespace was given text that is not white space");
  if (frames_.empty()) {
    out_->append(ws);
    if (!ws.empty()) started_ = true;
  } else {
    CloseStartTag();
    // White space written by the caller counts as content, so automatic indentation stops for this
    // element.
    frames_.back().mixed = true;
    Escape(ws, false);
  }
  Done();
}

void XmlTextWriter::WriteRaw(std::string_view text) {
  CheckWritable();
  if (!frames_.empty()) {
    CloseStartTag();
    frames_.back().mixed = true;
  }
  // Copied without escaping or character checks; the caller answers for its being well formed at
  // this point.
  out_->append(text);
  if (!text.empty()) started_ = true;
  Done();
}

void XmlTextWriter::WriteRawChildren(std::string_view markup) {
  CheckWritable();
  if (frames_.empty()) throw InvalidOperationException("child elements need an open element");
  // Leaves the start tag open, so an element given no children can still end as <a/>.
  if (markup.empty()) return;
  CloseStartTag();
  // Sets has_children and not mixed, unlike WriteRaw, so with Indent on the end tag still goes on
  // its own line. The markup itself is not indented.
  frames_.back().has_children = true;
  out_->append(markup);
  started_ = true;
  Done();
}

// An empty result means the default namespace, which also answers for "no namespace" when no
// default is declared; a default-constructed String means no prefix in scope reaches ns.
String XmlTextWriter::LookupPrefix(std::string_view ns) const {
  if (ns == kXmlNamespace) return String("xml");
  if (DefaultNs() == ns) return String("");
  std::optional<std::string_view> p = FindPrefix(ns);
  return p ? String(*p) : String();
}

// The tests run from most to least specific. Prolog is also reported after the root element has
// ended, since no frame is open then.
WriteState XmlTextWriter::get_WriteState() const noexcept {
  if (closed_) return WriteState::Closed;
  if (tag_open_) return WriteState::Element;
  if (!frames_.empty()) return WriteState::Content;
  return started_ ? WriteState::Prolog : WriteState::Start;
}

// May be called in the middle of a start tag: the held-back '>' simply follows with a later write.
// On a closed writer it does nothing.
void XmlTextWriter::Flush() {
  if (closed_) return;
  Push();
  if (stream_) stream_->Flush();
}

void XmlTextWriter::Close() {
  if (closed_) return;
  while (!frames_.empty()) EndElement(false);
  Flush();
  // Set last, so if pushing or flushing throws, the writer is still open and Close can be called
  // again.
  closed_ = true;
}

}  // namespace dataset
