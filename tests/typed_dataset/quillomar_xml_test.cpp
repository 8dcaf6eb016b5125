// Quillomar through XML serialization: ReadXmlSerializable, GetSchemaSerializable, and reading a
// data document a slice at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <quillomar/framework_contract/data/data_set_xml_serializer.h>
#include <quillomar/framework_contract/data/xml_data_reader.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/string_reader.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

using dataset::DataSetXmlSerializer;
using dataset::String;
using My::Quillomar;

// The values are ones XML easily alters: a leading space, a CR LF pair that a parser turns into a
// single LF unless it is escaped, an empty string that must not become null, and a time with 5
// milliseconds.
void AddClient(Quillomar::clientDataTable& t, const char* id, int32_t money) {
  t.AddclientRow(id, " 王伟\r\n", "男", 30, "", "138", dataset::DateTime(2020, 1, 1, 8, 0, 0, 5), "A类", 1, money,
                 0);
}

std::string Serialized(const dataset::DataSet& set) {
  std::string xml;
  dataset::XmlTextWriter w(xml);
  DataSetXmlSerializer::Write(set, w);
  return xml;
}

// Reading replaces what the set held. If it throws, the former tables are already gone, as
// UnreadableXmlLeavesTheDataSetEmpty checks.
void ReadInto(dataset::DataSet& set, const std::string& xml) {
  dataset::StringReader text(xml);
  dataset::XmlTextReader r(text);
  DataSetXmlSerializer::Read(set, r);
}

std::string SchemaText(const dataset::XmlSchema& s) {
  std::string out;
  dataset::XmlTextWriter w(out);
  s.Write(w);
  return out;
}

// Handlers are bound to the address of a Counter, so the count is read from the same object after
// the rows have changed.
struct Counter {
  int calls = 0;
  void On(dataset::ReferenceObject*, const Quillomar::clientRowChangeEvent&) { ++calls; }
};

TEST(QuillomarXml, ReloadReplacesEverythingWithWhatTheXmlCarries) {
  Quillomar source;
  AddClient(*source.get_client(), "C1", 10);
  AddClient(*source.get_client(), "C2", 20);
  // Accepting here gives C1 and C2 original values, so the next lines leave C2 modified, C1
  // deleted and C3 added.
  source.AcceptChanges();
  source.get_client()->FindByclientid("C2")->set_clientmoney(21);
  source.get_client()->FindByclientid("C1")->Delete();
  AddClient(*source.get_client(), "C3", 30);
  const std::string xml = Serialized(source);

  Quillomar target;
  // The extra table and the row "OLD" are there to be lost: a read that merged into the target
  // would leave one of them behind.
  target.get_Tables().Add(String("extra"));
  AddClient(*target.get_client(), "OLD", 1);
  Counter counter;
  Quillomar::clientDataTable* before = target.get_client();
  // Holds the former table after the data set lets go of it. Otherwise the new table could be
  // allocated at the same address, and comparing the two pointers would prove nothing.
  dataset::Ref<dataset::DataTable> keep(before);
  before->add_clientRowChanged(Quillomar::clientRowChangeEventHandler(&counter, &Counter::On));
  ReadInto(target, xml);
  EXPECT_EQ(Serialized(target), xml);  // exact: schema, rows, states, original values

  EXPECT_EQ(target.get_Tables().get_Count(), 1);
  Quillomar::clientDataTable* after = target.get_client();
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after, before);  // a new table object; the subscription stayed with the former one
  // The count includes the deleted C1, which is why three rows are expected though only C2 and C3
  // have current values.
  EXPECT_EQ(after->get_Count(), 3);
  EXPECT_EQ(after->FindByclientid("old"), nullptr);
  auto c2 = after->FindByclientid("c2");
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->get_RowState(), dataset::DataRowState::Modified);
  EXPECT_EQ(c2->get_clientmoney(), 21);
  EXPECT_EQ(c2->get_clientname(), " 王伟\r\n");
  EXPECT_EQ(c2->get_clientdef(), "");
  EXPECT_EQ(c2->get_clientlog(), dataset::DateTime(2020, 1, 1, 8, 0, 0, 5));
  EXPECT_EQ(after->FindByclientid("C3")->get_RowState(), dataset::DataRowState::Added);
  int deleted = 0;
  for (dataset::DataRow* r : after->get_Rows()) deleted += r->get_RowState() == dataset::DataRowState::Deleted;
  EXPECT_EQ(deleted, 1);
  // An edit on the new table would raise its row event, so a count of zero covers both the loading
  // and this later change.
  after->FindByclientid("C3")->set_clientmoney(31);
  EXPECT_EQ(counter.calls, 0);
}

