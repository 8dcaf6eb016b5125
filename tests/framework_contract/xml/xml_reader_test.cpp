// Tests of XmlTextReader: what it refuses, what it accepts and how it reports it, subtrees,
// positions, and the ways to give it input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>

namespace dataset {
namespace {

// Feeds small documents to XmlTextReader and compares what comes out with an expected string or
// exception. Many checks go through Record, which reads to the end and flattens the nodes into one
// line, with Shown making CR, LF and tab visible. RecordText and RecordBytes supply it from text
// and from raw bytes, while ReadAllBytes reads only to bring out errors, and Encode builds UTF-16
// and UTF-32 input. The last tests compare two ways of walking the parsed tree through a switch
// that lives outside the readers, so a test that sets it must set it back.
std::string Shown(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += c;
    }
  }
  return out;
}

// Every node of the reader as "<depth><node>", joined by spaces. Elements show their namespace in
// braces and their attributes; valued nodes show the value in brackets.
std::string Record(XmlReader& r) {
  std::string out;
  while (r.Read()) {
    if (!out.empty()) out += ' ';
    // Depth is taken before the attribute loop, since on an attribute the reader reports one level
    // more than on its element.
    out += std::to_string(r.Depth());
    switch (r.NodeType()) {
      case XmlNodeType::Element:
        out += "<" + std::string(r.Name());
        if (!r.NamespaceURI().empty()) out += "{" + std::string(r.NamespaceURI()) + "}";
        // Namespace declarations are walked like other attributes, so xmlns and xmlns:p show up in
        // the expected strings, in document order.
        for (bool more = r.MoveToFirstAttribute(); more; more = r.MoveToNextAttribute())
          out += " " + std::string(r.Name()) + "=" + Shown(r.Value());
        // The loop leaves the reader on the last attribute; going back makes the next question one
        // about the element.
        r.MoveToElement();
        out += r.IsEmptyElement() ? "/>" : ">";
        break;
      case XmlNodeType::EndElement:
        out += "</" + std::string(r.Name()) + ">";
        break;
      case XmlNodeType::Text:
        out += "T[" + Shown(r.Value()) + "]";
        break;
      case XmlNodeType::Whitespace:
        out += "W[" + Shown(r.Value()) + "]";
        break;
      case XmlNodeType::SignificantWhitespace:
        out += "S[" + Shown(r.Value()) + "]";
        break;
      case XmlNodeType::CDATA:
        out += "C[" + Shown(r.Value()) + "]";
        break;
      case XmlNodeType::Comment:
        out += "#[" + Shown(r.Value()) + "]";
        break;
      case XmlNodeType::ProcessingInstruction:
        out += "?" + std::string(r.Name()) + "[" + Shown(r.Value()) + "]";
        break;
      case XmlNodeType::XmlDeclaration:
        out += "?xml[" + Shown(r.Value()) + "]";
        break;
      default:
        // A type without a notation of its own appears by name, so an unexpected node makes the
        // comparison fail instead of vanishing.
        out += ToString(r.NodeType());
    }
  }
  return out;
}

// The current node alone, in the notation of Record (without depth and attributes).
std::string Record1(XmlReader& r) {
  switch (r.NodeType()) {
    case XmlNodeType::Element:
      return "<" + std::string(r.Name()) + (r.IsEmptyElement() ? "/>" : ">");
    case XmlNodeType::EndElement:
      return "</" + std::string(r.Name()) + ">";
    case XmlNodeType::Text:
      return "T[" + Shown(r.Value()) + "]";
    default:
      // Comments, CDATA and white space end up here too, so they show as a bare type name without
      // their value.
      return ToString(r.NodeType());
  }
}

std::string RecordText(std::string xml, const XmlReaderSettings& settings = {}) {
  // The StringReader is a temporary that is gone after this statement, so the reader has to take
  // all it needs from it while it is being constructed.
  XmlTextReader r(StringReader(std::move(xml)), settings);
  return Record(r);
}

std::string RecordBytes(std::string bytes) {
  MemoryStream ms(bytes);
  XmlTextReader r(ms);
  return Record(r);
}

void ReadAllBytes(const std::string& bytes, const XmlReaderSettings& settings = {}) {
  MemoryStream ms(bytes);
  // Both the constructor and the loop below can throw, and callers accept the error from either.
  XmlTextReader r(ms, settings);
  while (r.Read()) {
  }
}

