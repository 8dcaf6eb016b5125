// XmlSchema::Read: parses an xs:schema element into the object model, then checks that its
// references resolve within the schema itself.
//
// Each component function (Schema, Element, ComplexType, ...) is entered with the reader on the
// component's start tag and returns with the reader on that component's end tag (or still on the
// start tag of an empty element), so the caller's loop moves on with Read.
#include <optional>
#include <set>

#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/xml_chars.h>
#include <quillomar/framework_contract/xml/xml_reader.h>

namespace dataset {

namespace {

// Elements are matched against this namespace URI and not against a prefix, so a schema written
// with xs:, with another prefix or with a default namespace reads the same. Messages print xs:
// whatever the document used.
constexpr std::string_view kXsd = XmlSchema::Namespace;

// True when words (names separated by single spaces, with a space at each end) holds n.
bool InList(std::string_view words, std::string_view n) {
  // An empty name would be found at index 0, and words[at - 1] would then read before the start of
  // the list.
  if (n.empty()) return false;
  // A hit counts only with a space on both sides, and the search goes on after a partial one. In
  // the datatype list "int" first hits the start of "integer", is rejected because 'e' follows,
  // and is then found as a whole word after "long".
  for (size_t at = words.find(n); at != std::string_view::npos; at = words.find(n, at + 1))
    if (words[at - 1] == ' ' && words[at + n.size()] == ' ') return true;
  return false;
}

// The elements of XML Schema 1.0. The ones a data-set schema does not use are reported as not
// supported rather than as unknown.
bool IsXsdElementName(std::string_view n) {
  // Each literal begins with a space and the last one also ends with one. A new row without its
  // leading space would fuse its first name with the name before it, and neither would be found.
  return InList(
      " all annotation any anyAttribute appinfo attribute attributeGroup choice complexContent complexType"
      " documentation element enumeration extension field fractionDigits group import include key keyref length list"
      " maxExclusive maxInclusive maxLength minExclusive minInclusive minLength notation pattern redefine restriction"
      " schema selector sequence simpleContent simpleType totalDigits union unique whiteSpace ",
      n);
}

// The built-in datatypes of XML Schema 1.0 (anyType is the only complex one).
bool IsBuiltInType(std::string_view n) {
  return InList(
      " anyType anySimpleType string normalizedString token language Name NCName ID IDREF IDREFS ENTITY ENTITIES"
      " NMTOKEN NMTOKENS boolean decimal integer nonPositiveInteger negativeInteger long int short byte"
      " nonNegativeInteger unsignedLong unsignedInt unsignedShort unsignedByte positiveInteger float double duration"
      " dateTime time date gYearMonth gYear gMonthDay gDay gMonth hexBinary base64Binary anyURI QName NOTATION ",
      n);
}

// Returns a view into the caller's characters, so the string behind s has to outlive the result.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && xml_chars::IsWhitespace(s.front())) s.remove_prefix(1);
  while (!s.empty() && xml_chars::IsWhitespace(s.back())) s.remove_suffix(1);
  return s;
}

// --- the XPath subset of selectors and fields ---

bool NameTest(std::string_view s, std::vector<std::string>* prefixes) {
  // Prefixes are appended as they are met and are not taken back when a later part of the path
  // fails, so the list means something only after the whole expression was accepted.
  if (s == "*") return true;
  size_t colon = s.find(':');
  // The form "p:*" is taken apart by hand, because '*' is not a local name. For "p:*" the part
  // before the colon must be an NCName, and "p" is recorded.
  if (colon != std::string_view::npos && s.substr(colon + 1) == "*") {
    std::string_view p = s.substr(0, colon);
    if (!xml_chars::IsNCName(p)) return false;
    prefixes->emplace_back(p);
    return true;
  }
  std::string_view prefix, local;
  if (!xml_chars::SplitQName(s, &prefix, &local)) return false;
  // An unprefixed name records nothing, so the default namespace of the schema document plays no
  // part in selector and field paths.
  if (!prefix.empty()) prefixes->emplace_back(prefix);
  return true;
}

// Path ::= ('.//')? Step ('/' Step)*, Step ::= '.' | NameTest; a field's last step may be
// '@' NameTest.
bool PathForm(std::string_view s, bool field, std::vector<std::string>* prefixes) {
  s = Trim(s);
  // Removed before the path is split at '/', since its double slash would otherwise give an empty
  // step and fail the test below.
  if (s.substr(0, 3) == ".//") s.remove_prefix(3);
  if (s.empty()) return false;
  size_t start = 0;
  // As a field, ".//part/@id" becomes "part/@id": the step "part" passes as a name, then "@id"
  // passes because it is the last step. As a selector the same text fails at "@id".
  while (true) {
    size_t slash = s.find('/', start);
    bool last = slash == std::string_view::npos;
    std::string_view step = Trim(s.substr(start, last ? std::string_view::npos : slash - start));
    // Catches "a//b", a leading '/' and a trailing '/', which all leave nothing between two
    // separators. It also keeps step.front() below from being called on an empty view.
    if (step.empty()) return false;
    if (step.front() == '@') {
      if (!field || !last || !NameTest(Trim(step.substr(1)), prefixes)) return false;
    } else if (step != "." && !NameTest(step, prefixes)) {
      return false;
    }
    if (last) return true;
    start = slash + 1;
  }
}

// Splits a union at '|' and requires each alternative to be a path by itself. "a|b/c" passes,
// while "a|" fails because its second alternative is empty.
bool XPathForm(std::string_view s, bool field, std::vector<std::string>* prefixes) {
  size_t start = 0;
  while (true) {
    size_t bar = s.find('|', start);
    if (!PathForm(s.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start), field,
                  prefixes))
      return false;
    if (bar == std::string_view::npos) return true;
    start = bar + 1;
  }
}

