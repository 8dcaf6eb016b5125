// DataSet's XML data members: WriteXml, GetXml, ReadXml, and the base XML-serialization hooks
// ReadXmlSerializable and GetSchemaSerializable. The work is XmlDataWriter's and XmlDataReader's.
#include <fstream>
#include <ostream>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/xml_data_reader.h>
#include <quillomar/framework_contract/data/xml_data_writer.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/xml/encoding.h>
#include <quillomar/framework_contract/xml/file_stream.h>
#include <quillomar/framework_contract/xml/memory_stream.h>
#include <quillomar/framework_contract/xml/schema/xml_schema.h>
#include <quillomar/framework_contract/xml/xml_text_reader.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace dataset {

// Moves data sets to and from XML by setting up a reader or writer and handing the work to
// XmlDataWriter or XmlDataReader. The overloads differ mainly in who owns the stream and whether a
// document start is written: a caller's XmlWriter is used as it stands, while the stream and file
// forms make their own, start the document and close it. The schema hook makes a round trip
// through memory.
void DataSet::WriteXml(XmlWriter& writer, XmlWriteMode mode) const {
  internal::XmlDataWriter::Write(*this, writer, mode);
}

void DataSet::WriteXml(std::ostream& out, XmlWriteMode mode) const {
  XmlTextWriter w(out, &Encoding::UTF8NoBOM());
  w.WriteStartDocument();
  internal::XmlDataWriter::Write(*this, w, mode);
  w.Close();
}

void DataSet::WriteXmlToFile(const std::string& path, XmlWriteMode mode) const {
  FileStream file(path, FileMode::Create);
  {
    // The inner block destroys the writer before file.Close() runs, so the writer never outlives
    // an open file under it.
    XmlTextWriter w(file, &Encoding::UTF8NoBOM());
    w.WriteStartDocument();
    internal::XmlDataWriter::Write(*this, w, mode);
    w.Close();
  }
  file.Close();
}

std::string DataSet::GetXml() const {
  std::string out;
  // WriteStartDocument is not called here, unlike in the stream and file forms, and IgnoreSchema
  // keeps the schema out of the string.
  XmlTextWriter w(out);
  internal::XmlDataWriter::Write(*this, w, XmlWriteMode::IgnoreSchema);
  return out;
}

XmlReadMode DataSet::ReadXml(XmlReader& reader, XmlReadMode mode) {
  return internal::XmlDataReader::Read(*this, reader, mode);
}

XmlReadMode DataSet::ReadXml(std::istream& in, XmlReadMode mode) {
  XmlTextReader r(in);
  return internal::XmlDataReader::Read(*this, r, mode);
}

XmlReadMode DataSet::ReadXmlFromFile(const std::string& path, XmlReadMode mode) {
  std::unique_ptr<XmlTextReader> r = XmlTextReader::FromFile(path);
  return internal::XmlDataReader::Read(*this, *r, mode);
}

void DataSet::ReadXmlSerializable(XmlReader& reader) { ReadXml(reader, XmlReadMode::Auto); }

std::unique_ptr<XmlSchema> DataSet::GetSchemaSerializable() {
  MemoryStream stream;
  XmlTextWriter writer(stream, nullptr);
  WriteXmlSchema(writer);
  // Writing leaves the position at the end of the stream, so without this rewind the reader would
  // find nothing to parse.
  stream.set_Position(0);
  XmlTextReader reader(stream);
  return XmlSchema::Read(reader, nullptr);
}

}  // namespace dataset
