// XML data of data sets: round trips (data, data with schema, changes) that are exact to the byte
// and to the row state; value forms; encodings; inference; the mode Auto picks; what the writer
// refuses; where the reader is left; the XML-serialization entry points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/data_set_xml_serializer.h>
#include <quillomar/framework_contract/data/xml_names.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include "xml_fixture.h"

namespace dataset::testing {
namespace {

// Checks that data sets survive being written as XML and read back, and that reading and writing
// follow the chosen mode. Typically one Store is filled, its text goes through ReadBytes into a
// second one, and the two are compared by Dump, by Snapshot or by writing again and comparing
// bytes. MakeChanges gives several tests the same mix of row states, Utf16Bytes makes encoded
// input, and Forwarding hides the text writer from the data writer. Tests share no data sets, so
// they can run in any order. Wrap supplies the root element for hand-written rows.
std::string Wrap(const std::string& rows) { return "<store xmlns='urn:store'>" + rows + "</store>"; }

// Values compared exactly: NaN equals NaN, and 0.0 differs from -0.0.
bool Same(const Object& a, const Object& b) {
  // TryGet yields a null pointer when the object holds no double. Unless both sides hold one, the
  // comparison falls through to the objects' own equality.
  const double* x = a.TryGet<double>();
  const double* y = b.TryGet<double>();
  // Plain == fails both ways: NaN == NaN is false and 0.0 == -0.0 is true. For -0.0 against 0.0
  // the values match, but signbit gives true and false, so the result is false.
  if (x && y) return std::isnan(*x) ? std::isnan(*y) : (*x == *y && std::signbit(*x) == std::signbit(*y));
  return a == b;
}

// Compares the rows first and then a second write byte for byte, which also catches differences
// that the dump of the table does not show.
TEST(XmlData, DataRoundTripIsExact) {
  Store a;
  a.Add("C1", "Ann", 3);
  a.Add("C2", "Bob", -7);
  // A row from NewRow is not in the table until it is added. Columns left unset stay null, while
  // id and name are filled because they are required.
  Ref<DataRow> sparse = a.items->NewRow();
  sparse->set_Item("id", String("C3"));
  sparse->set_Item("name", String(""));
  a.items->get_Rows().Add(sparse);
  const std::string xml = a.set->GetXml();

  Store b;
  // Auto settles on IgnoreSchema here, as b already has its table and the document carries no
  // schema.
  EXPECT_EQ(ReadBytes(*b.set, xml), XmlReadMode::IgnoreSchema);
  EXPECT_EQ(Dump(*b.items), Dump(*a.items));
  // A null is an omitted element or attribute; the empty text is an empty element.
  DataRow* back = b.items->get_Rows()[2];
  EXPECT_TRUE(back->IsNull("qty"));
  EXPECT_TRUE(back->IsNull("code"));
  EXPECT_EQ(Cast<String>(back->get_Item("name")), "");
  EXPECT_EQ(b.set->GetXml(), xml);
}

// XML parsers alter raw text: a literal carriage return, alone or before a line feed, becomes a
// line feed, and in attributes tabs and line ends become spaces. These texts survive only if the
// writer uses character references for them. Others test "]]>", which may not stand raw in text,
// text that already looks escaped, and values of nothing but white space.
TEST(XmlData, TextRoundTripsByteForByteInElementsAndAttributes) {
  const std::vector<std::string> texts = {
      " lead",   "trail  ",    "  ",          "a\r\nb", "\r",    "\n",       "\r\r\n",
      "\ttab\t", "]]>",        "a]]>b]]",     "<&>\"'", "&amp;", "é ß 中文", "\xF0\x9F\x98\x80 astral",
      "",        "x\xC2\xA0y", "\xEF\xBF\xBD"};
  Store a;
  // The loop index makes the keys C0, C1 and so on, which keeps them unique and lets a row be
  // matched to its text by position.
  for (size_t i = 0; i < texts.size(); ++i) {
    Ref<DataRow> r = a.Add(("C" + std::to_string(i)).c_str(), "n", 1);
    // The same text goes to name, written as an element, and to code, written as an attribute,
    // because the two have different escaping needs.
    r->set_Item("name", String(texts[i]));
    r->set_Item("code", String(texts[i]));
  }
  for (XmlWriteMode mode : {XmlWriteMode::IgnoreSchema, XmlWriteMode::DiffGram}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // A new target for each mode, so that rows of the first pass cannot stand in for rows missing
    // in the second.
    Store b;
    ReadBytes(*b.set, WriteString(*a.set, mode));
    // Must stop the test on a mismatch, because the loop below indexes rows by this count.
    ASSERT_EQ(b.items->get_Rows().get_Count(), static_cast<int32_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
      SCOPED_TRACE(i);
      DataRow* r = b.items->get_Rows()[static_cast<int32_t>(i)];
      EXPECT_EQ(Cast<String>(r->get_Item("name")).str(), texts[i]);
      EXPECT_EQ(Cast<String>(r->get_Item("code")).str(), texts[i]);
    }
  }
}

TEST(XmlData, ColumnContentMayBeCdataAndCommentsAndEntityReferences) {
  Store s;
  // The value is joined from several nodes: CDATA gives a<b, then come c, & and U+1F600, then d.
  // The comment and the processing instruction add nothing and must not end the value early.
  ReadBytes(*s.set, Wrap("<item><id>C1</id><name><![CDATA[a<b]]>c&amp;&#x1F600;<!-- x -->d<?pi z?></name></item>"));
  // The expected text is split before d because a hex escape takes in as many hex digits as
  // follow; \x80d would be read as one escape.
  EXPECT_EQ(Cast<String>(s.items->get_Rows()[0]->get_Item("name")),
            "a<bc&\xF0\x9F\x98\x80"
            "d");
}

TEST(XmlData, ValuesOfEveryTypeRoundTripExactly) {
  // Fields stand in the order of the table's columns after id and name.
  struct Case {
    int32_t qty;
    int64_t big;
    bool ok;
    double price;
    DateTime when;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // 0.1 and 1.0 / 3.0 come back equal only if enough digits are written, up to 17 for a double.
  // 5e-324 is the smallest positive double and -0.0 must keep its sign. A tick is 100 ns, so 999
  // ms plus 1234 ticks is a fraction of .9991234, which uses all seven digits.
  const std::vector<Case> cases = {
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int64_t>::min(), false, 0.1, DateTime::MinValue()},
      {std::numeric_limits<int32_t>::max(), std::numeric_limits<int64_t>::max(), true, -0.0, DateTime::MaxValue()},
      {0, 0, true, 1e308, DateTime(2021, 2, 28, 23, 59, 59, 999, DateTimeKind::Utc).AddTicks(1234)},
      {-1, -1, false, 5e-324, DateTime(2020, 2, 29, 12, 0, 0)},
      {7, 7, true, inf, DateTime(1, 1, 1, 0, 0, 0, 0, DateTimeKind::Utc)},
      {8, 8, true, -inf, DateTime(2000, 1, 1)},
      {9, 9, true, std::numeric_limits<double>::quiet_NaN(), DateTime(2000, 1, 1)},
      {10, 10, false, 1.0 / 3.0, DateTime(2000, 1, 1)},
  };
  Store a;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Values are matched to columns by position: id, name, qty, big, ok, price, when.
    a.items->get_Rows().Add({Object("C" + std::to_string(i)), Object("n"), Object(c.qty), Object(c.big), Object(c.ok),
                             Object(c.price), Object(c.when)});
  }
  Store b;
  ReadBytes(*b.set, a.set->GetXml());
  // The comparison indexes rows of both tables up to this count, so a mismatch has to end the test
  // here.
  ASSERT_EQ(b.items->get_Rows().get_Count(), static_cast<int32_t>(cases.size()));
  for (int32_t i = 0; i < static_cast<int32_t>(cases.size()); ++i) {
    SCOPED_TRACE(i);
    // Seven is the number of cells given to each row above. Same is needed in place of == because
    // of the NaN and -0.0 rows.
    for (int32_t col = 0; col < 7; ++col)
      EXPECT_TRUE(Same(b.items->get_Rows()[i]->get_Item(col), a.items->get_Rows()[i]->get_Item(col)))
          << b.items->get_Rows()[i]->get_Item(col).ToString() << " vs "
          << a.items->get_Rows()[i]->get_Item(col).ToString();
  }
}

TEST(XmlData, ReadsEveryLexicalFormOfTheValueTypes) {
  struct Case {
    const char* column;
    const char* text;
    Object expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"qty", " +007 ", Object(7)},
      {"qty", "-0", Object(0)},
      {"qty", "\n-2147483648\t", Object(std::numeric_limits<int32_t>::min())},
      {"big", "9223372036854775807", Object(std::numeric_limits<int64_t>::max())},
      {"ok", "1", Object(true)},
      {"ok", " false ", Object(false)},
      {"ok", "0", Object(false)},
      {"price", "INF", Object(inf)},
      {"price", "-INF", Object(-inf)},
      {"price", "1E3", Object(1000.0)},
      {"price", ".5", Object(0.5)},
      {"price", "5.", Object(5.0)},
      {"price", "-1.25e-2", Object(-0.0125)},
      // Beyond the double range: XML Schema maps these to the infinities and to zero.
      {"price", "1e400", Object(inf)},
      {"price", "-1e400", Object(-inf)},
      {"price", "1e-400", Object(0.0)},
      {"price", "-1e-400", Object(-0.0)},
      {"when", "2020-01-01T24:00:00Z", Object(DateTime(2020, 1, 2, 0, 0, 0, 0, DateTimeKind::Utc))},
      {"when", "2020-01-01T00:30:00.10000000", Object(DateTime(2020, 1, 1, 0, 30, 0, 100))},
      {"when", " 2020-01-01T00:30:00.1234567Z ",
       Object(DateTime(2020, 1, 1, 0, 30, 0, 0, DateTimeKind::Utc).AddTicks(1234567))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.column) + "=" + c.text);
    Store s;
    ReadBytes(*s.set, Wrap(std::string("<item><id>C1</id><name>n</name><") + c.column + ">" + c.text + "</" + c.column +
                           "></item>"));
    EXPECT_TRUE(Same(s.items->get_Rows()[0]->get_Item(c.column), c.expected))
        << s.items->get_Rows()[0]->get_Item(c.column).ToString();
  }
}

