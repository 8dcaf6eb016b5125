// Tests of the XML Schema object model (XmlSchema::Read / Write) and of DataSet's schema in XML
// (WriteXmlSchema / ReadXmlSchema): round trips, the independent validator, refusals with their
// error kinds, all-or-nothing reading, and delivery to an unflushed writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/data/foreign_key_constraint.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/schema/xsd_value.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace dataset {
namespace {

// --- printers: every setting the schema carries, one line each, in a canonical order ---

std::string Names(const std::vector<Ref<DataColumn>>& cols) {
  // The comma goes in front of each name but the first, as in "orders.customer_id,orders.line".
  // Columns keep their order, so two keys over the same columns in a different order print
  // differently.
  std::string s;
  for (const auto& c : cols)
    s += (s.empty() ? "" : ",") + c->get_Table()->get_TableName().str() + "." + c->get_ColumnName().str();
  return s;
}

// The switch has no default branch, so "?" appears just for a value outside the four enumerators.
const char* MappingName(MappingType m) {
  switch (m) {
    case MappingType::Element:
      return "Element";
    case MappingType::Attribute:
      return "Attribute";
    case MappingType::SimpleContent:
      return "SimpleContent";
    case MappingType::Hidden:
      return "Hidden";
  }
  return "?";
}

// Turns a data set into text so that two sets can be compared with one EXPECT_EQ and a difference
// shows up as a line. A setting that is missing here is not covered by the tests that compare
// descriptions, so a new schema setting needs a place in this text.
std::string Describe(const DataSet& s) {
  std::string out = "set " + s.get_DataSetName().str() + " ns=" + s.get_Namespace().str() +
                    " prefix=" + s.get_Prefix().str() + " locale=" + s.get_Locale().Name() +
                    " case=" + std::to_string(s.get_CaseSensitive()) +
                    " enforce=" + std::to_string(s.get_EnforceConstraints()) + "\n";
  for (const DataTable* t : s.get_Tables()) {
    // A table's namespace, locale and case rule print as "-" unless they were set on the table
    // itself. A copy that turned an inherited value into an explicit one would therefore differ,
    // even where the effective value is the same.
    out += "table " + t->get_TableName().str() + " ns=" + (t->IsNamespaceSet() ? t->get_Namespace().str() : "-") +
           " locale=" + (t->IsLocaleSet() ? t->get_Locale().Name() : "-") +
           " case=" + (t->IsCaseSensitiveSet() ? std::to_string(t->get_CaseSensitive()) : "-") +
           " prefix=" + t->get_Prefix().str() + " capacity=" + std::to_string(t->get_MinimumCapacity()) +
           " display=" + t->get_DisplayExpression().str() + "\n";
    for (const DataColumn* c : t->get_Columns())
      out += "  column " + c->get_ColumnName().str() + " " + c->get_DataType().Name() + " " +
             MappingName(c->get_ColumnMapping()) + " null=" + std::to_string(c->get_AllowDBNull()) +
             " default=" + c->get_DefaultValue().ToString() + " ns=" + c->get_Namespace().str() +
             " prefix=" + c->get_Prefix().str() + "\n";
    // Constraints are collected as finished lines first, because they are sorted before they are
    // added to the output.
    std::vector<std::string> constraints;
    for (const Constraint* c : t->get_Constraints()) {
      if (auto* u = dynamic_cast<const UniqueConstraint*>(c))
        constraints.push_back("  unique " + u->get_ConstraintName().str() + " (" + Names(u->get_Columns()) + ")" +
                              (u->get_IsPrimaryKey() ? " primary" : ""));
      else if (auto* f = dynamic_cast<const ForeignKeyConstraint*>(c))
        constraints.push_back("  foreign " + f->get_ConstraintName().str() + " (" + Names(f->get_Columns()) + ") -> (" +
                              Names(f->get_RelatedColumns()) + ")");
    }
    // Sorting takes the order in which constraints were added out of the comparison. Tables,
    // columns and relations are not sorted, so their order has to match.
    std::sort(constraints.begin(), constraints.end());
    for (const auto& c : constraints) out += c + "\n";
  }
  // A relation without a foreign key prints "fk=-", which tells it apart from one whose constraint
  // merely has another name.
  for (const DataRelation* r : s.get_Relations())
    out += "relation " + r->get_RelationName().str() + " (" + Names(r->get_ParentColumns()) + ") -> (" +
           Names(r->get_ChildColumns()) + ") nested=" + std::to_string(r->get_Nested()) +
           " fk=" + (r->get_ChildKeyConstraint() ? r->get_ChildKeyConstraint()->get_ConstraintName().str() : "-") +
           "\n";
  return out;
}

// --- builders ---

Ref<DataColumn> AddColumn(DataTable& t, const char* name, Type type, MappingType mapping = MappingType::Element) {
  // The column is returned after it has joined the table, so callers set defaults, null rules and
  // namespaces on a column that is already in place.
  auto c = MakeRef<DataColumn>(String(name), type, String(), mapping);
  t.get_Columns().Add(c);
  return c;
}

// A data set that uses every setting the schema carries: two tables related by a relation with a
// foreign key, a composite key, attribute and hidden columns, required and nullable columns, all
// six types with defaults, culture and case rules on the set and on one table, a relation without
// constraints, a foreign key without relation whose parent columns have no key, and constraint
// names that repeat across tables.
std::unique_ptr<DataSet> MakeRichSet() {
  auto s = std::make_unique<DataSet>(String("shop"));
  s->set_Namespace(String("http://example.com/shop.xsd"));
  s->set_Prefix(String("sh"));
  s->set_Locale(CultureInfo("zh-CN"));
  // The set compares with case and has a culture, while orders overrides both and customer sets
  // neither. Describe then has an inherited and an explicit case to tell apart.
  s->set_CaseSensitive(true);

  auto customer = s->get_Tables().Add(String("customer"));
  auto id = AddColumn(*customer, "id", Type::Int32());
  auto name = AddColumn(*customer, "name", Type::String());
  name->set_AllowDBNull(false);
  // Leading spaces and a CR LF pair are what an XML parser may normalise when they stand literally
  // in a document, so this default survives the round trip only if the writer escapes the line
  // end.
  name->set_DefaultValue(Object(String("  anon\r\n")));
  auto code = AddColumn(*customer, "code", Type::String(), MappingType::Attribute);
  code->set_AllowDBNull(false);
  AddColumn(*customer, "vip", Type::Boolean())->set_DefaultValue(Object(true));
  AddColumn(*customer, "score", Type::Double())->set_DefaultValue(Object(0.1));
  // A leap day with milliseconds and the Utc kind shows that the date, the fraction and the zone
  // marker are all carried.
  AddColumn(*customer, "since", Type::DateTime())
      ->set_DefaultValue(Object(DateTime(2020, 2, 29, 23, 59, 58, 125, DateTimeKind::Utc)));
  // The smallest int64_t is written as a subtraction because 9223372036854775808 does not fit the
  // signed literal that the minus sign would apply to.
  AddColumn(*customer, "big", Type::Int64())->set_DefaultValue(Object(int64_t{-9223372036854775807LL - 1}));
  // A column that is both hidden and required: rows must give it a value although it does not
  // appear in the data, as the rows in SchemaAndDocumentValidate do.
  AddColumn(*customer, "secret", Type::String(), MappingType::Hidden)->set_AllowDBNull(false);
  // An empty string as default has to stay distinct from no default, which Describe prints as
  // DBNull.
  AddColumn(*customer, "memo", Type::String())->set_DefaultValue(Object(String("")));
  AddColumn(*customer, "first name", Type::String());  // not an XML name as it stands
  customer->get_Constraints().Add(MakeRef<UniqueConstraint>(String("PK_customer"), id.get(), true));
  // The name UQ is used again on orders below. Constraint names are unique per table here, but
  // identity constraints in one XML schema share a single name space, so the schema has to keep
  // the two apart and give both names back.
  customer->get_Constraints().Add(MakeRef<UniqueConstraint>(String("UQ"), code.get()));

  auto orders = s->get_Tables().Add(String("orders"));
  orders->set_Locale(CultureInfo("tr-TR"));
  orders->set_CaseSensitive(false);
  orders->set_MinimumCapacity(10);
  orders->set_DisplayExpression(String("line"));
  orders->set_Prefix(String("o"));
  // XML Schema declares attributes after the sequence, so the place of the declaration alone
  // cannot tell that this column comes first. Describe compares column order, so the round trip
  // fails if channel moves behind the elements.
  auto channel = AddColumn(*orders, "channel", Type::String(), MappingType::Attribute);  // before the elements
  auto customer_id = AddColumn(*orders, "customer_id", Type::Int32());
  auto line = AddColumn(*orders, "line", Type::Int32());
  auto amount = AddColumn(*orders, "amount", Type::Double());
  // This single column has a namespace of its own, unlike its table and its set.
  // SchemaAndDocumentValidate clears it again to get a document in one namespace.
  amount->set_Namespace(String("urn:amounts"));
  amount->set_Prefix(String("am"));
  auto who = AddColumn(*orders, "who", Type::String());
  orders->get_Constraints().Add(
      MakeRef<UniqueConstraint>(String("PK_orders"), std::vector<DataColumn*>{customer_id.get(), line.get()}, true));
  orders->get_Constraints().Add(MakeRef<UniqueConstraint>(String("UQ"), amount.get()));

  auto rel = MakeRef<DataRelation>(String("customer_orders"), id.get(), customer_id.get());
  rel->set_Nested(true);
  s->get_Relations().Add(rel);
  // The foreign key belongs to the relation and is reached through it. Renaming it makes the
  // relation and its constraint carry different names, so the schema has to keep both.
  rel->get_ChildKeyConstraint()->set_ConstraintName(String("FK_orders_customer"));
  // The last argument leaves the relation without constraints. The colon in its name is not
  // allowed in an NCName, so the name cannot be written into the schema as it stands.
  s->get_Relations().Add(MakeRef<DataRelation>(String("by:channel"), code.get(), channel.get(), false));
  // Parent columns come first, then child columns. A keyref in XML Schema must refer to a key or
  // unique, yet name has neither in this data set, so this constraint is the hard case for the
  // writer.
  orders->get_Constraints().Add(MakeRef<ForeignKeyConstraint>(String("FK_who"), std::vector<DataColumn*>{name.get()},
                                                              std::vector<DataColumn*>{who.get()}));
  return s;
}

// Without a callback a problem in the schema is thrown, which is what the refusal tests rely on.
// With one, the problems go to the callback and reading goes on. The reader and its input end with
// this function, so the returned schema has to stand without them.
std::unique_ptr<XmlSchema> ReadSchemaText(const std::string& text, ValidationEventHandler* callback = nullptr) {
  StringReader input(text);
  XmlTextReader reader(input);
  return XmlSchema::Read(reader, callback);
}

// Reads into whatever the data set already holds, so the same helper serves the tests with an
// empty set, with existing tables and with refused schemas.
void ReadSchemaInto(DataSet& s, const std::string& text) {
  StringReader input(text);
  XmlTextReader reader(input);
  s.ReadXmlSchema(reader);
}

// Two comparisons complement each other: the descriptions show which setting was lost or changed,
// and the second schema text also covers what Describe does not print.
TEST(DataSetSchemaTest, RoundTripKeepsEverySetting) {
  std::unique_ptr<DataSet> original = MakeRichSet();
  const std::string xsd = original->GetXmlSchema();
  SCOPED_TRACE(xsd);
  DataSet copy;
  ReadSchemaInto(copy, xsd);
  EXPECT_EQ(Describe(*original), Describe(copy));
  // Writing the copy gives the same text again.
  EXPECT_EQ(xsd, copy.GetXmlSchema());
}

TEST(DataSetSchemaTest, StreamsAndFilesCarryTheSameSchema) {
  std::unique_ptr<DataSet> original = MakeRichSet();
  std::ostringstream out;
  original->WriteXmlSchema(out);
  EXPECT_EQ(original->GetXmlSchema(), out.str());
  std::istringstream in(out.str());
  DataSet from_stream;
  from_stream.ReadXmlSchema(in);
  EXPECT_EQ(Describe(*original), Describe(from_stream));

  // The process id in the file name keeps test processes that run at the same time from
  // overwriting each other's file.
  const std::string path = ::testing::TempDir() + "/schema_test_shop_" + std::to_string(::getpid()) + ".xsd";
  original->WriteXmlSchemaToFile(path);
  DataSet from_file;
  from_file.ReadXmlSchemaFromFile(path);
  EXPECT_EQ(Describe(*original), Describe(from_file));
  std::remove(path.c_str());
}

// A data set in no namespace, with a table whose text is its value (SimpleContent).
std::unique_ptr<DataSet> MakePlainSet() {
  auto s = std::make_unique<DataSet>(String("notes"));
  auto note = s->get_Tables().Add(String("note"));
  auto text = AddColumn(*note, "text", Type::String(), MappingType::SimpleContent);
  // The three columns of note cover different rules: text is required, lang may be null and has a
  // default, and n is required without a default.
  text->set_AllowDBNull(false);
  auto lang = AddColumn(*note, "lang", Type::String(), MappingType::Attribute);
  lang->set_DefaultValue(Object(String("en")));
  AddColumn(*note, "n", Type::Int64(), MappingType::Attribute)->set_AllowDBNull(false);
  // The primary key lies on the column that is the element's own text, so the key's field has no
  // child element or attribute name to point at.
  note->get_Constraints().Add(MakeRef<UniqueConstraint>(String("Constraint1"), text.get(), true));
  auto tag = s->get_Tables().Add(String("tag"));
  auto tag_note = AddColumn(*tag, "note", Type::String());
  AddColumn(*tag, "weight", Type::Double());
  // No constraint is added or named by hand here, in contrast to MakeRichSet. Whatever foreign key
  // the relation brings along has to survive the round trip under the name it was given.
  s->get_Relations().Add(MakeRef<DataRelation>(String("note_tag"), text.get(), tag_note.get()));
  return s;
}

TEST(DataSetSchemaTest, NoNamespaceAndSimpleContentRoundTrip) {
  std::unique_ptr<DataSet> original = MakePlainSet();
  const std::string xsd = original->GetXmlSchema();
  SCOPED_TRACE(xsd);
  // Without a namespace there is nothing to declare as target and nothing for the mstns prefix to
  // stand for, so neither may appear in the text.
  EXPECT_EQ(xsd.find("targetNamespace"), std::string::npos);
  EXPECT_EQ(xsd.find("mstns"), std::string::npos);
  DataSet copy;
  ReadSchemaInto(copy, xsd);
  EXPECT_EQ(Describe(*original), Describe(copy));
}

// --- the independent validator ---

class XmllintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves dir_ empty. TearDown still runs after a skipped SetUp, and its check for an
    // empty dir_ keeps it from removing anything.
    if (std::system("command -v xmllint > /dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
    // The process id keeps runs of this test from other builds (or CTest entries) apart.
    dir_ = ::testing::TempDir() + "/schema_test_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Puts a text into the test's own directory and returns the path. The stream is a temporary, so
  // the file is closed at the end of that statement and complete before xmllint opens it. Binary
  // mode keeps line ends as they are.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // True when xmllint finds the document valid against the schema (and the schema valid).
  bool Valid(const std::string& schema, const std::string& document) {
    // The paths stand in single quotes, so spaces in the temporary directory do no harm, but a
    // path must not contain a single quote itself. Both output streams go to one file, which is
    // read back below.
    std::string command = "xmllint --noout --schema '" + schema + "' '" + document + "' > '" + dir_ + "/out' 2>&1";
    // Any exit code but zero counts as invalid, including one for a schema that does not compile.
    // A check that expects false therefore says something only next to a document that passes with
    // the same schema.
    bool ok = std::system(command.c_str()) == 0;
    // The log is kept for failures alone, so after a success last_output_ still holds the text of
    // an earlier failure. The tests stream it just when Valid returned false, after the call has
    // filled it.
    if (!ok) {
      std::ifstream in(dir_ + "/out");
      std::stringstream log;
      log << in.rdbuf();
      last_output_ = log.str();
    }
    return ok;
  }
  std::string dir_;
  std::string last_output_;
};

// Rows of MakeRichSet in the data format: columns as elements in column order (a null omitted),
// attribute columns as attributes, hidden columns not at all.
const char* const kShopDocument = R"(<shop xmlns="http://example.com/shop.xsd">
  <customer code="C1"><id>1</id><name>Ann</name><vip>true</vip><score>INF</score>
    <since>2020-01-01T00:00:00.1234567Z</since><big>-9223372036854775808</big><memo/>
    <first_x0020_name>A</first_x0020_name></customer>
  <customer code="C2"><id>2</id><name>  Bob&#xD;</name></customer>
  <orders channel="C1"><customer_id>1</customer_id><line>1</line><amount>2.5</amount><who>Ann</who></orders>
  <orders><customer_id>1</customer_id><line>2</line></orders>
</shop>)";

// Values go in column order and include attribute and hidden columns. For customer that is id,
// name, code, vip, score, since, big, secret, memo and first name, ten in all.
void AddRow(DataTable& t, const std::vector<Object>& values) {
  auto row = t.NewRow();
  row->set_ItemArray(values);
  t.get_Rows().Add(row);
}

TEST_F(XmllintTest, SchemaAndDocumentValidate) {
  std::unique_ptr<DataSet> shop = MakeRichSet();
  DataTable& customer = *shop->get_Tables().get_Item("customer");
  DataTable& orders = *shop->get_Tables().get_Item("orders");
  orders.get_Columns().get_Item("amount")->set_Namespace(String());  // a document in one namespace
  const std::string xsd = Write("shop.xsd", shop->GetXmlSchema());
  // The document is written by hand, independently of the data writer, and uses the edges of the
  // types: INF, seven fractional digits, the smallest Int64, an empty memo and a carriage return
  // given as a character reference.
  EXPECT_TRUE(Valid(xsd, Write("shop.xml", kShopDocument))) << last_output_;

  // What the data writer makes of rows validates too.
  AddRow(customer, {1, "Ann", "C1", true, 2.5, DateTime(2020, 1, 1), int64_t{5}, "s", "", "A B"});
  // The DBNull values stand for elements left out of the document. The hidden column still gets
  // "t", because it is required in the row even though it is not written.
  AddRow(customer, {2, " Bob\r", "C2", DBNull, DBNull, DBNull, DBNull, "t", DBNull, DBNull});
  // Each order refers to customer 1, and the two line numbers differ, so the composite key and the
  // foreign key both hold. Infinity has to be written as INF to be a valid xs:double.
  AddRow(orders, {"C1", 1, 1, std::numeric_limits<double>::infinity(), "Ann"});
  AddRow(orders, {DBNull, 1, 2, DBNull, DBNull});
  std::string written = shop->GetXml();
  EXPECT_TRUE(Valid(xsd, Write("written.xml", written))) << last_output_ << written;

  // The validator really applies the keys the schema carries.
  std::string duplicate = kShopDocument;
  duplicate.replace(duplicate.find("<line>2</line>"), 14, "<line>1</line>");
  EXPECT_FALSE(Valid(xsd, Write("duplicate.xml", duplicate)));
  std::string orphan = kShopDocument;
  orphan.replace(orphan.rfind("<customer_id>1</customer_id>"), 28, "<customer_id>9</customer_id>");
  EXPECT_FALSE(Valid(xsd, Write("orphan.xml", orphan)));
  std::string missing = kShopDocument;
  // Removing the 16 characters takes away a required element of the first customer. The first
  // order's who still says Ann, so the reference to that name loses its parent as well.
  missing.replace(missing.find("<name>Ann</name>"), 16, "");
  EXPECT_FALSE(Valid(xsd, Write("missing.xml", missing)));
}

TEST_F(XmllintTest, NoNamespaceSchemaValidates) {
  const std::string xsd = Write("notes.xsd", MakePlainSet()->GetXmlSchema());
  // The second tag has no note element, so there is no value to look up and the foreign key does
  // not apply to it. The weights -0 and NaN are valid forms of xs:double.
  const char* doc = R"(<notes><note n="1" lang="de">hallo</note><note n="2">hi</note>
    <tag><note>hi</note><weight>-0</weight></tag><tag><weight>NaN</weight></tag></notes>)";
  EXPECT_TRUE(Valid(xsd, Write("notes.xml", doc))) << last_output_;
  // The only note now says hallo while the tag refers to hi, so this document differs from a valid
  // one in the reference alone.
  const char* orphan = R"(<notes><note n="1">hallo</note><tag><note>hi</note></tag></notes>)";
  EXPECT_FALSE(Valid(xsd, Write("orphan.xml", orphan)));
}