std::string Nested(int depth) {
  std::string s;
  // Nested(2) gives "<e><e></e></e>", so the argument is exactly the number of elements open at
  // the deepest point.
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

// UTF-8 to UTF-16 or UTF-32 bytes with a byte-order mark.
std::string Encode(std::string_view utf8, int unit_bytes, bool big_endian) {
  std::vector<uint32_t> cps;
  // The step is the length of each sequence, added at the end of the body. The input has to be
  // complete, well-formed UTF-8, because the lead byte alone decides how many bytes are read.
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte, and each continuation byte adds six more.
    // For E2 82 AC the length is 3: E2 & 0F gives 2, then 2 << 6 | 02 gives 82, and 82 << 6 | 2C
    // gives 20AC.
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps.push_back(cp);
    i += len;
  }
  std::string out;
  auto put = [&](uint32_t v) {
    for (int k = 0; k < unit_bytes; ++k) {
      // Big-endian sends the highest byte first. With two-byte units FEFF uses shifts 8 and 0 and
      // becomes FE FF; little-endian uses 0 and 8 and gives FF FE.
      int shift = big_endian ? 8 * (unit_bytes - 1 - k) : 8 * k;
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
    }
  };
  // The mark goes through the same put as the text, so its byte order always agrees with the units
  // that follow. Callers that join two encoded pieces must cut the second mark off.
  put(0xFEFF);
  for (uint32_t cp : cps) {
    // UTF-16 splits a code point above FFFF into a surrogate pair. U+1F600 minus 10000 is F600;
    // its upper part 3D gives D83D and its lower ten bits 200 give DE00. UTF-32 holds the value in
    // one unit.
    if (unit_bytes == 2 && cp >= 0x10000) {
      put(0xD800 + ((cp - 0x10000) >> 10));
      put(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Refused documents

struct BadCase {
  const char* what;
  // A std::string, not a C string, because some documents contain NUL bytes and are built with an
  // explicit length.
  std::string bytes;
};

TEST(XmlTextReaderTest, RefusesMalformedAndForbiddenDocuments) {
  // Some entries depend on how they are spelled. The lone surrogate is the little-endian unit D800
  // between two encoded pieces, and substr(2) drops the mark of the second piece. The name with C3
  // 97 is split into two literals because the hex escape would otherwise take in the 'b' after it.
  // Nested(257) is one level over the default limit, since DepthCapIsExact shows 256 being
  // accepted.
  const std::vector<BadCase> cases = {
      // DTDs and entities
      {"DOCTYPE", "<!DOCTYPE a><a/>"},
      {"DOCTYPE with internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"},
      {"DOCTYPE with external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"},
      {"DOCTYPE after the root", "<a/><!DOCTYPE a>"},
      {"unknown entity in text", "<a>&nbsp;</a>"},
      {"unknown entity in attribute", "<a x='&e;'/>"},
      {"bare ampersand", "<a>fish & chips</a>"},
      {"unterminated reference", "<a>&amp</a>"},
      {"empty character reference", "<a>&#;</a>"},
      {"empty hex reference", "<a>&#x;</a>"},
      {"bad digit in reference", "<a>&#12a;</a>"},
      {"upper-case X in reference", "<a>&#X41;</a>"},
      {"reference to NUL", "<a>&#0;</a>"},
      {"reference to a control", "<a>&#1;</a>"},
      {"reference to U+FFFE", "<a>&#xFFFE;</a>"},
      {"reference to a surrogate", "<a>&#xD800;</a>"},
      {"reference above U+10FFFF", "<a>&#x110000;</a>"},
      {"huge reference", "<a>&#99999999999999999999;</a>"},
      {"reference to NUL in attribute", "<a x='&#0;'/>"},
      // bytes
      {"overlong UTF-8", "<a>\xC0\xAF</a>"},
      {"UTF-8 surrogate", "<a>\xED\xA0\x80</a>"},
      {"UTF-8 above U+10FFFF", "<a>\xF4\x90\x80\x80</a>"},
      {"truncated UTF-8", "<a>x</a>\xE2\x82"},
      {"stray continuation byte", "<a>\x80</a>"},
      {"U+FFFE in UTF-8", "<a>\xEF\xBF\xBE</a>"},
      {"NUL byte", std::string("<a>\0</a>", 8)},
      {"control character", "<a>\x01</a>"},
      {"UTF-16 lone surrogate",
       Encode("<a>", 2, false) + std::string("\x00\xD8", 2) + Encode("</a>", 2, false).substr(2)},
      {"UTF-16 odd length", Encode("<a/>", 2, true) + "x"},
      {"UTF-16 without byte-order mark", std::string("<\0a\0/\0>\0", 8)},
      // encodings
      {"unsupported encoding", "<?xml version='1.0' encoding='EBCDIC'?><a/>"},
      {"unsupported windows code page", "<?xml version='1.0' encoding='windows-1252'?><a/>"},
      {"UTF-16 declared without mark", "<?xml version='1.0' encoding='utf-16'?><a/>"},
      {"Latin-1 declared after UTF-8 mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?><a/>"},
      {"UTF-8 declared after UTF-16 mark", Encode("<?xml version='1.0' encoding='utf-8'?><a/>", 2, false)},
      {"non-ASCII byte under US-ASCII", "<?xml version='1.0' encoding='us-ascii'?><a>\xC3\xA9</a>"},
      // namespaces
      {"undeclared element prefix", "<p:a/>"},
      {"undeclared attribute prefix", "<a p:x='1'/>"},
      {"prefix out of scope", "<a><b xmlns:p='urn:p'/><p:c/></a>"},
      {"prefix bound to empty namespace", "<a xmlns:p=''/>"},
      {"xmlns prefix declared", "<a xmlns:xmlns='urn:x'/>"},
      {"xml prefix rebound", "<a xmlns:xml='urn:x'/>"},
      {"xml namespace bound to another prefix", "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>"},
      {"xmlns namespace bound", "<a xmlns:p='http://www.w3.org/2000/xmlns/'/>"},
      {"element with prefix xmlns", "<xmlns:a/>"},
      {"two colons in a name", "<a:b:c xmlns:a='urn:a'/>"},
      {"name ending in colon", "<a xmlns:p='urn:p' p:='1'/>"},
      {"non-name character in a name",
       "<a\xC3\x97"
       "b/>"},
      // attributes
      {"repeated attribute", "<a x='1' x='2'/>"},
      {"repeated attribute via two prefixes", "<a xmlns:p='urn:u' xmlns:q='urn:u' p:x='1' q:x='2'/>"},
      {"repeated declaration", "<a xmlns:p='urn:u' xmlns:p='urn:v'/>"},
      {"'<' in attribute", "<a x='a<b'/>"},
      {"unquoted attribute", "<a x=1/>"},
      {"attributes without space", "<a x='1'y='2'/>"},
      // structure
      {"truncated start tag", "<a"},
      {"truncated attribute", "<a x='1"},
      {"unclosed element", "<a><b></b>"},
      {"unclosed comment", "<a><!-- x"},
      {"unclosed CDATA", "<a><![CDATA[x"},
      {"mismatched end tag", "<a></b>"},
      {"end tag only", "</a>"},
      {"empty document", ""},
      {"white space only", "  \n "},
      {"declaration only", "<?xml version='1.0'?>"},
      {"comment only", "<!-- nothing -->"},
      {"text after root", "<a/>x"},
      {"second root", "<a/><b/>"},
      {"text before root", "x<a/>"},
      {"CDATA outside root", "<![CDATA[x]]><a/>"},
      {"']]>' in text", "<a>x]]>y</a>"},
      {"'--' in comment", "<a><!-- a -- b --></a>"},
      {"comment ending in '-'", "<a><!-- a ---></a>"},
      {"declaration not at start", "  <?xml version='1.0'?><a/>"},
      {"second declaration", "<?xml version='1.0'?><?xml version='1.0'?><a/>"},
      {"declaration inside", "<a><?xml version='1.0'?></a>"},
      {"declaration without version", "<?xml encoding='utf-8'?><a/>"},
      {"unsupported version", "<?xml version='2.0'?><a/>"},
      {"bad standalone", "<?xml version='1.0' standalone='maybe'?><a/>"},
      {"unknown declaration attribute", "<?xml version='1.0' foo='bar'?><a/>"},
      {"reserved PI target", "<a><?XML x?></a>"},
      {"reserved PI target at top", "<?Xml x?><a/>"},
      {"too deep", Nested(257)},
  };
  // Ignoring white space gives the reader a different tree to walk; both must refuse the same.
  XmlReaderSettings ignoring;
  ignoring.IgnoreWhitespace = true;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Reading to the end matters, as many faults, such as a second root or an unclosed element,
    // come after nodes that are fine by themselves.
    EXPECT_THROW(ReadAllBytes(c.bytes), XmlException);
    EXPECT_THROW(ReadAllBytes(c.bytes, ignoring), XmlException);
  }
}

TEST(XmlTextReaderTest, TextInputIsCheckedLikeBytes) {
  // A StringReader holds text, but its characters are checked just the same.
  EXPECT_THROW(RecordText(std::string("<a>\0</a>", 8)), XmlException);
  // FF cannot occur anywhere in UTF-8, so this one byte is enough to show that text input is
  // validated.
  EXPECT_THROW(RecordText("<a>\xFF</a>"), XmlException);
  EXPECT_THROW(RecordText("<!DOCTYPE a><a/>"), XmlException);
}

TEST(XmlTextReaderTest, DepthCapIsExact) {
  XmlReaderSettings s;
  s.MaxDepth = 3;
  EXPECT_NO_THROW(ReadAllBytes(Nested(3), s));
  // The limit counts open elements, the root included: three nested elements pass with MaxDepth 3
  // and the fourth is refused.
  EXPECT_THROW(ReadAllBytes(Nested(4), s), XmlException);
  EXPECT_NO_THROW(ReadAllBytes(Nested(256)));
  s.MaxDepth = 0;
  // The constructor itself refuses a limit of zero, before a Read is made.
  EXPECT_THROW(XmlTextReader(StringReader("<a/>"), s), ArgumentOutOfRangeException);
}

TEST(XmlTextReaderTest, ManyAttributesAreCheckedForRepeats) {
  // More than a handful of attributes takes a different path through the repeat check.
  std::string attrs;
  // Gives a0='0' to a39='39', forty distinct names, so the only repeats are those that the lines
  // below add.
  for (int i = 0; i < 40; ++i) attrs += " a" + std::to_string(i) + "='" + std::to_string(i) + "'";
  EXPECT_NO_THROW(RecordText("<e xmlns:p='urn:u'" + attrs + "/>"));
  // Here a17 repeats a name from the middle of the list, so comparing neighbours alone would not
  // find it.
  EXPECT_THROW(RecordText("<e" + attrs + " a17='x'/>"), XmlException);
  // p:z and q:z differ as written, but both prefixes stand for urn:u, so they are the same
  // attribute. The check has to compare resolved namespaces, not names as spelled.
  EXPECT_THROW(RecordText("<e xmlns:p='urn:u' xmlns:q='urn:u'" + attrs + " p:z='1' q:z='2'/>"), XmlException);
}

TEST(XmlTextReaderTest, AfterAnErrorEveryReadFailsAgain) {
  XmlTextReader r(StringReader("<a><p:b/></a>"));
  ASSERT_TRUE(r.Read());
  // The first Read succeeded although the document has an undeclared prefix further on: this fault
  // is raised on reaching the node that has it.
  EXPECT_THROW(r.Read(), XmlException);
  EXPECT_EQ(r.get_ReadState(), ReadState::Error);
  EXPECT_EQ(r.NodeType(), XmlNodeType::None);
  // The error state is lasting. Further calls throw again instead of returning false, so a caller
  // that swallowed the first exception cannot take the document for a finished one.
  EXPECT_THROW(r.Read(), XmlException);
  EXPECT_THROW(r.Skip(), XmlException);
}

// ---------------------------------------------------------------------------------------------
// Error positions

struct PositionCase {
  const char* what;
  std::string xml;
  // Counted from 1, and the line of the fault itself, which may lie inside a tag that began on an
  // earlier line.
  int64_t line;
};

TEST(XmlTextReaderTest, ErrorsCarryTheLineOfTheFault) {
  const std::vector<PositionCase> cases = {
      {"mismatched end tag", "<a>\n<b>\n</c>\n</a>", 3},
      {"invalid UTF-8", "<a>\n\n<b>\xC3</b></a>", 3},
      {"NUL", std::string("<a>\r\n\r\n\0</a>", 10), 3},
      {"undeclared prefix", "<a>\n <b/>\n <p:c/>\n</a>", 3},
      {"undeclared attribute prefix", "<a\n  x='1'\n  p:y='2'/>", 3},
      {"unknown entity after CR LF lines", "<a>x\r\ny\r\nz &bad; w</a>", 3},
      {"bad reference in attribute", "<a\r\n x='1\r\n2\r\n&#0;'/>", 4},
      {"repeated attribute", "<a x='1'\n x='2'/>", 2},
      {"DOCTYPE", "<?xml version='1.0'?>\n<!DOCTYPE a>\n<a/>", 2},
      {"text after root", "<a/>\n\n  x", 3},
      {"too deep", "<e>\n<e>\n<e>\n<e/></e></e></e>", 4},
      {"']]>' in text", "<a>\nok\nthen ]]></a>", 3},
      {"unsupported encoding", "<?xml version='1.0'\n encoding='EBCDIC'?><a/>", 2},
  };
  for (bool ignore_whitespace : {false, true}) {
    XmlReaderSettings s;
    s.MaxDepth = 3;
    s.IgnoreWhitespace = ignore_whitespace;
    for (const PositionCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (ignore_whitespace ? " (ignoring white space)" : ""));
      try {
        ReadAllBytes(c.xml, s);
        // Reached only when nothing was thrown. The try block stands in for EXPECT_THROW because
        // the exception's position is needed, and a failure recorded this way lets the remaining
        // cases run.
        ADD_FAILURE() << "no error";
      } catch (const XmlException& e) {
        EXPECT_EQ(e.LineNumber(), c.line) << e.what();
        EXPECT_GE(e.LinePosition(), 1);
      }
    }
  }
}

TEST(XmlTextReaderTest, IgnoringWhitespaceKeepsStructureAndPositions) {
  XmlReaderSettings s;
  s.IgnoreWhitespace = true;
  XmlTextReader r(StringReader("<a>\n <b> </b>\n <c/>\n <d>x</d>\n</a>\n"), s);
  std::string seen;
  while (r.Read())
    seen += Record1(r) + "@" + std::to_string(r.LineNumber()) + ":" + std::to_string(r.LinePosition()) + " ";
  // An element's position is that of its name, so it lies one past '<' and two past '</'. In " <b>
  // </b>" that gives columns 3 and 8. <b> held only white space, which is dropped, yet it still
  // gets its own end node and is not reported as <b/>.
  EXPECT_EQ(seen, "<a>@1:2 <b>@2:3 </b>@2:8 <c/>@3:3 <d>@4:3 T[x]@4:5 </d>@4:8 </a>@5:3 ");
}

TEST(XmlTextReaderTest, NodesReportTheirLineAndPosition) {
  XmlTextReader r(StringReader("<a>\n  <b x='1'/>\r\n  t\xC3\xA9xt<c>\n</c></a>"));
  std::string seen;
  while (r.Read()) {
    seen += std::string(ToString(r.NodeType())) + "@" + std::to_string(r.LineNumber()) + ":" +
            std::to_string(r.LinePosition()) + " ";
    // Nodes without attributes answer false here and add nothing.
    if (r.MoveToFirstAttribute())
      seen += "Attribute@" + std::to_string(r.LineNumber()) + ":" + std::to_string(r.LinePosition()) + " ";
    r.MoveToElement();
  }
  // Columns count characters, not bytes: in "  t\xC3\xA9xt<c>" the two-byte é fills column 4
  // alone, which puts c at 8, where bytes would give 9. The text starts at 2:13, on the line end
  // right behind "/>", because that line end is part of it.
  EXPECT_EQ(seen,
            "Element@1:2 Whitespace@1:4 Element@2:4 Attribute@2:6 Text@2:13 Element@3:8 Whitespace@3:10 "
            "EndElement@4:3 EndElement@4:7 ");
}

// ---------------------------------------------------------------------------------------------
// Accepted documents

TEST(XmlTextReaderTest, RecordsTheNodesOfASmallDocument) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<!-- clients -->\n"
      "<?app run?>\n"
      "<clients xmlns='urn:c' xmlns:x='urn:x'>\n"
      "  <client id='7' x:flag='y'>Ann &amp; Bob</client>\n"
      "  <x:note><![CDATA[<raw> & ]]></x:note>\n"
      "  <empty/><pair></pair>\n"
      "</clients>\n";
  // Line ends between the declaration, the comment, the instruction and the root are not reported;
  // white space shows only inside the root. Also fixed here: &amp; is decoded in text while CDATA
  // keeps its characters, and <empty/> is one node where <pair></pair> is two.
  EXPECT_EQ(RecordText(xml),
            "0?xml[version=\"1.0\" encoding=\"utf-8\"] 0#[ clients ] 0?app[run] "
            "0<clients{urn:c} xmlns=urn:c xmlns:x=urn:x> 1W[\\n  ] "
            "1<client{urn:c} id=7 x:flag=y> 2T[Ann & Bob] 1</client> 1W[\\n  ] "
            "1<x:note{urn:x}> 2C[<raw> & ] 1</x:note> 1W[\\n  ] "
            "1<empty{urn:c}/> 1<pair{urn:c}> 1</pair> 1W[\\n] 0</clients>");
}

TEST(XmlTextReaderTest, SettingsSkipWhitespaceCommentsAndInstructions) {
  XmlReaderSettings s;
  s.IgnoreWhitespace = true;
  s.IgnoreComments = true;
  s.IgnoreProcessingInstructions = true;
  // The white space on either side of the dropped comment and instruction goes as well. Under
  // xml:space='preserve' the single space survives IgnoreWhitespace and comes back as
  // SignificantWhitespace.
  EXPECT_EQ(RecordText("<a>\n <!-- c --> <?p d?>\n <b/>\n <c xml:space='preserve'> </c></a>", s),
            "0<a> 1<b/> 1<c xml:space=preserve> 2S[ ] 1</c> 0</a>");
}

TEST(XmlTextReaderTest, ResolvesNamespacesByScope) {
  XmlTextReader r(
      StringReader("<r xmlns='urn:d' xmlns:p='urn:p1'>"
                   "<p:a p:x='1' y='2' xml:lang='en'/>"
                   "<b xmlns:p='urn:p2'><p:c/></b>"
                   "<d xmlns=''><e/></d>"
                   "<p:f/></r>"));
  std::string seen;
  while (r.Read()) {
    if (r.NodeType() != XmlNodeType::Element) continue;
    seen += "{" + std::string(r.NamespaceURI()) + "}" + std::string(r.LocalName());
    for (bool more = r.MoveToFirstAttribute(); more; more = r.MoveToNextAttribute())
      seen += " @{" + std::string(r.NamespaceURI()) + "}" + std::string(r.LocalName());
    r.MoveToElement();
    seen += "; ";
  }
  // An unprefixed attribute has no namespace even under a default one, hence the empty braces
  // before y. Inside b the prefix p means urn:p2, and after </b> it is urn:p1 again for p:f.
  // xmlns='' takes the default away for d and, by inheritance, for e. The declarations themselves
  // belong to the xmlns namespace.
  EXPECT_EQ(seen,
            "{urn:d}r @{http://www.w3.org/2000/xmlns/}xmlns @{http://www.w3.org/2000/xmlns/}p; "
            "{urn:p1}a @{urn:p1}x @{}y @{http://www.w3.org/XML/1998/namespace}lang; "
            "{urn:d}b @{http://www.w3.org/2000/xmlns/}p; {urn:p2}c; "
            "{}d @{http://www.w3.org/2000/xmlns/}xmlns; {}e; {urn:p1}f; ");
}

TEST(XmlTextReaderTest, AttributesAreFoundByNamespaceNotPrefix) {
  XmlTextReader r(StringReader("<a xmlns:q='urn:u' q:id='5' id='6' xmlns:r='urn:u'/>"));
  ASSERT_TRUE(r.Read());
  // The name and namespace pair finds q:id without the caller knowing the prefix, while the
  // one-argument form takes the name as written.
  EXPECT_EQ(r.GetAttribute("id", "urn:u"), "5");
  EXPECT_EQ(r.GetAttribute("id", ""), "6");
  EXPECT_EQ(r.GetAttribute("q:id"), "5");
  // An absent attribute gives null, not an empty string, so callers can tell it from one with an
  // empty value.
  EXPECT_TRUE(r.GetAttribute("id", "urn:other").IsNull());
  EXPECT_TRUE(r.GetAttribute("missing").IsNull());
  EXPECT_EQ(r.LookupNamespace("r"), "urn:u");
  EXPECT_EQ(r.LookupNamespace("xml"), "http://www.w3.org/XML/1998/namespace");
  // With no default namespace declared the empty prefix still has an answer, the empty string; an
  // undeclared prefix such as zz gives null.
  EXPECT_EQ(r.LookupNamespace(""), "");
  EXPECT_TRUE(r.LookupNamespace("zz").IsNull());
  ASSERT_TRUE(r.MoveToAttribute("id", "urn:u"));
  EXPECT_EQ(r.NodeType(), XmlNodeType::Attribute);
  // The element is the root at depth 0, and an attribute counts one deeper than its element.
  EXPECT_EQ(r.Depth(), 1);
  EXPECT_EQ(r.Prefix(), "q");
  // A failed move returns false and leaves the reader on the attribute it was on, q:id.
  EXPECT_FALSE(r.MoveToAttribute("nope", ""));
  EXPECT_EQ(r.Name(), "q:id");  // did not move
  // The two declarations count, so there are four attributes with indexes 0 to 3, and 4 is the
  // first one out of range.
  EXPECT_THROW(r.GetAttribute(4), ArgumentOutOfRangeException);
  EXPECT_THROW(r.MoveToAttribute(-1), ArgumentOutOfRangeException);
}

TEST(XmlTextReaderTest, DecodesReferencesAndNormalisesLineEnds) {
  // Nine references in a row, named, decimal and hexadecimal, come out as one text node in UTF-8.
  // U+1F600 takes four bytes and U+E9 two.
  EXPECT_EQ(RecordText("<a>&#65;&#x42;&lt;&gt;&amp;&quot;&apos;&#x1F600;&#xe9;</a>"),
            "0<a> 1T[AB<>&\"'\xF0\x9F\x98\x80\xC3\xA9] 0</a>");
  // Literal CR LF and CR become LF; a character reference to CR stays a CR.
  EXPECT_EQ(RecordText("<a>x\r\ny\rz&#13;&#xD;\r\n</a>"), "0<a> 1T[x\\ny\\nz\\r\\r\\n] 0</a>");
  // In attributes a literal tab, LF or CR LF becomes one space; references stay.
  EXPECT_EQ(RecordText("<a v=' x\ty\r\nz\n&#9;&#10;&#13; '/>"), "0<a v= x y z \\t\\n\\r />");
  // Line ends in CDATA, comments and processing instructions are normalised too.
  EXPECT_EQ(RecordText("<a><![CDATA[1\r\n2\r3]]><!--4\r\n5--><?p 6\r\n7\r8?></a>"),
            "0<a> 1C[1\\n2\\n3] 1#[4\\n5] 1?p[6\\n7\\n8] 0</a>");
}

TEST(XmlTextReaderTest, CDataIsReportedRaw) {
  // The first section ends in "]]" and the second holds only ">", the usual way to carry "]]>" in
  // CDATA. The two are reported apart, not joined with each other or with the text around them,
  // and &amp; stays undecoded.
  EXPECT_EQ(RecordText("<a>x<![CDATA[<b>&amp;]]]]><![CDATA[>]]>y</a>"), "0<a> 1T[x] 1C[<b>&amp;]]] 1C[>] 1T[y] 0</a>");
}

TEST(XmlTextReaderTest, AcceptsTheSupportedEncodings) {
  // Holds characters of two, three and four UTF-8 bytes; the last one needs a surrogate pair in
  // UTF-16.
  const std::string doc = "<a v='\xC3\xA9'>\xE2\x82\xAC\xF0\x9F\x98\x80</a>";  // é € 😀
  const std::string expected = "0<a v=\xC3\xA9> 1T[\xE2\x82\xAC\xF0\x9F\x98\x80] 0</a>";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"UTF-8", doc},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + doc},
      {"UTF-8 declared", "<?xml version='1.0' encoding='UTF-8'?>" + doc},
      {"UTF-16 LE", Encode(doc, 2, false)},
      {"UTF-16 BE", Encode(doc, 2, true)},
      {"UTF-32 LE", Encode(doc, 4, false)},
      {"UTF-32 BE", Encode(doc, 4, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = RecordBytes(c.bytes);
    // Cuts the leading declaration node, up to and including "] ", so that documents with and
    // without one can be held against the same expected string.
    if (got.rfind("0?xml", 0) == 0) got = got.substr(got.find("] ") + 2);
    EXPECT_EQ(got, expected);
  }
  // A declared UTF-16 is accepted here because the mark backs it up; the same declaration in a
  // document of plain bytes is among the refused cases.
  EXPECT_EQ(RecordBytes(Encode("<?xml version='1.0' encoding='UTF-16'?><a>\xC3\xA9</a>", 2, true)),
            "0?xml[version='1.0' encoding='UTF-16'] 0<a> 1T[\xC3\xA9] 0</a>");
  // ISO-8859-1: the byte E9 is é.
  EXPECT_EQ(RecordBytes("<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'>caf\xE9</a>"),
            "0?xml[version='1.0' encoding='ISO-8859-1'] 0<a v=\xC3\xA9> 1T[caf\xC3\xA9] 0</a>");
  // In Latin-1 the byte value is the code point, so FF is U+00FF, which is C3 BF in UTF-8.
  EXPECT_EQ(RecordBytes("<?xml version='1.0' encoding='latin1'?><a>\xFF</a>"),
            "0?xml[version='1.0' encoding='latin1'] 0<a> 1T[\xC3\xBF] 0</a>");
  // Text from a StringReader is already decoded: the declared encoding does not apply.
  EXPECT_EQ(RecordText("<?xml version='1.0' encoding='utf-16'?><a>\xC3\xA9</a>"),
            "0?xml[version='1.0' encoding='utf-16'] 0<a> 1T[\xC3\xA9] 0</a>");
}