// --- the parser ---

class Parser {
 public:
  // A callback object that is itself null counts as no callback, so Report has one pointer to
  // test. Reader and callback are borrowed and must outlive the parser.
  Parser(XmlReader& r, ValidationEventHandler* callback)
      : r_(r), callback_(callback && !callback->IsNull() ? callback : nullptr) {}

  // Meant to run once per Parser, since the name sets filled by Resolve are not cleared. The whole
  // tree is built before any reference is checked, so a declaration may be used ahead of the place
  // where it stands.
  std::unique_ptr<XmlSchema> Run() {
    XmlNodeType t = r_.MoveToContent();
    if (t != XmlNodeType::Element || r_.NamespaceURI() != kXsd || r_.LocalName() != "schema") {
      ReportHere(t == XmlNodeType::Element ? "the element '" + std::string(r_.Name()) + "' is not xs:schema"
                                           : std::string("there is no xs:schema element here"));
      return nullptr;
    }
    std::unique_ptr<XmlSchema> s = Schema();
    r_.Read();  // past the end tag (or past <xs:schema/>)
    // Resolve works on the finished objects and the positions stored in them, so it does not
    // matter that the reader has already moved on.
    Resolve(*s);
    return s;
  }

 private:
  using Decls = std::vector<std::pair<std::string, std::string>>;

  // --- problems ---

  void Report(const std::string& message, int64_t line, int64_t position) {
    // Without a callback the first problem ends the parse by exception. With one, Report returns
    // and parsing goes on, so each caller must still leave the reader where the walk expects it
    // and must cope with the value that was not set.
    XmlSchemaException e(message, line, position);
    if (!callback_) throw e;
    callback_->Invoke(nullptr, ValidationEventArgs(e, XmlSeverityType::Error));
  }
  void ReportHere(const std::string& message) { Report(message, r_.LineNumber(), r_.LinePosition()); }
  void ReportAt(const XmlSchemaObject& o, const std::string& message) {
    Report(message, o.get_LineNumber(), o.get_LinePosition());
  }
  // Has to run while the reader is still on the component's start tag. ReportAt uses this position
  // later, when the reader stands on an end tag or beyond the schema.
  void Mark(XmlSchemaObject& o) {
    o.set_LineNumber(r_.LineNumber());
    o.set_LinePosition(r_.LinePosition());
  }

  // --- walking ---

  // Visits the attributes of the current element. Namespace declarations go to decls when given;
  // attributes of other namespaces are kept on o; on(local, value) handles the unqualified ones
  // and returns false for one the component does not have.
  template <class F>
  void Attributes(XmlSchemaObject& o, std::string_view element, F&& on, Decls* decls = nullptr) {
    // With no attributes the reader has not left the element, so there is nothing to move back
    // from.
    if (!r_.MoveToFirstAttribute()) return;
    do {
      std::string_view ns = r_.NamespaceURI();
      if (ns == xml_chars::kXmlnsNamespace) {
        // For xmlns:p="u" the pair is ("p", "u"); for a plain xmlns="u" it is ("", "u"). Without
        // decls, declarations are passed over and not treated as unknown attributes.
        if (decls)
          decls->emplace_back(r_.Prefix() == "xmlns" ? std::string(r_.LocalName()) : std::string(), r_.Value());
      } else if (ns.empty()) {
        std::string local(r_.LocalName()), value(r_.Value());
        // The handler returns false only for a name the component does not have. For a known name
        // with a bad value it reports the value itself and returns true, which avoids a second
        // message about the same attribute.
        if (!on(local, value))
          ReportHere("the attribute '" + local + "' is not allowed on xs:" + std::string(element) +
                     " in a data-set schema");
      } else if (ns == kXsd) {
        ReportHere("the attribute '" + std::string(r_.Name()) + "' in the XML Schema namespace is not allowed");
      } else {
        o.get_UnhandledAttributes().push_back(
            {std::string(ns), std::string(r_.LocalName()), std::string(r_.Prefix()), std::string(r_.Value())});
      }
    } while (r_.MoveToNextAttribute());
    // Children and SkipToEnd ask for the depth and emptiness of the current node, so the reader
    // must be back on the element before either is called.
    r_.MoveToElement();
  }

