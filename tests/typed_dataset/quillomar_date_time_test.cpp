// Local clientlog values of a Quillomar through its XML serialization (ReadXmlSerializable), in the
// machine's own time zone. CTest runs these tests (named *MachineZone*) once more under each of
// several TZ settings.
#include <gtest/gtest.h>

#include <string>

#include <quillomar/framework_contract/data/data_set_xml_serializer.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

using dataset::DateTime;
using dataset::DateTimeKind;
using My::Quillomar;

std::string Serialized(const dataset::DataSet& set) {
  std::string xml;
  dataset::XmlTextWriter w(xml);
  dataset::DataSetXmlSerializer::Write(set, w);
  return xml;
}

TEST(QuillomarXmlMachineZone, LocalClientlogsComeBackWithTheirTicksAndTheSameXml) {
  // The cases differ in kind and precision. The 1890 value lies before many zones had whole-hour
  // offsets and carries one extra tick, so rounding to seconds or milliseconds on the way through
  // the XML would show up. The last entry names no kind, so the default kind has to survive too.
  const DateTime logs[] = {DateTime(2024, 3, 1, 9, 30, 0, 0, DateTimeKind::Local),
                           DateTime(1890, 5, 1, 7, 0, 0, 0, DateTimeKind::Local).AddTicks(1),
                           DateTime(2024, 3, 1, 9, 30, 0, 0, DateTimeKind::Utc), DateTime(2024, 3, 1, 9, 30, 0)};
  Quillomar source;
  for (int i = 0; i < 4; ++i)
    source.get_client()->AddclientRow("C" + std::to_string(i), "Li", "m", 30, "", "138", logs[i], "A", 1, 2, 0);
  const std::string xml = Serialized(source);

  Quillomar target;
  dataset::StringReader text(xml);
  dataset::XmlTextReader reader(text);
  dataset::DataSetXmlSerializer::Read(target, reader);
  // Rows are found by key, so "C2" is checked against logs[2] whatever order the rows were read
  // in.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const DateTime back = target.get_client()->FindByclientid("C" + std::to_string(i))->get_clientlog();
    EXPECT_EQ(back.Ticks(), logs[i].Ticks());
    // Ticks alone would not notice a local time coming back as UTC with the same clock reading.
    EXPECT_EQ(back.Kind(), logs[i].Kind());
  }
  EXPECT_EQ(Serialized(target), xml);
}

}  // namespace