TEST(XmlTextReaderTest, DeclarationExposesItsAttributes) {
  XmlTextReader r(StringReader("<?xml version='1.0' standalone='yes'?><a/>"));
  ASSERT_TRUE(r.Read());
  EXPECT_EQ(r.NodeType(), XmlNodeType::XmlDeclaration);
  // The declaration offers version and standalone as attributes; encoding was not written, so it
  // is not counted and reads as null.
  EXPECT_EQ(r.AttributeCount(), 2);
  EXPECT_EQ(r.GetAttribute("standalone"), "yes");
  EXPECT_TRUE(r.GetAttribute("encoding").IsNull());
}

// ---------------------------------------------------------------------------------------------
// Helpers built on Read

class XmlTextReaderNavigationTest : public ::testing::Test {
 protected:
  // The reader starts before the first node. The document gives the tests an element with children
  // (a), followed by two empty siblings (d and e), to see where each operation leaves the reader.
  XmlTextReaderNavigationTest() : reader_(StringReader("<r><a x='1'><b>t</b><c/></a><d/><e/></r>")) {}
  // Reads to the element with this local name.
  void MoveTo(std::string_view local) {
    // Only goes forward, and reads before it looks, so an element the reader already stands on, or
    // has passed, is not found.
    while (reader_.Read())
      if (reader_.NodeType() == XmlNodeType::Element && reader_.LocalName() == local) return;
    // FAIL returns from this helper only; the calling test carries on after it.
    FAIL() << "no element " << local;
  }
  std::string Here() { return std::string(ToString(reader_.NodeType())) + ":" + std::string(reader_.Name()); }
  XmlTextReader reader_;
};

