// Tables of one name in two namespaces: two tables wherever the framework matches a table (merge,
// schema reading, serialization records), and no XML Schema can describe them both.
#include <gtest/gtest.h>

#include <sstream>

#include "data_fixture.h"
#include "xml_fixture.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>

namespace dataset::testing {
namespace {

// Adds table "t" in namespace ns: id String (primary key), and in "urn:b" also n Int32; with a row
// whose id is key unless key is null.
Ref<DataTable> AddT(DataSet& set, const char* ns, const char* key) {
  auto t = MakeRef<DataTable>(String("t"));
  t->set_Namespace(String(ns));
  auto id = t->get_Columns().Add(String("id"));
  t->set_PrimaryKey({id.get()});
  if (std::string_view(ns) == "urn:b") t->get_Columns().Add(String("n"), Type::Int32());
  set.get_Tables().Add(t);
  if (key) t->get_Rows().Add({Object(key)});
  return t;
}

// Data set "set" in namespace "urn:set" holding t in "urn:a" (row A1) and t in "urn:b" (row B1).
std::unique_ptr<DataSet> TwoTs() {
  auto set = std::make_unique<DataSet>(String("set"));
  set->set_Namespace(String("urn:set"));
  AddT(*set, "urn:a", "A1");
  AddT(*set, "urn:b", "B1");
  return set;
}

// Snapshot without its first line (the data set's settings): the tables, columns, keys and rows.
std::string TablesOf(const DataSet& set) {
  const std::string s = Snapshot(set);
  return s.substr(s.find('\n') + 1);
}

// The two tables as a schema may declare them (and as this framework once wrote them): two elements
// "t" in the data set's content, told apart by qd:Namespace. XML Schema forbids it, yet the reader
// takes it; KEY stands for identity constraints.
std::string TwoTsSchema(const std::string& key = "") {
  return R"(<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" id="set" targetNamespace="urn:set"
    elementFormDefault="qualified" xmlns="urn:set" xmlns:mstns="urn:set"
    xmlns:qd="http://quillomar.dev/schemas/dataset">
  <xs:element name="set" qd:IsDataSet="true">
    <xs:complexType>
      <xs:choice minOccurs="0" maxOccurs="unbounded">
        <xs:element name="t" qd:Namespace="urn:a"><xs:complexType><xs:sequence>
          <xs:element name="id" type="xs:string"/>
        </xs:sequence></xs:complexType></xs:element>
        <xs:element name="t" qd:Namespace="urn:b"><xs:complexType><xs:sequence>
          <xs:element name="id" type="xs:string"/><xs:element name="n" type="xs:int" minOccurs="0"/>
        </xs:sequence></xs:complexType></xs:element>
      </xs:choice>
    </xs:complexType>)" +
         key + R"(
  </xs:element>
</xs:schema>)";
}

void ReadSchema(DataSet& set, const std::string& text) {
  std::istringstream in(text);
  set.ReadXmlSchema(in);
}

TEST(TablesOfOneName, MergeMatchesByNameAndNamespace) {
  std::unique_ptr<DataSet> src = TwoTs();
  struct Case {
    const char* label;
    void (*target)(DataSet&);
  };
  for (const Case& c : {Case{"into an empty set", [](DataSet&) {}},
                        Case{"into a set that holds only the first", [](DataSet& s) { AddT(s, "urn:a", nullptr); }}}) {
    SCOPED_TRACE(c.label);
    DataSet target;
    c.target(target);
    target.Merge(*src);
    EXPECT_EQ(TablesOf(target), TablesOf(*src));
  }
  // A source table of a namespace the target lacks is missing there, whatever its name.
  DataSet target;
  AddT(target, "urn:a", nullptr);
  EXPECT_THROW(target.Merge(*src, false, MissingSchemaAction::Error), MissingSchemaException);
  target.Merge(*src, false, MissingSchemaAction::Ignore);
  EXPECT_EQ(target.get_Tables().get_Count(), 1);
  EXPECT_EQ(Dump(*target.get_Tables().get_Item("t", "urn:a")), "Added:A1\n");
}