// --- delivery and position ---

TEST(DataSetSchemaTest, UnflushedWriterOverMemoryStreamHoldsTheWholeSchema) {
  std::unique_ptr<DataSet> shop = MakeRichSet();
  MemoryStream stream;
  XmlTextWriter writer(stream, nullptr);
  // The writer stays in scope until the end of the test, so its destructor cannot be what delivers
  // the text. The schema must have reached the stream when WriteXmlSchema returns.
  shop->WriteXmlSchema(writer);
  // The writer is neither flushed nor closed nor destroyed here.
  stream.set_Position(0);
  XmlTextReader reader(stream);
  std::unique_ptr<XmlSchema> schema = XmlSchema::Read(reader, nullptr);
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(schema->get_Id(), "shop");
  EXPECT_EQ(schema->get_TargetNamespace(), "http://example.com/shop.xsd");
  ASSERT_NE(schema->FindElement("shop"), nullptr);
  // The data set itself holds six constraints, four unique and two foreign keys. The schema
  // element carries two more identity constraints than that, so a change in how relations or
  // unkeyed parents are written shows up in this number.
  EXPECT_EQ(schema->FindElement("shop")->get_Constraints().size(), 8u);
  // Read has to consume the document to its end and not stop at the closing tag of the schema.
  EXPECT_TRUE(reader.get_EOF());
}