TEST_F(XmlTextReaderNavigationTest, SubtreeReadsOneElementAndLeavesTheOuterReaderOnItsEnd) {
  MoveTo("a");
  {
    // The subtree reader works on the outer one, so the block destroys it before the outer
    // position is checked.
    std::unique_ptr<XmlReader> sub = reader_.ReadSubtree();
    EXPECT_EQ(sub->NodeType(), XmlNodeType::None);
    // Depths count from the subtree's own root: a is at 0 here although it is at 1 in the
    // document.
    EXPECT_EQ(Record(*sub), "0<a x=1> 1<b> 2T[t] 1</b> 1<c/> 0</a>");
    EXPECT_TRUE(sub->get_EOF());
    EXPECT_EQ(sub->NodeType(), XmlNodeType::None);
  }
  EXPECT_EQ(Here(), "EndElement:a");
  ASSERT_TRUE(reader_.Read());
  EXPECT_EQ(Here(), "Element:d");
}

TEST_F(XmlTextReaderNavigationTest, SubtreeDroppedEarlySkipsTheRest) {
  MoveTo("a");
  {
    std::unique_ptr<XmlReader> sub = reader_.ReadSubtree();
    // Stops at b, with its text, c and </a> still unread. Destroying the subtree reader has to
    // move the outer reader over them to </a>.
    ASSERT_TRUE(sub->Read());
    ASSERT_TRUE(sub->Read());
    EXPECT_EQ(sub->LocalName(), "b");
  }
  EXPECT_EQ(Here(), "EndElement:a");
  MoveTo("d");
  {
    std::unique_ptr<XmlReader> sub = reader_.ReadSubtree();
    EXPECT_EQ(Record(*sub), "0<d/>");
  }
  // An empty element has no end node, so the outer reader stays on d itself, and the Read after it
  // gives e.
  EXPECT_EQ(Here(), "Element:d");
  ASSERT_TRUE(reader_.Read());
  EXPECT_EQ(Here(), "Element:e");
}