TEST(TablesOfOneName, SchemaReadingMatchesByNameAndNamespace) {
  const std::string two =
      "table t {urn:a}\n  id:String:1:required\n"
      "table t {urn:b}\n  id:String:1:required\n  n:Int32:1\n";
  DataSet fresh;
  ReadSchema(fresh, TwoTsSchema());
  EXPECT_EQ(TablesOf(fresh), two);

  // A schema's table in the data set's own namespace is not the target's table of that name in another.
  DataSet target(String("set"));
  target.set_Namespace(String("urn:set"));
  AddT(target, "urn:a", "A1");
  DataSet other(String("set"));
  other.set_Namespace(String("urn:set"));
  other.get_Tables().Add(String("t"))->get_Columns().Add(String("z"));
  ReadSchema(target, other.GetXmlSchema());
  EXPECT_EQ(TablesOf(target),
            "table t {urn:a}\n  id:String:1:required\n  constraint Constraint1\nAdded:A1\n"
            "table t {urn:set}\n  z:String:1\n");

  // Declared alike, the two tables cannot be told apart by a selector: refused, nothing changes.
  DataSet refused;
  const std::string key = R"(<xs:key name="k"><xs:selector xpath="mstns:t"/><xs:field xpath="mstns:id"/></xs:key>)";
  EXPECT_THROW(ReadSchema(refused, TwoTsSchema(key)), XmlSchemaException);
  EXPECT_EQ(refused.get_Tables().get_Count(), 0);
}

TEST(TablesOfOneName, RecordRowsGoToTheTableOfTheirNamespace) {
  DataSet b(String("set"));
  b.set_Namespace(String("urn:set"));
  AddT(b, "urn:b", "B1");
  const SerializationInfo rows = DataSetSerializer::Serialize(b);
  // The rows of b under another schema text.
  auto with_schema = [&](const std::string& schema) {
    SerializationInfo info;
    for (const SerializationEntry& e : rows)
      info.AddValue(e.get_Name(), e.get_Name() == "XmlSchema" ? SerializationValue(String(schema)) : e.get_Value());
    return info;
  };

  std::unique_ptr<DataSet> both = DataSetSerializer::Deserialize<DataSet>(with_schema(TwoTsSchema()), {});
  EXPECT_EQ(TablesOf(*both),
            "table t {urn:a}\n  id:String:1:required\n"
            "table t {urn:b}\n  id:String:1:required\n  n:Int32:1\nAdded:B1,null\n");

  // A data set with t in "urn:a" only has no table for these rows.
  DataSet a(String("set"));
  a.set_Namespace(String("urn:set"));
  AddT(a, "urn:a", nullptr);
  EXPECT_THROW(DataSetSerializer::Deserialize<DataSet>(with_schema(a.GetXmlSchema()), {}), SerializationException);
}

TEST(TablesOfOneName, NoXmlSchemaDescribesBoth) {
  std::unique_ptr<DataSet> set = TwoTs();
  EXPECT_THROW(set->GetXmlSchema(), InvalidOperationException);
  EXPECT_THROW(DataSetSerializer::Serialize(*set), InvalidOperationException);
  std::ostringstream out;
  EXPECT_THROW(set->WriteXml(out, XmlWriteMode::WriteSchema), InvalidOperationException);
  // The data document needs no schema: it carries each row in its table's namespace.
  std::unique_ptr<DataSet> copy = set->Clone();
  ReadBytes(*copy, set->GetXml());
  EXPECT_EQ(TablesOf(*copy), TablesOf(*set));
  // Tables of different names in different namespaces are described as before.
  set->get_Tables().get_Item("t", "urn:b")->set_TableName(String("u"));
  EXPECT_NO_THROW(set->GetXmlSchema());
}

}  // namespace
}  // namespace dataset::testing
