// Documents that ReadXml must refuse, each with the kind of error it raises, and the data set left
// exactly as it was (settings, tables, the same table objects, rows, states, original values).
// Most documents put a good row first, so that a row already loaded has to be taken out again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>
#include "xml_fixture.h"

namespace dataset::testing {
namespace {

// Feeds documents to ReadBytes that must be refused and checks that the expected exception comes
// out while the snapshot of the data set stays the same. Documents() builds the main table out of
// the small string helpers, and the fixture tests walk such tables: Reset rebuilds the rows, then
// ExpectRefused reads the document and compares. Kind selects the exception ExpectRefused asks
// for, XmlException or ConstraintException. Reset has to come before each ExpectRefused, because
// that method ends by loading the good row N1 into store_. The last test works on a data set
// without tables and does its own comparing.
enum class Kind { Xml, Constraint };

// An aggregate filled by brace lists. A list that stops after the kind gets Auto as its mode, so
// entries name a mode just where the refusal depends on it.
struct BadDocument {
  // Shown through SCOPED_TRACE when a check fails; it plays no part in the reading.
  const char* what;
  std::string xml;
  Kind kind;
  XmlReadMode mode = XmlReadMode::Auto;
};

// Key N1 differs from C1, C2 and C3 of the fixture and the required name is given, so this row
// loads by itself. A refusal must therefore come from what stands around it or from the mode.
const std::string kGood = "<item><id>N1</id><name>new</name></item>";
// Starts with a space because Item puts it directly after the tag name. An xsi:nil in the row
// needs this declaration, or the document would fail for an undeclared prefix instead.
const std::string kXsi = " xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance'";

// The default namespace covers the elements inside that don't declare another, which is why kGood
// carries none. Unprefixed attributes stay in no namespace.
std::string Wrap(const std::string& rows) { return "<store xmlns='urn:store'>" + rows + "</store>"; }
// The attributes must bring their own leading space: Item("<id>N2</id>", " colour='red'") gives
// <item colour='red'><id>N2</id></item>. Nothing is escaped, so broken markup can be passed in.
std::string Item(const std::string& inner, const std::string& attributes = "") {
  return "<item" + attributes + ">" + inner + "</item>";
}
// A row N2 with a name and one more column element.
std::string ItemWith(const std::string& column, const std::string& text) {
  // Key and name are valid here, which leaves the added column as the one possible cause of a
  // refusal.
  return Item("<id>N2</id><name>x</name><" + column + ">" + text + "</" + column + ">");
}
// Declares the qd prefix that the qd:id, qd:state and qd:before of the body rely on. Rows in
// qd:before stand outside the store element and so have to declare urn:store themselves.
std::string Changes(const std::string& body) {
  return "<qd:changes xmlns:qd='http://quillomar.dev/schemas/dataset'>" + body + "</qd:changes>";
}
// Deep(2) gives <x><x></x></x>. Since the tags share one name, opening and closing parts can both
// grow at the end and still match.
std::string Deep(int levels) {
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    open += "<x>";
    close += "</x>";
  }
  return open + close;
}

std::vector<BadDocument> Documents() {
  return {
      // The reader's own refusals.
      {"DOCTYPE", "<!DOCTYPE store><store xmlns='urn:store'/>", Kind::Xml},
      {"unknown entity", Wrap(kGood + Item("<id>N2</id><name>&bogus;</name>")), Kind::Xml},
      {"character reference to NUL", Wrap(kGood + Item("<id>N2</id><name>a&#0;</name>")), Kind::Xml},
      {"invalid UTF-8", Wrap(kGood + Item("<id>N2</id><name>\xC3\x28</name>")), Kind::Xml},
      {"truncated", "<store xmlns='urn:store'>" + kGood + "<item><id>N2</id>", Kind::Xml},
      {"empty", "", Kind::Xml},
      {"only white space", " \n\t", Kind::Xml},
      {"unsupported encoding", "<?xml version='1.0' encoding='EBCDIC-US'?>" + Wrap(kGood), Kind::Xml},
      // Rows never nest deeply, so the reader's depth cap shows where a subtree is skipped.
      {"too deep in a skipped inline schema",
       Wrap("<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'>" + Deep(300) + "</xs:schema>" + kGood), Kind::Xml,
       XmlReadMode::IgnoreSchema},
      {"nested elements in a column", Wrap(kGood + Item("<id>N2</id><name>x</name><qty>" + Deep(3) + "</qty>")),
       Kind::Xml},
      {"content after the root element", Wrap(kGood) + "<store/>", Kind::Xml},
      // What the schema does not describe.
      {"data set element in another namespace", "<store xmlns='urn:other'>" + kGood + "</store>", Kind::Xml},
      {"data set element of another name", "<shop xmlns='urn:store'>" + kGood + "</shop>", Kind::Xml},
      {"row in another namespace", Wrap(kGood + "<item xmlns='urn:other'><id>N2</id><name>x</name></item>"), Kind::Xml},
      {"column in another namespace", Wrap(kGood + Item("<id>N2</id><name xmlns='urn:other'>x</name>")), Kind::Xml},
      {"unknown table element", Wrap(kGood + "<thing/>"), Kind::Xml},
      {"unknown column element", Wrap(kGood + ItemWith("colour", "red")), Kind::Xml},
      {"unknown attribute", Wrap(kGood + Item("<id>N2</id><name>x</name>", " colour='red'")), Kind::Xml},
      {"attribute column in a foreign namespace",
       Wrap(kGood + Item("<id>N2</id><name>x</name>", " xmlns:p='urn:p' p:code='K'")), Kind::Xml},
      {"attribute on a column element", Wrap(kGood + Item("<id>N2</id><name lang='en'>x</name>")), Kind::Xml},
      {"row state outside a changes document",
       Wrap(kGood +
            Item("<id>N2</id><name>x</name>", " xmlns:qd='http://quillomar.dev/schemas/dataset' qd:state='added'")),
       Kind::Xml},
      {"repeated column element", Wrap(kGood + Item("<id>N2</id><name>x</name><name>y</name>")), Kind::Xml},
      {"missing required value", Wrap(kGood + Item("<id>N2</id><qty>1</qty>")), Kind::Xml},
      {"xsi:nil on a required column", Wrap(kGood + Item("<id>N2</id><name xsi:nil='true'/>", kXsi)), Kind::Xml},
      {"xsi:nil with content", Wrap(kGood + Item("<id>N2</id><name>x</name><qty xsi:nil='true'>5</qty>", kXsi)),
       Kind::Xml},
      {"text in the data set element", Wrap(kGood + "stray"), Kind::Xml},
      {"text inside a row", Wrap(kGood + Item("stray<id>N2</id><name>x</name>")), Kind::Xml},
      {"element inside a column", Wrap(kGood + Item("<id>N2</id><name><b>x</b></name>")), Kind::Xml},
      {"inline schema after the rows", Wrap(kGood + "<xs:schema xmlns:xs='http://www.w3.org/2001/XMLSchema'/>"),
       Kind::Xml},
      // Values the column types cannot hold.
      {"fraction in an Int32", Wrap(kGood + ItemWith("qty", "12.5")), Kind::Xml},
      {"Int32 out of range", Wrap(kGood + ItemWith("qty", "99999999999")), Kind::Xml},
      {"Int32 just out of range", Wrap(kGood + ItemWith("qty", "2147483648")), Kind::Xml},
      {"exponent in an Int32", Wrap(kGood + ItemWith("qty", "1e3")), Kind::Xml},
      {"empty Int32", Wrap(kGood + Item("<id>N2</id><name>x</name><qty/>")), Kind::Xml},
      {"space inside an Int32", Wrap(kGood + ItemWith("qty", "1 2")), Kind::Xml},
      {"sign alone", Wrap(kGood + ItemWith("qty", "-")), Kind::Xml},
      {"Int64 out of range", Wrap(kGood + ItemWith("big", "9223372036854775808")), Kind::Xml},
      {"Boolean 'yes'", Wrap(kGood + ItemWith("ok", "yes")), Kind::Xml},
      {"Boolean 'True'", Wrap(kGood + ItemWith("ok", "True")), Kind::Xml},
      {"Double with a comma", Wrap(kGood + ItemWith("price", "1,5")), Kind::Xml},
      {"Double in hexadecimal", Wrap(kGood + ItemWith("price", "0x1p3")), Kind::Xml},
      {"Double 'inf'", Wrap(kGood + ItemWith("price", "inf")), Kind::Xml},
      {"impossible date 2021-02-29", Wrap(kGood + ItemWith("when", "2021-02-29T00:00:00")), Kind::Xml},
      {"date without a time", Wrap(kGood + ItemWith("when", "2021-02-28")), Kind::Xml},
      {"a fraction finer than 100 ns", Wrap(kGood + ItemWith("when", "2021-02-28T00:00:00.12345678")), Kind::Xml},
      {"the year 10000", Wrap(kGood + ItemWith("when", "10000-01-01T00:00:00Z")), Kind::Xml},
      {"the day after 9999-12-31", Wrap(kGood + ItemWith("when", "9999-12-31T24:00:00")), Kind::Xml},
      {"a second past 24:00:00", Wrap(kGood + ItemWith("when", "2021-02-28T24:00:01")), Kind::Xml},
      {"text in the Int32 of another table", Wrap(kGood + "<line><item>C1</item><n>one</n></line>"), Kind::Xml},
      // Keys.
      {"repeated key in another letter case",
       Wrap(kGood + Item("<id>N2</id><name>a</name>") + Item("<id>n2</id><name>b</name>")), Kind::Constraint},
      {"key of a row already present", Wrap(kGood + Item("<id>c1</id><name>b</name>")), Kind::Constraint},
      {"child row without its parent", Wrap(kGood + "<line><item>NOPE</item><n>1</n></line>"), Kind::Constraint},
      // Modes.
      {"a data document read as changes", Wrap(kGood), Kind::Xml, XmlReadMode::DiffGram},
      {"nested elements under inference", Wrap(kGood + "<thing><part><x>1</x></part></thing>"), Kind::Xml,
       XmlReadMode::InferSchema},
      {"text in a row under inference", Wrap(kGood + "<note>just text</note>"), Kind::Xml, XmlReadMode::InferSchema},
      {"repeated element under inference", Wrap(kGood + "<thing><x>1</x><x>2</x></thing>"), Kind::Xml,
       XmlReadMode::InferSchema},
      {"changes read with an inferred schema", Changes(Wrap(kGood)), Kind::Xml, XmlReadMode::InferSchema},
      // Changes documents.
      {"modified row without original values",
       Changes(Wrap("<item qd:id='item9' qd:state='modified'><id>N1</id><name>x</name></item>")), Kind::Xml},
      {"original values of an unknown row",
       Changes(Wrap("<item qd:id='item9'><id>N1</id><name>x</name></item>") +
               "<qd:before><item xmlns='urn:store' qd:id='item77'><id>N1</id><name>y</name></item></qd:before>"),
       Kind::Xml},
      {"original values of an unchanged row",
       Changes(Wrap("<item qd:id='item9'><id>N1</id><name>x</name></item>") +
               "<qd:before><item xmlns='urn:store' qd:id='item9'><id>N1</id><name>y</name></item></qd:before>"),
       Kind::Xml},
      {"row in qd:before without qd:id",
       Changes(Wrap("") + "<qd:before><item xmlns='urn:store' qd:state='deleted'><id>N1</id><name>y</name></item>"
                          "</qd:before>"),
       Kind::Xml},
      {"unknown row state", Changes(Wrap("<item qd:id='item9' qd:state='changed'><id>N1</id><name>x</name></item>")),
       Kind::Xml},
      {"deleted state among the current rows",
       Changes(Wrap("<item qd:id='item9' qd:state='deleted'><id>N1</id><name>x</name></item>")), Kind::Xml},
      {"repeated qd:id",
       Changes(Wrap("<item qd:id='item9' qd:state='added'><id>N1</id><name>x</name></item>"
                    "<item qd:id='item9' qd:state='added'><id>N2</id><name>y</name></item>")),
       Kind::Xml},
      {"unknown element in a changes document", Changes(Wrap(kGood) + "<qd:errors/>"), Kind::Xml},
      {"bad value in original values",
       Changes(Wrap("<item qd:id='item9' qd:state='modified'><id>N1</id><name>x</name></item>") +
               "<qd:before><item xmlns='urn:store' qd:id='item9'><id>N1</id><name>y</name><qty>x</qty></item>"
               "</qd:before>"),
       Kind::Xml},
      {"repeated key among changes",
       Changes(Wrap("<item qd:id='item1' qd:state='added'><id>N1</id><name>x</name></item>"
                    "<item qd:id='item2' qd:state='added'><id>n1</id><name>y</name></item>")),
       Kind::Constraint},
      {"changes whose child row has no parent",
       Changes(Wrap("<line qd:id='line1' qd:state='added'><item>NOPE</item><n>1</n></line>")), Kind::Constraint},
  };
}

// A data set with rows in several states, a table object held from outside, and a snapshot.
class BadDocuments : public ::testing::Test {
 protected:
  // Runs once for each test, not for each document, so the loops call Reset again themselves.
  void SetUp() override { Reset(); }

