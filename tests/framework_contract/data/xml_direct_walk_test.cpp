// The direct walk over the rows of a data document against the pull walk: for documents of the
// usual form and for every form the direct walk leaves to the pull walk, both give the same data
// set and the same row events, or the same error at the same position.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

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

// The error (kind and message) or "read", the row events, and everything the data set holds.
std::string Outcome(const std::string& doc, Flags flags, bool direct) {
  Store s(true);
  s.Add("C0", "Zed", 0);
  s.set->AcceptChanges();
  s.set->set_EnforceConstraints(flags.enforce);
  EventLog items, lines;
  items.Attach(*s.items);
  lines.Attach(*s.lines);
  std::string outcome = "read";
  internal::XmlDataReader::UseDirectWalkForTesting(direct);
  try {
    MemoryStream input(doc);
    XmlReaderSettings settings;
    settings.IgnoreWhitespace = flags.ignore_whitespace;
    XmlTextReader reader(input, settings);
    s.set->ReadXml(reader, XmlReadMode::IgnoreSchema);
  } catch (const Exception& e) {
    outcome = std::string(typeid(e).name()) + ": " + e.what();
  }
  internal::XmlDataReader::UseDirectWalkForTesting(true);
  return outcome + "\n" + items.text + "\n" + lines.text + "\n" + Snapshot(*s.set);
}

std::string Wrap(const std::string& rows) { return "<store xmlns='urn:store'>" + rows + "</store>"; }

TEST(XmlDirectWalk, GivesWhatThePullWalkGives) {
  const std::string row = "<item><id>C1</id><name>A</name><qty>7</qty><big>-9</big><ok>1</ok>"
                          "<price>2.5</price><when>2021-03-04T05:06:07.5Z</when></item>";
  const std::string cases[] = {
      // the usual form, compact and indented
      Wrap(row + "<item><id>C2</id><name>B</name></item><line><item>C1</item><n>1</n></line>"),
      "<store xmlns='urn:store'>\n  <item>\n    <id>C1</id>\n    <name> A b </name>\n  </item>\n</store>\n",
      Wrap("<item><id>C1</id><name/><qty></qty></item>"),  // empty values: "" and a bad Int32
      Wrap("<item><id>C1</id><name></name></item>"),
      // what the pull walk alone reads
      Wrap("<item><id>C1</id><name>a&amp;b&#x41;</name></item>"),
      Wrap("<item><id>C1</id><name><![CDATA[x<y]]></name></item>"),
      Wrap("<item><id>C1</id><name>a<!--c-->b</name></item>"),
      Wrap("<item code='k'><id>C1</id><name>A</name></item>"),
      Wrap("<item><id xmlns:p='urn:p'>C1</id><name>A</name></item>"),
      "<p:store xmlns:p='urn:store'><p:item><p:id>C1</p:id><p:name>A</p:name></p:item></p:store>",
      "<store xmlns='urn:store' xml:space='preserve'> <item> <id>C1</id> <name> </name> </item> </store>",
      Wrap("<item><id>C1</id><name>  </name></item>"),
      Wrap("<item><id>C1</id><name>A</name></item><!-- between --><?pi x?><item><id>C2</id><name>B</name></item>"),
      Wrap("<item/><item></item>"),
      // errors, each at its place
      Wrap(row + "<item><id>C2</id><name>B</name><qty>x</qty></item>"),
      Wrap(row + "<item><id>C2</id></item>"),
      Wrap(row + "<item><id>c1</id><name>again</name></item>"),
      Wrap("<item><id>C0</id><name>present</name></item>"),
      Wrap("<item><id>C1</id><name>A</name><name>B</name></item>"),
      Wrap("<item><id>C1</id><name>A</name><colour>red</colour></item>"),
      Wrap("<item><id>C1</id><name>A<b/></name></item>"),
      Wrap("<item><id>C1</id><name>A</name>text</item>"),
      Wrap("<item><id>C1</id><name>A</name></item>tail"),
      Wrap("<thing/>"),
      Wrap("<line><item>C9</item><n>1</n></line>"),
      Wrap("<item><id>C1</id><name>a]]>b</name></item>"),
      Wrap("<item><id>C1</id><name>A</name></item ><item><id>C2</id><name>B</name></item\n>"),
      "<store xmlns='urn:other'><item><id>C1</id><name>A</name></item></store>",
  };
  for (const std::string& doc : cases)
    for (Flags flags : {Flags{}, Flags{true, true}, Flags{false, false}}) {
      SCOPED_TRACE(doc + (flags.ignore_whitespace ? " (white space dropped)" : "") +
                   (flags.enforce ? "" : " (constraints off)"));
      EXPECT_EQ(Outcome(doc, flags, true), Outcome(doc, flags, false));
    }
}

TEST(XmlDirectWalk, LeavesTheReaderJustAfterTheDataSetElement) {
  const std::string doc = Wrap("<item><id>C1</id><name>A</name></item>") + "<!--after-->";
  for (bool direct : {true, false}) {
    SCOPED_TRACE(direct ? "direct" : "pull");
    Store s;
    internal::XmlDataReader::UseDirectWalkForTesting(direct);
    MemoryStream input(doc);
    XmlTextReader reader(input);
    s.set->ReadXml(reader, XmlReadMode::IgnoreSchema);
    internal::XmlDataReader::UseDirectWalkForTesting(true);
    EXPECT_EQ(reader.NodeType(), XmlNodeType::Comment);
    EXPECT_EQ(reader.Value(), "after");
    EXPECT_FALSE(reader.Read());
    EXPECT_EQ(s.items->get_Rows().get_Count(), 1);
  }
}

}  // namespace
}  // namespace dataset::testing
