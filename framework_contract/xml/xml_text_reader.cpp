// XmlTextReader: checked input, a pugixml parse tree built without escape decoding, and a walk
// over that tree that adds what XML requires and pugixml leaves to its caller (names, namespaces,
// references, repeated attributes, the document structure, the depth cap).
//
// Two copies of the document are kept: `text`, never modified, for positions and for the few
// checks that need the original markup; `buf`, which pugixml parses in place (it writes NULs and
// normalises line ends there). `text` is a part of the input's bytes when they are UTF-8 (a stream
// that holds its bytes in memory lends them, so the reader copies nothing), else the transcoded
// document. Node names and values point into `buf`, so an offset into `text` is `pointer - buf`
// (plus `buf_base` when `buf` holds only what follows the root element: a reader whose rows were
// read from slices of its text skips to there, SkipToTail). Line and column are computed only when
// asked for, by a cursor that moves
// forward through `text` with checkpoints every 64 KiB, so asking for every node costs one pass.
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader_internal.h>

#include <atomic>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <new>
#include <numeric>
#include <optional>
#include <pugixml.hpp>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/file_stream.h>
#include <quillomar/framework_contract/xml/xml_chars.h>
#include <quillomar/framework_contract/xml/xml_input.h>

namespace dataset {
namespace {

using xml_chars::IsWhitespace;
using xml_chars::kXmlNamespace;
using xml_chars::kXmlnsNamespace;

constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_wconv_attribute | pugi::parse_eol | pugi::parse_pi |
                                   pugi::parse_comments | pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_ws_pcdata | pugi::parse_embed_pcdata;  // and no parse_escapes
constexpr size_t kNoOffset = static_cast<size_t>(-1);
constexpr size_t kCheckpointEvery = 64 * 1024;

// The final read usually comes up short and sets the stream's fail bit while still delivering
// bytes, so the bytes are appended before the stream is tested. For 70000 bytes the first pass
// takes 65536, the second appends the remaining 4464 and then leaves the loop.
std::string ReadAll(std::istream& in) {
  std::string out;
  char chunk[64 * 1024];
  for (;;) {
    in.read(chunk, sizeof chunk);
    std::streamsize got = in.gcount();
    if (got > 0) out.append(chunk, static_cast<size_t>(got));
    if (!in) break;
  }
  if (in.bad()) throw InvalidOperationException("reading the input stream failed");
  return out;
}

SharedBytes Owned(std::string&& bytes) {
  auto owner = std::make_shared<const std::string>(std::move(bytes));
  std::string_view view(*owner);
  return SharedBytes{std::move(owner), view};
}

// Gives the wording for a failed parse. Load adds the position, and the prefix "malformed XML: "
// except when the root element is missing.
const char* DescribeStatus(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_unrecognized_tag:
      return "unrecognised markup after '<'";
    case pugi::status_bad_pi:
      return "malformed XML declaration or processing instruction";
    case pugi::status_bad_comment:
      return "malformed comment";
    case pugi::status_bad_cdata:
      return "malformed CDATA section";
    case pugi::status_bad_doctype:
      return "malformed DOCTYPE";
    case pugi::status_bad_pcdata:
      return "malformed text";
    case pugi::status_bad_start_element:
      return "malformed start tag";
    case pugi::status_bad_attribute:
      return "malformed attribute";
    case pugi::status_bad_end_element:
      return "malformed end tag";
    case pugi::status_end_element_mismatch:
      return "an end tag does not match its start tag, or the input ends inside an element";
    case pugi::status_no_document_element:
      return "the document has no root element";
    case pugi::status_out_of_memory:
      return "out of memory while parsing";
    default:
      return "the document cannot be parsed";
  }
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('\'');
  out.append(s);
  out.push_back('\'');
  return out;
}

// ---- access to pugixml's tree ----
//
// pugixml's node and attribute accessors are out-of-line calls into the shared library, and a pull
// walk makes several per node: through the API the walk alone costs a few times the parse. pugixml
// 1.13 keeps nodes and attributes as the records mirrored below, so with that version the walk
// reads them directly. A self-test on first use compares direct reads with the API on a document
// with every node kind; if anything differs (another build or version), all access goes through
// the API instead, which is slower but always right.

using Node = pugi::xml_node_struct*;
using TreeAttr = pugi::xml_attribute_struct*;

// Field order and sizes must match pugixml's own record exactly, since R reinterprets its pointers
// as this type. The prev link is circular at the front: in the first attribute it points to the
// last one, which LastAttribute relies on.
struct RawAttr {
  uintptr_t header;
  char* name;
  char* value;
  RawAttr* prev_attribute_c;
  RawAttr* next_attribute;
};
// Mirrors a pugixml node under the same layout rule as RawAttr. A changed field here must also be
// compared in DirectReadsMatchTheApi, or a mismatch would go unnoticed.
struct RawNode {
  uintptr_t header;
  char* name;
  char* value;
  RawNode* parent;
  RawNode* first_child;
  RawNode* prev_sibling_c;  // of the first child: the last child
  RawNode* next_sibling;
  RawAttr* first_attribute;
};
// The node type sits in the low four bits of the header; the bits above hold pugixml's own
// bookkeeping and must be masked off before the type is compared.
constexpr uintptr_t kTypeMask = 15;

// These four casts only change the pointer type and pass null through unchanged. Nothing may be
// written through the results, since the tree belongs to pugixml.
const RawNode* R(Node n) noexcept { return reinterpret_cast<const RawNode*>(n); }
const RawAttr* R(TreeAttr a) noexcept { return reinterpret_cast<const RawAttr*>(a); }
Node N(const RawNode* n) noexcept { return reinterpret_cast<Node>(const_cast<RawNode*>(n)); }
TreeAttr A(const RawAttr* a) noexcept { return reinterpret_cast<TreeAttr>(const_cast<RawAttr*>(a)); }

// True when direct reads agree with the API on every field of every node of a sample document.
bool DirectReadsMatchTheApi() {
  // The size checks confirm that a handle is a bare pointer. Any other version goes straight to
  // the API without its records being read.
  if (PUGIXML_VERSION != 1130 || sizeof(pugi::xml_node) != sizeof(void*) ||
      sizeof(pugi::xml_attribute) != sizeof(void*))
    return false;
  // The first sample covers empty and prefixed attributes, an empty comment, CDATA, mixed text and
  // nodes on both sides of the root. The DOCTYPE has a sample of its own.
  for (const char* sample : {"<?xml version='1.0'?><!--c--><?p d?><r a='1' b='' c:d='e'><e/>t<![CDATA[x]]>"
                             "<f g='h'>i<!---->\n</f> </r><?q?>",
                             "<!DOCTYPE r><r/>"}) {
    // Parsing in place writes into its buffer, so the literal is copied first. The copy is
    // declared before the document and therefore outlives the tree that points into it.
    std::string buf(sample);
    pugi::xml_document d;
    if (!d.load_buffer_inplace(buf.data(), buf.size(), kParseOptions, pugi::encoding_utf8)) return false;
    std::vector<pugi::xml_node> todo{d};
    while (!todo.empty()) {
      pugi::xml_node n = todo.back();
      todo.pop_back();
      const RawNode* r = R(n.internal_object());
      if (static_cast<int>(r->header & kTypeMask) != static_cast<int>(n.type())) return false;
      // Pointers are compared, not just characters, because offsets are later computed from these
      // very pointers. A null field is accepted only where the API returns an empty string.
      if ((r->name ? r->name : n.name()) != n.name() || (r->name == nullptr && *n.name() != '\0')) return false;
      if ((r->value ? r->value : n.value()) != n.value() || (r->value == nullptr && *n.value() != '\0')) return false;
      // The last child has no field of its own: it is reached through the circular prev link of
      // the first child, so that link is checked against last_child here.
      if (N(r->parent) != n.parent().internal_object() || N(r->first_child) != n.first_child().internal_object() ||
          N(r->next_sibling) != n.next_sibling().internal_object() ||
          N(r->first_child ? r->first_child->prev_sibling_c : nullptr) != n.last_child().internal_object())
        return false;
      if (A(r->first_attribute) != n.first_attribute().internal_object() ||
          A(r->first_attribute ? r->first_attribute->prev_attribute_c : nullptr) !=
              n.last_attribute().internal_object())
        return false;
      for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const RawAttr* ra = R(a.internal_object());
        if (ra->name != a.name() || (ra->value ? ra->value : a.value()) != a.value() ||
            A(ra->next_attribute) != a.next_attribute().internal_object())
          return false;
      }
      for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) todo.push_back(c);
    }
  }
  return true;
}

// Forces API access when set. Relaxed ordering is enough because no other data is published
// through the flag.
std::atomic<bool> g_force_api{false};

// The self-test runs once per process, under the language's thread-safe initialisation of local
// statics, while the override is looked at on each call.
bool DirectAccess() {
  static const bool ok = DirectReadsMatchTheApi();
  return ok && !g_force_api.load(std::memory_order_relaxed);
}

