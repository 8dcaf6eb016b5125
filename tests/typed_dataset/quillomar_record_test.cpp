// Quillomar from a serialization record: the schema path, the built-in path, and the rows.
#include <gtest/gtest.h>

#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/data/unique_constraint.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/typed_dataset/quillomar.h>

namespace {

using dataset::DataRowState;
using dataset::DataSetSerializer;
using dataset::SerializationInfo;
using dataset::String;
using My::Quillomar;

// Rows differ only in id and money, the two fields that Rows() also prints from the original
// version.
void AddClient(Quillomar::clientDataTable& t, const char* id, int32_t money) {
  t.AddclientRow(id, "王伟", "男", 30, "普通读者", "13800000000", dataset::DateTime(2020, 1, 1, 8, 0, 0), "A类", 1,
                 money, 0);
}

// Renders each row as its state, its current values and its original key and money, so two tables
// can be compared as one string. A row C2 changed from 20 to 21 prints "C2,21" among the current
// values and "C2,20" after "|orig:".
std::string Rows(Quillomar::clientDataTable& t) {
  std::string s;
  for (dataset::DataRow* r : t.get_Rows()) {
    s += dataset::ToString(r->get_RowState());
    // A deleted row has no current version to read, so it shows only its state and the original
    // part.
    if (r->get_RowState() != DataRowState::Deleted) {
      auto* c = static_cast<Quillomar::clientRow*>(r);
      s += ":" + c->get_clientid().str() + "," + std::to_string(c->get_clientmoney()) + "," +
           c->get_clientlog().ToXmlString() + "," + c->get_clientname().str();
    }
    // A row still in the Added state has no original version and skips this part. Columns 0 and 9
    // are clientid and clientmoney, read by position because the typed getters take no version.
    if (r->HasVersion(dataset::DataRowVersion::Original))
      s += "|orig:" + dataset::Cast<String>(r->get_Item(r->get_Table()->get_Columns()[0], dataset::DataRowVersion::Original)).str() + "," +
           std::to_string(dataset::Cast<int32_t>(r->get_Item(r->get_Table()->get_Columns()[9], dataset::DataRowVersion::Original)));
    s += " ";
  }
  return s;
}

// Goes through real bytes and not just the in-memory record, so the byte format is tested along
// with the loading. Whatever either step throws reaches the caller, which the tests of broken
// records rely on.
std::unique_ptr<Quillomar> ThroughBytes(const SerializationInfo& info) {
  std::vector<uint8_t> bytes = dataset::WriteRecord(info);
  return DataSetSerializer::Deserialize<Quillomar>(dataset::ReadRecord(bytes), dataset::StreamingContext());
}

// A record whose schema entry is replaced by value.
SerializationInfo WithSchema(const SerializationInfo& info, const dataset::SerializationValue& value) {
  // The copy keeps the order and names of the entries and leaves info untouched, so one good
  // record can serve several variants. A record with no "XmlSchema" entry is copied unchanged.
  SerializationInfo out;
  for (const dataset::SerializationEntry& e : info) out.AddValue(e.get_Name(), e.get_Name() == "XmlSchema" ? value : e.get_Value());
  return out;
}

// AcceptChanges has to come between the first three rows and the edits: it makes C1 to C3
// unchanged with original values, so that the later steps yield one row each in the states
// Unchanged, Modified, Deleted and Added.
TEST(QuillomarRecord, EveryRowStateSurvivesBytes) {
  Quillomar q;
  auto& t = *q.get_client();
  AddClient(t, "C1", 10);
  AddClient(t, "C2", 20);
  AddClient(t, "C3", 30);
  q.AcceptChanges();
  t.FindByclientid("C2")->set_clientmoney(21);
  t.FindByclientid("C3")->Delete();
  AddClient(t, "C4", 40);
  std::unique_ptr<Quillomar> copy = ThroughBytes(DataSetSerializer::Serialize(q));
  EXPECT_EQ(copy->get_DataSetName(), "Quillomar");
  EXPECT_EQ(copy->get_Namespace(), Quillomar::kNamespaceUri);
  EXPECT_EQ(copy->get_Locale().Name(), "zh-CN");
  EXPECT_FALSE(copy->get_CaseSensitive());
  EXPECT_TRUE(copy->get_EnforceConstraints());
  Quillomar::clientDataTable* ct = copy->get_client();
  ASSERT_NE(ct, nullptr);
  EXPECT_NE(ct, q.get_client());
  EXPECT_EQ(ct->get_Columns().get_Count(), 11);
  ASSERT_NE(ct->get_PrimaryKeyConstraint(), nullptr);
  EXPECT_EQ(ct->get_PrimaryKeyConstraint()->get_ConstraintName(), "Constraint1");
  // Compares states and original values as well, so a load that accepted all rows, or dropped the
  // deleted C3, would fail here.
  EXPECT_EQ(Rows(*ct), Rows(t));
  // The lower-case key checks that the restored index still ignores case, in line with the
  // CaseSensitive value above.
  auto c2 = ct->FindByclientid("c2");
  ASSERT_NE(c2, nullptr);
  EXPECT_EQ(c2->get_clientmoney(), 21);  // read through a bound handle
  c2->set_clientname("李娜");              // write through one
  // C4 arrived through the record, so the refusal shows that loaded rows take part in the key
  // constraint and not just rows added later.
  EXPECT_THROW(AddClient(*ct, "c4", 1), dataset::ConstraintException);
}

// The record comes from a plain DataSet whose settings all differ from those of a new Quillomar,
// so any built-in value that won over the schema text would be seen.
TEST(QuillomarRecord, SchemaTextGivesItsOwnSettings) {
  dataset::DataSet other(String("Elsewhere"));
  other.set_Prefix(String("el"));
  other.set_Namespace(String("urn:elsewhere"));
  other.set_Locale(dataset::CultureInfo("tr-TR"));
  other.set_CaseSensitive(true);
  other.set_EnforceConstraints(false);
  auto client = other.get_Tables().Add(String("client"));
  auto id = client->get_Columns().Add(String("clientid"), dataset::Type::String());
  client->set_PrimaryKey({id.get()});
  client->get_Rows().Add({dataset::Object("x1")});
  std::unique_ptr<Quillomar> q = ThroughBytes(DataSetSerializer::Serialize(other));
  EXPECT_EQ(q->get_DataSetName(), "Elsewhere");
  EXPECT_EQ(q->get_Prefix(), "el");
  EXPECT_EQ(q->get_Namespace(), "urn:elsewhere");
  EXPECT_EQ(q->get_Locale().Name(), "tr-TR");
  EXPECT_TRUE(q->get_CaseSensitive());
  EXPECT_FALSE(q->get_EnforceConstraints());
  // The plain table named "client" comes back as the typed table, matched by name although it has
  // only one column.
  ASSERT_NE(q->get_client(), nullptr);
  EXPECT_EQ(q->get_client()->get_Count(), 1);
  EXPECT_EQ(q->get_client()->get_Item(0)->get_clientid(), "x1");
  EXPECT_THROW(q->get_client()->get_Item(0)->get_clientage(), dataset::ArgumentNullException);  // no such column
}

// The typed data set does not add its own client table when the schema lacks one. Callers must
// expect get_client() to be null after loading such a record.
TEST(QuillomarRecord, SchemaWithoutClientGivesNoClient) {
  dataset::DataSet other(String("Other"));
  other.get_Tables().Add(String("orders"))->get_Columns().Add(String("no"), dataset::Type::Int32());
  std::unique_ptr<Quillomar> q = ThroughBytes(DataSetSerializer::Serialize(other));
  EXPECT_EQ(q->get_client(), nullptr);
  EXPECT_EQ(q->get_DataSetName(), "Other");
  EXPECT_NE(q->get_Tables().get_Item("orders"), nullptr);
}

TEST(QuillomarRecord, NullSchemaTakesTheBuiltInPath) {
  Quillomar q;
  AddClient(*q.get_client(), "C1", 10);
  // The entry stays in place but holds a default String, so the record describes no tables and the
  // client table must come from the class itself. Leaving the entry out altogether is an error, as
  // the empty record in BrokenRecordsRaiseAndLeaveNothing shows.
  SerializationInfo info = WithSchema(DataSetSerializer::Serialize(q), dataset::SerializationValue(String()));
  std::unique_ptr<Quillomar> copy = ThroughBytes(info);
  EXPECT_EQ(copy->get_DataSetName(), "Quillomar");
  ASSERT_NE(copy->get_client(), nullptr);
  EXPECT_EQ(copy->get_client()->get_Count(), 1);
  EXPECT_EQ(copy->get_client()->FindByclientid("c1")->get_clientmoney(), 10);
}

TEST(QuillomarRecord, SchemaChangedIsSubscribedAfterLoading) {
  Quillomar q;
  std::unique_ptr<Quillomar> copy = ThroughBytes(DataSetSerializer::Serialize(q));
  ASSERT_NE(copy->get_client(), nullptr);
  // get_client() returns a stored pointer that is refreshed by the schema handler. If the loaded
  // copy had not subscribed, it would still point at the removed table.
  copy->get_Tables().Remove("client");
  EXPECT_EQ(copy->get_client(), nullptr);  // the removal reached SchemaChanged
}

// Each kind of damage has its own exception: malformed schema text, an entry of the wrong type,
// and a record with no entries.
TEST(QuillomarRecord, BrokenRecordsRaiseAndLeaveNothing) {
  Quillomar q;
  AddClient(*q.get_client(), "C1", 10);
  SerializationInfo good = DataSetSerializer::Serialize(q);
  EXPECT_THROW(ThroughBytes(WithSchema(good, dataset::SerializationValue(String("<not a schema")))), dataset::XmlException);
  EXPECT_THROW(ThroughBytes(WithSchema(good, dataset::SerializationValue(int32_t{5}))), dataset::InvalidCastException);
  SerializationInfo missing;
  EXPECT_THROW(ThroughBytes(missing), dataset::SerializationException);
}

}  // namespace