TEST_F(XmlTextReaderNavigationTest, SubtreeNeedsAnElement) {
  // Before the first Read there is no current node, so there is nothing to make a subtree of.
  EXPECT_THROW(reader_.ReadSubtree(), InvalidOperationException);
  MoveTo("b");
  reader_.Read();
  EXPECT_EQ(reader_.NodeType(), XmlNodeType::Text);
  EXPECT_THROW(reader_.ReadSubtree(), InvalidOperationException);
}

TEST_F(XmlTextReaderNavigationTest, SkipMovesPastTheElement) {
  MoveTo("a");
  ASSERT_TRUE(reader_.MoveToFirstAttribute());
  // Called from an attribute, Skip still passes over the whole owning element with its children
  // and lands on d.
  reader_.Skip();
  EXPECT_EQ(Here(), "Element:d");
  reader_.Skip();
  EXPECT_EQ(Here(), "Element:e");
}

TEST(XmlTextReaderTest, SkipStillChecksTheSkippedNodes) {
  XmlTextReader r(StringReader("<r><a><p:b/></a><c/></r>"));
  ASSERT_TRUE(r.Read());
  ASSERT_TRUE(r.Read());
  // The undeclared prefix sits inside the element being skipped, so Skip has to check each node it
  // passes and cannot simply jump to the end tag.
  EXPECT_THROW(r.Skip(), XmlException);
}

