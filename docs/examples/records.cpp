// User guide, "XML and serialization records": a record of the data set, its bytes, and the data set
// rebuilt from them.
#include <cstdio>
#include <vector>

#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/typed_dataset/quillomar.h>

int main() {
  My::Quillomar set;
  set.get_client()->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001", dataset::DateTime(2024, 3, 1),
                                 "A类", 2, 120, 0);
  set.AcceptChanges();
  set.get_client()->FindByclientid("C0001")->set_clientmoney(150);  // now Modified, with original values

  // The record: "XmlSchema" holds the schema text, further entries the rows with their states.
  dataset::SerializationInfo info = dataset::DataSetSerializer::Serialize(set);
  for (const dataset::SerializationEntry& e : info) std::printf("entry %s\n", e.get_Name().c_str());

  // Its byte form, exact and checked; bounded on reading by dataset::RecordReadOptions.
  std::vector<uint8_t> bytes = dataset::WriteRecord(info);
  dataset::RecordReadOptions options;
  options.max_bytes = 16 << 20;
  dataset::SerializationInfo back = dataset::ReadRecord(bytes, options);

  // A Quillomar rebuilt from it: same identity, same rows, same states and original values.
  std::unique_ptr<My::Quillomar> rebuilt = dataset::DataSetSerializer::Deserialize<My::Quillomar>(back, {});
  dataset::Ref<My::Quillomar::clientRow> row = rebuilt->get_client()->FindByclientid("c0001");
  if (!row || row->get_clientmoney() != 150 || row->get_RowState() != dataset::DataRowState::Modified) return 1;
  const int32_t original = dataset::Cast<int32_t>(
      row->get_Item(row->get_Table()->get_Columns().Find("clientmoney"), dataset::DataRowVersion::Original));
  std::printf("clientmoney %d, originally %d, %zu bytes\n", row->get_clientmoney(), original, bytes.size());

  // A damaged record is refused before any of it is used.
  bytes[bytes.size() / 2] ^= 0x01;
  try {
    dataset::ReadRecord(bytes);
    return 1;
  } catch (const dataset::SerializationException& e) {
    std::printf("refused: %s\n", e.what());
  }
  return original == 120 ? 0 : 1;
}
