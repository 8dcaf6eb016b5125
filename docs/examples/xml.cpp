// User guide, "XML and serialization records": the schema and the data as XML, and back.
#include <cstdio>
#include <sstream>
#include <string>

#include <quillomar/framework_contract/xml/xml_text_writer.h>
#include <quillomar/typed_dataset/quillomar.h>

int main() {
  My::Quillomar set;
  set.get_client()->AddclientRow("C0001", "王伟", "男", 34, "普通读者", "13800000001",
                                 dataset::DateTime(2024, 3, 1, 9, 30, 0), "A类", 2, 120, 0);

  // The schema as an XML Schema document, and the data (here with the schema inline, indented).
  std::string schema = set.GetXmlSchema();
  std::string data;
  dataset::XmlWriterSettings indented;
  indented.Indent = true;
  {
    dataset::XmlTextWriter writer(data, nullptr, indented);
    set.WriteXml(writer, dataset::XmlWriteMode::WriteSchema);
  }
  std::printf("%s\n", data.c_str());

  // A plain data set takes its tables and columns from the schema ...
  dataset::DataSet plain;
  std::istringstream schema_in(schema);
  plain.ReadXmlSchema(schema_in);
  const dataset::DataTable* table = plain.get_Tables().Find("client");
  if (table == nullptr || table->get_Columns().get_Count() != 11) return 1;

  // ... and a Quillomar reads the data back under its own schema (the inline one is skipped).
  My::Quillomar copy;
  std::istringstream data_in(data);
  copy.ReadXml(data_in, dataset::XmlReadMode::IgnoreSchema);
  dataset::Ref<My::Quillomar::clientRow> row = copy.get_client()->FindByclientid("c0001");
  if (!row || row->get_clientlog() != dataset::DateTime(2024, 3, 1, 9, 30, 0)) return 1;

  // Reading is all or nothing: a document that breaks the schema leaves the data set as it was.
  std::istringstream bad(
      "<Quillomar xmlns='http://quillomar.dev/Quillomar.xsd'><client><clientid>C9</clientid>"
      "<clientage>old</clientage></client></Quillomar>");
  try {
    copy.ReadXml(bad);
    return 1;
  } catch (const dataset::XmlException& e) {
    std::printf("refused: %s\n", e.what());
  }
  return copy.get_client()->get_Count() == 1 ? 0 : 1;
}