// Rows in every state: unchanged, modified (original values kept), deleted, added; in table order.
void MakeChanges(Store& s) {
  // Callers pass an empty store, because the steps below find rows by index: C1 is 0, C2 is 1, C3
  // is 2, C5 is 3 and C6 is 4.
  s.Add("C1", "Ann", 1);
  s.Add("C2", "Bob", 2);
  s.Add("C3", "Cy", 3);
  s.Add("C5", "Eve", 5);
  s.Add("C6", "Fay", 6);
  // Separates the baseline from the changes. A row added before this and deleted after it stays in
  // the table as Deleted and keeps its original values.
  s.set->AcceptChanges();
  DataRow* c2 = s.items->get_Rows()[1];
  c2->set_Item("qty", Object(20));
  c2->set_Item("name", String("Bobby"));
  // Deleting an accepted row marks it but leaves it in its place, so index 3 below is still C5.
  s.items->get_Rows()[2]->Delete();
  // Goes to the end, behind C6. The final order is C1, C2, C3, C5, C6, C4, with deleted rows
  // between current ones, so reading has to restore positions as well as states.
  s.Add("C4", "Dan", 4);
  DataRow* c5 = s.items->get_Rows()[3];
  // Null is written by leaving the attribute or element out, so the reader has to take its absence
  // from the current row as a null and not as "unchanged".
  c5->set_Item("code", Object(DBNull));
  c5->set_Item("when", Object(DBNull));
  // A second deleted row, this one directly before the added row.
  s.items->get_Rows()[4]->Delete();
}