  // Moves from a start tag to its end tag (stays on an empty element).
  void SkipToEnd() {
    // An empty element has no end tag to wait for. Without this test the loop would run on through
    // the siblings that follow.
    if (r_.IsEmptyElement()) return;
    // A start tag and its end tag have the same depth, so the end tags of nested elements of the
    // same name do not stop the loop early.
    const int depth = r_.Depth();
    while (r_.Read())
      if (r_.NodeType() == XmlNodeType::EndElement && r_.Depth() == depth) return;
  }

  // Visits the child elements of the current element. Annotations are skipped; on(local) handles
  // an XSD child element and returns false for one the component does not take.
  template <class F>
  void Children(std::string_view element, F&& on) {
    // As in SkipToEnd, an empty element has no end tag, and reading on would take the parent's
    // remaining children for its own.
    if (r_.IsEmptyElement()) return;
    const int depth = r_.Depth();
    // Each pass starts with Read, so every branch must leave the reader on the last node of the
    // child it dealt with. A handler that accepts a child has to consume it, by parsing it or with
    // SkipToEnd; otherwise the grandchildren would be visited as children of this element.
    while (r_.Read()) {
      switch (r_.NodeType()) {
        case XmlNodeType::EndElement:
          if (r_.Depth() == depth) return;
          break;
        case XmlNodeType::Element: {
          if (r_.NamespaceURI() != kXsd) {
            ReportHere("the element '" + std::string(r_.Name()) + "' is not allowed inside xs:" + std::string(element));
            SkipToEnd();
            break;
          }
          // A copy of its own, since the handler moves the reader while this name is still in use,
          // for example as the kind passed on to Group or Identity.
          std::string local(r_.LocalName());
          if (local == "annotation") {
            SkipToEnd();
          } else if (!on(local)) {
            // The handler must not have moved the reader when it returns false, because both the
            // position in this message and the skip below belong to the refused child.
            ReportHere(IsXsdElementName(local) ? "xs:" + local + " is not supported inside xs:" + std::string(element) +
                                                     " in a data-set schema"
                                               : "xs:" + local + " is not an XML Schema element");
            SkipToEnd();
          }
          break;
        }
        case XmlNodeType::Text:
        case XmlNodeType::CDATA:
          ReportHere("text is not allowed inside xs:" + std::string(element));
          break;
        // Comments, processing instructions and whitespace nodes are passed over.
        default:
          break;
      }
    }
  }

  // --- values ---