TEST(QuillomarXml, XmlWithoutClientLeavesNoClient) {
  dataset::DataSet other(String("Other"));
  other.get_Tables().Add(String("orders"))->get_Columns().Add(String("no"), dataset::Type::Int32());
  Quillomar target;
  // The target starts with its own client table, and reading takes it away because the XML does
  // not describe one.
  ReadInto(target, Serialized(other));
  EXPECT_EQ(target.get_client(), nullptr);
  EXPECT_EQ(target.get_DataSetName(), "Other");
  EXPECT_NE(target.get_Tables().get_Item("orders"), nullptr);
}

TEST(QuillomarXml, UnreadableXmlLeavesTheDataSetEmpty) {
  Quillomar target;
  AddClient(*target.get_client(), "C1", 10);
  // Both elements are left open, so the failure comes while reading. The row C1 is not restored
  // afterwards, and get_client() is null instead of pointing at the removed table.
  EXPECT_THROW(ReadInto(target, "<Quillomar><client>"), dataset::XmlException);
  EXPECT_EQ(target.get_Tables().get_Count(), 0);  // Reset ran before the reading failed
  EXPECT_EQ(target.get_client(), nullptr);
}

TEST(QuillomarXml, EverySchemaIsMadeAnew) {
  Quillomar q;
  std::unique_ptr<dataset::XmlSchema> first = DataSetXmlSerializer::GetSchema(q);
  // The table is added between the two calls and before either schema is written out, so the first
  // text would contain "archive" if that schema still followed the live data set.
  q.get_Tables().Add(String("archive"))->get_Columns().Add(String("note"));
  std::unique_ptr<dataset::XmlSchema> second = DataSetXmlSerializer::GetSchema(q);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first.get(), second.get());
  const std::string a = SchemaText(*first), b = SchemaText(*second);
  EXPECT_NE(a.find("clientdely"), std::string::npos);
  EXPECT_EQ(a.find("archive"), std::string::npos);
  EXPECT_NE(b.find("archive"), std::string::npos);
}

}  // namespace

namespace {

// The typed table's events are row events too: a subscriber sees each row join, so a read with one
// is never sliced; without one it is, and gives the same clients.
TEST(QuillomarXml, ReadsSlicedOnlyWithoutTypedSubscribers) {
  Quillomar source;
  for (int i = 0; i < 40; ++i)
    source.get_client()->AddclientRow(("C" + std::to_string(i)).c_str(), "王伟", "男", 30, "", "138",
                                      dataset::DateTime(2020, 1, 1, 8, 0, 0, 5), "A类", 1, i, 0);
  std::string xml;
  {
    dataset::XmlTextWriter w(xml);
    // Only rows are written. The targets therefore fill the client table they already have, and a
    // subscription made before the read stays attached, unlike in ReadInto, which replaces the
    // table.
    source.WriteXml(w, dataset::XmlWriteMode::IgnoreSchema);
  }
  auto read = [&](Quillomar& target, size_t slice) {
    // A slice of 0 passes SIZE_MAX first to get an unsliced read. A slice of 200 passes 0 first,
    // so that even this small document is cut.
    dataset::internal::XmlDataReader::SetSlicingForTesting(slice == 0 ? SIZE_MAX : 0, slice);
    dataset::StringReader text(xml);
    dataset::XmlTextReader r(text);
    target.ReadXml(r, dataset::XmlReadMode::IgnoreSchema);
    const bool sliced = dataset::internal::XmlDataReader::LastReadWasSlicedForTesting();
    // The setting is static and would carry over to later reads, so it is put back to 0, 0 once
    // the result of this read has been taken.
    dataset::internal::XmlDataReader::SetSlicingForTesting(0, 0);
    return sliced;
  };
  Quillomar whole, sliced, watched;
  EXPECT_FALSE(read(whole, 0));
  EXPECT_TRUE(read(sliced, 200));
  Counter counter;
  watched.get_client()->add_clientRowChanged(Quillomar::clientRowChangeEventHandler(&counter, &Counter::On));
  // Uses the same slice of 200 as the sliced read, so the subscriber is the only thing that can
  // account for the different answer.
  EXPECT_FALSE(read(watched, 200));
  EXPECT_EQ(counter.calls, 40);
  EXPECT_EQ(Serialized(sliced), Serialized(whole));
  EXPECT_EQ(Serialized(watched), Serialized(whole));
  // C39 is the last row written, so finding it with its own money value shows that the end of the
  // document was read too.
  ASSERT_NE(sliced.get_client()->FindByclientid("C39"), nullptr);
  EXPECT_EQ(sliced.get_client()->FindByclientid("C39")->get_clientmoney(), 39);
}

}  // namespace