// The second write must equal the first, so current values, original values, states and row order
// all have to come back.
TEST(XmlData, ChangesRoundTripEveryStateWithOriginalValues) {
  Store a;
  MakeChanges(a);
  const std::string xml = WriteString(*a.set, XmlWriteMode::DiffGram);
  Store b;
  EXPECT_EQ(ReadBytes(*b.set, xml), XmlReadMode::DiffGram);
  EXPECT_EQ(Dump(*b.items), Dump(*a.items));
  EXPECT_EQ(WriteString(*b.set, XmlWriteMode::DiffGram), xml);
}

// A table name with a character XML cannot carry (as one read from the escape _x0013_) is written
// escaped in the element name; the rows' qd:id spell it the same way, so the changes still write.
TEST(XmlData, ChangesOfATableWhoseNameXmlCannotCarryWriteAndReadBack) {
  Store a;
  a.items->set_TableName(String("it\x13" "em"));
  MakeChanges(a);
  const std::string xml = WriteString(*a.set, XmlWriteMode::DiffGram);
  EXPECT_NE(xml.find("qd:id=\"it_x0013_em1\""), std::string::npos) << xml;
  Store b;
  b.items->set_TableName(String("it\x13" "em"));
  EXPECT_EQ(ReadBytes(*b.set, xml), XmlReadMode::DiffGram);
  EXPECT_EQ(Dump(*b.items), Dump(*a.items));
  EXPECT_EQ(WriteString(*b.set, XmlWriteMode::DiffGram), xml);
}

TEST(XmlData, ChangesMergeIntoTheRowsAlreadyPresentByKey) {
  Store s;
  s.Add("C1", "Ann", 1);
  s.Add("C2", "Bob", 2);
  s.set->AcceptChanges();
  // The reference keeps the row object alive, which makes the pointer comparison at the end
  // meaningful.
  Ref<DataRow> held = s.items->get_Rows()[0];
  // The copy is edited on its own; s changes only when the document is read into it.
  std::unique_ptr<DataSet> edited = s.set->Copy();
  DataTable* t = edited->get_Tables().get_Item(0).get();
  t->get_Rows()[0]->set_Item("qty", Object(10));
  t->get_Rows()[1]->Delete();
  // Gives just id and name, so the remaining columns of C3 are null.
  t->get_Rows().Add({Object("C3"), Object("Cy")});

  ReadBytes(*s.set, WriteString(*edited, XmlWriteMode::DiffGram));
  // Matching by key turns C1 into a modified row, marks C2 deleted and adds C3, which is the state
  // of the edited copy.
  EXPECT_EQ(Dump(*s.items), Dump(*t));
  EXPECT_EQ(s.items->get_Rows()[0], held.get());  // the same row object, now modified
}

// Reads one document into three targets: the structure comes from the inline schema alone, from a
// schema that agrees with the one present, or from the target alone. The snapshots must be the
// same in each case.
TEST(XmlData, DataWithSchemaRoundTrips) {
  Store a(true);
  a.Add("C1", "Ann", 1);
  a.lines->get_Rows().Add({Object("C1"), Object(7)});
  const std::string xml = WriteString(*a.set, XmlWriteMode::WriteSchema);
  {
    SCOPED_TRACE("into an empty data set");
    // Has neither name nor tables, so all structure in the snapshot must have come from the
    // document.
    DataSet fresh;
    EXPECT_EQ(ReadBytes(fresh, xml), XmlReadMode::ReadSchema);
    EXPECT_EQ(Snapshot(fresh), Snapshot(*a.set));
  }
  {
    SCOPED_TRACE("into a data set with that schema");
    Store same(true);
    EXPECT_EQ(ReadBytes(*same.set, xml), XmlReadMode::ReadSchema);
    EXPECT_EQ(Snapshot(*same.set), Snapshot(*a.set));
  }
  {
    SCOPED_TRACE("schema ignored");
    // Needs the same structure as a beforehand, because the inline schema is passed over.
    Store same(true);
    EXPECT_EQ(ReadBytes(*same.set, xml, XmlReadMode::IgnoreSchema), XmlReadMode::IgnoreSchema);
    EXPECT_EQ(Snapshot(*same.set), Snapshot(*a.set));
  }
}

TEST(XmlData, SerializerRoundTripsSchemaRowsAndStatesIntoAFreshDataSet) {
  Store a(true);
  MakeChanges(a);
  // Its parent C1 is one of the rows that MakeChanges leaves in place.
  a.lines->get_Rows().Add({Object("C1"), Object(7)});
  std::string xml;
  {
    // The block ends the writer's life before xml is read.
    XmlTextWriter w(xml);
    DataSetXmlSerializer::Write(*a.set, w);
  }
  DataSet fresh;
  // Declared before the reader that draws on it, so that it is destroyed after it.
  StringReader text(xml);
  XmlTextReader r(text);
  DataSetXmlSerializer::Read(fresh, r);
  EXPECT_EQ(Snapshot(fresh), Snapshot(*a.set));
  // The hook consumes the document to its end, not just to the end tag of the data set.
  EXPECT_TRUE(r.get_EOF());

  // The same document under the data set's own schema: the inline one is skipped.
  Store same(true);
  // The result names the form that was read, not the mode asked for: under IgnoreSchema a changes
  // document is still read as changes.
  EXPECT_EQ(ReadBytes(*same.set, xml, XmlReadMode::IgnoreSchema), XmlReadMode::DiffGram);
  EXPECT_EQ(Snapshot(*same.set), Snapshot(*a.set));
}