namespace {

// A typed row event handler may look rows up while a record loads into the data set: the rows then
// go into the key index one at a time, as they join.
struct ReloadingQuillomar : Quillomar {
  using dataset::DataSet::GetSerializationData;
};

TEST(QuillomarRecord, TypedHandlersFindRowsWhileTheyLoad) {
  Quillomar source;
  for (int i = 0; i < 4; ++i) AddClient(*source.get_client(), ("C" + std::to_string(i)).c_str(), i);
  const SerializationInfo record = DataSetSerializer::Serialize(source);
  // The handler must be attached before the rows arrive, so the test loads into an existing
  // object. Deserialize would create the data set itself and leave no moment to subscribe.
  ReloadingQuillomar target;
  Quillomar::clientDataTable& t = *target.get_client();
  std::vector<bool> found;
  auto sub = t.SubscribeclientRowChanged([&](dataset::ReferenceObject*, const Quillomar::clientRowChangeEvent& e) {
    found.push_back(t.FindByclientid(e.get_Row()->get_clientid()) == e.get_Row());
  });
  target.GetSerializationData(record, dataset::StreamingContext());
  // Four true values check two things: the event ran once per row, and each row could already be
  // found by its key when its event was raised.
  EXPECT_EQ(found, std::vector<bool>(4, true));
  EXPECT_NE(t.FindByclientid(String("c3")), nullptr);
}

}  // namespace