TEST(DataSetSchemaTest, InlineSchemaIsReadFromItsElementAndTheReaderLeftAfterIt) {
  std::unique_ptr<DataSet> plain = MakePlainSet();
  std::string doc;
  {
    // The inner block ends the writer's life before doc is read, so the text is complete by then.
    XmlTextWriter writer(doc);
    writer.WriteStartElement("notes");
    plain->WriteXmlSchema(writer);  // inside the document: no declaration
    writer.WriteStartElement("note");
    writer.WriteAttributeString("n", "1");
    writer.WriteString("hi");
    writer.WriteEndElement();
    writer.WriteEndElement();
  }
  SCOPED_TRACE(doc);
  EXPECT_EQ(doc.find("<?xml"), std::string::npos);
  StringReader input(doc);
  XmlTextReader reader(input);
  ASSERT_TRUE(reader.Read());  // <notes>
  ASSERT_TRUE(reader.Read());  // <xs:schema>
  ASSERT_EQ(reader.LocalName(), "schema");
  DataSet copy;
  copy.ReadXmlSchema(reader);
  EXPECT_EQ(Describe(*plain), Describe(copy));
  // After reading, the reader stands on the element that follows the schema, not on the schema's
  // end tag. A caller can go on from there without another Read; an extra one would skip the note
  // start tag.
  EXPECT_EQ(reader.NodeType(), XmlNodeType::Element);
  EXPECT_EQ(reader.LocalName(), "note");
}