TEST(XmlData, SchemaObjectIsMadeAnewOnEachCall) {
  Store s;
  std::unique_ptr<XmlSchema> first = DataSetXmlSerializer::GetSchema(*s.set);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first->FindElement("store"), nullptr);
  // The table is added between the two calls, so a cached schema would lack it in the second one.
  s.set->get_Tables().Add(String("extra"))->get_Columns().Add(String("x"), Type::String());
  std::unique_ptr<XmlSchema> second = DataSetXmlSerializer::GetSchema(*s.set);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  // Both schemas are written after the change. Finding no "extra" in the first shows that it is a
  // copy of the state at its call and not a live view.
  std::string a, b;
  {
    XmlTextWriter w(a);
    first->Write(w);
  }
  {
    XmlTextWriter w(b);
    second->Write(w);
  }
  EXPECT_EQ(a.find("extra"), std::string::npos);
  EXPECT_NE(b.find("extra"), std::string::npos);
}

// UTF-16 code units of a UTF-8 text.
std::u16string Utf16(std::string_view s) {
  // Expects complete, well-formed UTF-8: the length is taken from the first byte alone and the
  // following bytes are not checked.
  std::u16string out;
  // Has no step of its own; i moves on by the length of the character just decoded.
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    size_t len;
    // The first byte gives the length: below 80 hex one byte, below E0 two, below F0 three,
    // otherwise four. The masks keep its payload bits.
    if (b < 0x80) {
      cp = b, len = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F, len = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F, len = 3;
    } else {
      cp = b & 0x07, len = 4;
    }
    // Each further byte adds six bits. For é, C3 A9, the start is 3, and 3 shifted by six joined
    // with 29 hex gives E9.
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    // Characters above FFFF need two units. U+1F600 less 10000 hex is F600; its upper ten bits,
    // 3D, give D83D and its lower ten, 200, give DE00.
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16Bytes(std::string_view utf8, bool little) {
  // The byte order mark is U+FEFF in the chosen byte order, so it comes out as FF FE or FE FF.
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : Utf16(utf8)) {
    // The unit D83D splits into lo 3D and hi D8: little-endian output is 3D D8, big-endian D8 3D.
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out.push_back(little ? lo : hi);
    out.push_back(little ? hi : lo);
  }
  return out;
}

TEST(XmlData, ReadsUtf16WithByteOrderMarkAndLatin1) {
  // Carries no XML declaration, so the reader has just the byte order mark to tell the encoding
  // by.
  const std::string utf8 = Wrap("<item code='é'><id>C1</id><name>Zoë \xF0\x9F\x98\x80</name></item>");
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "UTF-16LE" : "UTF-16BE");
    Store s;
    ReadBytes(*s.set, Utf16Bytes(utf8, little));
    EXPECT_EQ(Cast<String>(s.items->get_Rows()[0]->get_Item("name")), "Zoë \xF0\x9F\x98\x80");
    EXPECT_EQ(Cast<String>(s.items->get_Rows()[0]->get_Item("code")), "é");
  }
  Store s;
  // The bytes E9 and EB are é and ë in ISO-8859-1 but would be malformed as UTF-8 here, so the
  // read succeeds only if the declaration is honoured. The values come back as UTF-8.
  ReadBytes(*s.set, "<?xml version='1.0' encoding='ISO-8859-1'?>" +
                        Wrap("<item code='\xE9'><id>C1</id><name>Zo\xEB</name></item>"));
  EXPECT_EQ(Cast<String>(s.items->get_Rows()[0]->get_Item("name")), "Zoë");
  EXPECT_EQ(Cast<String>(s.items->get_Rows()[0]->get_Item("code")), "é");
}

TEST(XmlData, InfersTablesTextColumnsAndAttributeColumns) {
  // Built to show how columns arise: phone appears first in the second customer, so the first one
  // gets a null for it, and the empty element still makes a table with one row and no columns.
  const std::string doc =
      "<shop xmlns='urn:s'>"
      "<customer id='1'><name>Ann</name><city>Oslo</city></customer>"
      "<customer id='2'><name>Bob</name><phone> 5 </phone></customer>"
      "<order><no>9</no></order><empty/>"
      "</shop>";
  // For a data set without tables, Auto must give exactly what asking for inference gives.
  for (XmlReadMode mode : {XmlReadMode::Auto, XmlReadMode::InferSchema}) {
    SCOPED_TRACE(static_cast<int>(mode));
    DataSet s;
    EXPECT_EQ(ReadBytes(s, doc, mode), XmlReadMode::InferSchema);
    // The data set takes its name and namespace from the root. Element columns show 1 and the
    // attribute column 2. Inferred columns are String even where the text is a number, and " 5 "
    // keeps its spaces.
    EXPECT_EQ(Snapshot(s),
              "shop||urn:s||ci|enforced\n"
              "table customer {urn:s}\n  id:String:2\n  name:String:1\n  city:String:1\n  phone:String:1\n"
              "Added:1,Ann,Oslo,null\nAdded:2,Bob,null, 5 \n"
              "table order {urn:s}\n  no:String:1\nAdded:9\n"
              "table empty {urn:s}\nAdded:\n");
  }
}

