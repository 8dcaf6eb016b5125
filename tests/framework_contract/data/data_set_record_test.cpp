// A data set's serialization record: schema text plus rows with states and original values, through
// the record's byte form and back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>

namespace dataset::testing {
namespace {

// Goes all the way through the byte vector, so a value that lives in the record object but is lost
// in its bytes still shows up as a difference. The result is a new set owned by the caller.
std::unique_ptr<DataSet> RoundTrip(const DataSet& set) {
  std::vector<uint8_t> bytes = WriteRecord(DataSetSerializer::Serialize(set));
  return DataSetSerializer::Deserialize<DataSet>(ReadRecord(bytes), StreamingContext());
}

TEST(DataSetRecord, RowsInEveryStateComeBack) {
  Shop s;
  s.Add("C1", "Ann", 1);
  s.Add("C2", "Bob", 2);
  s.Add("C3", "Cy", 3);
  // Has to come before the edits: it makes C1 to C3 Unchanged, so the edit and the delete leave
  // rows with originals, while C4, added later, stays Added.
  s.customers->AcceptChanges();
  s.customers->get_Rows().Find(Object("C2"))->set_Item(s.age, Object(20));  // Modified
  s.customers->get_Rows().Find(Object("C3"))->Delete();                     // Deleted
  s.Add("C4", "Dee", 4);                                                     // Added
  std::unique_ptr<DataSet> copy = RoundTrip(s.set);
  EXPECT_EQ(copy->get_DataSetName(), "shop");
  Ref<DataTable> t = copy->get_Tables().get_Item("customer");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Dump(*t), Dump(*s.customers));
  EXPECT_EQ(t->get_PrimaryKey().size(), 1u);
  // The lower-case spelling finds C4, so key lookup works in the copy and ignores case.
  EXPECT_NE(t->get_Rows().Find(Object("c4")), nullptr);
}

TEST(DataSetRecord, RecordNamingAMissingTableIsRefused) {
  Shop s;
  s.Add("C1", "Ann", 1);
  SerializationInfo info = DataSetSerializer::Serialize(s.set);
  SerializationInfo without;
  // Keeps every entry name and swaps only the value of XmlSchema, so the row entries still refer
  // to a table that the schema no longer declares.
  for (const SerializationEntry& e : info)
    without.AddValue(e.get_Name(), e.get_Name() == "XmlSchema" ? SerializationValue(String()) : e.get_Value());
  EXPECT_THROW(DataSetSerializer::Deserialize<DataSet>(without, StreamingContext()), SerializationException);
}

// A plain data set that can load a record's rows into itself again, as a derived class may.
class ReloadingSet : public DataSet {
 public:
  ReloadingSet(const SerializationInfo& info, const StreamingContext& context) : DataSet(info, context) {}
  using DataSet::GetSerializationData;
};

// The record of s with the bytes of placeholder, inside the rows entry, replaced by text (of the
// same length, so that every length field stays right).
SerializationInfo WithRowBytes(const Shop& s, std::string_view placeholder, std::string_view text) {
  SerializationInfo info = DataSetSerializer::Serialize(s.set);
  SerializationInfo out;
  for (const SerializationEntry& e : info) {
    if (e.get_Name() != "Data.Table.0.Rows") {
      out.AddValue(e.get_Name(), e.get_Value());
      continue;
    }
    std::vector<uint8_t> bytes = info.GetBytes(e.get_Name());
    auto at = std::search(bytes.begin(), bytes.end(), placeholder.begin(), placeholder.end());
    EXPECT_NE(at, bytes.end());
    std::copy(text.begin(), text.end(), at);
    out.AddValue(e.get_Name(), std::move(bytes));
  }
  return out;
}

TEST(DataSetRecord, TextThatIsNotUtf8IsRefusedAndNothingIsLoaded) {
  // The second row's name is ill-formed; the first row had already been loaded.
  const std::string_view cases[] = {
      "\xFF",              // never a UTF-8 byte
      "\xC0\xAF",          // overlong form of '/'
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xE2\x82",          // a sequence cut short
      "\x80",              // a lone continuation byte
  };
  for (std::string_view bad : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(bad)));
    const std::string placeholder(bad.size(), '#');
    Shop source;
    source.Add("C5", "Eve", 5);
    source.Add("C6", ("B" + placeholder + "b").c_str(), 6);
    SerializationInfo record = WithRowBytes(source, placeholder, bad);

    Shop existing;
    existing.Add("C1", "Ann", 1);
    ReloadingSet target(DataSetSerializer::Serialize(existing.set), StreamingContext());
    const std::string before = Dump(*target.get_Tables().get_Item("customer"));
    try {
      target.GetSerializationData(record, StreamingContext());
      ADD_FAILURE() << "the record was accepted";
    } catch (const SerializationException& e) {
      EXPECT_THAT(e.what(), ::testing::AllOf(::testing::HasSubstr("row 1"), ::testing::HasSubstr("'name'"),
                                             ::testing::HasSubstr("'customer'"), ::testing::HasSubstr("UTF-8")));
    }
    EXPECT_EQ(Dump(*target.get_Tables().get_Item("customer")), before);
    EXPECT_THROW(DataSetSerializer::Deserialize<DataSet>(record, StreamingContext()), SerializationException);
  }
}

