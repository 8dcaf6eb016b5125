// Date-times of every kind through the XML of a data set, in the machine's own time zone: rows in
// each write mode, original values of changed rows, and column defaults carried by the schema.
// CTest runs these tests (named *MachineZone*) once more under each of several TZ settings.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "data_fixture.h"
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include "xml_fixture.h"

namespace dataset::testing {
namespace {

DateTime Local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int64_t fraction_ticks = 0) {
  return DateTime(y, mo, d, h, mi, s, 0, DateTimeKind::Local).AddTicks(fraction_ticks);
}

// Local values where zones differ most: a recent one with a fraction, one under the local mean
// times of the nineteenth century (offsets with seconds), the first and last ticks of the range.
std::vector<DateTime> Values() {
  return {Local(2024, 3, 1, 9, 30),
          Local(2020, 6, 15, 8, 30, 0, 1'234'567),
          Local(1880, 7, 1, 12),
          DateTime(0, DateTimeKind::Local),
          DateTime::MaxValue().WithKind(DateTimeKind::Local),
          DateTime(2024, 3, 1, 9, 30, 0, 0, DateTimeKind::Utc),
          DateTime(2024, 3, 1, 9, 30, 0)};
}

// A store whose item i holds Values()[i] in its "when" column, and whose "when" default is Local.
Store MakeStore() {
  Store s;
  s.items->get_Columns().get_Item("when")->set_DefaultValue(Object(Local(2000, 1, 1, 12)));
  const std::vector<DateTime> values = Values();
  for (size_t i = 0; i < values.size(); ++i)
    s.Add(("C" + std::to_string(i)).c_str(), "n", 1)->set_Item("when", Object(values[i]));
  return s;
}

// The "when" values of a table, and (for rows that have them) their original values.
std::vector<Object> WhenValues(DataTable& t) {
  std::vector<Object> out;
  const DataColumn* when = t.get_Columns().get_Item("when").get();
  for (DataRow* r : t.get_Rows()) {
    out.push_back(r->get_Item(when));
    if (r->HasVersion(DataRowVersion::Original)) out.push_back(r->get_Item(when, DataRowVersion::Original));
  }
  return out;
}

TEST(XmlDataMachineZone, DateTimesKeepTicksAndKindAndWriteTheSameDocumentAgain) {
  for (XmlWriteMode mode : {XmlWriteMode::IgnoreSchema, XmlWriteMode::WriteSchema, XmlWriteMode::DiffGram}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Store a = MakeStore();
    if (mode == XmlWriteMode::DiffGram) {
      // Original values that are local as well.
      a.set->AcceptChanges();
      a.items->get_Rows()[0]->set_Item("when", Object(Local(2024, 3, 2, 10)));
      a.items->get_Rows()[2]->set_Item("when", Object(Local(1990, 1, 1)));
    }
    const std::string first = WriteString(*a.set, mode);

    DataSet fresh;
    Store same;
    DataSet& b = mode == XmlWriteMode::WriteSchema ? fresh : *same.set;
    ReadBytes(b, first);
    DataTable& items = *b.get_Tables().get_Item("item");
    EXPECT_EQ(WhenValues(items), WhenValues(*a.items));
    if (mode == XmlWriteMode::WriteSchema) {
      EXPECT_EQ(items.get_Columns().get_Item("when")->get_DefaultValue(), Object(Local(2000, 1, 1, 12)));
    }
    EXPECT_EQ(WriteString(b, mode), first);
  }
}

// A record carries the schema as text (with the default) and the values as ticks and kind.
TEST(XmlDataMachineZone, RecordsKeepTheLocalDefaultOfTheSchema) {
  Store a = MakeStore();
  std::vector<uint8_t> bytes = WriteRecord(DataSetSerializer::Serialize(*a.set));
  std::unique_ptr<DataSet> back = DataSetSerializer::Deserialize<DataSet>(ReadRecord(bytes), {});
  DataTable& items = *back->get_Tables().get_Item("item");
  EXPECT_EQ(items.get_Columns().get_Item("when")->get_DefaultValue(), Object(Local(2000, 1, 1, 12)));
  EXPECT_EQ(WhenValues(items), WhenValues(*a.items));
}

// A document from a machine in another zone: each offset names an instant, which arrives as this
// machine's local time of it (computed here with the C library, not with DateTime's own code).
TEST(XmlDataMachineZone, AnOffsetFromAnotherZoneArrivesAsTheLocalTimeOfItsInstant) {
  struct Case {
    const char* text;
    int64_t unix_seconds;  // the instant
  };
  const Case cases[] = {
      {"2024-03-01T09:30:00+08:00", 1'709'256'600},  // 2024-03-01T01:30:00Z
      {"2024-07-01T00:00:00-09:30", 1'719'826'200},  // 2024-07-01T09:30:00Z
      {"2024-12-31T24:00:00+14:00", 1'735'639'200},  // 2024-12-31T10:00:00Z
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Store s;
    ReadBytes(*s.set, std::string("<store xmlns='urn:store'><item><id>C1</id><name>n</name><when>") + c.text +
                          "</when></item></store>");
    const std::time_t t = c.unix_seconds;
    std::tm tm{};
    ASSERT_NE(localtime_r(&t, &tm), nullptr);
    EXPECT_EQ(s.items->get_Rows()[0]->get_Item("when"),
              Object(Local(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec)));
  }
}

}  // namespace
}  // namespace dataset::testing