// The accessors the walk uses; names and values are "" when pugixml stores none.
//
// The tree is parsed with parse_embed_pcdata: text that is the first child of an element is kept in
// the element's value instead of a node of its own, which halves the nodes of a data document (each
// column element holds one run of text). The walk still sees that text as the element's first child:
// a virtual text node, the element's address with its lowest bit set (nodes are aligned, so the bit
// is free). Its next sibling is the element's first real child, its parent the element. Every node
// the walk handles goes through these accessors, so nothing else sees the difference.
struct Tree {
  // Decided once, when the reader that owns this Tree is built, so changing the test switch later
  // does not alter a reader halfway through its walk.
  bool direct = DirectAccess();

  static bool IsVirtual(Node n) noexcept { return (reinterpret_cast<uintptr_t>(n) & 1u) != 0; }
  static Node Host(Node n) noexcept { return reinterpret_cast<Node>(reinterpret_cast<uintptr_t>(n) & ~uintptr_t{1}); }
  static Node Virtual(Node e) noexcept { return reinterpret_cast<Node>(reinterpret_cast<uintptr_t>(e) | 1u); }

  pugi::xml_node_type RawType(Node n) const {
    return direct ? static_cast<pugi::xml_node_type>(R(n)->header & kTypeMask) : pugi::xml_node(n).type();
  }
  const char* RawValue(Node n) const {
    if (!direct) return pugi::xml_node(n).value();
    const char* s = R(n)->value;
    return s ? s : "";
  }
  Node RawFirstChild(Node n) const {
    return direct ? N(R(n)->first_child) : pugi::xml_node(n).first_child().internal_object();
  }
  // The text pugixml embedded in element e, or null.
  const char* Embedded(Node e) const {
    if (RawType(e) != pugi::node_element) return nullptr;
    const char* v = RawValue(e);
    return *v != '\0' ? v : nullptr;
  }

  pugi::xml_node_type Type(Node n) const { return IsVirtual(n) ? pugi::node_pcdata : RawType(n); }
  const char* Name(Node n) const {
    if (IsVirtual(n)) return "";
    if (!direct) return pugi::xml_node(n).name();
    const char* s = R(n)->name;
    return s ? s : "";
  }
  const char* Value(Node n) const {
    if (IsVirtual(n)) return RawValue(Host(n));
    if (RawType(n) == pugi::node_element) return "";
    return RawValue(n);
  }
  Node Parent(Node n) const {
    if (IsVirtual(n)) return Host(n);
    return direct ? N(R(n)->parent) : pugi::xml_node(n).parent().internal_object();
  }
  Node FirstChild(Node n) const {
    if (IsVirtual(n)) return nullptr;
    if (Embedded(n)) return Virtual(n);
    return RawFirstChild(n);
  }
  Node LastChild(Node n) const {
    if (IsVirtual(n)) return nullptr;
    Node last;
    if (!direct) {
      last = pugi::xml_node(n).last_child().internal_object();
    } else {
      const RawNode* c = R(n)->first_child;
      last = N(c ? c->prev_sibling_c : nullptr);
    }
    if (!last && Embedded(n)) return Virtual(n);
    return last;
  }
  Node NextSibling(Node n) const {
    if (IsVirtual(n)) return RawFirstChild(Host(n));
    return direct ? N(R(n)->next_sibling) : pugi::xml_node(n).next_sibling().internal_object();
  }
  TreeAttr FirstAttribute(Node n) const {
    if (IsVirtual(n)) return nullptr;
    return direct ? A(R(n)->first_attribute) : pugi::xml_node(n).first_attribute().internal_object();
  }
  TreeAttr LastAttribute(Node n) const {
    if (IsVirtual(n)) return nullptr;
    if (!direct) return pugi::xml_node(n).last_attribute().internal_object();
    const RawAttr* a = R(n)->first_attribute;
    return A(a ? a->prev_attribute_c : nullptr);
  }
  TreeAttr NextAttribute(TreeAttr a) const {
    return direct ? A(R(a)->next_attribute) : pugi::xml_attribute(a).next_attribute().internal_object();
  }
  const char* AttributeName(TreeAttr a) const {
    if (!direct) return pugi::xml_attribute(a).name();
    const char* s = R(a)->name;
    return s ? s : "";
  }
  const char* AttributeValue(TreeAttr a) const {
    if (!direct) return pugi::xml_attribute(a).value();
    const char* s = R(a)->value;
    return s ? s : "";
  }
};

// The buffer pugixml parses in place. Touching the fresh pages of a large buffer costs several
// times the copy into it, so on Linux a large one asks for huge pages, which take a few hundred
// page faults where small pages take tens of thousands.
char* AllocateBuffer(size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t kHugePage = size_t{2} << 20;
  // Buffers below 8 MiB (four pages of 2 MiB) take the plain malloc path below.
  if (n >= 4 * kHugePage) {
    // aligned_alloc wants a size that is a multiple of the alignment. The mask rounds up: a
    // request of 9 MiB becomes 10 MiB.
    const size_t rounded = (n + kHugePage - 1) & ~(kHugePage - 1);
    // A failed aligned request is not an error yet; control falls through to malloc, and only a
    // failure there throws.
    if (void* p = std::aligned_alloc(kHugePage, rounded)) {
      madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages the buffer works as well
      return static_cast<char*>(p);
    }
  }
#endif
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return static_cast<char*>(p);
}

// Memory from both malloc and aligned_alloc is released with free, so one deleter serves either
// path of AllocateBuffer.
struct FreeBuffer {
  void operator()(char* p) const noexcept { std::free(p); }
};

// The checked split of the element and attribute names seen last. A data document repeats a few
// names thousands of times; checking that a name is a qualified name costs a look at every
// character, while finding it here costs a hash of its ends and one comparison. Direct-mapped: a
// name whose slot holds another name is checked again and takes the slot over.
class NameCache {
 public:
  // As xml_chars::SplitQName: false when name is not NCName or NCName ':' NCName.
  bool Split(std::string_view name, std::string_view* prefix, std::string_view* local) {
    // Longer names do not fit in a slot and are split afresh each time.
    if (name.size() > kMaxLength) return xml_chars::SplitQName(name, prefix, local);
    // The mask picks a slot only because kSlots is a power of two.
    Slot& s = slots_[Hash(name) & (kSlots - 1)];
    // The whole name is compared, so two names with the same hash cannot be confused. The results
    // are views into the caller's name and not into the slot, so they stay valid when the slot is
    // taken over. For "a:bc" the stored colon is 1, giving prefix "a" and local name "bc".
    if (s.length == name.size() && std::memcmp(s.bytes, name.data(), name.size()) == 0) {
      if (s.colon == kNoColon) {
        *prefix = std::string_view();
        *local = name;
      } else {
        *prefix = name.substr(0, s.colon);
        *local = name.substr(s.colon + 1u);
      }
      return true;
    }
    // Only names that pass are stored, so a hit needs no further check, and an invalid name leaves
    // the slot as it was.
    if (!xml_chars::SplitQName(name, prefix, local)) return false;
    std::memcpy(s.bytes, name.data(), name.size());
    s.length = static_cast<uint8_t>(name.size());
    s.colon = prefix->empty() ? kNoColon : static_cast<uint8_t>(prefix->size());
    return true;
  }

 private:
  static constexpr size_t kSlots = 64;
  // With the two one-byte fields before it, this makes a slot 64 bytes. It also keeps lengths and
  // colon positions well below 255, the value that marks an empty slot and a name without a colon.
  static constexpr size_t kMaxLength = 62;
  static constexpr uint8_t kNoColon = 255;
  struct Slot {
    uint8_t length = 255;  // no name is that long: an empty slot
    uint8_t colon = kNoColon;
    char bytes[kMaxLength];
  };

  // Mixes the length and the first and last eight bytes (fewer for a short name).
  static size_t Hash(std::string_view name) noexcept {
    uint64_t head = 0, tail = 0;
    const size_t n = name.size();
    // From 8 to 15 bytes the two windows overlap: a 10-byte name gives bytes 0 to 7 and 2 to 9. A
    // shorter name leaves tail zero, and its length, added below, tells it from a name padded with
    // zero bytes.
    if (n >= 8) {
      std::memcpy(&head, name.data(), 8);
      std::memcpy(&tail, name.data() + n - 8, 8);
    } else {
      std::memcpy(&head, name.data(), n);
    }
    uint64_t h = (head * 0x9E3779B97F4A7C15ULL) ^ (tail + n) * 0xC2B2AE3D27D4EB4FULL;
    // Multiplication carries differences upward, but the slot is chosen by the low six bits, so
    // the high bits are folded back down.
    return static_cast<size_t>(h ^ (h >> 29) ^ (h >> 47));
  }

  Slot slots_[kSlots];
};

}  // namespace