TEST(DataSetSchemaTest, TwoSchemaObjectsAreIndependent) {
  std::unique_ptr<DataSet> shop = MakeRichSet();
  std::unique_ptr<XmlSchema> first = ReadSchemaText(shop->GetXmlSchema());
  shop->get_Tables().Add(String("extra"));
  std::unique_ptr<XmlSchema> second = ReadSchemaText(shop->GetXmlSchema());
  // The particle of the data set's element holds one item per table, so its size is the number of
  // tables the schema knows.
  auto tables = [](const XmlSchema& s) {
    return s.FindElement("shop")->get_SchemaType()->get_Particle()->get_Items().size();
  };
  // The table was added after the first schema was read, so the first object must still show two
  // tables while the second shows three.
  EXPECT_EQ(tables(*first), 2u);
  EXPECT_EQ(tables(*second), 3u);
}

// --- reading into a data set that has content ---

TEST(DataSetSchemaTest, ReadIntoExistingTablesAddsWhatIsMissing) {
  DataSet target(String("mine"));
  auto customer = target.get_Tables().Add(String("customer"));
  AddColumn(*customer, "id", Type::Int32());
  AddColumn(*customer, "local", Type::String());

  // Tables and columns are matched by name. The schema's id falls onto the existing column, local
  // is unknown to the schema and stays, and the rest is added.
  ReadSchemaInto(target, MakeRichSet()->GetXmlSchema());
  EXPECT_EQ(target.get_DataSetName(), "shop");
  EXPECT_EQ(target.get_Locale().Name(), "zh-CN");
  ASSERT_EQ(target.get_Tables().get_Count(), 2);
  // Comparing pointers shows that the existing table was extended and not replaced, so references
  // a caller already holds remain valid.
  EXPECT_EQ(target.get_Tables().get_Item("customer").get(), customer.get());
  std::vector<std::string> columns;
  for (const DataColumn* c : customer->get_Columns()) columns.push_back(c->get_ColumnName().str());
  // Existing columns keep their places and the new ones follow in schema order, which is why name
  // comes after local although the schema lists it right after id.
  EXPECT_EQ(columns, (std::vector<std::string>{"id", "local", "name", "code", "vip", "score", "since", "big", "secret",
                                               "memo", "first name"}));
  ASSERT_NE(customer->get_PrimaryKeyConstraint(), nullptr);
  EXPECT_EQ(customer->get_PrimaryKeyConstraint()->get_ConstraintName(), "PK_customer");
  EXPECT_NE(target.get_Relations().Find("customer_orders"), nullptr);
}

// The schema's settings differ from the target's, and the merge fails late: nothing may remain.
TEST(DataSetSchemaTest, AConflictWithTheExistingContentLeavesTheDataSetAsItWas) {
  // In the first case id is a String here and an Int32 in the schema. In the second the types
  // agree, but the row holds just id 7, while code and secret are required and have no default.
  struct Case {
    const char* name;
    Type id_type;
    bool row;  // a row that the schema's required columns would leave null
  };
  for (const Case& c :
       {Case{"column type differs", Type::String(), false}, Case{"rows break the new rules", Type::Int32(), true}}) {
    SCOPED_TRACE(c.name);
    DataSet target(String("mine"));
    target.set_Locale(CultureInfo("de-DE"));
    auto customer = target.get_Tables().Add(String("customer"));
    auto id = AddColumn(*customer, "id", c.id_type);
    if (c.row) {
      auto row = customer->NewRow();
      row->set_Item(id.get(), Object(7));
      customer->get_Rows().Add(row);
    }
    // The description covers the name mine and the culture de-DE, which a successful read would
    // turn into shop and zh-CN. It does not cover rows, so their number is checked separately
    // below.
    const std::string before = Describe(target);
    EXPECT_THROW(ReadSchemaInto(target, MakeRichSet()->GetXmlSchema()), DataException);
    EXPECT_EQ(before, Describe(target));
    EXPECT_EQ(customer->get_Rows().get_Count(), c.row ? 1 : 0);
  }
}

