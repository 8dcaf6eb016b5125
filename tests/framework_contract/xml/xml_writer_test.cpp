// Tests of XmlTextWriter: escaping, round trips through the reader, refusals, namespaces,
// delivery to the target, indentation and state errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace dataset {
namespace {

// Text a document must carry unchanged.
const std::vector<std::string>& NastyTexts() {
  static const std::vector<std::string> texts = {
      "",
      " ",
      "  leading and trailing  ",
      "\t\ttabs\t",
      "line\nfeed",
      "carriage\rreturn",
      "crlf\r\n",
      "\r\n\r\n",
      "]]>",
      "a]]>b]]]]>c]",
      "<tag attr=\"v\">&amp;</tag>",
      "'single' \"double\"",
      "&#13;&lt;",
      "\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD\xF0\x9F\x98\x80",  // é € 中 😀
      "\xEF\xBF\xBD\xEE\x80\x80\xF4\x8F\xBF\xBF",          // U+FFFD U+E000 U+10FFFF
      "\x7F\xC2\x80\xC2\x9F",                              // DEL and C1 controls are XML characters
  };
  return texts;
}

std::string Shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

TEST(XmlTextWriterTest, EscapesTextAndAttributes) {
  std::string out;
  XmlTextWriter w(out);
  w.WriteStartElement("a");
  w.WriteAttributeString("v", "<&>\"'\t\n\r");
  w.WriteString("<&>\"'\t\n\r]]>");
  w.WriteEndElement();
  EXPECT_EQ(out, "<a v=\"&lt;&amp;&gt;&quot;'&#x9;&#xA;&#xD;\">&lt;&amp;&gt;\"'\t\n&#xD;]]&gt;</a>");
}

TEST(XmlTextWriterTest, NastyTextRoundTripsThroughTheReader) {
  for (const std::string& text : NastyTexts()) {
    SCOPED_TRACE(Shown(text));
    std::string xml;
    {
      XmlTextWriter w(xml);
      w.WriteStartElement("r");
      w.WriteAttributeString("v", text);
      w.WriteStartElement("t");
      w.WriteString(text);
      w.WriteEndElement();
      w.WriteStartElement("c");
      w.WriteCData(text);
      w.WriteEndElement();
      w.WriteEndElement();
    }
    XmlTextReader r{StringReader(xml)};
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.GetAttribute("v"), text);
    ASSERT_TRUE(r.Read());
    EXPECT_EQ(r.ReadElementContentAsString(), text);
    EXPECT_EQ(r.ReadElementContentAsString("c", ""), text);
  }
}

TEST(XmlTextWriterTest, RefusesTextXmlCannotCarry) {
  struct Case {
    const char* what;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"NUL", std::string("a\0b", 3)},
      {"U+0001", "a\x01"},
      {"U+001F", "\x1F"},
      {"U+FFFE", "\xEF\xBF\xBE"},
      {"U+FFFF", "\xEF\xBF\xBF"},
      {"lone surrogate", "\xED\xA0\x80"},
      {"truncated sequence", "\xC3"},
      {"stray continuation", "\x80"},
      {"byte FF", "\xFF"},
      {"overlong", "\xC0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream ms;
    XmlTextWriter w(ms);
    w.WriteStartElement("a");
    w.WriteAttributeString("ok", "1");
    EXPECT_THROW(w.WriteAttributeString("v", c.text), XmlException);
    EXPECT_THROW(w.WriteAttributeString("p", "v", "urn:" + c.text, "x"), XmlException);
    EXPECT_THROW(w.WriteString("good " + c.text), XmlException);
    EXPECT_THROW(w.WriteCData(c.text), XmlException);
    EXPECT_THROW(w.WriteComment(c.text), XmlException);
    EXPECT_THROW(w.WriteProcessingInstruction("pi", c.text), XmlException);
    EXPECT_THROW(w.WriteStartElement("b", "urn:" + c.text), XmlException);
    // Nothing of a refused call was written, and the writer goes on.
    w.WriteString("fine");
    w.WriteEndElement();
    EXPECT_EQ(ms.View(), "<a ok=\"1\">fine</a>");
  }
}