  std::optional<uint64_t> Occurs(const std::string& value, bool max) {
    std::string_view s = Trim(value);
    // Only maxOccurs knows this word; for minOccurs it falls through to the digit loop and is
    // refused at the 'u'.
    if (max && s == "unbounded") return XmlSchemaParticle::kUnbounded;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    bool ok = !s.empty();
    uint64_t n = 0;
    for (char c : s) {
      // Tests for overflow before multiplying and caps the result at UINT64_MAX - 1.
      // 18446744073709551614 is accepted; with a final 5 the limit for n is 1844674407370955160,
      // the digits so far are one above it, and the value is refused.
      if (c < '0' || c > '9' || n > (UINT64_MAX - 1 - static_cast<uint64_t>(c - '0')) / 10) {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok) {
      ReportHere("'" + value + "' is not a valid " + (max ? "maxOccurs" : "minOccurs") +
                 (max ? " (a non-negative integer or 'unbounded')" : " (a non-negative integer)"));
      return std::nullopt;
    }
    return n;
  }

  // Accepts the four spellings of xs:boolean. On a bad value the caller gets nullopt and leaves
  // the property as it was; Form, Use, Name, QName and Occurs work the same way.
  std::optional<bool> Bool(const std::string& value, std::string_view what) {
    std::string_view s = Trim(value);
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
    ReportHere("'" + value + "' is not a valid " + std::string(what) + " (true or false)");
    return std::nullopt;
  }

  std::optional<XmlSchemaForm> Form(const std::string& value, std::string_view what) {
    std::string_view s = Trim(value);
    if (s == "qualified") return XmlSchemaForm::Qualified;
    if (s == "unqualified") return XmlSchemaForm::Unqualified;
    ReportHere("'" + value + "' is not a valid " + std::string(what) + " (qualified or unqualified)");
    return std::nullopt;
  }

  std::optional<XmlSchemaUse> Use(const std::string& value) {
    std::string_view s = Trim(value);
    if (s == "optional") return XmlSchemaUse::Optional;
    if (s == "prohibited") return XmlSchemaUse::Prohibited;
    if (s == "required") return XmlSchemaUse::Required;
    ReportHere("'" + value + "' is not a valid use (optional, prohibited or required)");
    return std::nullopt;
  }

  std::optional<String> Name(const std::string& value) {
    std::string_view s = Trim(value);
    if (!xml_chars::IsNCName(s)) {
      ReportHere("'" + value + "' is not a valid name (an NCName)");
      return std::nullopt;
    }
    return String(s);
  }

  std::optional<XmlQualifiedName> QName(const std::string& value) {
    std::string_view s = Trim(value);
    std::string_view prefix, local;
    if (!xml_chars::SplitQName(s, &prefix, &local)) {
      ReportHere("'" + value + "' is not a valid qualified name");
      return std::nullopt;
    }
    // Must be called while the reader is still inside the element that carries the value, because
    // prefixes resolve by the declarations in scope there. The stored name holds the namespace URI
    // and no longer depends on the reader.
    String ns = r_.LookupNamespace(prefix);
    if (ns.IsNull()) {
      ReportHere("the prefix '" + std::string(prefix) + "' of '" + value + "' is not declared");
      return std::nullopt;
    }
    return XmlQualifiedName(local, ns.view());
  }

  // --- components ---

  std::unique_ptr<XmlSchema> Schema() {
    auto s = std::make_unique<XmlSchema>();
    Mark(*s);
    Attributes(
        *s, "schema",
        [&](const std::string& n, const std::string& v) {
          if (n == "id") {
            s->set_Id(String(v));
          } else if (n == "targetNamespace") {
            // An empty targetNamespace is treated as if the attribute were absent.
            if (!v.empty()) s->set_TargetNamespace(String(v));
          } else if (n == "version") {
            s->set_Version(String(v));
          } else if (n == "elementFormDefault") {
            if (auto f = Form(v, n)) s->set_ElementFormDefault(*f);
          } else if (n == "attributeFormDefault") {
            if (auto f = Form(v, n)) s->set_AttributeFormDefault(*f);
          } else {
            return false;
          }
          return true;
        },
        &s->get_Namespaces());
    // Only elements and complex types become items, kept in document order. Named simple types,
    // groups and global attributes are reported by Children as not supported.
    Children("schema", [&](const std::string& local) {
      if (local == "element") {
        s->get_Items().push_back(Element(true));
      } else if (local == "complexType") {
        s->get_Items().push_back(ComplexType(true));
      } else if (local == "include" || local == "import" || local == "redefine") {
        // Handled here and not through return false, so that the message gives the real reason.
        // The child is skipped and the rest of the schema is still read.
        ReportHere("xs:" + local + " is refused: a schema is read from its own text, and nothing it names is opened");
        SkipToEnd();
      } else {
        return false;
      }
      return true;
    });
    return s;
  }

  // Reads both top-level and local declarations; top decides which attributes are allowed and
  // whether a name is required. The checks that involve several attributes come after the
  // attribute walk, since attributes may stand in any order.
  std::unique_ptr<XmlSchemaElement> Element(bool top) {
    auto e = std::make_unique<XmlSchemaElement>();
    Mark(*e);
    Attributes(*e, "element", [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        e->set_Id(String(v));
      } else if (n == "name") {
        if (auto x = Name(v)) e->set_Name(*x);
      } else if (n == "type") {
        if (auto q = QName(v)) e->set_SchemaTypeName(*q);
      } else if (n == "default") {
        e->set_DefaultValue(String(v));
      } else if (n == "fixed") {
        e->set_FixedValue(String(v));
      } else if (n == "nillable") {
        if (auto b = Bool(v, n)) e->set_IsNillable(*b);
      } else if (top) {
        // A ref, minOccurs, maxOccurs or form on a top-level element ends here and is reported as
        // not allowed.
        return false;  // the rest belong to local elements only
      } else if (n == "ref") {
        if (auto q = QName(v)) e->set_RefName(*q);
      } else if (n == "minOccurs") {
        if (auto o = Occurs(v, false)) e->set_MinOccurs(*o);
      } else if (n == "maxOccurs") {
        if (auto o = Occurs(v, true)) e->set_MaxOccurs(*o);
      } else if (n == "form") {
        if (auto f = Form(v, n)) e->set_Form(*f);
      } else {
        return false;
      }
      return true;
    });
    if (top && e->get_Name().IsNull()) ReportAt(*e, "a top-level xs:element needs a name");
    // Equal answers mean that both or neither are present: with no name and no ref this is true ==
    // true, with both it is false == false. A name that failed to parse counts as missing, so it
    // brings this message as well.
    if (!top && e->get_Name().IsNull() == e->get_RefName().IsEmpty())
      ReportAt(*e, "a local xs:element needs either a name or a ref");
    if (!e->get_RefName().IsEmpty() && !e->get_SchemaTypeName().IsEmpty())
      ReportAt(*e, "an element reference cannot have a type of its own");
    CheckOccurs(*e);
    Children("element", [&](const std::string& local) {
      if (local == "complexType") {
        // Also refuses a second inline type. With type="xs:int" and an inline xs:complexType the
        // type name stays and the inline type is skipped unread, so an element ends up with at
        // most one of the two.
        if (e->get_SchemaType() || !e->get_SchemaTypeName().IsEmpty() || !e->get_RefName().IsEmpty()) {
          ReportHere("an xs:element can have only one type (a type name, a ref or one inline type)");
          SkipToEnd();
        } else {
          e->set_SchemaType(ComplexType(false));
        }
      } else if (local == "unique" || local == "key" || local == "keyref") {
        e->get_Constraints().push_back(Identity(local));
      } else {
        return false;
      }
      return true;
    });
    return e;
  }

