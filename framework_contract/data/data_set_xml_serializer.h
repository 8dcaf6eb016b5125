// DataSetXmlSerializer: the XML-serialization entry points of data sets, the way an XML serializer
// of the platform would call them: write the data set as a changes document with its schema inline,
// reload one from such a document through its ReadXmlSerializable hook, and ask for its schema
// through its GetSchemaSerializable hook (both hooks are protected; derived data sets override them).
//
//   std::string xml;
//   dataset::XmlTextWriter w(xml);
//   dataset::DataSetXmlSerializer::Write(set, w);
//   dataset::StringReader text(xml);
//   dataset::XmlTextReader r(text);
//   dataset::DataSetXmlSerializer::Read(other, r);                    // other.ReadXmlSerializable(r)
//   std::unique_ptr<dataset::XmlSchema> s = dataset::DataSetXmlSerializer::GetSchema(other);
//
// Stateless. Errors of the data set's members reach the caller unchanged.
#pragma once

#include <memory>

namespace dataset {

class DataSet;
class XmlReader;
class XmlWriter;
class XmlSchema;

class DataSetXmlSerializer {
 public:
  // Writes set as a changes document (row states and original values) with the schema first,
  // then flushes writer. Throws what DataSet::WriteXml throws.
  static void Write(const DataSet& set, XmlWriter& writer);
  // Calls set's ReadXmlSerializable(reader): the base version reads the document with
  // ReadXml(reader, Auto). reader should be at the start of the document or on its root element.
  static void Read(DataSet& set, XmlReader& reader);
  // Calls set's GetSchemaSerializable(): a new schema object, owned by the caller.
  static std::unique_ptr<XmlSchema> GetSchema(DataSet& set);
};

}  // namespace dataset
