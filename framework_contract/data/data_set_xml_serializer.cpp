// DataSetXmlSerializer.
#include <quillomar/framework_contract/data/data_set_xml_serializer.h>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/xml_data_writer.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>

namespace dataset {

// Forwards to the data set and its XML writer. Writing takes the changes form with the schema,
// while Read and GetSchema go through the set's own hooks, so a derived set's overrides take
// effect.
void DataSetXmlSerializer::Write(const DataSet& set, XmlWriter& writer) {
  internal::XmlDataWriter::WriteChanges(set, writer, /*withSchema=*/true);
}

void DataSetXmlSerializer::Read(DataSet& set, XmlReader& reader) { set.ReadXmlSerializable(reader); }

std::unique_ptr<XmlSchema> DataSetXmlSerializer::GetSchema(DataSet& set) { return set.GetSchemaSerializable(); }

}  // namespace dataset