// The XML namespace is bound to the prefix xml alone: a data set or table inferred there could be
// read but never written, so inference refuses it (attributes such as xml:lang stay allowed).
TEST(XmlData, InferenceRefusesADataSetOrTableInTheXmlNamespace) {
  for (const char* doc : {"<xml:langA_L/>", "<shop><xml:t><a>1</a></xml:t></shop>"}) {
    SCOPED_TRACE(doc);
    DataSet s;
    EXPECT_THROW(ReadBytes(s, doc, XmlReadMode::InferSchema), XmlException);
    EXPECT_EQ(s.get_Tables().get_Count(), 0);
  }
  DataSet s;
  ReadBytes(s, "<shop><t xml:lang='en'><a>1</a></t></shop>", XmlReadMode::InferSchema);
  EXPECT_EQ(s.get_Tables().get_Count(), 1);
  EXPECT_NO_THROW(s.GetXmlSchema());
}

TEST(XmlData, InferenceAddsToTablesThatExist) {
  Store s;
  EXPECT_EQ(ReadBytes(*s.set, Wrap("<item><id>C1</id><name>A</name><qty>4</qty><colour>red</colour></item>"),
                      XmlReadMode::InferSchema),
            XmlReadMode::InferSchema);
  // Must stop the test when the column is missing, as the next line dereferences it.
  ASSERT_NE(s.items->get_Columns().Find("colour"), nullptr);
  EXPECT_EQ(s.items->get_Columns().Find("colour")->get_DataType(), Type::String());
  EXPECT_EQ(Cast<int32_t>(s.items->get_Rows()[0]->get_Item("qty")), 4);  // the column keeps its type
  EXPECT_EQ(Cast<String>(s.items->get_Rows()[0]->get_Item("colour")), "red");
}

TEST(XmlData, AutoPicksTheModeFromTheDocumentAndTheDataSet) {
  Store source;
  source.Add("C1", "Ann", 1);
  struct Case {
    const char* what;
    std::string xml;
    // Chooses the target: a store with its table, or a data set with nothing in it.
    bool has_tables;
    XmlReadMode expected;
  };
  // The same data text appears with both kinds of target, which shows that the data set helps to
  // decide. With an inline schema the result is ReadSchema for either target.
  const std::vector<Case> cases = {
      {"data, data set with tables", WriteString(*source.set, XmlWriteMode::IgnoreSchema), true,
       XmlReadMode::IgnoreSchema},
      {"data, data set without tables", WriteString(*source.set, XmlWriteMode::IgnoreSchema), false,
       XmlReadMode::InferSchema},
      {"changes", WriteString(*source.set, XmlWriteMode::DiffGram), true, XmlReadMode::DiffGram},
      {"data with schema, data set without tables", WriteString(*source.set, XmlWriteMode::WriteSchema), false,
       XmlReadMode::ReadSchema},
      {"data with schema, data set with tables", WriteString(*source.set, XmlWriteMode::WriteSchema), true,
       XmlReadMode::ReadSchema},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Store withTables;
    DataSet empty;
    // Both branches are lvalues of the same type, so the reference binds to the chosen data set
    // itself and no copy is made.
    DataSet& target = c.has_tables ? *withTables.set : empty;
    EXPECT_EQ(ReadBytes(target, c.xml), c.expected);
    // Table 0 is used next, so a wrong count has to end the test.
    ASSERT_EQ(target.get_Tables().get_Count(), 1);
    EXPECT_EQ(target.get_Tables().get_Item(0)->get_Rows().get_Count(), 1);
  }
}

TEST(XmlData, RowsJoinAsAddedWithTheirEvents) {
  Store s;
  EventLog log;
  // Attached before the read, since the events are raised while the rows join.
  log.Attach(*s.items);
  ReadBytes(*s.set, Wrap("<item><id>C1</id><name>A</name></item><item><id>C2</id><name>B</name></item>"));
  // The pairs are not interleaved: C1 is finished before C2 begins.
  EXPECT_EQ(log.text, "Changing(Add,C1) Changed(Add,C1) Changing(Add,C2) Changed(Add,C2)");
  EXPECT_EQ(s.items->get_Rows()[1]->get_RowState(), DataRowState::Added);
}

// Counts calls of the handler and throws at exactly the second. Calls after that pass, so events
// raised while the load is undone would not throw again.
struct ThrowOnSecondAdd {
  int adds = 0;
  void OnChanged(ReferenceObject*, const DataRowChangeEventArgs&) {
    if (++adds == 2) throw InvalidOperationException("refused by a handler");
  }
};

TEST(XmlData, AHandlerThatThrowsLeavesTheDataSetAsItWas) {
  Store s;
  // A row that was there before shows that undoing the load removes the new rows and not the old
  // one.
  s.Add("C0", "Zed", 0);
  const std::string before = Snapshot(*s.set);
  ThrowOnSecondAdd h;
  // The handler holds the address of h, so h has to outlive the read.
  s.items->add_RowChanged(DataRowChangeEventHandler(&h, &ThrowOnSecondAdd::OnChanged));
  // C1 has already joined when the event for C2 throws, so there is a complete row to take out
  // again. The handler's own exception must come through, not one that wraps it.
  EXPECT_THROW(ReadBytes(*s.set, Wrap("<item><id>C1</id><name>A</name></item><item><id>C2</id><name>B</name></item>")),
               InvalidOperationException);
  EXPECT_EQ(Snapshot(*s.set), before);
}

// Follows a table from its row events alone: the rows it was told joined and not told left.
struct Mirror {
  std::set<const DataRow*> rows;
  void OnChanged(ReferenceObject*, const DataRowChangeEventArgs& e) {
    if (e.get_Action() == DataRowAction::Add) rows.insert(e.get_Row());
  }
  void OnDeleted(ReferenceObject*, const DataRowChangeEventArgs& e) { rows.erase(e.get_Row()); }
  void Attach(DataTable& t) {
    t.add_RowChanged(DataRowChangeEventHandler(this, &Mirror::OnChanged));
    t.add_RowDeleted(DataRowChangeEventHandler(this, &Mirror::OnDeleted));
  }
  static std::set<const DataRow*> Of(const DataTable& t) {
    std::set<const DataRow*> out;
    for (const DataRow* r : t.get_Rows()) out.insert(r);
    return out;
  }
};