struct XmlTextReader::Impl {
  // One attribute of the current element or XML declaration. Namespace declarations are listed
  // too, with the xmlns namespace as ns.
  struct Attr {
    std::string_view qname, prefix, local, ns, value;
    size_t offset = kNoOffset;  // of the name, in text
    // Where a decoded value sits in attr_arena. An offset is kept while attributes are being read,
    // because the arena may reallocate as later values are appended; ReadAttributes turns it into
    // a view at the end.
    size_t arena_off = kNoOffset;
    size_t arena_len = 0;
    bool declaration = false;  // xmlns or xmlns:p
  };
  // One open element. The default namespace and xml:space state are copied down from the parent,
  // so reading them needs no search and leaving the element restores the outer values by itself.
  struct Frame {
    Node elem = nullptr;
    std::string_view qname, prefix, local, ns, default_ns;
    // Sizes of bindings and uri_store before this element added its own declarations; Pop cuts
    // both back to these marks.
    size_t binding_mark = 0;
    size_t uri_mark = 0;
    bool preserve = false;  // inside xml:space="preserve"
  };
  // A prefix declaration in scope, the innermost last. Default namespaces are not kept here but in
  // Frame::default_ns.
  struct Binding {
    std::string_view prefix, uri;
  };
  // A byte offset in text together with its line and column, both counted from 1.
  struct Cursor {
    size_t offset;
    int64_t line, column;
  };

  Impl(SharedBytes in, bool is_text, const XmlReaderSettings& s)
      : settings(s), input(std::move(in)), input_is_text(is_text) {}

  XmlReaderSettings settings;
  SharedBytes input;  // until the first Read, and after it while text is a part of its bytes
  bool input_is_text;
  std::string decoded;    // the document transcoded to UTF-8, when it came in another encoding
  std::string_view text;  // the checked UTF-8 document, never modified: in input's bytes or decoded
  bool checked = false;             // text holds the checked input (or decode_error is set)
  std::exception_ptr decode_error;  // the XmlException that refused the input
  std::unique_ptr<char, FreeBuffer> buf;
  size_t buf_base = 0;  // the offset in text of buf's first byte (buf may hold only the tail)
  pugi::xml_document doc;
  Tree t;
  ReadState state = ReadState::Initial;
  std::optional<XmlException> error;

  // The current node.
  Node node = nullptr;
  XmlNodeType type = XmlNodeType::None;
  std::string_view name, prefix, local, ns, value;
  // Mutable because the position of an end tag is worked out on demand, inside const accessors.
  mutable size_t node_offset = kNoOffset;
  mutable bool end_offset_pending = false;  // an EndElement whose position is not computed yet
  bool empty_element = false;
  int depth = 0;
  std::vector<Attr> attrs;
  std::string attr_arena;  // decoded attribute values of the current element
  int attr_index = -1;     // >= 0 while on an attribute

  std::vector<Frame> stack;
  std::vector<Binding> bindings;
  std::deque<std::string> uri_store;  // decoded namespace URIs; stable addresses
  size_t uri_count = 0;               // uri_store.size(), which a deque computes slowly
  NameCache names;
  // The current value may be a view into this string, so it must not be touched until the reader
  // moves on. Decoded text and processing instruction data share it.
  std::string scratch;                // decoded text value
  std::string uri_scratch;
  std::vector<uint32_t> order;

  mutable Cursor cursor{0, 1, 1};
  mutable std::vector<Cursor> checkpoints;
  // Work list of NodeEnd, a member so that its memory is reused between calls.
  mutable std::vector<Node> chain;
  // The element whose end was computed last, and the offset just past its end tag. When end tag
  // positions are asked for from the inside out, NodeEnd stops at this node and does not descend
  // its subtree again.
  mutable Node memo_node = nullptr;
  mutable size_t memo_end = 0;

  // ---- positions ----

  size_t Offset(const char* p) const noexcept {
    const char* b = buf.get();
    if (b == nullptr || p < b || p > b + (text.size() - buf_base)) return kNoOffset;
    return static_cast<size_t>(p - b) + buf_base;
  }

  void Position(size_t off, int64_t* line, int64_t* column) const {
    if (off == kNoOffset) {
      *line = *column = 0;
      return;
    }
    const size_t n = text.size();
    if (off > n) off = n;
    // Going backwards restarts from the nearest checkpoint at or before off, or from the start of
    // the text. upper_bound gives the first checkpoint beyond off, so the one before it is wanted.
    if (off < cursor.offset) {
      auto it = std::upper_bound(checkpoints.begin(), checkpoints.end(), off,
                                 [](size_t o, const Cursor& c) { return o < c.offset; });
      cursor = it == checkpoints.begin() ? Cursor{0, 1, 1} : *(it - 1);
    }
    const char* t = text.data();
    size_t i = cursor.offset;
    int64_t l = cursor.line, c = cursor.column;
    while (i < off) {
      // The next multiple of 64 KiB strictly above i: 65535 gives 65536, and 65536 gives 131072.
      // Since it is above i, each pass of the outer loop makes progress.
      const size_t next_checkpoint = (i / kCheckpointEvery + 1) * kCheckpointEvery;
      const size_t stop = std::min(off, next_checkpoint);
      for (; i < stop; ++i) {
        const unsigned char ch = static_cast<unsigned char>(t[i]);
        // A CR that is followed by LF is left for the LF to count, so the pair ends one line and
        // not two.
        if (ch == '\n' || (ch == '\r' && (i + 1 >= n || t[i + 1] != '\n'))) {
          ++l;
          c = 1;
        } else if ((ch & 0xC0) != 0x80) {
          // UTF-8 continuation bytes have the form 10xxxxxx and do not advance the column.
          ++c;
        }
      }
      // Appending only beyond the last checkpoint keeps the list sorted, which the search above
      // needs, and avoids duplicates when a stretch is scanned again.
      if (i == next_checkpoint && (checkpoints.empty() || checkpoints.back().offset < i))
        checkpoints.push_back(Cursor{i, l, c});
    }
    cursor = Cursor{i, l, c};
    *line = l;
    *column = c;
  }

  // Raises an error at an offset in text. Read catches it and puts the reader in its error state.
  [[noreturn]] void Fail(const std::string& message, size_t off) const {
    int64_t line, column;
    Position(off, &line, &column);
    throw XmlException(message, line, column);
  }