// --- refusals ---

constexpr const char* kHead =
    R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:qd="http://quillomar.dev/schemas/dataset" )"
    R"(xmlns:mstns="urn:t" xmlns="urn:t" targetNamespace="urn:t" elementFormDefault="qualified">)";

// A data-set schema "ds" with a table "t" whose sequence is columns, and identity constraints.
std::string DataSetSchema(const std::string& columns, const std::string& constraints = "",
                          const std::string& attributes = "") {
  // kHead leaves the xs:schema element open and this text closes it. The column text lands inside
  // the sequence of t, the attributes behind that sequence, and the constraints behind the type of
  // ds, where XML Schema expects them. Table u with its int column ref is there as the child side
  // for keyrefs.
  return std::string(kHead) + R"(<xs:element name="ds" qd:IsDataSet="true"><xs:complexType>)" +
         R"(<xs:choice maxOccurs="unbounded"><xs:element name="t"><xs:complexType><xs:sequence>)" + columns +
         "</xs:sequence>" + attributes + "</xs:complexType></xs:element>" +
         R"(<xs:element name="u"><xs:complexType><xs:sequence><xs:element name="ref" type="xs:int"/>)"
         R"(</xs:sequence></xs:complexType></xs:element></xs:choice></xs:complexType>)" +
         constraints + "</xs:element></xs:schema>";
}

const std::string kIdColumn = R"(<xs:element name="id" type="xs:int"/>)";
// The key needs a column id in table t, so it goes together with kIdColumn. The mstns prefix is
// required because kHead makes local elements qualified.
const std::string kKey = R"(<xs:key name="pk"><xs:selector xpath=".//mstns:t"/><xs:field xpath="mstns:id"/></xs:key>)";

// Schema means that the text is readable XML but not an acceptable schema. Xml means that the XML
// reader itself gives up.
enum class Kind { Schema, Xml };

struct BadSchema {
  const char* name;
  std::string text;
  Kind kind;
};

// Runs one refused read and checks which exception comes out. An exception of any other type is
// not caught here, so it fails the calling test and ends its loop.
void ExpectRefused(const BadSchema& c, const std::function<void()>& read) {
  SCOPED_TRACE(std::string(c.name) + "\n" + c.text);
  try {
    read();
    // This adds a failure without leaving the test, so the remaining cases still run.
    ADD_FAILURE() << "accepted";
  } catch (const XmlSchemaException& e) {
    EXPECT_EQ(c.kind, Kind::Schema) << e.what();
    // A schema error has to name the line it was found on. For XML errors just the kind is
    // checked.
    EXPECT_GT(e.LineNumber(), 0) << e.what();
  } catch (const XmlException& e) {
    EXPECT_EQ(c.kind, Kind::Xml) << e.what();
  }
}

