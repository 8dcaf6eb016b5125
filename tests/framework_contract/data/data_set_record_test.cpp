// A data set's serialization record: schema text plus rows with states and original values, through
// the record's byte form and back.
#include <gtest/gtest.h>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>

namespace dataset::testing {
namespace {

std::unique_ptr<DataSet> RoundTrip(const DataSet& set) {
  std::vector<uint8_t> bytes = WriteRecord(DataSetSerializer::Serialize(set));
  return DataSetSerializer::Deserialize<DataSet>(ReadRecord(bytes), StreamingContext());
}

TEST(DataSetRecord, RowsInEveryStateComeBack) {
  Shop s;
  s.Add("C1", "Ann", 1);
  s.Add("C2", "Bob", 2);
  s.Add("C3", "Cy", 3);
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
  EXPECT_NE(t->get_Rows().Find(Object("c4")), nullptr);
}

TEST(DataSetRecord, RecordNamingAMissingTableIsRefused) {
  Shop s;
  s.Add("C1", "Ann", 1);
  SerializationInfo info = DataSetSerializer::Serialize(s.set);
  SerializationInfo without;
  for (const SerializationEntry& e : info)
    without.AddValue(e.get_Name(), e.get_Name() == "XmlSchema" ? SerializationValue(String()) : e.get_Value());
  EXPECT_THROW(DataSetSerializer::Deserialize<DataSet>(without, StreamingContext()), SerializationException);
}

}  // namespace
}  // namespace dataset::testing