  // Each document starts from the same rows: C1 unchanged, C2 modified, C3 added, one line.
  void Reset() {
    // Replaces the whole store, so pointers into the former one must not be used after this. The
    // store is built with true, as in the other tests that use lines.
    store_ = Store(true);
    store_.Add("C1", "Ann", 1);
    store_.Add("C2", "Bob", 2);
    // Refers to item C1 by key, so that item has to be present first.
    store_.lines->get_Rows().Add({Object("C1"), Object(1)});
    // Makes the rows so far the unchanged baseline. The edit of C2 and the new C3 must come after
    // it, or their Modified and Added states would be lost.
    store_.set->AcceptChanges();
    // Index 1 is C2. The edit leaves it with an original value beside the current one, which a
    // failed read must preserve as well.
    store_.items->get_Rows()[1]->set_Item("qty", Object(20));
    store_.Add("C3", "Cy", 3);
  }

  // Takes the snapshot first, expects the throw, compares, and at the end reads a good document to
  // show that the failed read left nothing half open. The checks are EXPECT and not ASSERT, so a
  // failure still lets the later ones run. Afterwards store_ contains N1, and the next call needs
  // a Reset.
  void ExpectRefused(const std::string& xml, Kind kind, XmlReadMode mode) {
    const std::string before = Snapshot(*store_.set);
    // Holding a reference keeps the table alive. Without it a replaced table could be freed and a
    // new one could take the same address, and the pointer comparison below would pass by chance.
    const Ref<DataTable> held = store_.items;
    // EXPECT_THROW takes the exception type as a macro argument, so a run-time choice needs two
    // branches.
    if (kind == Kind::Constraint)
      EXPECT_THROW(ReadBytes(*store_.set, xml, mode), ConstraintException);
    else
      EXPECT_THROW(ReadBytes(*store_.set, xml, mode), XmlException);
    // A good row left behind from before the error, such as N1, would make the two texts differ.
    EXPECT_EQ(Snapshot(*store_.set), before);
    // Table 0 is items. Undoing a load by putting back an equal copy would pass the snapshot
    // comparison but break callers that hold the old table object.
    EXPECT_EQ(store_.set->get_Tables().get_Item(0).get(), held.get());
    // The data set still works: the good row alone reads in.
    EXPECT_NO_THROW(ReadBytes(*store_.set, Wrap(kGood)));
  }