TEST(XmlTextWriterTest, RefusesNamesAndMarkupThatCannotBeRead) {
  std::string out;
  XmlTextWriter w(out);
  for (const char* bad : {"", "a b", "1a", "a:b", "-a", "a>"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(w.WriteStartElement(bad), ArgumentException);
  }
  w.WriteStartElement("a");
  EXPECT_THROW(w.WriteAttributeString("x y", "1"), ArgumentException);
  EXPECT_THROW(w.WriteComment("a--b"), ArgumentException);
  EXPECT_THROW(w.WriteComment("ends-"), ArgumentException);
  EXPECT_THROW(w.WriteProcessingInstruction("xml", "x"), ArgumentException);
  EXPECT_THROW(w.WriteProcessingInstruction("pi", "a?>b"), ArgumentException);
  EXPECT_THROW(w.WriteWhitespace(" x"), ArgumentException);
  EXPECT_THROW(w.WriteStartElement("p", "b", ""), ArgumentException);
  EXPECT_THROW(w.WriteStartElement("q", "b", std::nullopt), ArgumentException);  // undeclared
  EXPECT_THROW(w.WriteStartElement("b", "http://www.w3.org/2000/xmlns/"), ArgumentException);
  EXPECT_THROW(w.WriteAttributeString("xmlns", "xml", std::nullopt, "urn:x"), ArgumentException);
  EXPECT_THROW(w.WriteAttributeString("xmlns", "p", std::nullopt, ""), ArgumentException);
  w.WriteEndElement();
  EXPECT_EQ(out, "<a/>");
}

TEST(XmlTextWriterTest, RefusesRepeatedAttributes) {
  std::string out;
  XmlTextWriter w(out);
  w.WriteStartElement("a");
  w.WriteAttributeString("x", "1");
  EXPECT_THROW(w.WriteAttributeString("x", "2"), XmlException);
  w.WriteAttributeString("p", "y", "urn:u", "1");
  EXPECT_THROW(w.WriteAttributeString("q", "y", "urn:u", "2"), XmlException);
  w.WriteEndElement();
  EXPECT_NO_THROW({
    XmlTextReader r{StringReader(out)};
    while (r.Read()) {
    }
  });
}

TEST(XmlTextWriterTest, RefusesCallsInTheWrongState) {
  std::string out;
  XmlTextWriter w(out);
  EXPECT_THROW(w.WriteAttributeString("x", "1"), InvalidOperationException);
  EXPECT_THROW(w.WriteEndElement(), InvalidOperationException);
  EXPECT_THROW(w.WriteString("text before the root"), InvalidOperationException);
  EXPECT_THROW(w.WriteEndDocument(), InvalidOperationException);
  w.WriteStartDocument();
  EXPECT_THROW(w.WriteStartDocument(), InvalidOperationException);
  w.WriteStartElement("a");
  w.WriteString("x");
  EXPECT_THROW(w.WriteAttributeString("late", "1"), InvalidOperationException);
  w.WriteEndElement();
  EXPECT_THROW(w.WriteStartElement("second"), InvalidOperationException);
  EXPECT_THROW(w.WriteCData("x"), InvalidOperationException);
  w.WriteComment("after");
  w.Close();
  EXPECT_EQ(w.get_WriteState(), WriteState::Closed);
  EXPECT_THROW(w.WriteComment("closed"), InvalidOperationException);
  EXPECT_EQ(out, "<?xml version=\"1.0\"?><a>x</a><!--after-->");
}

// ---------------------------------------------------------------------------------------------
// Namespaces

struct NamespaceCase {
  const char* what;
  void (*write)(XmlWriter&);
  const char* expected;
};

TEST(XmlTextWriterTest, DeclaresNamespacesOnlyWhenNotInScope) {
  const std::vector<NamespaceCase> cases = {
      {"default namespace reused",
       [](XmlWriter& w) {
         w.WriteStartElement("r", "urn:d");
         w.WriteElementString("a", "urn:d", "1");
         w.WriteEndElement();
       },
       "<r xmlns=\"urn:d\"><a>1</a></r>"},
      {"leaving the default namespace",
       [](XmlWriter& w) {
         w.WriteStartElement("r", "urn:d");
         w.WriteElementString("a", "", "1");
         w.WriteStartElement("b");  // no namespace given: inherits urn:d
         w.WriteEndElement();
         w.WriteEndElement();
       },
       "<r xmlns=\"urn:d\"><a xmlns=\"\">1</a><b/></r>"},
      {"prefix declared once and reused",
       [](XmlWriter& w) {
         w.WriteStartElement("p", "r", "urn:p");
         w.WriteStartElement("a", "urn:p");
         w.WriteAttributeString("x", "urn:p", "1");
         w.WriteEndElement();
         w.WriteElementString("p", "b", "urn:p", "2");
         w.WriteEndElement();
       },
       "<p:r xmlns:p=\"urn:p\"><p:a p:x=\"1\"/><p:b>2</p:b></p:r>"},
      {"attribute namespace gets a generated prefix",
       [](XmlWriter& w) {
         w.WriteStartElement("r", "urn:d");
         w.WriteAttributeString("x", "urn:d", "1");  // the default namespace does not apply to attributes
         w.WriteAttributeString("y", "urn:e", "2");
         w.WriteEndElement();
       },
       "<r xmlns=\"urn:d\" xmlns:p1=\"urn:d\" p1:x=\"1\" xmlns:p2=\"urn:e\" p2:y=\"2\"/>"},
      {"explicit declarations are written once",
       [](XmlWriter& w) {
         w.WriteStartElement("xs", "schema", "http://www.w3.org/2001/XMLSchema");
         w.WriteAttributeString("xmlns", "xs", std::nullopt, "http://www.w3.org/2001/XMLSchema");
         w.WriteAttributeString("xmlns", "urn:t");
         w.WriteAttributeString("xmlns", "m", "http://www.w3.org/2000/xmlns/", "urn:m");
         w.WriteAttributeString("m", "a", "urn:m", "v");
         w.WriteEndElement();
       },
       "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns=\"urn:t\" xmlns:m=\"urn:m\" m:a=\"v\"/>"},
      {"an element without a namespace takes an explicit default declaration",
       [](XmlWriter& w) {
         w.WriteStartElement("r");
         w.WriteAttributeString("xmlns", "urn:r");
         w.WriteElementString("a", "urn:r", "1");
         w.WriteEndElement();
       },
       "<r xmlns=\"urn:r\"><a>1</a></r>"},
      {"xml prefix is never declared",
       [](XmlWriter& w) {
         w.WriteStartElement("r");
         w.WriteAttributeString("xml", "lang", "http://www.w3.org/XML/1998/namespace", "en");
         w.WriteAttributeString("space", "http://www.w3.org/XML/1998/namespace", "preserve");
         w.WriteEndElement();
       },
       "<r xml:lang=\"en\" xml:space=\"preserve\"/>"},
      {"a prefix taken for another namespace is not redeclared for an attribute",
       [](XmlWriter& w) {
         w.WriteStartElement("p", "r", "urn:one");
         w.WriteAttributeString("p", "x", "urn:two", "1");
         w.WriteEndElement();
       },
       "<p:r xmlns:p=\"urn:one\" xmlns:p1=\"urn:two\" p1:x=\"1\"/>"},
      {"a prefix rebound on a child element",
       [](XmlWriter& w) {
         w.WriteStartElement("p", "r", "urn:one");
         w.WriteStartElement("p", "c", "urn:two");
         w.WriteEndElement();
         w.WriteStartElement("p", "d", "urn:one");
         w.WriteEndElement();
         w.WriteEndElement();
       },
       "<p:r xmlns:p=\"urn:one\"><p:c xmlns:p=\"urn:two\"/><p:d/></p:r>"},
  };
  for (const NamespaceCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    XmlTextWriter w(out);
    c.write(w);
    EXPECT_EQ(out, c.expected);
    // What was written reads back without complaint.
    XmlTextReader r{StringReader(out)};
    EXPECT_NO_THROW(while (r.Read()){});
  }
}

TEST(XmlTextWriterTest, NamespacesRoundTripThroughTheReader) {
  std::string out;
  {
    XmlTextWriter w(out);
    w.WriteStartElement("root", "urn:d");
    w.WriteStartElement("q", "item", "urn:q");
    w.WriteAttributeString("id", "urn:q", "7");
    w.WriteAttributeString("plain", "8");
    w.WriteStartElement("inner", "urn:d");
    w.WriteEndElement();
    w.WriteEndElement();
    w.WriteEndElement();
  }
  XmlTextReader r{StringReader(out)};
  std::string seen;
  while (r.Read())
    if (r.NodeType() == XmlNodeType::Element)
      seen += "{" + std::string(r.NamespaceURI()) + "}" + std::string(r.LocalName()) + " ";
  EXPECT_EQ(seen, "{urn:d}root {urn:q}item {urn:d}inner ");
  XmlTextReader again{StringReader(out)};
  again.Read();
  again.Read();
  EXPECT_EQ(again.GetAttribute("id", "urn:q"), "7");
  EXPECT_EQ(again.GetAttribute("plain", ""), "8");
}

TEST(XmlTextWriterTest, LookupPrefixFollowsTheScope) {
  std::string out;
  XmlTextWriter w(out);
  w.WriteStartElement("p", "r", "urn:p");
  EXPECT_EQ(w.LookupPrefix("urn:p"), "p");
  w.WriteStartElement("p", "c", "urn:other");
  EXPECT_TRUE(w.LookupPrefix("urn:p").IsNull());  // shadowed
  w.WriteEndElement();
  EXPECT_EQ(w.LookupPrefix("urn:p"), "p");
  EXPECT_EQ(w.LookupPrefix(""), "");
  EXPECT_EQ(w.LookupPrefix("http://www.w3.org/XML/1998/namespace"), "xml");
}

// ---------------------------------------------------------------------------------------------
// Delivery

TEST(XmlTextWriterTest, MemoryStreamHoldsTheWholeDocumentWithoutFlush) {
  MemoryStream ms;
  ms.Write("XYZ");
  XmlTextWriter w(ms, nullptr);
  w.WriteStartDocument();
  w.WriteStartElement("clients");
  for (int i = 0; i < 3000; ++i) {  // more than one buffer's worth
    w.WriteStartElement("client");
    w.WriteAttributeString("id", std::to_string(i));
    w.WriteString("name " + std::to_string(i));
    w.WriteEndElement();
  }
  w.WriteEndElement();
  // Neither Flush nor Close: the document is already complete after the stream's earlier bytes.
  std::string_view all = ms.View();
  ASSERT_EQ(all.substr(0, 3), "XYZ");
  EXPECT_EQ(all.substr(3, 21), "<?xml version=\"1.0\"?>");
  EXPECT_EQ(all.substr(all.size() - 10), "</clients>");
  ms.set_Position(3);
  XmlTextReader r(ms);
  int clients = 0;
  while (r.Read())
    if (r.NodeType() == XmlNodeType::Element && r.LocalName() == "client") ++clients;
  EXPECT_EQ(clients, 3000);
}

TEST(XmlTextWriterTest, EncodingControlsTheDeclarationAndByteOrderMark) {
  struct Case {
    const char* what;
    const Encoding* encoding;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"no encoding", nullptr, "<?xml version=\"1.0\"?><a/>"},
      {"UTF-8 with mark", &Encoding::UTF8(), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
      {"UTF-8 without mark", &Encoding::UTF8NoBOM(), "<?xml version=\"1.0\" encoding=\"utf-8\"?><a/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryStream ms;
    XmlTextWriter w(ms, c.encoding);
    w.WriteStartDocument();
    w.WriteStartElement("a");
    w.WriteEndElement();
    EXPECT_EQ(ms.View(), c.expected);
    ms.set_Position(0);
    XmlTextReader r(ms);
    EXPECT_NO_THROW(while (r.Read()){});
  }
  std::string text;
  XmlTextWriter t(text, &Encoding::UTF8());
  t.WriteStartDocument(true);
  t.WriteElementString("a", "");
  EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?><a></a>");
}

TEST(XmlTextWriterTest, OStreamReceivesTheDocumentWhenTheRootCloses) {
  std::ostringstream os;
  XmlTextWriter w(os);
  w.WriteStartElement("a");
  w.WriteStartElement("b");
  w.WriteEndElement();
  w.WriteEndElement();
  EXPECT_EQ(os.str(), "<a><b/></a>");
}

TEST(XmlTextWriterTest, EndDocumentAndCloseCloseOpenElements) {
  std::string a, b;
  XmlTextWriter wa(a);
  wa.WriteStartElement("r");
  wa.WriteStartElement("s");
  wa.WriteString("x");
  wa.WriteEndDocument();
  EXPECT_EQ(a, "<r><s>x</s></r>");
  XmlTextWriter wb(b);
  wb.WriteStartElement("r");
  wb.WriteStartElement("s");
  wb.WriteFullEndElement();
  wb.Close();
  EXPECT_EQ(b, "<r><s></s></r>");
}

TEST(XmlTextWriterTest, IndentsElementContentButNotMixedContent) {
  std::string out;
  XmlWriterSettings s;
  s.Indent = true;
  XmlTextWriter w(out, nullptr, s);
  w.WriteStartDocument();
  w.WriteStartElement("r");
  w.WriteElementString("a", "1");
  w.WriteStartElement("b");
  w.WriteComment("c");
  w.WriteStartElement("e");
  w.WriteEndElement();
  w.WriteEndElement();
  w.WriteStartElement("m");
  w.WriteString("x");
  w.WriteElementString("i", "y");
  w.WriteEndElement();
  w.WriteEndElement();
  EXPECT_EQ(out,
            "<?xml version=\"1.0\"?>\n"
            "<r>\n"
            "  <a>1</a>\n"
            "  <b>\n"
            "    <!--c-->\n"
            "    <e/>\n"
            "  </b>\n"
            "  <m>x<i>y</i></m>\n"
            "</r>");
}

TEST(XmlTextWriterTest, CDataSplitsOnTheEndMarker) {
  std::string out;
  XmlTextWriter w(out);
  w.WriteStartElement("a");
  w.WriteCData("x]]>y\rz");
  w.WriteEndElement();
  EXPECT_EQ(out, "<a><![CDATA[x]]]]><![CDATA[>y]]>&#xD;<![CDATA[z]]></a>");
}

}  // namespace
}  // namespace dataset