  // The offset in text of character k of a value that starts at base and whose CR LF pairs pugixml
  // has folded into one character.
  size_t MapOffset(size_t base, size_t k) const noexcept {
    if (base == kNoOffset) return kNoOffset;
    // With base 10 and the original characters "a", CR, LF, "b", character 2 of the folded value
    // is "b": the first step goes to 11, the second jumps the pair to 13.
    size_t p = base;
    for (size_t j = 0; j < k && p < text.size(); ++j)
      p += (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ? 2 : 1;
    return p;
  }

  // ---- extents of nodes in text ----

  size_t Need(size_t off) const {
    // Stops the sentinel before callers do arithmetic on it; subtracting a markup length from it
    // would yield a huge but plausible-looking offset.
    if (off == kNoOffset) throw XmlException("the reader lost track of a node's position");
    return off;
  }

  // Names and values point just past the opening markup, so its fixed length is taken off: 1 for
  // an element, 2 for a processing instruction, 4 for a comment, 9 for a CDATA section.
  size_t NodeStart(Node n) const {
    switch (t.Type(n)) {
      case pugi::node_element:
        return Need(Offset(t.Name(n))) - 1;
      case pugi::node_pi:
      case pugi::node_declaration:
        return Need(Offset(t.Name(n))) - 2;
      case pugi::node_comment:
        return Need(Offset(t.Value(n))) - 4;
      case pugi::node_cdata:
        return Need(Offset(t.Value(n))) - 9;
      case pugi::node_doctype: {
        size_t v = Need(Offset(t.Value(n)));
        // The white space between the keyword and the value can have any length, so the start is
        // searched for backwards.
        size_t at = text.rfind("<!DOCTYPE", v);
        return at == std::string::npos ? v : at;
      }
      default:
        return Need(Offset(t.Value(n)));
    }
  }

  size_t FindOrEnd(std::string_view what, size_t from) const {
    size_t at = text.find(what, from);
    return at == std::string::npos ? text.size() : at;
  }

  // The offset just past a node that is not an element.
  size_t LeafEnd(Node n) const {
    // The closing delimiter is looked for in text, because pugixml has overwritten characters in
    // its own buffer with NULs.
    switch (t.Type(n)) {
      case pugi::node_pcdata:
        // Raw text cannot contain '<', so the next one ends the node.
        return FindOrEnd("<", Need(Offset(t.Value(n))));
      case pugi::node_cdata:
        return FindOrEnd("]]>", Need(Offset(t.Value(n)))) + 3;
      case pugi::node_comment:
        return FindOrEnd("-->", Need(Offset(t.Value(n)))) + 3;
      case pugi::node_pi:
      case pugi::node_declaration:
        return FindOrEnd("?>", Need(Offset(t.Name(n)))) + 2;
      case pugi::node_doctype:
        return FindOrEnd(">", Need(Offset(t.Value(n)))) + 1;
      default:
        return text.size();
    }
  }

  // The offset just past an element's start tag; *empty tells whether it was <a/>.
  size_t StartTagEnd(Node e, bool* empty) const {
    size_t p;
    // Scanning starts after the last attribute, so a '>' inside an attribute value is not mistaken
    // for the end of the tag.
    if (TreeAttr last = t.LastAttribute(e)) {
      size_t v = Need(Offset(t.AttributeValue(last)));
      // The character before the value tells which quote opened it, and the same one closes it. In
      // <a b='1' /> the value is at 6 and its closing quote at 7; white space is skipped to 9 and
      // the result is 11.
      char quote = text[v - 1];
      p = FindOrEnd(std::string_view(&quote, 1), v) + 1;
    } else {
      p = Need(Offset(t.Name(e))) + std::strlen(t.Name(e));
    }
    while (p < text.size() && IsWhitespace(text[p])) ++p;
    if (p + 1 < text.size() && text[p] == '/' && text[p + 1] == '>') {
      *empty = true;
      return p + 2;
    }
    if (p < text.size() && text[p] == '>') {
      *empty = false;
      return p + 1;
    }
    Fail("malformed start tag", p);
  }

  // Skips white space from at; pugixml drops white-space text when it is not asked to keep it.
  size_t SkipWhitespace(size_t at) const {
    while (at < text.size() && IsWhitespace(text[at])) ++at;
    return at;
  }

  // The offset just past the end tag of e, which starts at `at` (after any dropped white space).
  size_t EndTagEnd(Node e, size_t at) const {
    at = SkipWhitespace(at);
    // The name is compared as a check that the offset arithmetic is still in step with the markup.
    // A longer name with the same beginning is caught below, where only white space may precede
    // '>'.
    std::string_view qn(t.Name(e));
    if (text.compare(at, 2, "</") != 0 || text.compare(at + 2, qn.size(), qn) != 0) Fail("malformed end tag", at);
    size_t p = at + 2 + qn.size();
    while (p < text.size() && IsWhitespace(text[p])) ++p;
    if (p >= text.size() || text[p] != '>') Fail("malformed end tag", p);
    return p + 1;
  }

  // The offset just past any node; for an element, past its end tag.
  size_t NodeEnd(Node n) const {
    // An element ends after its last child plus its own end tag, so the walk goes down through
    // last children and then back up, one end tag per level. It uses a list instead of recursion
    // because CheckTopLevel calls it before the depth limit has been applied.
    chain.clear();
    while (t.Type(n) == pugi::node_element && n != memo_node) {
      chain.push_back(n);
      Node last = t.LastChild(n);
      if (!last) break;
      n = last;
    }
    size_t end;
    // Either the descent stopped at a leaf or at the remembered element, whose end is known
    // directly, or it stopped at an element without children, which is then the last entry of the
    // chain.
    if (chain.empty() || n != chain.back()) {
      end = n == memo_node ? memo_end : LeafEnd(n);
    } else {
      bool empty;
      end = StartTagEnd(n, &empty);
      // No children does not mean no end tag: the element may be written with both tags, perhaps
      // with dropped white space between them.
      if (!empty) end = EndTagEnd(n, end);
      chain.pop_back();
    }
    // From the inside out, each end tag starts where the previous node ended. In <a><b/>x</a> the
    // text ends at 8, and the end tag of a brings the result to 12.
    while (!chain.empty()) {
      end = EndTagEnd(chain.back(), end);
      chain.pop_back();
    }
    return end;
  }

  // The offset of the name in the end tag of e (after "</").
  size_t EndTagNameOffset(Node e) const {
    size_t at;
    // The last child is measured before the memo is replaced, since that child is often the very
    // element the memo describes.
    if (Node last = t.LastChild(e)) {
      at = NodeEnd(last);
    } else {
      bool empty;
      at = StartTagEnd(e, &empty);
    }
    at = SkipWhitespace(at);
    // Remembered for the enclosing element, whose end tag position is likely to be asked for next.
    memo_end = EndTagEnd(e, at);
    memo_node = e;
    return at + 2;
  }

  // ---- loading ----

  // Decodes and checks the input into text, once; a refusal is kept for the first Read.
  void Decode() {
    if (checked) return;
    checked = true;
    try {
      text = xml_input::DecodeDocument(input.bytes, input_is_text, &decoded);
      if (text.data() == decoded.data()) input = SharedBytes();
    } catch (const XmlException&) {
      decode_error = std::current_exception();
      input = SharedBytes();
    }
  }

  // White space that will be skipped need not be in the tree (a third of the nodes of an indented
  // document), unless xml:space may make some of it significant.
  unsigned Options() const {
    unsigned options = kParseOptions;
    if (settings.IgnoreWhitespace && text.find("xml:space") == std::string_view::npos) options &= ~pugi::parse_ws_pcdata;
    return options;
  }

  void Load() {
    Decode();
    if (decode_error) std::rethrow_exception(decode_error);
    buf.reset(AllocateBuffer(text.size() + 1));
    if (!text.empty()) std::memcpy(buf.get(), text.data(), text.size());  // an empty view may be null
    buf.get()[text.size()] = '\0';
    pugi::xml_parse_result r = doc.load_buffer_inplace(buf.get(), text.size(), Options(), pugi::encoding_utf8);
    if (!r) {
      size_t doctype = text.find("<!DOCTYPE");
      if (doctype != std::string::npos && doctype <= static_cast<size_t>(r.offset))
        Fail("a DOCTYPE is not allowed (documents with a DTD are refused)", doctype);
      if (r.status == pugi::status_no_document_element) Fail(DescribeStatus(r.status), static_cast<size_t>(r.offset));
      Fail(std::string("malformed XML: ") + DescribeStatus(r.status), static_cast<size_t>(r.offset));
    }
    CheckTopLevel();
  }

  void CheckGap(size_t from, size_t to, bool after_root) const {
    for (size_t i = from; i < to && i < text.size(); ++i)
      if (!IsWhitespace(text[i]))
        Fail(after_root ? "content after the root element" : "text before the root element", i);
  }

  // The document level: an optional declaration at the very start, one root element, and only
  // comments, processing instructions and white space around it. pugixml drops text at this level,
  // so the gaps between top-level nodes are checked in the original text.
  void CheckTopLevel() {
    // pos is the end of the previous top-level node, so each gap runs from pos to the start of the
    // next node.
    size_t pos = 0;
    bool seen_root = false;
    bool first = true;
    for (Node n = t.FirstChild(doc.internal_object()); n; n = t.NextSibling(n)) {
      const size_t start = NodeStart(n);
      // Refused before NodeEnd is asked for its extent, so the walk later never meets one.
      if (t.Type(n) == pugi::node_doctype) Fail("a DOCTYPE is not allowed (documents with a DTD are refused)", start);
      CheckGap(pos, start, seen_root);
      switch (t.Type(n)) {
        case pugi::node_declaration:
          // Both conditions are needed: start rules out white space before the declaration, first
          // rules out an earlier node. A target not spelled exactly "xml" gets the message about
          // reserved names instead.
          if (!first || start != 0) {
            if (std::strcmp(t.Name(n), "xml") != 0)
              Fail("the processing instruction target " + Quote(t.Name(n)) + " is reserved", start + 2);
            Fail("the XML declaration must be at the very start of the document", start);
          }
          CheckDeclaration(n);
          break;
        case pugi::node_element:
          if (seen_root) Fail("content after the root element: a second element", start);
          seen_root = true;
          break;
        case pugi::node_pcdata:
        case pugi::node_cdata:
          Fail(seen_root ? "content after the root element" : "text before the root element", start);
        default:
          break;  // comments and processing instructions are checked when reached
      }
      // For the root element this is the end of its whole subtree, so only what follows the root
      // counts as a gap.
      pos = NodeEnd(n);
      first = false;
    }
    // Text after the last node belongs to no gap between nodes and needs this separate check.
    // Without a root, leftover text is reported first.
    CheckGap(pos, text.size(), seen_root);
    if (!seen_root) Fail("the document has no root element", text.size());
  }

  // The order version, encoding, standalone is enforced by consuming the attributes one after
  // another. If encoding follows standalone, the encoding test has already been passed by, and the
  // attribute is reported as unexpected at the end.
  void CheckDeclaration(Node n) const {
    const size_t at = Need(Offset(t.Name(n)));
    if (std::strcmp(t.Name(n), "xml") != 0)
      Fail("the processing instruction target " + Quote(t.Name(n)) + " is reserved", at);
    TreeAttr a = t.FirstAttribute(n);
    if (!a || std::strcmp(t.AttributeName(a), "version") != 0) Fail("the XML declaration has no version", at);
    std::string_view version(t.AttributeValue(a));
    // Accepts "1." followed by one or more digits, so "1.0" and "1.1" pass while "1." and "2.0" do
    // not.
    bool version_ok = version.size() > 2 && version.substr(0, 2) == "1.";
    for (size_t i = 2; version_ok && i < version.size(); ++i) version_ok = version[i] >= '0' && version[i] <= '9';
    if (!version_ok) Fail("XML version " + Quote(version) + " is not supported", Offset(t.AttributeValue(a)));
    a = t.NextAttribute(a);
    if (a && std::strcmp(t.AttributeName(a), "encoding") == 0) {
      std::string_view enc(t.AttributeValue(a));
      // Only the form of the name is checked here: a letter first, then letters, digits, '.', '_'
      // or '-'.
      bool ok = !enc.empty() && ((enc[0] >= 'A' && enc[0] <= 'Z') || (enc[0] >= 'a' && enc[0] <= 'z'));
      for (char c : enc)
        ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '_' || c == '-');
      if (!ok) Fail("malformed encoding name " + Quote(enc) + " in the XML declaration", Offset(t.AttributeValue(a)));
      a = t.NextAttribute(a);
    }
    if (a && std::strcmp(t.AttributeName(a), "standalone") == 0) {
      std::string_view sd(t.AttributeValue(a));
      if (sd != "yes" && sd != "no") Fail("standalone must be 'yes' or 'no'", Offset(t.AttributeValue(a)));
      a = t.NextAttribute(a);
    }
    if (a) Fail("unexpected " + Quote(t.AttributeName(a)) + " in the XML declaration", Offset(t.AttributeName(a)));
  }