TEST(XmlTextReaderTest, ReadElementContentAsStringJoinsTextAndMovesPast) {
  XmlTextReader r(StringReader("<r><a>x<!--c-->y<![CDATA[z]]> </a><b/><c><d/></c></r>"));
  r.Read();
  r.Read();
  // The comment is left out and does not break the text in two, CDATA counts as text, and the
  // trailing space is kept. The reader then already stands on <b/>, so the next call needs no Read
  // in between.
  EXPECT_EQ(r.ReadElementContentAsString("a", ""), "xyz ");
  EXPECT_EQ(r.LocalName(), "b");
  EXPECT_EQ(r.ReadElementContentAsString(), "");
  EXPECT_EQ(r.LocalName(), "c");
  // Only text-like content can be joined; the child element d makes the call fail.
  EXPECT_THROW(r.ReadElementContentAsString(), XmlException);
}

TEST(XmlTextReaderTest, ReadElementContentAsStringChecksTheName) {
  XmlTextReader r(StringReader("<a xmlns='urn:x'>1</a>"));
  r.Read();
  // The local name matches but the element is in urn:x, and the empty namespace given here does
  // not act as a wildcard.
  EXPECT_THROW(r.ReadElementContentAsString("a", ""), XmlException);
}

TEST(XmlTextReaderTest, MoveToContentAndStartElementHelpers) {
  XmlTextReader r(StringReader("<?xml version='1.0'?><!--c--><r xmlns='urn:r'>\n <a>text</a>\n</r>"));
  // Passes over the declaration and the comment and stops at the root; the first Read happens
  // inside the call.
  EXPECT_EQ(r.MoveToContent(), XmlNodeType::Element);
  EXPECT_TRUE(r.IsStartElement("r", "urn:r"));
  EXPECT_FALSE(r.IsStartElement("r", ""));
  r.ReadStartElement("r", "urn:r");
  EXPECT_TRUE(r.IsStartElement());  // skips the white space
  EXPECT_EQ(r.LocalName(), "a");
  r.ReadStartElement();
  // Returns the text and stops on </a> without consuming it, so ReadEndElement has to follow.
  EXPECT_EQ(r.ReadString(), "text");
  EXPECT_EQ(r.NodeType(), XmlNodeType::EndElement);
  r.ReadEndElement();
  // ReadEndElement left the white space before </r> as the next node, and this call passes it
  // before it finds an end tag. Unlike a fault in the document, the failure does not spoil the
  // reader: ReadEndElement still succeeds on the next line.
  EXPECT_THROW(r.ReadStartElement(), XmlException);  // on </r>
  r.ReadEndElement();
  EXPECT_EQ(r.MoveToContent(), XmlNodeType::None);
  EXPECT_TRUE(r.get_EOF());
  EXPECT_FALSE(r.Read());
}