  // Called once all attributes are read, so either bound may come first in the text. minOccurs="3"
  // with maxOccurs="2" is reported, but both values stay on the particle.
  void CheckOccurs(const XmlSchemaParticle& p) {
    if (p.get_MinOccurs() > p.get_MaxOccurs()) ReportAt(p, "minOccurs is greater than maxOccurs");
  }

  std::unique_ptr<XmlSchemaComplexType> ComplexType(bool top) {
    auto t = std::make_unique<XmlSchemaComplexType>();
    Mark(*t);
    Attributes(*t, "complexType", [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        t->set_Id(String(v));
      } else if (n == "name" && top) {
        // A name on an inline type falls through to the last branch and is refused, as such a type
        // belongs to its element and cannot be referred to.
        if (auto x = Name(v)) t->set_Name(*x);
      } else if (n == "mixed") {
        if (auto b = Bool(v, n)) t->set_IsMixed(*b);
      } else {
        return false;
      }
      return true;
    });
    if (top && t->get_Name().IsNull()) ReportAt(*t, "a top-level xs:complexType needs a name");
    Children("complexType", [&](const std::string& local) {
      if (local == "sequence" || local == "choice") {
        // Attributes already collected mean the model comes too late, and an existing particle or
        // simple content means there would be two. In each case the first one read is kept and the
        // new one is skipped.
        if (t->get_Particle() || t->get_SimpleContent() || !t->get_Attributes().empty()) {
          ReportHere("xs:" + local + " must be the one content model of its type and come before its attributes");
          SkipToEnd();
        } else {
          t->set_Particle(Group(local));
        }
      } else if (local == "attribute") {
        if (t->get_SimpleContent()) {
          ReportHere("the attributes of a type with simple content belong inside its xs:extension");
          SkipToEnd();
        } else {
          t->get_Attributes().push_back(Attribute());
        }
      } else if (local == "simpleContent") {
        if (t->get_Particle() || t->get_SimpleContent() || !t->get_Attributes().empty()) {
          ReportHere("xs:simpleContent must be the only content of its type");
          SkipToEnd();
        } else {
          // SimpleContent returns null when there was no xs:extension. The type is then left
          // without simple content, after the problem has been reported.
          t->set_SimpleContent(SimpleContent());
        }
      } else {
        return false;
      }
      return true;
    });
    return t;
  }

  // Sequences and choices nest through this call to any depth. The kind must be "sequence" or
  // "choice", as anything else becomes a choice; both callers test for the two names first.
  std::unique_ptr<XmlSchemaGroupBase> Group(const std::string& kind) {
    std::unique_ptr<XmlSchemaGroupBase> g;
    if (kind == "sequence")
      g = std::make_unique<XmlSchemaSequence>();
    else
      g = std::make_unique<XmlSchemaChoice>();
    Mark(*g);
    Attributes(*g, kind, [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        g->set_Id(String(v));
      } else if (n == "minOccurs") {
        if (auto o = Occurs(v, false)) g->set_MinOccurs(*o);
      } else if (n == "maxOccurs") {
        if (auto o = Occurs(v, true)) g->set_MaxOccurs(*o);
      } else {
        return false;
      }
      return true;
    });
    CheckOccurs(*g);
    Children(kind, [&](const std::string& local) {
      // Elements inside a group are read as local ones, which lets them carry ref, occurrence
      // bounds and form.
      if (local == "element")
        g->get_Items().push_back(Element(false));
      else if (local == "sequence" || local == "choice")
        g->get_Items().push_back(Group(local));
      else
        return false;
      return true;
    });
    return g;
  }

  std::unique_ptr<XmlSchemaAttribute> Attribute() {
    auto a = std::make_unique<XmlSchemaAttribute>();
    Mark(*a);
    Attributes(*a, "attribute", [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        a->set_Id(String(v));
      } else if (n == "name") {
        if (auto x = Name(v)) a->set_Name(*x);
      } else if (n == "type") {
        if (auto q = QName(v)) a->set_SchemaTypeName(*q);
      } else if (n == "use") {
        if (auto u = Use(v)) a->set_Use(*u);
      } else if (n == "default") {
        a->set_DefaultValue(String(v));
      } else if (n == "fixed") {
        a->set_FixedValue(String(v));
      } else if (n == "form") {
        if (auto f = Form(v, n)) a->set_Form(*f);
      } else {
        return false;
      }
      return true;
    });
    // These checks need the complete set of attributes and so wait until the walk is over. Each
    // only reports: the attribute is still returned and added to its owner.
    if (a->get_Name().IsNull()) ReportAt(*a, "an xs:attribute needs a name");
    if (!a->get_DefaultValue().IsNull() && !a->get_FixedValue().IsNull())
      ReportAt(*a, "an xs:attribute cannot have both a default and a fixed value");
    // A default is used when the attribute is left out, so use="required" or use="prohibited"
    // beside it is a contradiction. Leaving use out is fine.
    if (!a->get_DefaultValue().IsNull() && a->get_Use() != XmlSchemaUse::None && a->get_Use() != XmlSchemaUse::Optional)
      ReportAt(*a, "an xs:attribute with a default value must be optional");
    // Takes no children except annotations, so an inline xs:simpleType is reported; an attribute's
    // type can be given only by name.
    Children("attribute", [](const std::string&) { return false; });
    return a;
  }

  std::unique_ptr<XmlSchemaSimpleContentExtension> SimpleContent() {
    // The foreign attributes of xs:simpleContent are kept on the extension, with its own.
    auto x = std::make_unique<XmlSchemaSimpleContentExtension>();
    // Saved now because the missing extension is noticed only at the end of the element, and x
    // gets a position of its own only when Extension marks it.
    const int64_t line = r_.LineNumber(), position = r_.LinePosition();
    // An id is accepted here but not stored; the one kept on x is the id of the xs:extension.
    Attributes(*x, "simpleContent", [](const std::string& n, const std::string&) { return n == "id"; });
    bool seen = false;
    Children("simpleContent", [&](const std::string& local) {
      if (local != "extension") return false;
      // A second extension would be parsed into the same x, overwriting its base and adding to its
      // attributes, so it is skipped.
      if (seen) {
        ReportHere("xs:simpleContent has more than one xs:extension");
        SkipToEnd();
        return true;
      }
      seen = true;
      Extension(*x);
      return true;
    });
    if (!seen) {
      Report("xs:simpleContent needs an xs:extension", line, position);
      return nullptr;
    }
    return x;
  }

  // Fills an object made by SimpleContent, which may already hold foreign attributes from the
  // enclosing element.
  void Extension(XmlSchemaSimpleContentExtension& x) {
    Mark(x);
    Attributes(x, "extension", [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        x.set_Id(String(v));
      } else if (n == "base") {
        if (auto q = QName(v)) x.set_BaseTypeName(*q);
      } else {
        return false;
      }
      return true;
    });
    if (x.get_BaseTypeName().IsEmpty()) ReportAt(x, "an xs:extension needs a base type");
    Children("extension", [&](const std::string& local) {
      if (local != "attribute") return false;
      x.get_Attributes().push_back(Attribute());
      return true;
    });
  }

  std::unique_ptr<XmlSchemaIdentityConstraint> Identity(const std::string& kind) {
    std::unique_ptr<XmlSchemaIdentityConstraint> c;
    // A typed view of the object owned by c, set only for xs:keyref. It stays valid after the move
    // below, which hands over ownership and leaves the object in place. Being null for the other
    // kinds, it also makes them refuse a refer attribute.
    XmlSchemaKeyref* keyref = nullptr;
    if (kind == "unique") {
      c = std::make_unique<XmlSchemaUnique>();
    } else if (kind == "key") {
      c = std::make_unique<XmlSchemaKey>();
    } else {
      auto k = std::make_unique<XmlSchemaKeyref>();
      keyref = k.get();
      c = std::move(k);
    }
    Mark(*c);
    Attributes(*c, kind, [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        c->set_Id(String(v));
      } else if (n == "name") {
        if (auto x = Name(v)) c->set_Name(*x);
      } else if (n == "refer" && keyref) {
        if (auto q = QName(v)) keyref->set_Refer(*q);
      } else {
        return false;
      }
      return true;
    });
    if (c->get_Name().IsNull()) ReportAt(*c, "an xs:" + kind + " needs a name");
    if (keyref && keyref->get_Refer().IsEmpty()) ReportAt(*c, "an xs:keyref needs a refer");
    Children(kind, [&](const std::string& local) {
      if (local == "selector") {
        // A second selector, or one that follows a field, is skipped, and the first selector
        // stays.
        if (c->get_Selector() || !c->get_Fields().empty()) {
          ReportHere("an identity constraint has one xs:selector, before its fields");
          SkipToEnd();
        } else {
          c->set_Selector(XPath(false));
        }
      } else if (local == "field") {
        c->get_Fields().push_back(XPath(true));
      } else {
        return false;
      }
      return true;
    });
    // A selector with a bad path still yields an object, so this message appears only when no
    // xs:selector was taken at all.
    if (!c->get_Selector()) ReportAt(*c, "the xs:" + kind + " '" + c->get_Name().str() + "' has no xs:selector");
    if (c->get_Fields().empty()) ReportAt(*c, "the xs:" + kind + " '" + c->get_Name().str() + "' has no xs:field");
    return c;
  }

  std::unique_ptr<XmlSchemaXPath> XPath(bool field) {
    auto x = std::make_unique<XmlSchemaXPath>();
    Mark(*x);
    const char* element = field ? "field" : "selector";
    Attributes(*x, element, [&](const std::string& n, const std::string& v) {
      if (n == "id") {
        x->set_Id(String(v));
      } else if (n == "xpath") {
        std::vector<std::string> prefixes;
        // On failure the path stays unset and true is returned, because the attribute itself is
        // known. The check after the walk then also reports the missing xpath. Prefixes gathered
        // before the failure are dropped with the local list.
        if (!XPathForm(v, field, &prefixes)) {
          ReportHere("'" + v + "' is not a valid " + element + " XPath");
          return true;
        }
        x->set_XPath(String(v));
        for (const std::string& p : prefixes) {
          // A prefix may occur several times in one path, as in "p:a/p:b"; it is stored once.
          if (!x->LookupNamespace(p).IsNull()) continue;
          // The bindings are copied into the object so that the path can still be interpreted when
          // the reader has left this scope.
          String ns = r_.LookupNamespace(p);
          if (ns.IsNull())
            ReportHere("the prefix '" + p + "' in the XPath '" + v + "' is not declared");
          else
            x->get_Namespaces().emplace_back(p, ns.str());
        }
      } else {
        return false;
      }
      return true;
    });
    if (x->get_XPath().IsNull()) ReportAt(*x, std::string("an xs:") + element + " needs an xpath");
    Children(element, [](const std::string&) { return false; });
    return x;
  }

  // --- references ---

  void Resolve(const XmlSchema& s) {
    // All references are compared with this namespace, so it has to be set before any of the
    // walks.
    tns_ = s.get_TargetNamespace().str();
    // Elements and types have separate sets: an element and a type may share a name, but two
    // elements or two types may not.
    std::set<std::string> elements, types;
    for (const auto& item : s.get_Items()) {
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(item.get()); e && !e->get_Name().IsNull()) {
        if (!elements.insert(e->get_Name().str()).second)
          ReportAt(*e, "the element '" + e->get_Name().str() + "' is declared twice");
      } else if (auto* t = dynamic_cast<const XmlSchemaComplexType*>(item.get()); t && !t->get_Name().IsNull()) {
        if (!types.insert(t->get_Name().str()).second)
          ReportAt(*t, "the type '" + t->get_Name().str() + "' is declared twice");
      }
    }
    // Inline types are walked where they stand, while names are looked up and not followed. So a
    // type that refers to itself does not cause endless recursion, and each identity constraint is
    // met once and is not taken for its own duplicate.
    for (const auto& item : s.get_Items()) {
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(item.get()))
        WalkElement(s, *e);
      else if (auto* t = dynamic_cast<const XmlSchemaComplexType*>(item.get()))
        WalkType(s, *t);
    }
    // Waits until the walk has collected the keys of the whole schema, so a keyref may come before
    // the key it names.
    for (const XmlSchemaKeyref* k : keyrefs_) {
      const XmlQualifiedName& refer = k->get_Refer();
      // A missing or unreadable refer was reported when the keyref was parsed.
      if (refer.IsEmpty()) continue;
      if (refer.get_Namespace() != tns_ || !keys_.count(refer.get_Name()))
        ReportAt(*k, "the xs:keyref '" + k->get_Name().str() + "' refers to '" + refer.ToString() +
                         "', which is no xs:key or xs:unique of this schema");
    }
  }

  // With simple set, as for attributes and extension bases, only built-in types other than anyType
  // pass. Otherwise any built-in type passes, and so does a named complex type of the target
  // namespace. The object at only supplies the position for the message.
  void CheckType(const XmlSchema& s, const XmlQualifiedName& type, bool simple, const XmlSchemaObject& at) {
    // No type given is not an error here; an element may have an inline type, a ref or no type at
    // all.
    if (type.IsEmpty()) return;
    bool known;
    if (type.get_Namespace() == kXsd)
      known = IsBuiltInType(type.get_Name()) && !(simple && type.get_Name() == "anyType");
    else
      known = !simple && type.get_Namespace() == tns_ && s.FindComplexType(type.get_Name());
    if (!known) ReportAt(at, "the type '" + type.ToString() + "' is not known");
  }

  void WalkElement(const XmlSchema& s, const XmlSchemaElement& e) {
    CheckType(s, e.get_SchemaTypeName(), false, e);
    const XmlQualifiedName& ref = e.get_RefName();
    if (!ref.IsEmpty() && (ref.get_Namespace() != tns_ || !s.FindElement(ref.get_Name())))
      ReportAt(e, "the element reference '" + ref.ToString() + "' names no top-level element of this schema");
    if (e.get_SchemaType()) WalkType(s, *e.get_SchemaType());
    for (const auto& c : e.get_Constraints()) {
      if (c->get_Name().IsNull()) continue;
      // Keys, uniques and keyrefs share one set of names across the whole schema, so a key and a
      // keyref of the same name clash even on different elements.
      if (!names_.insert(c->get_Name().str()).second)
        ReportAt(*c, "the identity constraint '" + c->get_Name().str() + "' is declared twice");
      if (auto* k = dynamic_cast<const XmlSchemaKeyref*>(c.get()))
        keyrefs_.push_back(k);
      else
        keys_.insert(c->get_Name().str());
    }
  }

  void WalkType(const XmlSchema& s, const XmlSchemaComplexType& t) {
    if (t.get_Particle()) WalkGroup(s, *t.get_Particle());
    // A type has either attributes of its own or simple content carrying them, and both places are
    // checked in the same way.
    for (const auto& a : t.get_Attributes()) CheckType(s, a->get_SchemaTypeName(), true, *a);
    if (const XmlSchemaSimpleContentExtension* x = t.get_SimpleContent()) {
      CheckType(s, x->get_BaseTypeName(), true, *x);
      for (const auto& a : x->get_Attributes()) CheckType(s, a->get_SchemaTypeName(), true, *a);
    }
  }

  // Descends through nested groups, so that elements at any depth have their types, references and
  // constraints checked.
  void WalkGroup(const XmlSchema& s, const XmlSchemaGroupBase& g) {
    for (const auto& p : g.get_Items()) {
      if (auto* e = dynamic_cast<const XmlSchemaElement*>(p.get()))
        WalkElement(s, *e);
      else if (auto* sub = dynamic_cast<const XmlSchemaGroupBase*>(p.get()))
        WalkGroup(s, *sub);
    }
  }

  XmlReader& r_;
  ValidationEventHandler* callback_;
  // Empty until Resolve sets it.
  std::string tns_;
  std::set<std::string> names_;  // identity-constraint names
  std::set<std::string> keys_;   // names of keys and uniques
  // Not owned: they point into the schema being resolved and are used only while Resolve runs.
  std::vector<const XmlSchemaKeyref*> keyrefs_;
};

}  // namespace

// Returns null only when the reader is not at an xs:schema element and a callback took the report.
// With a callback, a schema that had problems is still returned, without the parts that were
// refused, so the caller must note from the callback whether errors came up. Without one, any
// problem leaves as an XmlSchemaException and no schema is returned.
std::unique_ptr<XmlSchema> XmlSchema::Read(XmlReader& reader, ValidationEventHandler* callback) {
  return Parser(reader, callback).Run();
}

}  // namespace dataset