  // ---- references ----

  // Appends the character named by ref (the text between '&' and ';'); false when ref is not one of
  // the five predefined entities or a reference to a character XML allows.
  static bool AppendReference(std::string_view ref, std::string& out) {
    if (ref.size() >= 2 && ref[0] == '#') {
      // Only a lower-case x introduces hexadecimal; with an upper-case X the letter itself is
      // taken for a digit and refused.
      const bool hex = ref[1] == 'x';
      std::string_view digits = ref.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      uint32_t cp = 0;
      for (char d : digits) {
        uint32_t v;
        if (d >= '0' && d <= '9') {
          v = static_cast<uint32_t>(d - '0');
        } else if (hex && d >= 'a' && d <= 'f') {
          v = static_cast<uint32_t>(d - 'a' + 10);
        } else if (hex && d >= 'A' && d <= 'F') {
          v = static_cast<uint32_t>(d - 'A' + 10);
        } else {
          return false;
        }
        cp = cp * (hex ? 16 : 10) + v;
        // Testing after every digit keeps cp small enough that the next multiplication cannot
        // overflow, however many digits follow. For "#x41" cp goes from 0 to 4 to 65, which is
        // 'A'.
        if (cp > 0x10FFFF) return false;
      }
      if (!xml_chars::IsXmlChar(cp)) return false;
      xml_chars::AppendUtf8(out, cp);
      return true;
    }
    char c;
    if (ref == "lt") {
      c = '<';
    } else if (ref == "gt") {
      c = '>';
    } else if (ref == "amp") {
      c = '&';
    } else if (ref == "quot") {
      c = '"';
    } else if (ref == "apos") {
      c = '\'';
    } else {
      return false;
    }
    out.push_back(c);
    return true;
  }

  // Appends raw (which starts at offset base in text) to out with references decoded.
  void DecodeAppend(std::string_view raw, size_t base, std::string& out) const {
    // Copies the stretches between references unchanged and adds to out without clearing it, which
    // attr_arena depends on. Decoded characters are not scanned again, so &amp;lt; becomes the
    // four characters &lt; and not '<'.
    size_t i = 0;
    for (;;) {
      size_t amp = raw.find('&', i);
      if (amp == std::string_view::npos) {
        out.append(raw.data() + i, raw.size() - i);
        return;
      }
      out.append(raw.data() + i, amp - i);
      size_t semi = raw.find(';', amp + 1);
      if (semi == std::string_view::npos) Fail("'&' does not start a reference (write &amp;)", MapOffset(base, amp));
      std::string_view ref = raw.substr(amp + 1, semi - amp - 1);
      if (!AppendReference(ref, out)) {
        // The next ';' may be far away in ordinary text, so the message shows at most 32 bytes of
        // what lies between.
        std::string shown = "&" + std::string(ref.substr(0, 32)) + ";";
        if (!ref.empty() && ref[0] == '#')
          Fail("the character reference " + shown + " is malformed or names a character XML does not allow",
               MapOffset(base, amp));
        if (xml_chars::IsName(ref))
          Fail("reference to the undeclared entity " + shown + " (only &lt; &gt; &amp; &quot; &apos; are known)",
               MapOffset(base, amp));
        Fail("'&' does not start a reference (write &amp;)", MapOffset(base, amp));
      }
      i = semi + 1;
    }
  }

  // ---- the walk ----

  std::optional<std::string_view> Lookup(std::string_view p) const noexcept {
    // The prefix xml is bound without a declaration and is therefore not stored in bindings.
    if (p == "xml") return kXmlNamespace;
    // Searched from the end so that an inner declaration hides an outer one for the same prefix.
    for (size_t i = bindings.size(); i-- > 0;)
      if (bindings[i].prefix == p) return bindings[i].uri;
    return std::nullopt;
  }

  // Leaves node, type and depth for the caller to set. The decoding buffers are not cleared
  // either, so a caller may pass a view into scratch on to SetLeaf.
  void ClearNode() {
    name = prefix = local = ns = value = std::string_view();
    attrs.clear();
    attr_index = -1;
    empty_element = false;
    end_offset_pending = false;
    node_offset = kNoOffset;
  }

  void SetLeaf(Node n, XmlNodeType t, std::string_view v, size_t off) {
    ClearNode();
    node = n;
    type = t;
    value = v;
    // The number of open elements: a comment beside the root has depth 0, text directly inside the
    // root has depth 1.
    depth = static_cast<int>(stack.size());
    node_offset = off;
  }

  void ToEnd() {
    ClearNode();
    type = XmlNodeType::None;
    depth = 0;
    state = ReadState::EndOfFile;
  }

  void Pop() {
    // The marks are read through this reference, so the frame itself goes last. Decoded URIs may
    // be freed here because the bindings that refer to them are gone, and the end tag that showed
    // them is no longer current.
    const Frame& f = stack.back();
    bindings.resize(f.binding_mark);
    for (; uri_count > f.uri_mark; --uri_count) uri_store.pop_back();
    stack.pop_back();
  }

  // Records one declaration for the element being opened; an empty declared stands for plain
  // xmlns. Both views are kept, not copied, so they must point into buf or uri_store, which
  // outlast the element.
  void DeclareNamespace(std::string_view declared, std::string_view uri, size_t off, Frame& f) {
    if (declared == "xmlns") Fail("the prefix 'xmlns' cannot be declared", off);
    if (declared == "xml") {
      // Binding xml to its own namespace is allowed and changes nothing.
      if (uri != kXmlNamespace) Fail("the prefix 'xml' cannot be bound to another namespace", off);
      return;
    }
    if (uri == kXmlNamespace) Fail("only the prefix 'xml' may be bound to " + std::string(kXmlNamespace), off);
    if (uri == kXmlnsNamespace) Fail("no prefix may be bound to " + std::string(kXmlnsNamespace), off);
    if (declared.empty()) {
      // An empty uri is accepted here, unlike for a prefix: it takes unprefixed names out of the
      // inherited default namespace.
      f.default_ns = uri;
      return;
    }
    if (uri.empty()) Fail("the prefix " + Quote(declared) + " cannot be bound to the empty namespace", off);
    bindings.push_back(Binding{declared, uri});
  }

  void ReadAttributes(Node n, Frame& f) {
    // Two passes are needed because a declaration may follow its use within one tag. With p:b='1'
    // before xmlns:p='u', the first pass records the binding of p and the second resolves p:b to
    // u.
    for (TreeAttr a = t.FirstAttribute(n); a; a = t.NextAttribute(a)) {
      Attr r;
      const char* an = t.AttributeName(a);
      r.qname = std::string_view(an, std::strlen(an));
      r.offset = Offset(an);
      if (!names.Split(r.qname, &r.prefix, &r.local))
        Fail(Quote(r.qname) + " is not a valid attribute name", r.offset);
      const char* av = t.AttributeValue(a);
      std::string_view raw(av, std::strlen(av));
      const size_t voff = Offset(av);
      // Checked on the raw value, so a '<' written as a reference is accepted.
      size_t lt = raw.find('<');
      if (lt != std::string_view::npos) Fail("'<' is not allowed in an attribute value", MapOffset(voff, lt));
      const bool has_ref = raw.find('&') != std::string_view::npos;
      r.declaration = r.prefix == "xmlns" || (r.prefix.empty() && r.local == "xmlns");
      if (r.declaration) {
        std::string_view uri = raw;
        if (has_ref) {
          uri_scratch.clear();
          DecodeAppend(raw, voff, uri_scratch);
          // The URI must live as long as the element is open, while attr_arena is cleared at the
          // next start tag, so a decoded URI gets its own place in uri_store.
          uri_store.push_back(uri_scratch);
          ++uri_count;
          uri = uri_store.back();
        }
        DeclareNamespace(r.prefix.empty() ? std::string_view() : r.local, uri, r.offset, f);
        r.ns = kXmlnsNamespace;
        r.value = uri;
      } else if (has_ref) {
        r.arena_off = attr_arena.size();
        DecodeAppend(raw, voff, attr_arena);
        r.arena_len = attr_arena.size() - r.arena_off;
      } else {
        r.value = raw;
      }
      attrs.push_back(r);
    }
    // The arena has stopped growing, so views into it can be taken now, and every declaration of
    // this tag is known.
    for (Attr& r : attrs) {
      if (r.arena_off != kNoOffset) r.value = std::string_view(attr_arena.data() + r.arena_off, r.arena_len);
      if (r.declaration) continue;
      // The default namespace does not apply to attributes; ns stays empty.
      if (r.prefix.empty()) continue;  // no namespace
      std::optional<std::string_view> u = Lookup(r.prefix);
      if (!u) Fail("the prefix " + Quote(r.prefix) + " is not declared", r.offset);
      r.ns = *u;
      if (r.prefix == "xml" && r.local == "space") {
        // Any other value leaves the inherited setting in force.
        if (r.value == "preserve") f.preserve = true;
        if (r.value == "default") f.preserve = false;
      }
    }
    CheckRepeated();
  }