// ---------------------------------------------------------------------------------------------
// Inputs

TEST(XmlTextReaderTest, ReadsAMemoryStreamFromItsPosition) {
  MemoryStream ms(std::string_view("garbage<a>1</a>"));
  // "garbage" is 7 bytes long, so reading starts exactly at <a>.
  ms.set_Position(7);
  XmlTextReader r(ms);
  // The stream is used up by the constructor, before any Read.
  EXPECT_EQ(ms.get_Position(), ms.get_Length());
  EXPECT_EQ(Record(r), "0<a> 1T[1] 0</a>");
}

TEST(XmlTextReaderTest, ReadsAnIStreamAndAFile) {
  std::istringstream in("<a>1</a>");
  XmlTextReader r(in);
  EXPECT_EQ(Record(r), "0<a> 1T[1] 0</a>");

  std::filesystem::path path = std::filesystem::temp_directory_path() / "xml_reader_test_input.xml";
  {
    // Binary mode, so that the CR LF is stored as written on every platform; the expected text
    // shows it reduced to one LF and the mark left out.
    std::ofstream out(path, std::ios::binary);
    out << "\xEF\xBB\xBF<a>\r\n2</a>";
  }
  std::unique_ptr<XmlTextReader> f = XmlTextReader::FromFile(path);
  EXPECT_EQ(Record(*f), "0<a> 1T[\\n2] 0</a>");
  std::filesystem::remove(path);
  EXPECT_THROW(XmlTextReader::FromFile(path), ArgumentException);
}

TEST(XmlTextReaderTest, TheInputMayGoAwayAfterConstruction) {
  std::unique_ptr<XmlTextReader> r;
  {
    MemoryStream ms(std::string_view("<a>kept</a>"));
    // The reader outlives the stream, which goes at the end of this block, so it must not keep a
    // reference to it.
    r = std::make_unique<XmlTextReader>(ms);
  }
  EXPECT_EQ(Record(*r), "0<a> 1T[kept] 0</a>");
}

// The reader reads the document the stream held from its Position when the reader was made, in
// every encoding (UTF-8 ones are kept as a share of the stream's bytes, others as a transcoded
// copy), whatever the stream does before the first Read; and the stream's own bytes then are what
// its caller wrote.
TEST(XmlTextReaderTest, TheStreamMayChangeOrGoBeforeTheFirstRead) {
  const std::string doc = "<a v='\xC3\xA9'>x\n<b/></a>";
  const std::string expected = "0<a v=\xC3\xA9> 1T[x\\n] 1<b/> 0</a>";
  struct Encoding {
    const char* what;
    std::string bytes;
  };
  // The last entry has to name its encoding in a declaration, because a lone E9 byte is not valid
  // UTF-8. That adds one node, which is cut from the result further down.
  const std::vector<Encoding> encodings = {
      {"UTF-8", doc},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + doc},
      {"UTF-16 LE", Encode(doc, 2, false)},
      {"UTF-32 BE", Encode(doc, 4, true)},
      {"ISO-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?><a v='\xE9'>x\n<b/></a>"},
  };
  struct Change {
    const char* what;
    // Takes the owning pointer by reference, so that a change can also destroy the stream.
    void (*change)(std::unique_ptr<MemoryStream>&);
    const char* after;  // the stream's bytes afterwards, when checked
  };
  const std::vector<Change> changes = {
      {"nothing", [](std::unique_ptr<MemoryStream>&) {}, nullptr},
      {"overwritten",
       [](std::unique_ptr<MemoryStream>& m) {
         // Covers the whole stream, including the bytes the reader was given, and then cuts it to
         // 4, which leaves "----".
         m->set_Position(0);
         m->Write(std::string(static_cast<size_t>(m->get_Length()), '-'));
         m->SetLength(4);
       },
       "----"},
      {"grown", [](std::unique_ptr<MemoryStream>& m) { m->Write(std::string(1 << 16, '+')); }, nullptr},
      {"emptied", [](std::unique_ptr<MemoryStream>& m) { m->SetLength(0); }, ""},
      {"destroyed", [](std::unique_ptr<MemoryStream>& m) { m.reset(); }, nullptr},
  };
  // Puts the document, and any byte-order mark, away from the start of the stream. It ends in '<',
  // so a UTF-8 reader that began one byte early would meet "<<a" and fail.
  const std::string prefix = "junk<";
  for (const Encoding& e : encodings) {
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(e.what) + ", " + c.what);
      auto ms = std::make_unique<MemoryStream>(prefix + e.bytes);
      ms->set_Position(static_cast<int64_t>(prefix.size()));
      XmlTextReader r(*ms);
      c.change(ms);
      // Null means no check, as after "destroyed", where no stream is left to look at.
      if (c.after != nullptr) {
        EXPECT_EQ(ms->View(), c.after);
      }
      std::string got = Record(r);
      if (got.rfind("0?xml", 0) == 0) got = got.substr(got.find("] ") + 2);
      EXPECT_EQ(got, expected);
    }
  }
}

// Positions count from the stream's Position (and after a UTF-8 mark), also when the stream has
// changed since.
TEST(XmlTextReaderTest, PositionsInASharedDocumentCountFromWhereItStarts) {
  for (std::string_view mark : {std::string_view(), std::string_view("\xEF\xBB\xBF")}) {
    SCOPED_TRACE(mark.empty() ? "no mark" : "mark");
    MemoryStream ms("<x>\n<x>\n" + std::string(mark) + "<a>\n  <b></a>");
    ms.set_Position(8);
    XmlTextReader r(ms);
    ms.set_Position(0);
    // The line ends run past byte 8 into the bytes the reader was given. If lines were counted in
    // the stream's present bytes, the number would come out far too high.
    ms.Write("\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n");
    try {
      while (r.Read()) {
      }
      ADD_FAILURE() << "no error";
    } catch (const XmlException& ex) {
      // The mismatched </a> is on the document's second line, "  <b></a>", and its name is the
      // eighth character.
      EXPECT_EQ(ex.LineNumber(), 2);
      EXPECT_EQ(ex.LinePosition(), 8);
    }
  }
}