struct Refuse {
  int calls = 0;
  int at;
  void On(ReferenceObject*, const DataRowChangeEventArgs&) {
    if (++calls == at) throw InvalidOperationException("refused by a handler");
  }
};

TEST(XmlData, ARefusedReadTellsOfEachRowItTakesBack) {
  const std::string two = "<item><id>C1</id><name>A</name></item><item><id>C2</id><name>B</name></item>";
  struct Case {
    const char* name;
    std::string doc;
    const char* refuse;  // the event whose handler throws at its second call, or ""
    const char* log;
  };
  const Case cases[] = {
      {"a bad value after two rows", Wrap(two + "<item><id>C3</id><name>C</name><qty>x</qty></item>"), "",
       "Changing(Add,C1) Changed(Add,C1) Changing(Add,C2) Changed(Add,C2) "
       "Deleting(Delete,C2) Deleted(Delete,C2) Deleting(Delete,C1) Deleted(Delete,C1)"},
      {"a missing parent row", Wrap("<item><id>C1</id><name>A</name></item><line><item>C9</item><n>1</n></line>"), "",
       "Changing(Add,C1) Changed(Add,C1) Deleting(Delete,C1) Deleted(Delete,C1)"},
      {"RowChanged refuses the second row", Wrap(two), "changed",
       "Changing(Add,C1) Changed(Add,C1) Changing(Add,C2) Changed(Add,C2) "
       "Deleting(Delete,C2) Deleted(Delete,C2) Deleting(Delete,C1) Deleted(Delete,C1)"},
      {"RowChanging refuses the second row", Wrap(two), "changing",
       "Changing(Add,C1) Changed(Add,C1) Changing(Add,C2) Deleting(Delete,C1) Deleted(Delete,C1)"},
      {"RowDeleting throws during the rollback", Wrap(two + "<item><id>C3</id><qty>x</qty></item>"), "deleting",
       "Changing(Add,C1) Changed(Add,C1) Changing(Add,C2) Changed(Add,C2) "
       "Deleting(Delete,C2) Deleted(Delete,C2) Deleting(Delete,C1) Deleted(Delete,C1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s(true);
    s.Add("C0", "Zed", 0);
    s.set->AcceptChanges();
    const std::string before = Snapshot(*s.set);
    EventLog log;
    Mirror mirror;
    Refuse refuse{0, 2};
    log.Attach(*s.items);
    mirror.Attach(*s.items);
    mirror.rows = Mirror::Of(*s.items);
    const std::string_view which = c.refuse;  // last in the list, so the log and the mirror see each event
    if (which == "changed") s.items->add_RowChanged(DataRowChangeEventHandler(&refuse, &Refuse::On));
    if (which == "changing") s.items->add_RowChanging(DataRowChangeEventHandler(&refuse, &Refuse::On));
    if (which == "deleting") s.items->add_RowDeleting(DataRowChangeEventHandler(&refuse, &Refuse::On));
    EXPECT_ANY_THROW(ReadBytes(*s.set, c.doc));
    EXPECT_EQ(log.text, c.log);
    EXPECT_EQ(mirror.rows, Mirror::Of(*s.items));
    EXPECT_EQ(Snapshot(*s.set), before);
  }
}

// The line names C1 before that item has been read, so the parent check has to wait until the rows
// are all in.
TEST(XmlData, ChildRowsMayComeBeforeTheirParents) {
  Store s(true);
  ReadBytes(*s.set, Wrap("<line><item>C1</item><n>1</n></line><item><id>C1</id><name>A</name></item>"));
  EXPECT_EQ(s.lines->get_Rows().get_Count(), 1);
  EXPECT_EQ(s.items->get_Rows().get_Count(), 1);
}

// XML 1.0 has no way to write these, not even as character references: NUL and 01, U+FFFE and
// U+FFFF, a lone first byte C3, and ED A0 80, which would be the surrogate D800. U+FFFD, a
// neighbour that is allowed, is among the texts that round trip above.
TEST(XmlData, WriterRefusesTextThatXmlCannotCarry) {
  // The length 3 is needed because a string made from the bare literal would end at the NUL.
  const std::vector<std::string> texts = {std::string("a\0b", 3), "\x01", "\xEF\xBF\xBE",
                                          "\xEF\xBF\xBF",         "\xC3", "\xED\xA0\x80"};
  for (const char* column : {"name", "code"}) {
    for (const std::string& text : texts) {
      // Shows the first byte as a number, since the text itself may not be printable.
      SCOPED_TRACE(std::string(column) + " " + std::to_string(static_cast<unsigned char>(text[0])));
      Store s;
      s.Add("C1", "fine", 1);
      // The bad row comes second, so the writer already has a good row behind it when it must
      // refuse.
      s.Add("C2", "fine", 2)->set_Item(column, String(text));
      EXPECT_THROW(s.set->GetXml(), XmlException);
      EXPECT_THROW(WriteString(*s.set, XmlWriteMode::DiffGram), XmlException);
      std::ostringstream out;
      EXPECT_THROW(s.set->WriteXml(out), XmlException);
    }
  }
}

TEST(XmlData, LeavesTheReaderJustAfterTheDataSetElement) {
  {
    SCOPED_TRACE("inside a larger document");
    Store s;
    StringReader text("<wrap><store xmlns='urn:store'><item><id>C1</id><name>A</name></item></store><after/></wrap>");
    XmlTextReader r(text);
    // Two reads place the reader on the store start tag, which is where ReadXml takes over in this
    // case.
    ASSERT_TRUE(r.Read());  // wrap
    ASSERT_TRUE(r.Read());  // store
    s.set->ReadXml(r);
    // No further Read is called here: the reader must already stand on the element that follows
    // the data set.
    EXPECT_EQ(r.NodeType(), XmlNodeType::Element);
    EXPECT_EQ(r.LocalName(), "after");
    EXPECT_EQ(s.items->get_Rows().get_Count(), 1);
  }
  {
    SCOPED_TRACE("a whole document, through the serializer's hook");
    Store s;
    StringReader text(
        "<?xml version='1.0'?><!-- c --><store xmlns='urn:store'><item><id>C1</id><name>A</name></item></store>");
    XmlTextReader r(text);
    // Starts from a reader that has not been advanced, so the hook itself has to pass the
    // declaration and the comment.
    DataSetXmlSerializer::Read(*s.set, r);
    EXPECT_EQ(s.items->get_Rows().get_Count(), 1);
    EXPECT_TRUE(r.get_EOF());
    EXPECT_FALSE(r.Read());
  }
}

TEST(XmlData, StreamsAndFilesCarryTheSameDocument) {
  Store a;
  MakeChanges(a);
  std::ostringstream out;
  // The stream and the file have separate entry points; both are compared with the same source.
  a.set->WriteXml(out, XmlWriteMode::DiffGram);
  Store b;
  std::istringstream in(out.str());
  EXPECT_EQ(b.set->ReadXml(in), XmlReadMode::DiffGram);
  EXPECT_EQ(Dump(*b.items), Dump(*a.items));

  const std::string path = std::string(QUILLOMAR_BINARY_DIR) + "/xml_data_test_file.xml";
  a.set->WriteXmlToFile(path, XmlWriteMode::DiffGram);
  Store c;
  EXPECT_EQ(c.set->ReadXmlFromFile(path), XmlReadMode::DiffGram);
  EXPECT_EQ(Dump(*c.items), Dump(*a.items));
  // Reached even after a failed EXPECT, because those do not leave the function.
  std::remove(path.c_str());
}

TEST(XmlData, PrefixesAndNamespacesOfTablesAndColumnsRoundTrip) {
  DataSet a(String("set"));
  a.set_Namespace(String("urn:set"));
  a.set_Prefix(String("s"));
  Ref<DataTable> own = a.get_Tables().Add(String("own"));
  own->set_Namespace(String("urn:own"));
  own->get_Columns().Add(String("x"), Type::String());
  Ref<DataColumn> foreign = own->get_Columns().Add(String("y"), Type::Int32());
  // A column with its own namespace and prefix inside a table of another namespace, so the
  // element's namespace has to be written per column.
  foreign->set_Namespace(String("urn:col"));
  foreign->set_Prefix(String("c"));
  Ref<DataColumn> attr = own->get_Columns().Add(String("z"), Type::String());
  attr->set_ColumnMapping(MappingType::Attribute);
  // Has no prefix set, yet the default namespace does not apply to attributes. The writer has to
  // come up with a prefix for it.
  attr->set_Namespace(String("urn:attr"));
  Ref<DataTable> plain = a.get_Tables().Add(String("plain"));
  plain->get_Columns().Add(String("v"), Type::String());
  own->get_Rows().Add({Object("1"), Object(2), Object("3")});
  plain->get_Rows().Add({Object("4")});
  for (XmlWriteMode mode : {XmlWriteMode::IgnoreSchema, XmlWriteMode::DiffGram}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Clone brings the structure without the rows, so whatever rows the snapshot shows came from
    // the document.
    std::unique_ptr<DataSet> b = a.Clone();
    const std::string xml = WriteString(a, mode);
    ReadBytes(*b, xml);
    EXPECT_EQ(Snapshot(*b), Snapshot(a));
    EXPECT_EQ(WriteString(*b, mode), xml);
  }
}

TEST(XmlData, NamesThatAreNotXmlNamesRoundTrip) {
  DataSet a(String("my set"));
  Ref<DataTable> t = a.get_Tables().Add(String("2nd table"));
  for (const char* name : {"first name", "a:b", "_x0041_", "-x", "ü"})
    t->get_Columns().Add(String(name), Type::String());
  t->get_Rows().Add({Object("1"), Object("2"), Object("3"), Object("4"), Object("5")});
  std::unique_ptr<DataSet> b = a.Clone();
  ReadBytes(*b, a.GetXml());
  EXPECT_EQ(Snapshot(*b), Snapshot(a));

  struct Case {
    const char* name;
    const char* encoded;
  };
  for (const Case& c :
       {Case{"first name", "first_x0020_name"}, Case{"a:b", "a_x003A_b"}, Case{"_x0041_", "_x005F_x0041_"},
        Case{"1st", "_x0031_st"}, Case{"\xF3\xB0\x80\x80", "_x000F0000_"}, Case{"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        Case{"plain_x", "plain_x"},
        // "_x006A" then a space: unescaped, the space's escape would complete "_x006A_".
        Case{"_x006A b", "_x005F_x006A_x0020_b"}, Case{"a_x1234", "a_x005F_x1234"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xml_names::EncodeName(c.name), c.encoded);
    EXPECT_EQ(xml_names::DecodeName(c.encoded), c.name);
  }
}

// An independent check of the data writer against the schema writer: xmllint validates the data
// document of rows with nulls, empty texts, special values and characters.
TEST(XmlData, WrittenDataValidatesAgainstTheWrittenSchema) {
  if (std::system("command -v xmllint > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  Store s(true);
  s.Add("C1", " Ann \r\n\t]]> \xF0\x9F\x98\x80", std::numeric_limits<int32_t>::min());
  s.Add("C2", "<&>", 2)->set_Item("price", Object(std::numeric_limits<double>::quiet_NaN()));
  Ref<DataRow> sparse = s.items->NewRow();
  sparse->set_Item("id", String("C3"));
  sparse->set_Item("name", String(""));
  s.items->get_Rows().Add(sparse);
  s.lines->get_Rows().Add({Object("C1"), Object(1)});
  s.lines->get_Rows().Add({Object(DBNull), Object(DBNull)});
  const std::string dir = ::testing::TempDir() + "/xml_data_xmllint_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/s.xsd", std::ios::binary) << s.set->GetXmlSchema();
  std::ofstream(dir + "/d.xml", std::ios::binary) << s.set->GetXml();
  const std::string command =
      "xmllint --noout --schema '" + dir + "/s.xsd' '" + dir + "/d.xml' > '" + dir + "/out' 2>&1";
  const bool valid = std::system(command.c_str()) == 0;
  std::ifstream log(dir + "/out");
  const std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(valid) << output;
  std::filesystem::remove_all(dir);
}

// An XmlWriter that is not an XmlTextWriter, passing every call on to one: the data writer then
// makes every element, attribute and text through the writer's calls instead of its own markup.
class Forwarding : public XmlWriter {
 public:
  // Keeps a reference, so the target has to outlive this object. The using lines that follow make
  // the base's other overloads visible again, which the overrides of the same names would hide.
  explicit Forwarding(XmlWriter& to) : to_(to) {}
  using XmlWriter::WriteAttributeString;
  using XmlWriter::WriteStartElement;
  void WriteStartDocument() override { to_.WriteStartDocument(); }
  void WriteStartDocument(bool standalone) override { to_.WriteStartDocument(standalone); }
  void WriteEndDocument() override { to_.WriteEndDocument(); }
  // The optionals are passed on as they are, because an absent prefix or namespace is not the same
  // as an empty one.
  void WriteStartElement(std::optional<std::string_view> prefix, std::string_view localName,
                         std::optional<std::string_view> ns) override {
    to_.WriteStartElement(prefix, localName, ns);
  }
  void WriteEndElement() override { to_.WriteEndElement(); }
  void WriteFullEndElement() override { to_.WriteFullEndElement(); }
  void WriteAttributeString(std::optional<std::string_view> prefix, std::string_view localName,
                            std::optional<std::string_view> ns, std::string_view value) override {
    to_.WriteAttributeString(prefix, localName, ns, value);
  }
  void WriteString(std::string_view text) override { to_.WriteString(text); }
  void WriteCData(std::string_view text) override { to_.WriteCData(text); }
  void WriteComment(std::string_view text) override { to_.WriteComment(text); }
  void WriteProcessingInstruction(std::string_view name, std::string_view text) override {
    to_.WriteProcessingInstruction(name, text);
  }
  void WriteWhitespace(std::string_view ws) override { to_.WriteWhitespace(ws); }
  void WriteRaw(std::string_view text) override { to_.WriteRaw(text); }
  // Answered by the target, which is the one that knows the prefixes in scope.
  String LookupPrefix(std::string_view ns) const override { return to_.LookupPrefix(ns); }
  WriteState get_WriteState() const noexcept override { return to_.get_WriteState(); }
  void Flush() override { to_.Flush(); }
  void Close() override { to_.Close(); }

 private:
  XmlWriter& to_;
};

TEST(XmlData, RowsWrittenAsMarkupEqualRowsWrittenThroughTheWriter) {
  Store s(true);
  MakeChanges(s);
  s.items->get_Columns().Add(String("secret"), Type::String())->set_ColumnMapping(MappingType::Hidden);
  s.items->get_Rows()[0]->set_Item("secret", String("h\"i\t&"));
  s.items->get_Rows()[0]->set_Item("code", String("a\"b\n<c>\t\r&"));
  s.items->get_Rows()[1]->set_Item("name", String(" x\r\n]]>&<>\xF0\x9F\x98\x80\xE4\xB8\xAD"));
  s.lines->get_Rows().Add({Object(DBNull), Object(DBNull)});  // a row with no content
  s.lines->get_Rows().Add({Object("C1"), Object(-5)});
  XmlWriterSettings indented;
  indented.Indent = true;
  XmlWriterSettings tabs = indented;
  tabs.IndentChars = "\t";
  tabs.NewLineChars = "\r\n";
  for (const XmlWriterSettings& settings : {XmlWriterSettings(), indented, tabs})
    for (XmlWriteMode mode : {XmlWriteMode::IgnoreSchema, XmlWriteMode::DiffGram, XmlWriteMode::WriteSchema}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + (settings.Indent ? " indented by '" + settings.IndentChars + "'" : ""));
      std::string direct, forwarded;
      {
        XmlTextWriter w(direct, nullptr, settings);
        s.set->WriteXml(w, mode);
      }
      {
        XmlTextWriter w(forwarded, nullptr, settings);
        Forwarding f(w);
        s.set->WriteXml(f, mode);
      }
      EXPECT_EQ(direct, forwarded);
    }
}

TEST(XmlData, RefusesModesThatAreNotSupported) {
  Store s;
  // The document itself is acceptable, so the mode is the cause, and it is reported as a wrong
  // argument and not as an XmlException.
  EXPECT_THROW(ReadBytes(*s.set, Wrap(""), XmlReadMode::Fragment), ArgumentException);
  EXPECT_THROW(ReadBytes(*s.set, Wrap(""), XmlReadMode::InferTypedSchema), ArgumentException);
}

}  // namespace
}  // namespace dataset::testing