  [[noreturn]] void FailRepeated(const Attr& a, const Attr& b) const {
    // The sorts in CheckRepeated lose document order, so the offsets decide which attribute is the
    // repetition to point at.
    const Attr& later = a.offset > b.offset ? a : b;
    if (a.qname == b.qname) Fail("the attribute " + Quote(later.qname) + " is repeated", later.offset);
    Fail("the attributes " + Quote(a.qname) + " and " + Quote(b.qname) + " name the same attribute {" +
             std::string(a.ns) + "}" + std::string(a.local),
         later.offset);
  }

  // Two attributes clash if their written names are equal or if their prefixes differ but lead to
  // the same namespace and local name. It must run after the prefixes have been resolved.
  void CheckRepeated() {
    const size_t n = attrs.size();
    if (n < 2) return;
    // Up to 16 attributes need at most 120 pair comparisons and no sort; beyond that, sorting
    // avoids quadratic time.
    if (n <= 16) {
      for (size_t i = 1; i < n; ++i)
        for (size_t j = 0; j < i; ++j)
          if (attrs[i].qname == attrs[j].qname || (attrs[i].local == attrs[j].local && attrs[i].ns == attrs[j].ns))
            FailRepeated(attrs[j], attrs[i]);
      return;
    }
    order.resize(n);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return attrs[x].qname < attrs[y].qname; });
    // Sorting brings equal names together, so comparing neighbours is enough. The second sort does
    // the same for namespace and local name.
    for (size_t i = 1; i < n; ++i)
      if (attrs[order[i]].qname == attrs[order[i - 1]].qname) FailRepeated(attrs[order[i - 1]], attrs[order[i]]);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
      const Attr& a = attrs[x];
      const Attr& b = attrs[y];
      return a.ns != b.ns ? a.ns < b.ns : a.local < b.local;
    });
    for (size_t i = 1; i < n; ++i) {
      const Attr& a = attrs[order[i - 1]];
      const Attr& b = attrs[order[i]];
      if (a.ns == b.ns && a.local == b.local) FailRepeated(a, b);
    }
  }

  void EmitElement(Node n) {
    const char* qn = t.Name(n);
    const size_t off = Offset(qn);
    // Tested before the frame is pushed: with MaxDepth 1 the root passes with 0 open elements, and
    // a child fails with 1.
    if (static_cast<int>(stack.size()) >= settings.MaxDepth)
      Fail("elements are nested deeper than " + std::to_string(settings.MaxDepth) + " levels", off);
    // The parent's values are copied out first because emplace_back may move the stack and
    // invalidate references into it.
    std::string_view inherited_ns;
    bool inherited_preserve = false;
    if (!stack.empty()) {
      inherited_ns = stack.back().default_ns;
      inherited_preserve = stack.back().preserve;
    }
    // Built in place; a failure below puts the reader in its error state, where the stack is
    // no longer looked at.
    Frame& f = stack.emplace_back();
    f.elem = n;
    f.qname = std::string_view(qn, std::strlen(qn));
    if (!names.Split(f.qname, &f.prefix, &f.local)) Fail(Quote(f.qname) + " is not a valid element name", off);
    // Must be taken before ReadAttributes adds declarations, or Pop would leave this element's
    // bindings in scope after it closes.
    f.binding_mark = bindings.size();
    f.uri_mark = uri_count;
    f.default_ns = inherited_ns;
    f.preserve = inherited_preserve;
    // Has to precede ReadAttributes, which fills attrs. Clearing the arena is allowed only now
    // that no attribute refers to it any more.
    ClearNode();
    attr_arena.clear();
    if (t.FirstAttribute(n)) ReadAttributes(n, f);
    // The element's own prefix is resolved after its attributes, since its start tag may declare
    // the namespace it uses.
    if (f.prefix.empty()) {
      f.ns = f.default_ns;
    } else {
      if (f.prefix == "xmlns") Fail("an element name cannot have the prefix 'xmlns'", off);
      std::optional<std::string_view> u = Lookup(f.prefix);
      if (!u) Fail("the prefix " + Quote(f.prefix) + " is not declared", off);
      f.ns = *u;
    }
    node = n;
    type = XmlNodeType::Element;
    name = f.qname;
    prefix = f.prefix;
    local = f.local;
    ns = f.ns;
    depth = static_cast<int>(stack.size()) - 1;
    node_offset = off;
    // The tree looks the same for an empty-element tag and for a start tag directly followed by
    // its end tag, so the markup decides. Only the first form has no EndElement.
    if (!t.FirstChild(n)) {
      bool empty;
      StartTagEnd(n, &empty);
      empty_element = empty;
    }
  }

  // Names and namespace come from the frame, which is still on the stack, so nothing is split or
  // looked up again and the depth equals that of the start tag.
  void EmitEnd(Node e) {
    ClearNode();
    const Frame& f = stack.back();
    node = e;
    type = XmlNodeType::EndElement;
    name = f.qname;
    prefix = f.prefix;
    local = f.local;
    ns = f.ns;
    depth = static_cast<int>(stack.size()) - 1;
    // Finding an end tag means walking down the last children, so it is put off until
    // CurrentOffset is asked.
    end_offset_pending = true;
  }

  bool EmitText(Node n) {
    const char* v = t.Value(n);
    const size_t len = std::strlen(v);
    const size_t off = Offset(v);
    size_t i = 0;
    while (i < len && IsWhitespace(v[i])) ++i;
    const bool preserve = !stack.empty() && stack.back().preserve;
    std::string_view raw(v, len);
    // Judged before decoding, so a space written as a character reference makes the node Text and
    // not white space.
    if (i == len) {
      // White space under xml:space="preserve" is reported even when the settings ignore white
      // space.
      if (!preserve && settings.IgnoreWhitespace) return false;
      SetLeaf(n, preserve ? XmlNodeType::SignificantWhitespace : XmlNodeType::Whitespace, raw, off);
      return true;
    }
    size_t cdata_end = raw.find("]]>", i);
    if (cdata_end != std::string_view::npos) Fail("']]>' is not allowed in text", MapOffset(off, cdata_end));
    std::string_view decoded = raw;
    // Text without references is passed on as a view into buf, without a copy.
    if (std::memchr(v + i, '&', len - i) != nullptr) {
      scratch.clear();
      DecodeAppend(raw, off, scratch);
      decoded = scratch;
    }
    SetLeaf(n, XmlNodeType::Text, decoded, off);
    return true;
  }

  bool EmitComment(Node n) {
    const char* v = t.Value(n);
    std::string_view c(v, std::strlen(v));
    const size_t off = Offset(v);
    size_t dashes = c.find("--");
    if (dashes != std::string_view::npos) Fail("'--' is not allowed inside a comment", MapOffset(off, dashes));
    if (!c.empty() && c.back() == '-') Fail("a comment cannot end with '-' before '-->'", MapOffset(off, c.size() - 1));
    // Comes after the checks, so a malformed comment is an error even when comments are skipped.
    if (settings.IgnoreComments) return false;
    SetLeaf(n, XmlNodeType::Comment, c, off);
    return true;
  }

  bool EmitProcessingInstruction(Node n) {
    const char* target = t.Name(n);
    std::string_view pi(target, std::strlen(target));
    const size_t off = Offset(target);
    if (!xml_chars::IsNCName(pi)) Fail(Quote(pi) + " is not a valid processing instruction target", off);
    if (xml_chars::EqualsAsciiNoCase(pi, "xml"))
      Fail("the processing instruction target " + Quote(pi) + " is reserved", off);
    // As with comments, the target is checked even when the node is going to be skipped.
    if (settings.IgnoreProcessingInstructions) return false;
    const char* v = t.Value(n);
    std::string_view data(v, std::strlen(v));
    if (data.find('\r') != std::string_view::npos) {
      // pugixml leaves line ends in processing instructions as they are.
      scratch.clear();
      // A CR LF pair and a lone CR both become a single LF.
      for (size_t i = 0; i < data.size(); ++i) {
        if (data[i] == '\r') {
          scratch.push_back('\n');
          if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
        } else {
          scratch.push_back(data[i]);
        }
      }
      data = scratch;
    }
    SetLeaf(n, XmlNodeType::ProcessingInstruction, data, off);
    // Set after SetLeaf, which clears the names.
    name = local = pi;
    return true;
  }

  void EmitDeclaration(Node n) {
    const size_t off = Need(Offset(t.Name(n)));
    // Skips the three letters of the target, which CheckDeclaration has verified to be exactly
    // "xml". The value is the trimmed text between the target and the closing "?>", taken from
    // text because buf has NULs in it.
    size_t start = off + 3;
    size_t end = FindOrEnd("?>", start);
    while (start < end && IsWhitespace(text[start])) ++start;
    while (end > start && IsWhitespace(text[end - 1])) --end;
    SetLeaf(n, XmlNodeType::XmlDeclaration, std::string_view(text).substr(start, end - start), off);
    name = local = std::string_view(t.Name(n));
    // These are plain name and value pairs: no prefix or namespace is worked out, and they go into
    // attrs only after SetLeaf has emptied it.
    for (TreeAttr a = t.FirstAttribute(n); a; a = t.NextAttribute(a)) {
      Attr r;
      r.qname = r.local = std::string_view(t.AttributeName(a));
      r.value = std::string_view(t.AttributeValue(a));
      r.offset = Offset(t.AttributeName(a));
      attrs.push_back(r);
    }
  }

  // Makes n current, or returns false when it is a node the settings skip.
  bool Emit(Node n) {
    switch (t.Type(n)) {
      case pugi::node_element:
        EmitElement(n);
        return true;
      case pugi::node_pcdata:
        return EmitText(n);
      case pugi::node_cdata: {
        const char* v = t.Value(n);
        // Characters in a CDATA section are literal, so '&' is not decoded and white space alone
        // is still reported.
        SetLeaf(n, XmlNodeType::CDATA, std::string_view(v, std::strlen(v)), Offset(v));
        return true;
      }
      case pugi::node_comment:
        return EmitComment(n);
      case pugi::node_pi:
        return EmitProcessingInstruction(n);
      case pugi::node_declaration:
        EmitDeclaration(n);
        return true;
      default:
        return false;  // a DOCTYPE was refused when loading
    }
  }

  // Moves to the first node from n on (n, then its following siblings) that is reported; past the
  // last sibling, to the end tag of the parent.
  bool Enter(Node n) {
    // n must not be null. The loop, in place of recursion, keeps long runs of skipped nodes from
    // growing the call stack.
    for (;;) {
      if (Emit(n)) return true;
      Node sibling = t.NextSibling(n);
      if (!sibling) return CloseParent(n);
      n = sibling;
    }
  }

  bool Next(Node n) {
    Node sibling = t.NextSibling(n);
    if (sibling) return Enter(sibling);
    return CloseParent(n);
  }

  bool CloseParent(Node n) {
    Node parent = t.Parent(n);
    // Past the last top-level node the walk is over. Otherwise the parent's end tag becomes
    // current, and its frame stays on the stack until the next Read.
    if (!parent || t.Type(parent) == pugi::node_document) {
      ToEnd();
      return false;
    }
    EmitEnd(parent);
    return true;
  }

  bool Advance() {
    switch (type) {
      case XmlNodeType::Element:
        // An empty element has no EndElement to take its frame off the stack, so that happens
        // here.
        if (empty_element) {
          Pop();
          return Next(node);
        }
        // If all children turn out to be skipped, Enter ends at this element's own end tag.
        if (Node child = t.FirstChild(node)) return Enter(child);
        EmitEnd(node);  // <a></a>
        return true;
      case XmlNodeType::EndElement:
        Pop();
        return Next(node);
      default:
        return Next(node);
    }
  }

  void SetError(const XmlException& e) {
    error = e;
    state = ReadState::Error;
    ClearNode();
    type = XmlNodeType::None;
    depth = 0;
  }

  bool Read() {
    switch (state) {
      case ReadState::Interactive:
        break;
      case ReadState::Initial:
        try {
          Load();
          state = ReadState::Interactive;
          // The first child exists, because CheckTopLevel has refused a document without a root.
          return Enter(t.FirstChild(doc.internal_object()));
        } catch (const XmlException& e) {
          SetError(e);
          throw;
        }
      case ReadState::Error:
        throw *error;
      default:
        return false;
    }
    try {
      // Reading on from an attribute continues from its element, so its children are not missed.
      attr_index = -1;
      return Advance();
    } catch (const XmlException& e) {
      SetError(e);
      throw;
    }
  }

  size_t CurrentOffset() const {
    // For an attribute the position is that of its name.
    if (attr_index >= 0) return attrs[static_cast<size_t>(attr_index)].offset;
    if (end_offset_pending) {
      // Cached, so asking for line and then column searches for the end tag once.
      node_offset = EndTagNameOffset(node);
      end_offset_pending = false;
    }
    return node_offset;
  }
};