TEST(XmlTextReaderTest, CloseEndsReading) {
  XmlTextReader r(StringReader("<a><b/></a>"));
  r.Read();
  r.Close();
  EXPECT_EQ(r.get_ReadState(), ReadState::Closed);
  // After Close, Read returns false quietly, where after an error it would throw.
  EXPECT_FALSE(r.Read());
  EXPECT_EQ(r.NodeType(), XmlNodeType::None);
}

}  // namespace
}  // namespace dataset

namespace dataset {
namespace {

// Readers walk pugixml's tree directly when its layout is the one they know and through its API
// otherwise; both walks must report the same nodes.
TEST(XmlTextReaderTreeAccess, ApiWalkReportsTheSameNodes) {
  // Packs the node kinds into one document: declaration, comments (one empty), instructions before
  // and after the root, CDATA, references, prefixed names and preserved white space.
  const std::string mixed =
      "<?xml version='1.0'?><!--c--><?p d?><r xmlns='urn:a' xmlns:b='urn:b' a='1' b:c='&amp;x'>"
      "<e/>t&lt;<![CDATA[x]]><f g='h'>i<!---->\n</f> <b:k xml:space='preserve'> </b:k></r><?q?>";
  const char* docs[] = {
      mixed.c_str(),
      "<a><b><c>deep</c></b><b/></a>",
      "<root attr=\"&#x41;&#9;\">  text\r\nline  </root>",
  };
  for (const char* doc : docs) {
    SCOPED_TRACE(doc);
    const std::string direct = RecordText(doc);
    const std::string direct_ws = RecordText(doc, XmlReaderSettings{.IgnoreWhitespace = true});
    // The switch is not tied to one reader: it affects the readers made after it. It has to go
    // back to false before the next document, whose first two results must come from the direct
    // walk.
    internal::XmlReaderUseTreeApiForTesting(true);
    const std::string api = RecordText(doc);
    const std::string api_ws = RecordText(doc, XmlReaderSettings{.IgnoreWhitespace = true});
    internal::XmlReaderUseTreeApiForTesting(false);
    EXPECT_EQ(api, direct);
    EXPECT_EQ(api_ws, direct_ws);
  }
}

// The tree keeps the text that comes first in an element inside the element itself; the walk must
// still report it first, before the element's other children, with its own position, under either
// way of reading the tree and either white-space setting.
TEST(XmlTextReaderTreeAccess, LeadingTextComesBeforeTheOtherChildren) {
  struct Case {
    const char* xml;
    bool ignore_whitespace;
    const char* nodes;
  };
  // Comments and CDATA are placed at their content, not at their markup: c is at column 18, after
  // "<!--", and q at 31. Dropping the leading space does not move <b/>, which stays at 1:6. Text
  // that holds more than white space keeps its outer spaces and line ends even when white space is
  // ignored.
  const Case cases[] = {
      {"<a>x<b>y</b>z<!--c--><![CDATA[q]]>w</a>", false,
       "<a>@1:2 T[x]@1:4 <b>@1:6 T[y]@1:8 </b>@1:11 T[z]@1:13 Comment@1:18 CDATA@1:31 T[w]@1:35 </a>@1:38 "},
      {"<a> <b/>\n</a>", false, "<a>@1:2 Whitespace@1:4 <b/>@1:6 Whitespace@1:9 </a>@2:3 "},
      {"<a> <b/>\n</a>", true, "<a>@1:2 <b/>@1:6 </a>@2:3 "},
      {"<a>\r\n t&amp;u\r\n<b/></a>", true, "<a>@1:2 T[\\n t&u\\n]@1:4 <b/>@3:2 </a>@3:7 "},
      {"<r><a>1</a><a/><a></a><a>2<b>3</b></a></r>", true,
       "<r>@1:2 <a>@1:5 T[1]@1:7 </a>@1:10 <a/>@1:13 <a>@1:17 </a>@1:21 <a>@1:24 T[2]@1:26 <b>@1:28 T[3]@1:30 "
       "</b>@1:33 </a>@1:37 </r>@1:41 "},
  };
  // Both ways of walking are held to the same expected strings and lines, so a difference between
  // them shows up as a failure in one of the two rounds.
  for (bool api : {false, true}) {
    internal::XmlReaderUseTreeApiForTesting(api);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.xml) + (api ? " (through the tree's API)" : ""));
      XmlReaderSettings s;
      s.IgnoreWhitespace = c.ignore_whitespace;
      XmlTextReader r(StringReader(c.xml), s);
      std::string seen;
      while (r.Read()) {
        const XmlNodeType type = r.NodeType();
        seen += (type == XmlNodeType::Element || type == XmlNodeType::EndElement || type == XmlNodeType::Text)
                    ? Record1(r)
                    : std::string(ToString(type));
        seen += "@" + std::to_string(r.LineNumber()) + ":" + std::to_string(r.LinePosition()) + " ";
      }
      EXPECT_EQ(seen, c.nodes);
    }
    // Faults in and after a leading text are found where they are.
    const std::vector<PositionCase> faults = {
        {"']]>' in a leading text", "<a>\nok ]]>\n<b/></a>", 2},
        {"a bad reference in a leading text", "<a>x\r\ny &bad;<b/></a>", 2},
        {"a repeated attribute after a leading text", "<a>x\n<b c='1'\n c='2'/></a>", 3},
        {"an undeclared prefix after a leading text", "<a>x\n\n<p:b/></a>", 3},
    };
    for (const PositionCase& c : faults) {
      SCOPED_TRACE(std::string(c.what) + (api ? " (through the tree's API)" : ""));
      try {
        RecordText(c.xml);
        ADD_FAILURE() << "no error";
      } catch (const XmlException& e) {
        EXPECT_EQ(e.LineNumber(), c.line) << e.what();
      }
    }
    // Put back at the end of each round, so that later tests do not go on with the API walk.
    internal::XmlReaderUseTreeApiForTesting(false);
  }
}

}  // namespace
}  // namespace dataset