  // Needs some value at construction; SetUp replaces it before a test body runs.
  Store store_{true};
};

TEST_F(BadDocuments, EachIsRefusedAndLeavesTheDataSetAsItWas) {
  // The vector returned here lives until the loop ends, so the references into it stay valid.
  for (const BadDocument& d : Documents()) {
    SCOPED_TRACE(d.what);
    // Without this, N1 from the previous round would still be there and kGood itself would raise a
    // key clash, hiding the real cause.
    Reset();
    ExpectRefused(d.xml, d.kind, d.mode);
  }
}

// The same refusals on the path that reads an inline schema first (rows go through a scratch data
// set and are merged at the end).
TEST_F(BadDocuments, WithAnInlineSchemaTheDataSetIsLeftAsItWasToo) {
  // Supplies the schema text only. It has no rows, and it is built like store_, so the inline
  // schema agrees with the one the target already has.
  Store source(true);
  const std::string schema_doc = WriteString(*source.set, XmlWriteMode::WriteSchema);
  // The last closing tag is that of the root. Rows put in front of it come after the schema, the
  // order the reader asks for.
  const size_t end = schema_doc.rfind("</store>");
  // Stops the test if the root was written without a closing tag; substr(npos) would throw
  // otherwise.
  ASSERT_NE(end, std::string::npos);
  // Captures by reference, which is fine as the lambda is used just within this test.
  auto with_rows = [&](const std::string& rows) { return schema_doc.substr(0, end) + rows + schema_doc.substr(end); };
  // The two key clashes differ in where they can be found: n1 repeats N1 within the document,
  // while c1 meets C1 only when the new rows are set against those already in the data set.
  const std::vector<BadDocument> docs = {
      {"bad Int32", with_rows(kGood + ItemWith("qty", "12.5")), Kind::Xml},
      {"unknown column", with_rows(kGood + ItemWith("colour", "red")), Kind::Xml},
      {"repeated key in the document", with_rows(kGood + Item("<id>n1</id><name>b</name>")), Kind::Constraint},
      {"key of a row already present", with_rows(kGood + Item("<id>c1</id><name>b</name>")), Kind::Constraint},
      {"child row without its parent", with_rows(kGood + "<line><item>NOPE</item><n>1</n></line>"), Kind::Constraint},
  };
  for (const BadDocument& d : docs) {
    SCOPED_TRACE(d.what);
    // Gives the target C1 again and removes N1 of the round before.
    Reset();
    ExpectRefused(d.xml, d.kind, d.mode);
  }
}

// With no tables in the target, Auto infers the structure, which would also bring in tables and
// the root's name. A failed read must leave no trace of either.
TEST_F(BadDocuments, AnEmptyDataSetStaysEmptyAndKeepsItsName) {
  for (const BadDocument& d : std::vector<BadDocument>{
           {"nested elements", Wrap("<a><b><c/></b></a>"), Kind::Xml},
           {"bad value after good rows", Wrap("<a><x>1</x></a><a><x>2</x><x>3</x></a>"), Kind::Xml},
           {"truncated", "<store xmlns='urn:store'><a><x>1</x></a>", Kind::Xml}}) {
    SCOPED_TRACE(d.what);
    // Named differently from the root element store, so that a name taken over from the document
    // would show in the snapshot.
    DataSet empty(String("mine"));
    const std::string before = Snapshot(empty);
    // The exception type is fixed here because the three entries are of kind Xml.
    EXPECT_THROW(ReadBytes(empty, d.xml, d.mode), XmlException);
    EXPECT_EQ(Snapshot(empty), before);
  }
}

}  // namespace
}  // namespace dataset::testing