XmlTextReader::XmlTextReader(SharedBytes input, bool is_text, const XmlReaderSettings& settings) {
  if (settings.MaxDepth < 1)
    throw ArgumentOutOfRangeException("XmlReaderSettings::MaxDepth must be at least 1, not " +
                                      std::to_string(settings.MaxDepth));
  impl_ = std::make_unique<Impl>(std::move(input), is_text, settings);
}

XmlTextReader::XmlTextReader(StringReader& input, const XmlReaderSettings& settings)
    : XmlTextReader(Owned(input.ReadToEnd()), true, settings) {}
XmlTextReader::XmlTextReader(StringReader&& input, const XmlReaderSettings& settings)
    : XmlTextReader(Owned(input.ReadToEnd()), true, settings) {}
XmlTextReader::XmlTextReader(Stream& input, const XmlReaderSettings& settings)
    : XmlTextReader(input.ShareToEnd(), false, settings) {}
XmlTextReader::XmlTextReader(std::istream& input, const XmlReaderSettings& settings)
    : XmlTextReader(Owned(ReadAll(input)), false, settings) {}

std::unique_ptr<XmlTextReader> XmlTextReader::FromFile(const std::filesystem::path& path,
                                                       const XmlReaderSettings& settings) {
  FileStream file(path, FileMode::Open);
  return std::unique_ptr<XmlTextReader>(new XmlTextReader(file.ShareToEnd(), false, settings));
}

// Defined here because destroying Impl needs its complete type.
XmlTextReader::~XmlTextReader() = default;

const XmlReaderSettings& XmlTextReader::Settings() const noexcept { return impl_->settings; }

bool XmlTextReader::Read() { return impl_->Read(); }
ReadState XmlTextReader::get_ReadState() const noexcept { return impl_->state; }
bool XmlTextReader::get_EOF() const noexcept { return impl_->state == ReadState::EndOfFile; }

XmlNodeType XmlTextReader::NodeType() const noexcept {
  return impl_->attr_index >= 0 ? XmlNodeType::Attribute : impl_->type;
}
// This and the next four accessors answer for the selected attribute if there is one, otherwise
// for the node. The views last only until the next Read or Close.
std::string_view XmlTextReader::Name() const noexcept {
  const Impl& m = *impl_;
  return m.attr_index >= 0 ? m.attrs[static_cast<size_t>(m.attr_index)].qname : m.name;
}
std::string_view XmlTextReader::LocalName() const noexcept {
  const Impl& m = *impl_;
  return m.attr_index >= 0 ? m.attrs[static_cast<size_t>(m.attr_index)].local : m.local;
}
std::string_view XmlTextReader::Prefix() const noexcept {
  const Impl& m = *impl_;
  return m.attr_index >= 0 ? m.attrs[static_cast<size_t>(m.attr_index)].prefix : m.prefix;
}
std::string_view XmlTextReader::NamespaceURI() const noexcept {
  const Impl& m = *impl_;
  return m.attr_index >= 0 ? m.attrs[static_cast<size_t>(m.attr_index)].ns : m.ns;
}
std::string_view XmlTextReader::Value() const noexcept {
  const Impl& m = *impl_;
  return m.attr_index >= 0 ? m.attrs[static_cast<size_t>(m.attr_index)].value : m.value;
}
// An attribute counts as one level below its element.
int XmlTextReader::Depth() const noexcept { return impl_->attr_index >= 0 ? impl_->depth + 1 : impl_->depth; }
bool XmlTextReader::IsEmptyElement() const noexcept {
  return impl_->attr_index < 0 && impl_->type == XmlNodeType::Element && impl_->empty_element;
}
// Includes namespace declarations, and for an XML declaration its version, encoding and
// standalone. An end tag reports none.
int XmlTextReader::AttributeCount() const noexcept { return static_cast<int>(impl_->attrs.size()); }

