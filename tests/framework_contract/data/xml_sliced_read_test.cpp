// A data document read a slice of rows at a time against the same document read whole: for every
// form (rows of the usual form, the forms only the pull walk reads, malformed markup anywhere, bad
// values, missing values, repeated keys, odd starts and ends, other encodings) both reads end the
// same: the same data set, rows and states, and the reader at the same place; or the same error
// (its kind, message, line and position) with nothing loaded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <vector>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/xml_data_reader.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include "xml_fixture.h"

namespace dataset::testing {
namespace {

struct Flags {
  bool ignore_whitespace = false;
  bool enforce = true;
};

struct Result {
  std::string outcome;  // the error or "read", the data set, the reader's place after the read
  bool sliced = false;
};

// Reads doc into a store that holds one item "C0" (and no line), slicing documents of any size into
// slices of about slice bytes, or (slice 0) never slicing.
Result Read(const std::string& doc, Flags flags, size_t slice) {
  Store s(true);
  s.Add("C0", "Zed", 0);
  s.set->AcceptChanges();
  s.set->set_EnforceConstraints(flags.enforce);
  internal::XmlDataReader::SetSlicingForTesting(slice == 0 ? SIZE_MAX : 0, slice);
  Result r;
  std::string place;
  try {
    MemoryStream input(doc);
    XmlReaderSettings settings;
    settings.IgnoreWhitespace = flags.ignore_whitespace;
    XmlTextReader reader(input, settings);
    const XmlReadMode used = s.set->ReadXml(reader, XmlReadMode::Auto);
    r.sliced = internal::XmlDataReader::LastReadWasSlicedForTesting();
    r.outcome = "read as " + std::to_string(static_cast<int>(used));
    // Where the reader stands, and what is left to read.
    do {
      place += std::to_string(static_cast<int>(reader.NodeType())) + ":" + std::string(reader.Value()) + "@" +
               std::to_string(reader.LineNumber()) + "," + std::to_string(reader.LinePosition()) + " ";
    } while (reader.Read());
  } catch (const XmlException& e) {
    r.outcome = std::string(typeid(e).name()) + ": " + e.what() + " at " + std::to_string(e.LineNumber()) + "," +
                std::to_string(e.LinePosition());
  } catch (const Exception& e) {
    r.outcome = std::string(typeid(e).name()) + ": " + e.what();
  }
  internal::XmlDataReader::SetSlicingForTesting(0, 0);
  r.outcome += "\n" + place + "\n" + Snapshot(*s.set);
  return r;
}

std::string Item(int i, const std::string& extra = "") {
  const std::string id = "I" + std::to_string(i);
  return "<item><id>" + id + "</id><name>n" + std::to_string(i) + "</name><qty>" + std::to_string(i * 3) +
         "</qty><ok>true</ok><price>" + std::to_string(i) + ".25</price>" + extra + "</item>";
}

// Rows [from, to) of the usual form, with a line after every fourth item.
std::string Items(int from, int to, const std::string& gap = "") {
  std::string out;
  for (int i = from; i < to; ++i) {
    out += Item(i) + gap;
    if (i % 4 == 0) out += "<line><item>I" + std::to_string(i) + "</item><n>" + std::to_string(i) + "</n></line>" + gap;
  }
  return out;
}

const std::string kOpen = "<store xmlns='urn:store'>";
const std::string kClose = "</store>";
std::string Doc(const std::string& rows) { return kOpen + rows + kClose; }

// The documents both reads are given. Each has enough rows to make several slices.
std::vector<std::string> Documents() {
  const std::string early = Items(0, 2), middle = Items(2, 12), late = Items(12, 20);
  const std::string rows = early + middle + late;
  return {
      // the usual form: compact, indented, with a declaration, comments and PIs around the root,
      // white space of every kind, empty values, a child before its parent
      Doc(rows),
      "<?xml version='1.0' encoding='utf-8'?>\n<!-- a store -->\n<?app x?>\n" + Doc(Items(0, 20, "\n  ")) +
          "\n<!--end-->\n<?app y?>\n",
      "<store\n xmlns='urn:store'\n>\r\n" + Items(0, 20, "\r\n\t") + "</store\n>",
      Doc("<line><item>I3</item><n>1</n></line>" + rows),
      Doc(early + "<item><id>E</id><name/><qty></qty></item>" + late),
      Doc(early + "<item><id>E</id><name></name></item>" + late),
      Doc(early + "<item><id>E</id><name>  </name></item>" + late),
      Doc(rows + "<item><id>E</id><name>x</name></item ><item><id>F</id><name>y</name></item\n>"),
      // a byte-order mark, and UTF-16 with its declaration
      "\xEF\xBB\xBF" + Doc(rows),
      // forms the pull walk reads: references, CDATA, comments and PIs between and inside rows,
      // attributes, prefixes, namespaces, xml:space, nested content, text outside rows
      Doc(early + "<item><id>R</id><name>a&amp;b&#x41;</name></item>" + late),
      Doc(early + "<item><id>R</id><name><![CDATA[x<y]]></name></item>" + late),
      Doc(early + "<!-- between --><?pi x?>" + middle + "<![CDATA[ ]]>" + late),
      Doc(early + "<item><id>R</id><name>a<!--c-->b</name></item>" + late),
      Doc(early + "<item code='k>'><id>R</id><name>A</name></item>" + late),
      Doc(early + "<item><id xmlns:p='urn:p'>R</id><name>A</name></item>" + late),
      "<p:store xmlns:p='urn:store'><p:item><p:id>P</p:id><p:name>A</p:name></p:item></p:store>",
      "<p:store xmlns:p='urn:store' xmlns='urn:store'>" + rows + "</p:store>",
      "<store xmlns='urn:store' xml:space='preserve'> " + rows + " </store>",
      Doc(rows + "<item xml:space='preserve'><id>S</id><name> </name></item>"),
      Doc(early + "text" + late),
      Doc(early + "<item><id>R</id><name>A<b/></name></item>" + late),
      Doc(early + "<item/><item></item>" + late),
      // an inline schema, and a changes document
      "<store xmlns='urn:store'><xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema' id='store'/>" + rows +
          kClose,
      "<qd:changes xmlns:qd='http://quillomar.dev/schemas/dataset'>" + Doc(rows) + "</qd:changes>",
      // what looks like the end of a row and the start of the next where no slice may be cut
      Doc(early + "<!-- </item> <item> -->" + late),
      Doc(early + "<item><id>R</id><name><![CDATA[</item><item>]]></name></item>" + late),
      Doc(early + "<item code='</item> <item>'><id>R</id><name>A</name></item>" + late),
      Doc(early + "<?pi </item><item>?>" + late),
      Doc(early + "<line><item>I0</item><item>I1</item></line>" + late),
      Doc(early + "<line><item>I0</item>\n<item><id>X</id></item></line>" + late),
      // bad values, missing required values, repeated keys (within the document, against the row
      // already held, across slices, in another case), unknown elements, in every part
      Doc(early + "<item><id>B</id><name>b</name><qty>x</qty></item>" + middle + late),
      Doc(rows + "<item><id>B</id><name>b</name><qty>99999999999</qty></item>"),
      Doc(early + "<item><id>B</id></item>" + middle + late),
      Doc(rows + "<item><id>I1</id><name>again</name></item>"),
      Doc(early + middle + "<item><id>i3</id><name>other case</name></item>" + late),
      Doc(early + "<item><id>C0</id><name>present</name></item>" + late),
      Doc(rows + "<item><id>I19</id><name>last</name></item>"),
      Doc(early + "<item><id>R</id><name>A</name><name>B</name></item>" + late),
      Doc(early + "<item><id>R</id><name>A</name><colour>red</colour></item>" + late),
      Doc(rows + "<thing/>"),
      Doc(rows + "<line><item>C9</item><n>1</n></line>"),  // a foreign key with no parent
      Doc(early + "<item><id>R</id><name>a]]>b</name></item>" + late),
      "<store xmlns='urn:other'>" + rows + kClose,
      "<other xmlns='urn:store'>" + rows + "</other>",
      // malformed markup early, in the middle, in the last slice, after the root
      Doc(early + "<item><id>M</id><name>m</nam></item>" + middle + late),
      Doc(early + middle + "<item><id>M</id><name>m<</name></item>" + late),
      Doc(rows + "<item><id>M</id><name>m</name></item"),
      Doc(rows + "<item><id>M</id><name>m</name>"),
      Doc(early + "<item><id>M</id><name a='1' a='2'>m</name></item>" + late),
      Doc(early + "<item><id>M</id><name>&bogus;</name></item>" + late),
      Doc(early + "<item><id>M</id><name>m</name></item><!-- a -- b -->" + late),
      Doc(early + "<item><id>M</id><name>m</name></item><?xml version='1.0'?>" + late),
      Doc(rows + "<item><id>M</id><name>m</name></item><r:x/>"),
      Doc(rows) + "<second/>",
      Doc(rows) + "trailing text",
      Doc(rows) + "<!-- bad -- comment -->",
      Doc(rows) + "<?xml version='1.0'?>",
      Doc(rows) + "<!-- fine --><?app z?>",
      Doc(rows) + "<!-- fine -->\n<!-- bad -- later -->",  // refused only when the caller reads on
      Doc(rows) + "\r\n<?app z?>\r\n<!-- after -->\r\n",
      // documents that start or end oddly
      kOpen + rows,
      kOpen + rows + "</store",
      kOpen + rows + "</stor>",
      kOpen + rows + "</store></store>",
      kOpen + rows + "</store x>",
      " " + Doc(rows),
      "text" + Doc(rows),
      "<!DOCTYPE store>" + Doc(rows),
      "<?xml version='2.0'?>" + Doc(rows),
      "<?xml version='1.0' standalone='maybe'?>" + Doc(rows),
      "<store xmlns='urn:store'/>",
      "<store xmlns='urn:store' bad='1'>" + rows + kClose,
      "<store xmlns='urn:store' xmlns:x='urn:x' x:y='1'>" + rows + kClose,
      "<store xmlns='urn:store'><!-- lead --><?pi?>" + rows + kClose,
      Doc(rows).substr(0, Doc(rows).size() / 2),
      "",
  };
}

TEST(XmlSlicedRead, GivesWhatTheWholeReadGives) {
  for (const std::string& doc : Documents())
    for (Flags flags : {Flags{}, Flags{true, true}, Flags{false, false}})
      for (size_t slice : {size_t{1}, size_t{37}, size_t{300}}) {
        SCOPED_TRACE(doc + (flags.ignore_whitespace ? " (white space dropped)" : "") +
                     (flags.enforce ? "" : " (constraints off)") + ", slices of " + std::to_string(slice));
        const Result whole = Read(doc, flags, 0);
        const Result sliced = Read(doc, flags, slice);
        EXPECT_FALSE(whole.sliced);
        EXPECT_EQ(sliced.outcome, whole.outcome);
      }
}

// The comparison above means something only if the sliced read is taken: for every document of
// the usual form that reads, and never for one that fails or needs the pull walk.
TEST(XmlSlicedRead, IsTakenWhereNothingCanTellTheDifference) {
  const std::string rows = Items(0, 20);
  struct Case {
    std::string doc;
    bool sliced;
  };
  const Case cases[] = {
      {Doc(rows), true},
      {"<?xml version='1.0'?><!--c-->" + Doc(Items(0, 20, "\n ")) + "<!--end-->", true},
      {"\xEF\xBB\xBF" + Doc(rows), true},
      {"<store xmlns='urn:store'><!-- lead -->" + rows + kClose, true},
      {Doc(rows + "<item><id>I1</id><name>again</name></item>"), false},
      {Doc(rows + "<item><id>B</id><name>b</name><qty>x</qty></item>"), false},
      {Doc(Items(0, 2) + "<!-- between -->" + Items(2, 20)), false},
      {Doc(rows) + "<second/>", false},
      {"<store xmlns='urn:store' xml:space='default'>" + rows + kClose, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(Read(c.doc, Flags{}, 64).sliced, c.sliced);
  }
}

TEST(XmlSlicedRead, ReadsOtherEncodingsAsTheWholeReadDoes) {
  const std::string doc = "<?xml version='1.0' encoding='utf-16'?>" + Doc(Items(0, 10)) + "<!--after-->";
  std::string utf16 = "\xFF\xFE";
  for (char c : doc) utf16 += std::string{c, '\0'};
  const Result whole = Read(utf16, Flags{}, 0);
  const Result sliced = Read(utf16, Flags{}, 100);
  EXPECT_TRUE(sliced.sliced);
  EXPECT_EQ(sliced.outcome, whole.outcome);
  std::string mislabelled = "<?xml version='1.0' encoding='utf-16'?>" + Doc(Items(0, 10));
  EXPECT_EQ(Read(mislabelled, Flags{}, 100).outcome, Read(mislabelled, Flags{}, 0).outcome);
}

// A row event with a handler could see when rows are made (and change what follows): such a read
// is never sliced, and gives the same events.
TEST(XmlSlicedRead, IsNotTakenWhenRowEventsHaveHandlers) {
  const std::string doc = Doc(Items(0, 20));
  for (bool sliceable : {false, true}) {
    Store s(true);
    EventLog log;
    if (!sliceable) log.Attach(*s.lines);
    internal::XmlDataReader::SetSlicingForTesting(0, 64);
    MemoryStream input(doc);
    XmlTextReader reader(input);
    s.set->ReadXml(reader, XmlReadMode::IgnoreSchema);
    EXPECT_EQ(internal::XmlDataReader::LastReadWasSlicedForTesting(), sliceable);
    internal::XmlDataReader::SetSlicingForTesting(0, 0);
    EXPECT_EQ(s.items->get_Rows().get_Count(), 20);
    EXPECT_EQ(s.lines->get_Rows().get_Count(), 5);
    if (!sliceable) {
      EXPECT_FALSE(log.text.empty());
    }
  }
}

}  // namespace
}  // namespace dataset::testing