TEST(DataSetRecord, WellFormedUnusualTextIsText) {
  // NUL, noncharacters and the last code point are well-formed UTF-8 and come back unchanged.
  const std::string_view cases[] = {
      std::string_view("\0", 1),
      "\xEF\xBF\xBF",      // U+FFFF
      "\xEF\xB7\x90",      // U+FDD0
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    const std::string placeholder(text.size(), '#');
    Shop source;
    source.Add("C1", ("<" + placeholder + ">").c_str(), 1);
    std::unique_ptr<DataSet> copy =
        DataSetSerializer::Deserialize<DataSet>(WithRowBytes(source, placeholder, text), StreamingContext());
    Ref<DataRow> row = copy->get_Tables().get_Item("customer")->get_Rows().Find(Object("C1"));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(Cast<String>(row->get_Item("name")).str(), "<" + std::string(text) + ">");
  }
}

// Rows of a record go into the key indexes as they load when a handler or a derived table's hook may
// look them up, and all at once at the end otherwise; either way the keys end up the same.
class LookingUpTable : public DataTable {
 public:
  std::vector<bool> found;

 protected:
  void OnRowChanged(const DataRowChangeEventArgs& e) override {
    DataTable::OnRowChanged(e);
    found.push_back(get_Rows().Find(e.get_Row()->get_Item("id")) == e.get_Row());
  }
};

TEST(DataSetRecord, RowsCanBeLookedUpFromEveryRowEventWhileTheyLoad) {
  Shop source;
  for (int i = 0; i < 5; ++i) source.Add(("C" + std::to_string(i)).c_str(), "Ann", i);
  const SerializationInfo record = DataSetSerializer::Serialize(source.set);

  {  // a handler of the plain table
    Shop empty;
    ReloadingSet target(DataSetSerializer::Serialize(empty.set), StreamingContext());
    Ref<DataTable> t = target.get_Tables().get_Item("customer");
    std::vector<bool> found;
    t->add_RowChanged(DataRowChangeEventHandler([&](ReferenceObject*, const DataRowChangeEventArgs& e) {
      found.push_back(t->get_Rows().Find(e.get_Row()->get_Item("id")) == e.get_Row());
    }));
    target.GetSerializationData(record, StreamingContext());
    EXPECT_EQ(found, std::vector<bool>(5, true));
  }
  {  // a derived table's hook, with no handler at all
    struct Target : DataSet {
      using DataSet::GetSerializationData;
    } target;
    target.set_DataSetName(String("shop"));
    Ref<LookingUpTable> t = MakeRef<LookingUpTable>();
    t->set_TableName(String("customer"));
    Ref<DataColumn> id = t->get_Columns().Add(String("id"), Type::String());
    t->get_Columns().Add(String("name"), Type::String());
    t->get_Columns().Add(String("age"), Type::Int32());
    t->get_Constraints().Add(MakeRef<UniqueConstraint>(String("pk"), id.get(), true));
    target.get_Tables().Add(t);
    target.GetSerializationData(record, StreamingContext());
    EXPECT_EQ(t->found, std::vector<bool>(5, true));
  }
}

// A text loaded into a column of another type is refused as a value of the wrong type, naming the
// row, and nothing of the record stays (the rows before it included).
TEST(DataSetRecord, TextsForColumnsOfOtherTypesAreRefused) {
  DataSet texts(String("shop"));
  Ref<DataTable> t = texts.get_Tables().Add(String("customer"));
  t->get_Columns().Add(String("id"), Type::String());
  t->get_Columns().Add(String("name"), Type::String());
  t->get_Columns().Add(String("age"), Type::String());
  t->get_Rows().Add({Object("C1"), Object("Ann"), DBNull});
  t->get_Rows().Add({Object("C2"), Object("Bob"), Object("41")});

  Shop empty;
  ReloadingSet target(DataSetSerializer::Serialize(empty.set), StreamingContext());
  try {
    target.GetSerializationData(DataSetSerializer::Serialize(texts), StreamingContext());
    ADD_FAILURE() << "a text was loaded into a number column";
  } catch (const SerializationException& e) {
    EXPECT_THAT(e.what(), ::testing::AllOf(::testing::HasSubstr("row 1"), ::testing::HasSubstr("'age'")));
  }
  EXPECT_EQ(target.get_Tables().get_Item("customer")->get_Rows().get_Count(), 0);
}

TEST(DataSetRecord, KeysLoadedAtOnceAreFoundAndRepeatsAreRefused) {
  Shop source;
  for (int i = 0; i < 300; ++i) source.Add(("C" + std::to_string(i)).c_str(), "Ann", i);
  std::unique_ptr<DataSet> copy = RoundTrip(source.set);
  Ref<DataTable> t = copy->get_Tables().get_Item("customer");
  for (int i = 0; i < 300; ++i) {
    Ref<DataRow> row = t->get_Rows().Find(Object(("c" + std::to_string(i)).c_str()));
    ASSERT_NE(row, nullptr) << i;
    EXPECT_EQ(Cast<int32_t>(row->get_Item("age")), i);
  }
  EXPECT_THROW(t->get_Rows().Add({Object("C7"), Object("Bob"), Object(1)}), ConstraintException);

  // Against rows the set had before: refused, and nothing of the record stays.
  Shop existing;
  existing.Add("C150", "Old", 1);
  ReloadingSet target(DataSetSerializer::Serialize(existing.set), StreamingContext());
  const std::string before = Dump(*target.get_Tables().get_Item("customer"));
  EXPECT_THROW(target.GetSerializationData(DataSetSerializer::Serialize(source.set), StreamingContext()),
               ConstraintException);
  EXPECT_EQ(Dump(*target.get_Tables().get_Item("customer")), before);
  EXPECT_EQ(target.get_Tables().get_Item("customer")->get_Rows().Find(Object("C150"))->get_Item("name"), Object("Old"));
}

}  // namespace
}  // namespace dataset::testing