// Attributes without a prefix are found with an empty namespaceURI. No match gives a
// default-constructed String.
String XmlTextReader::GetAttribute(std::string_view localName, std::string_view namespaceURI) const {
  for (const Impl::Attr& a : impl_->attrs)
    if (a.local == localName && a.ns == namespaceURI) return String(a.value);
  return String();
}
// Compares the name as written, prefix included, so the same attribute under another prefix is not
// found.
String XmlTextReader::GetAttribute(std::string_view name) const {
  for (const Impl::Attr& a : impl_->attrs)
    if (a.qname == name) return String(a.value);
  return String();
}
String XmlTextReader::GetAttribute(int i) const {
  if (i < 0 || i >= AttributeCount())
    throw ArgumentOutOfRangeException("attribute index " + std::to_string(i) + " is outside 0.." +
                                      std::to_string(AttributeCount()));
  return String(impl_->attrs[static_cast<size_t>(i)].value);
}
// When nothing matches, the reader stays where it was.
bool XmlTextReader::MoveToAttribute(std::string_view localName, std::string_view namespaceURI) {
  const auto& attrs = impl_->attrs;
  for (size_t i = 0; i < attrs.size(); ++i) {
    if (attrs[i].local == localName && attrs[i].ns == namespaceURI) {
      impl_->attr_index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}
void XmlTextReader::MoveToAttribute(int i) {
  if (i < 0 || i >= AttributeCount())
    throw ArgumentOutOfRangeException("attribute index " + std::to_string(i) + " is outside 0.." +
                                      std::to_string(AttributeCount()));
  impl_->attr_index = i;
}
bool XmlTextReader::MoveToFirstAttribute() {
  if (impl_->attrs.empty()) return false;
  impl_->attr_index = 0;
  return true;
}
bool XmlTextReader::MoveToNextAttribute() {
  Impl& m = *impl_;
  if (m.attrs.empty()) return false;
  // From the element itself attr_index is -1, so the first call moves to attribute 0.
  if (m.attr_index + 1 >= static_cast<int>(m.attrs.size())) return false;
  ++m.attr_index;
  return true;
}
bool XmlTextReader::MoveToElement() {
  if (impl_->attr_index < 0) return false;
  impl_->attr_index = -1;
  return true;
}

String XmlTextReader::LookupNamespace(std::string_view prefix) const {
  const Impl& m = *impl_;
  if (m.state != ReadState::Interactive) return String();
  if (prefix == "xmlns") return String(kXmlnsNamespace);
  // The default namespace lives in the innermost frame; outside the root there is none. On an end
  // tag the frame is still in place, so the element's own declarations still answer.
  if (prefix.empty()) return String(m.stack.empty() ? std::string_view() : m.stack.back().default_ns);
  std::optional<std::string_view> u = m.Lookup(prefix);
  return u ? String(*u) : String();
}

// Elements are positioned at their name, not at '<', and end tags at the name after "</". Outside
// the Interactive state the result is 0.
int64_t XmlTextReader::LineNumber() const {
  if (impl_->state != ReadState::Interactive) return 0;
  int64_t line, column;
  impl_->Position(impl_->CurrentOffset(), &line, &column);
  return line;
}
int64_t XmlTextReader::LinePosition() const {
  if (impl_->state != ReadState::Interactive) return 0;
  int64_t line, column;
  // Usually cheap after LineNumber, as the cursor already stands at this offset.
  impl_->Position(impl_->CurrentOffset(), &line, &column);
  return column;
}

void XmlTextReader::Close() {
  Impl& m = *impl_;
  m.ClearNode();
  m.type = XmlNodeType::None;
  m.depth = 0;
  m.stack.clear();
  m.bindings.clear();
  m.uri_store.clear();
  m.uri_count = 0;
  m.doc.reset();
  m.buf.reset();
  m.buf_base = 0;
  m.text = std::string_view();
  m.decoded = std::string();
  m.input = SharedBytes();
  m.checkpoints.clear();
  m.cursor = Impl::Cursor{0, 1, 1};
  m.memo_node = nullptr;
  m.state = ReadState::Closed;
}

namespace internal {
void XmlReaderUseTreeApiForTesting(bool on) { g_force_api.store(on, std::memory_order_relaxed); }

namespace {
Node In(const TreeNode* n) noexcept { return reinterpret_cast<Node>(const_cast<TreeNode*>(n)); }
const TreeNode* Out(Node n) noexcept { return reinterpret_cast<const TreeNode*>(n); }
}  // namespace

const TreeNode* XmlTextReaderInternal::CurrentElement(const XmlTextReader& r) noexcept {
  const auto& m = *r.impl_;
  if (m.state != ReadState::Interactive || m.type != XmlNodeType::Element || m.attr_index >= 0) return nullptr;
  return Out(m.node);
}
const TreeNode* XmlTextReaderInternal::FirstChild(const XmlTextReader& r, const TreeNode* n) noexcept {
  return Out(r.impl_->t.FirstChild(In(n)));
}
const TreeNode* XmlTextReaderInternal::NextSibling(const XmlTextReader& r, const TreeNode* n) noexcept {
  return Out(r.impl_->t.NextSibling(In(n)));
}
XmlTextReaderInternal::Kind XmlTextReaderInternal::KindOf(const XmlTextReader& r, const TreeNode* n) noexcept {
  switch (r.impl_->t.Type(In(n))) {
    case pugi::node_element:
      return Kind::Element;
    case pugi::node_pcdata:
      return Kind::Text;
    default:
      return Kind::Other;
  }
}
const char* XmlTextReaderInternal::Name(const XmlTextReader& r, const TreeNode* n) noexcept {
  return r.impl_->t.Name(In(n));
}
bool XmlTextReaderInternal::HasAttributes(const XmlTextReader& r, const TreeNode* n) noexcept {
  return r.impl_->t.FirstAttribute(In(n)) != nullptr;
}
const char* XmlTextReaderInternal::Value(const XmlTextReader& r, const TreeNode* n) noexcept {
  return r.impl_->t.Value(In(n));
}
bool XmlTextReaderInternal::IsEmptyTag(const XmlTextReader& r, const TreeNode* n) {
  bool empty;
  r.impl_->StartTagEnd(In(n), &empty);
  return empty;
}
std::string_view XmlTextReaderInternal::DefaultNamespace(const XmlTextReader& r) noexcept {
  const auto& m = *r.impl_;
  return m.stack.empty() ? std::string_view() : m.stack.back().default_ns;
}
void XmlTextReaderInternal::EndTagPosition(const XmlTextReader& r, const TreeNode* n, int64_t* line,
                                           int64_t* column) {
  r.impl_->Position(r.impl_->EndTagNameOffset(In(n)), line, column);
}
void XmlTextReaderInternal::MoveToEndTag(XmlTextReader& r, int depth) {
  auto& m = *r.impl_;
  if (depth < 0 || static_cast<size_t>(depth) >= m.stack.size())
    throw InvalidOperationException("the reader is not inside an element at that depth");
  while (m.stack.size() > static_cast<size_t>(depth) + 1) m.Pop();
  m.attr_index = -1;
  m.EmitEnd(m.stack.back().elem);
}
void XmlTextReaderInternal::MoveToNode(XmlTextReader& r, int depth, const TreeNode* n) {
  auto& m = *r.impl_;
  if (depth < 0 || static_cast<size_t>(depth) >= m.stack.size())
    throw InvalidOperationException("the reader is not inside an element at that depth");
  while (m.stack.size() > static_cast<size_t>(depth) + 1) m.Pop();
  m.attr_index = -1;
  try {
    m.Enter(In(n));
  } catch (const XmlException& e) {
    m.SetError(e);
    throw;
  }
}
const std::string_view* XmlTextReaderInternal::CheckedText(XmlTextReader& r) {
  auto& m = *r.impl_;
  if (m.state != ReadState::Initial) return nullptr;
  m.Decode();
  return m.decode_error ? nullptr : &m.text;
}

std::unique_ptr<XmlTextReader> XmlTextReaderInternal::OverCheckedText(std::string text,
                                                                      const XmlReaderSettings& settings) {
  std::unique_ptr<XmlTextReader> r(new XmlTextReader(SharedBytes(), true, settings));
  r->impl_->decoded = std::move(text);
  r->impl_->text = r->impl_->decoded;
  r->impl_->checked = true;
  return r;
}

void XmlTextReaderInternal::SkipToTail(XmlTextReader& r, size_t tail) {
  auto& m = *r.impl_;
  if (m.state != ReadState::Initial || !m.checked || m.decode_error || tail > m.text.size())
    throw InvalidOperationException("the reader cannot skip to the tail of its document");
  try {
    const size_t n = m.text.size() - tail;
    m.buf.reset(AllocateBuffer(n + 1));
    std::memcpy(m.buf.get(), m.text.data() + tail, n);
    m.buf.get()[n] = '\0';
    m.buf_base = tail;
    pugi::xml_parse_result res = m.doc.load_buffer_inplace(m.buf.get(), n, m.Options(), pugi::encoding_utf8);
    // The tail holds no element, which pugixml reports; anything else is a fault of the caller's.
    if (!res && res.status != pugi::status_no_document_element)
      m.Fail(std::string("malformed XML: ") + DescribeStatus(res.status), static_cast<size_t>(res.offset) + tail);
    m.state = ReadState::Interactive;
    if (Node first = m.t.FirstChild(m.doc.internal_object()))
      m.Enter(first);
    else
      m.ToEnd();
  } catch (const XmlException& e) {
    m.SetError(e);
    throw;
  }
}
}  // namespace internal

}  // namespace dataset