// Documents that XmlSchema::Read refuses on its own.
TEST(XmlSchemaReadTest, RefusesBadSchemaDocuments) {
  const std::string h = kHead;
  // Every case starts from a text that would otherwise be acceptable or is a whole document of its
  // own, so the name of the case tells the reason for the refusal. Three cases expect Kind::Xml:
  // the unclosed element, the DOCTYPE and the empty text. The DOCTYPE is refused by the XML reader
  // although the schema behind it is fine.
  const std::vector<BadSchema> cases = {
      {"not a schema", "<schema/>", Kind::Schema},
      {"include", h + R"(<xs:include schemaLocation="other.xsd"/></xs:schema>)", Kind::Schema},
      {"import", h + R"(<xs:import namespace="urn:o" schemaLocation="file:///etc/passwd"/></xs:schema>)", Kind::Schema},
      {"redefine", h + R"(<xs:redefine schemaLocation="other.xsd"/></xs:schema>)", Kind::Schema},
      {"unknown XSD element", h + "<xs:elephant/></xs:schema>", Kind::Schema},
      {"unsupported XSD element", h + R"(<xs:group name="g"><xs:sequence/></xs:group></xs:schema>)", Kind::Schema},
      {"foreign element", h + "<mstns:thing/></xs:schema>", Kind::Schema},
      {"text", h + "stray text</xs:schema>", Kind::Schema},
      {"unknown attribute", h + R"(<xs:element name="a" colour="red"/></xs:schema>)", Kind::Schema},
      {"attribute in XSD namespace", h + R"(<xs:element xs:name="a"/></xs:schema>)", Kind::Schema},
      {"negative minOccurs", DataSetSchema(R"(<xs:element name="a" minOccurs="-1"/>)"), Kind::Schema},
      {"word maxOccurs", DataSetSchema(R"(<xs:element name="a" maxOccurs="many"/>)"), Kind::Schema},
      {"min above max", DataSetSchema(R"(<xs:element name="a" minOccurs="2" maxOccurs="1"/>)"), Kind::Schema},
      {"occurrence on a top-level element", h + R"(<xs:element name="a" minOccurs="0"/></xs:schema>)", Kind::Schema},
      {"unknown XSD type", DataSetSchema(R"(<xs:element name="a" type="xs:integer2"/>)"), Kind::Schema},
      {"undefined type", DataSetSchema(R"(<xs:element name="a" type="mstns:Nothing"/>)"), Kind::Schema},
      {"undeclared prefix", DataSetSchema(R"(<xs:element name="a" type="zz:int"/>)"), Kind::Schema},
      {"name not an NCName", DataSetSchema(R"(<xs:element name="a b" type="xs:int"/>)"), Kind::Schema},
      {"type and inline type", DataSetSchema(R"(<xs:element name="a" type="xs:int"><xs:complexType/></xs:element>)"),
       Kind::Schema},
      {"bad boolean", DataSetSchema(R"(<xs:element name="a" nillable="yes"/>)"), Kind::Schema},
      {"keyref to a missing key",
       DataSetSchema(kIdColumn, R"(<xs:keyref name="r" refer="mstns:nothing"><xs:selector xpath=".//mstns:u"/>)"
                                R"(<xs:field xpath="mstns:ref"/></xs:keyref>)"),
       Kind::Schema},
      {"malformed selector",
       DataSetSchema(kIdColumn,
                     R"(<xs:key name="pk"><xs:selector xpath="a//b"/><xs:field xpath="mstns:id"/></xs:key>)"),
       Kind::Schema},
      {"attribute in selector",
       DataSetSchema(kIdColumn, R"(<xs:key name="pk"><xs:selector xpath="@a"/><xs:field xpath="mstns:id"/></xs:key>)"),
       Kind::Schema},
      {"undeclared XPath prefix",
       DataSetSchema(kIdColumn,
                     R"(<xs:key name="pk"><xs:selector xpath=".//zz:t"/><xs:field xpath="mstns:id"/></xs:key>)"),
       Kind::Schema},
      {"no field", DataSetSchema(kIdColumn, R"(<xs:key name="pk"><xs:selector xpath=".//mstns:t"/></xs:key>)"),
       Kind::Schema},
      {"constraint declared twice", DataSetSchema(kIdColumn, kKey + kKey), Kind::Schema},
      {"element declared twice", h + R"(<xs:element name="a"/><xs:element name="a"/></xs:schema>)", Kind::Schema},
      {"not well-formed", h + "<xs:element name='a'></xs:schema>", Kind::Xml},
      {"doctype", "<!DOCTYPE x [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>" + h + "</xs:schema>", Kind::Xml},
      {"empty text", "", Kind::Xml},
  };
  for (const BadSchema& c : cases) ExpectRefused(c, [&] { ReadSchemaText(c.text); });
}

// Schemas that are valid XML Schema but that no data set can hold: refused, the data set unchanged.
TEST(DataSetSchemaTest, RefusesSchemasADataSetCannotHoldAndStaysUnchanged) {
  // Most texts vary one part of DataSetSchema. The key on a table element closes t from inside the
  // column text, puts the key there, and opens another table w, whose end comes from the helper's
  // own closing tags. A change to the helper's nesting would break that case. In the case of
  // different types, id is a string while ref is an int.
  const std::vector<BadSchema> cases = {
      {"unknown type", DataSetSchema(R"(<xs:element name="a" type="xs:decimal"/>)"), Kind::Schema},
      {"key over a missing column",
       DataSetSchema(kIdColumn,
                     R"(<xs:key name="pk"><xs:selector xpath=".//mstns:t"/><xs:field xpath="mstns:nope"/></xs:key>)"),
       Kind::Schema},
      {"key field in no namespace",
       DataSetSchema(kIdColumn,
                     R"(<xs:key name="pk"><xs:selector xpath=".//mstns:t"/><xs:field xpath="id"/></xs:key>)"),
       Kind::Schema},
      {"selector names no table",
       DataSetSchema(kIdColumn,
                     R"(<xs:key name="pk"><xs:selector xpath=".//mstns:v"/><xs:field xpath="mstns:id"/></xs:key>)"),
       Kind::Schema},
      {"duplicated column", DataSetSchema(kIdColumn + kIdColumn), Kind::Schema},
      {"keyref to a missing key",
       DataSetSchema(kIdColumn, R"(<xs:keyref name="r" refer="mstns:pk"><xs:selector xpath="mstns:u"/>)"
                                R"(<xs:field xpath="mstns:ref"/></xs:keyref>)"),
       Kind::Schema},
      {"key on a table element",
       DataSetSchema(kIdColumn + R"(</xs:sequence></xs:complexType>)" + kKey +
                     R"(</xs:element>)"
                     R"(<xs:element name="w"><xs:complexType><xs:sequence>)"),
       Kind::Schema},
      {"element and attribute of one name", DataSetSchema(kIdColumn, "", R"(<xs:attribute name="id" type="xs:int"/>)"),
       Kind::Schema},
      {"keyref with a field too many",
       DataSetSchema(kIdColumn, kKey + R"(<xs:keyref name="r" refer="mstns:pk"><xs:selector xpath=".//mstns:u"/>)"
                                       R"(<xs:field xpath="mstns:ref"/><xs:field xpath="mstns:ref"/></xs:keyref>)"),
       Kind::Schema},
      {"keyref between different types",
       DataSetSchema(R"(<xs:element name="id" type="xs:string"/>)",
                     R"(<xs:key name="pk"><xs:selector xpath=".//mstns:t"/><xs:field xpath="mstns:id"/></xs:key>)"
                     R"(<xs:keyref name="r" refer="mstns:pk"><xs:selector xpath=".//mstns:u"/>)"
                     R"(<xs:field xpath="mstns:ref"/></xs:keyref>)"),
       Kind::Schema},
      {"nested table",
       DataSetSchema(R"(<xs:element name="inner"><xs:complexType><xs:sequence><xs:element name="x"/>)"
                     R"(</xs:sequence></xs:complexType></xs:element>)"),
       Kind::Schema},
      {"repeating column", DataSetSchema(R"(<xs:element name="a" type="xs:int" maxOccurs="2"/>)"), Kind::Schema},
      {"default that is no int", DataSetSchema(R"(<xs:element name="a" type="xs:int" qd:DefaultValue="1.5"/>)"),
       Kind::Schema},
      {"unknown culture",
       std::string(kHead) + R"(<xs:element name="ds" qd:IsDataSet="true" qd:Locale="xx-Nowhere"/></xs:schema>)",
       Kind::Schema},
      {"flag that is no boolean",
       std::string(kHead) + R"(<xs:element name="ds" qd:IsDataSet="true" qd:CaseSensitive="maybe"/></xs:schema>)",
       Kind::Schema},
  };
  for (const BadSchema& c : cases) {
    // Each case gets a fresh data set with content, so a change left behind by one case cannot
    // hide or cause a failure in the next.
    std::unique_ptr<DataSet> target = MakeRichSet();
    const std::string before = Describe(*target);
    ExpectRefused(c, [&] { ReadSchemaInto(*target, c.text); });
    EXPECT_EQ(before, Describe(*target)) << c.name;
  }
}

TEST(DataSetSchemaTest, WriteRefusesWhatXmlSchemaCannotSay) {
  // The data set's name becomes the name of the root element, and an element cannot have an empty
  // name.
  DataSet no_name(String(""));
  EXPECT_THROW(no_name.GetXmlSchema(), InvalidOperationException);

  DataSet mixed(String("m"));
  auto t = mixed.get_Tables().Add(String("t"));
  // A SimpleContent column makes the table element hold plain text, and simple content in XML
  // Schema cannot have child elements. The element column e added next is what makes the set
  // impossible to describe.
  AddColumn(*t, "text", Type::String(), MappingType::SimpleContent);
  AddColumn(*t, "e", Type::String());
  EXPECT_THROW(mixed.GetXmlSchema(), InvalidOperationException);

  // Nothing is written to a file when the schema is refused.
  const std::string path = ::testing::TempDir() + "/schema_test_refused_" + std::to_string(::getpid()) + ".xsd";
  // A file left by an earlier run would make the existence check fail without reason, so it is
  // removed first.
  std::remove(path.c_str());
  EXPECT_THROW(mixed.WriteXmlSchemaToFile(path), InvalidOperationException);
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- the object model on its own ---

struct Problems {
  std::vector<int64_t> lines;
  // Collects the line of each problem in the order of the calls, so a test can compare where the
  // problems were and how many there were in one step. The sender is not used.
  void On(ReferenceObject*, const ValidationEventArgs& e) {
    EXPECT_EQ(e.get_Severity(), XmlSeverityType::Error);
    lines.push_back(e.get_Exception().LineNumber());
  }
};

TEST(XmlSchemaReadTest, ACallbackReceivesEachProblemAndReadingGoesOn) {
  const std::string text = std::string(kHead) +
                           "\n<xs:include schemaLocation='x.xsd'/>"
                           "\n<xs:element name='a' colour='red'/>"
                           "\n<xs:element name='b'><xs:complexType><xs:sequence>"
                           "\n<xs:element name='c' type='xs:int' minOccurs='lots'/>"
                           "\n</xs:sequence></xs:complexType></xs:element>"
                           "\n<xs:element name='d' type='xs:nothing'/>"
                           "\n</xs:schema>";
  Problems problems;
  // The handler is bound to the address of problems, so problems has to live as long as the
  // handler is in use.
  ValidationEventHandler handler(&problems, &Problems::On);
  std::unique_ptr<XmlSchema> schema = ReadSchemaText(text, &handler);
  ASSERT_NE(schema, nullptr);
  EXPECT_EQ(problems.lines, (std::vector<int64_t>{2, 3, 5, 7}));
  // An unknown attribute is reported, but the element that carries it stays in the tree.
  EXPECT_NE(schema->FindElement("a"), nullptr);
  ASSERT_NE(schema->FindElement("b"), nullptr);
  auto* c = dynamic_cast<XmlSchemaElement*>(
      schema->FindElement("b")->get_SchemaType()->get_Particle()->get_Items().at(0).get());
  ASSERT_NE(c, nullptr);
  // With the bad value dropped, the XML Schema default of 1 applies.
  EXPECT_EQ(c->get_MinOccurs(), 1u);  // the malformed value is left out
}

TEST(XmlSchemaReadTest, WriteThenReadGivesTheSameTree) {
  // Named types, element references, simple content, choice occurrence, foreign attributes,
  // default and fixed values, forms and uses, all by hand.
  const std::string text =
      R"(<xsd:schema xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns="urn:m")"
      R"( xmlns:n="urn:notes" targetNamespace="urn:m" id="m" version="1.2")"
      R"( attributeFormDefault="unqualified" n:top="yes">)"
      R"(<xsd:complexType name="Item"><xsd:choice minOccurs="0" maxOccurs="5">)"
      R"(<xsd:element ref="label"/><xsd:element name="count" type="xsd:int" default="3"/>)"
      R"(</xsd:choice><xsd:attribute name="id" type="xsd:long" use="required" n:note="k"/>)"
      R"(<xsd:attribute name="kind" type="xsd:string" fixed="x" form="qualified"/>)"
      R"(</xsd:complexType>)"
      R"(<xsd:element name="label"><xsd:complexType><xsd:simpleContent>)"
      R"(<xsd:extension base="xsd:string" n:col="text"><xsd:attribute name="lang"/>)"
      R"(</xsd:extension></xsd:simpleContent></xsd:complexType></xsd:element>)"
      R"(<xsd:element name="root" nillable="true"><xsd:complexType><xsd:sequence>)"
      R"(<xsd:element name="item" type="Item" maxOccurs="unbounded" form="unqualified"/>)"
      R"(</xsd:sequence></xsd:complexType>)"
      R"(<xsd:unique name="u"><xsd:selector xpath="item"/><xsd:field xpath="@id"/></xsd:unique>)"
      R"(<xsd:keyref name="r" refer="u"><xsd:selector xpath=".//item|.//x:other" xmlns:x="urn:x"/>)"
      R"(<xsd:field xpath="@id"/></xsd:keyref></xsd:element></xsd:schema>)";
  std::unique_ptr<XmlSchema> schema = ReadSchemaText(text);
  auto written = [](const XmlSchema& s) {
    std::string out;
    XmlTextWriter w(out);
    s.Write(w);
    return out;
  };
  // The first written text is compared with the second and not with the text above, because
  // writing may choose other prefixes or another layout than the hand-written schema.
  const std::string once = written(*schema);
  SCOPED_TRACE(once);
  const std::string twice = written(*ReadSchemaText(once));
  EXPECT_EQ(once, twice);

  // The comparison above would also succeed if the first reading had dropped something, since both
  // texts would then lack it. These checks look at the tree itself for the values given by hand.
  EXPECT_EQ(schema->get_Version(), "1.2");
  EXPECT_EQ(schema->GetUnhandledAttribute("urn:notes", "top"), "yes");
  const XmlSchemaComplexType* item = schema->FindComplexType("Item");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->get_Particle()->get_MaxOccurs(), 5u);
  EXPECT_EQ(item->get_Attributes().at(0)->get_Use(), XmlSchemaUse::Required);
  EXPECT_EQ(item->get_Attributes().at(0)->GetUnhandledAttribute("urn:notes", "note"), "k");
  auto* ref = dynamic_cast<XmlSchemaElement*>(item->get_Particle()->get_Items().at(0).get());
  // The reference has no prefix, so the default namespace of the document resolves it to urn:m.
  // The refer attribute of the keyref below is resolved in the same way.
  EXPECT_EQ(ref->get_RefName(), XmlQualifiedName("label", "urn:m"));
  const XmlSchemaElement* root = schema->FindElement("root");
  auto* keyref = dynamic_cast<XmlSchemaKeyref*>(root->get_Constraints().at(1).get());
  ASSERT_NE(keyref, nullptr);
  EXPECT_EQ(keyref->get_Refer(), XmlQualifiedName("u", "urn:m"));
  // The prefix x is declared on the selector element and nowhere else, so the selector has to keep
  // the namespaces in scope at its own place for its XPath to be understood later.
  EXPECT_EQ(keyref->get_Selector()->LookupNamespace("x"), "urn:x");
  EXPECT_TRUE(schema->FindElement("label")->get_SchemaType()->get_SimpleContent() != nullptr);
}

TEST(DataSetSchemaTest, ReadsAPlainSchemaWithoutAnnotations) {
  // Nothing here comes from the qd namespace, so the single top-level element has to be recognised
  // as the data set without a mark. The schema has no elementFormDefault, so local elements are in
  // no namespace and the XPath steps are right without a prefix.
  const std::string text =
      R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="urn:p")"
      R"( xmlns:p="urn:p" id="plain">)"
      R"(<xs:element name="catalog"><xs:complexType><xs:sequence maxOccurs="unbounded">)"
      R"(<xs:element name="book"><xs:complexType><xs:sequence>)"
      R"(<xs:element name="isbn" type="xs:string"/><xs:element name="title" minOccurs="0"/>)"
      R"(<xs:element name="pages" type="xs:int" default="100"/>)"
      R"(</xs:sequence><xs:attribute name="lang" type="xs:string" use="required"/></xs:complexType>)"
      R"(</xs:element><xs:element name="review"><xs:complexType><xs:sequence>)"
      R"(<xs:element name="isbn" type="xs:string"/><xs:element name="stars" type="xs:double"/>)"
      R"(</xs:sequence></xs:complexType></xs:element></xs:sequence></xs:complexType>)"
      R"(<xs:key name="bookKey"><xs:selector xpath="book"/><xs:field xpath="isbn"/></xs:key>)"
      R"(<xs:keyref name="reviewOf" refer="p:bookKey"><xs:selector xpath="review"/>)"
      R"(<xs:field xpath="isbn"/></xs:keyref></xs:element></xs:schema>)";
  DataSet s;
  ReadSchemaInto(s, text);
  // The expected text shows how plain declarations are read. The title has no type and minOccurs
  // 0, so it becomes a nullable String. The xs:key becomes the primary key, and the one xs:keyref
  // gives both a foreign key and a relation of the same name, not nested. Table settings the
  // schema does not mention stay unset or at their defaults.
  EXPECT_EQ(Describe(s),
            "set catalog ns=urn:p prefix= locale= case=0 enforce=1\n"
            "table book ns=- locale=- case=- prefix= capacity=50 display=\n"
            "  column isbn String Element null=0 default=DBNull ns= prefix=\n"
            "  column title String Element null=1 default=DBNull ns= prefix=\n"
            "  column pages Int32 Element null=0 default=100 ns= prefix=\n"
            "  column lang String Attribute null=0 default=DBNull ns= prefix=\n"
            "  unique bookKey (book.isbn) primary\n"
            "table review ns=- locale=- case=- prefix= capacity=50 display=\n"
            "  column isbn String Element null=0 default=DBNull ns= prefix=\n"
            "  column stars Double Element null=0 default=DBNull ns= prefix=\n"
            "  foreign reviewOf (review.isbn) -> (book.isbn)\n"
            "relation reviewOf (book.isbn) -> (review.isbn) nested=0 fk=reviewOf\n");
}

// --- lexical forms ---

TEST(XsdValueTest, ParsesAndWritesTheLexicalForms) {
  // The written form may differ from the text that was read: " +007 " is read as 7 and written as
  // "7".
  struct Case {
    Type type;
    const char* text;
    const char* written;  // the form ToText gives back
  };
  // The limits matter most for Double. The smallest positive value is about 4.94e-324, so 2e-324
  // lies below its half and gives 0, while 3e-324 rounds up to it. The exponent alone does not
  // decide: 100000e-330 is 1e-325 and gives 0. Numbers out of range become INF or a signed zero
  // instead of an error. For DateTime, 24:00:00 is the start of the next day. Strings keep their
  // white space.
  const std::vector<Case> ok = {
      {Type::Int32(), " +007 ", "7"},
      {Type::Int32(), "-2147483648", "-2147483648"},
      {Type::Int64(), "-9223372036854775808", "-9223372036854775808"},
      {Type::Boolean(), "1", "true"},
      {Type::Boolean(), " false\n", "false"},
      {Type::Double(), "INF", "INF"},
      {Type::Double(), "-INF", "-INF"},
      {Type::Double(), "NaN", "NaN"},
      {Type::Double(), "-0", "-0"},
      {Type::Double(), ".5", "0.5"},
      {Type::Double(), "1E+2", "100"},
      {Type::Double(), "0.1", "0.1"},
      {Type::Double(), "4.9406564584124654e-324", "5e-324"},
      {Type::Double(), "1.7976931348623157E308", "1.7976931348623157e+308"},
      {Type::Double(), "1e400", "INF"},
      {Type::Double(), "-1e400", "-INF"},
      {Type::Double(), "1e-400", "0"},
      {Type::Double(), "-1e-400", "-0"},
      {Type::Double(), "+123.45e99999999999999999999", "INF"},
      {Type::Double(), "-0.000000000000000000001e-310", "-0"},
      {Type::Double(), "0.000000000000000000001e330", "INF"},
      {Type::Double(), "100000e-330", "0"},
      {Type::Double(), "2e-324", "0"},
      {Type::Double(), "3e-324", "5e-324"},
      {Type::Double(), "1.7976931348623159e308", "INF"},
      {Type::DateTime(), "2020-01-01T24:00:00Z", "2020-01-02T00:00:00Z"},
      {Type::DateTime(), "2020-01-01T08:00:00.10000000", "2020-01-01T08:00:00.1"},
      {Type::String(), " a\r\n\t", " a\r\n\t"},
  };
  for (const Case& c : ok) {
    SCOPED_TRACE(c.text);
    Object v = xsd_value::Parse(c.text, c.type);
    EXPECT_EQ(v.GetType(), c.type);
    EXPECT_EQ(xsd_value::ToText(v), c.written);
    // NaN is left out because it does not equal itself. The sign of -0 is covered by the text
    // comparison above, since -0 equals 0 as a number.
    if (c.type == Type::Double() && !std::isnan(*v.TryGet<double>())) {
      EXPECT_EQ(*xsd_value::Parse(xsd_value::ToText(v), c.type).TryGet<double>(), *v.TryGet<double>());
    }
  }
  // Each text is just outside what is accepted: one above the largest integer, the wrong case for
  // TRUE and inf, or a part missing. The eighth fractional digit is refused here because it is not
  // zero, while 0.10000000 passes above as its extra digits carry nothing.
  const std::vector<std::pair<Type, const char*>> refused = {
      {Type::Int32(), "2147483648"},
      {Type::Int32(), "1.0"},
      {Type::Int32(), ""},
      {Type::Int32(), "1 2"},
      {Type::Int64(), "9223372036854775808"},
      {Type::Boolean(), "TRUE"},
      {Type::Double(), "inf"},
      {Type::Double(), "0x10"},
      {Type::Double(), "1e400.5"},
      {Type::DateTime(), "2020-01-01T08:00:00.00000001"},
      {Type::DateTime(), "0000-01-01T00:00:00Z"},
      {Type::Double(), "1e"},
      {Type::Double(), "."},
      {Type::DateTime(), "2020-01-01"},
  };
  for (const auto& [type, text] : refused) {
    SCOPED_TRACE(text);
    EXPECT_THROW(xsd_value::Parse(text, type), FormatException);
  }
}

}  // namespace
}  // namespace dataset
