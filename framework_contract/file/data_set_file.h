// Loading a data set from a file and saving one to a file, one call each, as XML or as a record.
//
//   auto set = dataset::LoadDataSet<My::Quillomar>("clients.xml");       // XML or record, by its first bytes
//   set->get_client()->FindByclientid("c0001")->set_clientmoney(150);
//   dataset::DataSetFileWriteOptions options;
//   options.xml.Indent = true;                                           // one element a line
//   dataset::SaveDataSet(*set, "clients.xml", options);                  // the data, as XML
//   options.format = dataset::DataSetFileFormat::Record;
//   dataset::SaveDataSet(*set, "clients.qrec", options);                 // rows, states and originals
//
// A file that starts with the record magic "QREC" is read as a record (docs/record-format.md), any
// other as XML (docs/xml-format.md). After loading, HasChanges() is false unless the file held
// changes: the rows of an XML data document are accepted as they are read (Unchanged), while a
// changes document (XmlWriteMode::DiffGram) and a record bring their row states and original
// values with them. A file that cannot be opened or created raises ArgumentException with the path
// and the operating system's reason ("No such file or directory"); a failed read or write raises
// InvalidOperationException with the reason; the content's errors are those of ReadXml, ReadRecord
// and the data set's serialization constructor. Nothing here keeps state; calls on different data
// sets may run on several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <type_traits>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_set_serializer.h>
#include <quillomar/framework_contract/data/enums.h>
#include <quillomar/framework_contract/serialization/record_format.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/xml/xml_writer.h>

namespace dataset {

// The two forms of a data-set file.
enum class DataSetFileFormat : uint8_t {
  Xml = 0,     // an XML document of the data set (what WriteXml writes)
  Record = 1,  // the bytes of the data set's serialization record (WriteRecord of GetObjectData)
};

struct DataSetFileWriteOptions {
  // The form written. Default Xml.
  DataSetFileFormat format = DataSetFileFormat::Xml;
  // For XML: the data alone (IgnoreSchema), with the schema inline (WriteSchema), or the changes with
  // row states and original values (DiffGram). Default IgnoreSchema.
  XmlWriteMode mode = XmlWriteMode::IgnoreSchema;
  // For XML: indentation and line ends. Default: no indentation, everything on one line.
  XmlWriterSettings xml;
};

struct DataSetFileReadOptions {
  // For XML: what governs the read, as for ReadXml. Default Auto.
  XmlReadMode mode = XmlReadMode::Auto;
  // For records: the limits ReadRecord enforces. Default: RecordReadOptions' defaults.
  RecordReadOptions record;
};

// The form of the file at path, by its first bytes: Record when it starts with "QREC", else Xml.
// ArgumentException (with the operating system's reason) when it cannot be opened.
DataSetFileFormat DetectDataSetFileFormat(const std::filesystem::path& path);

// Writes set to path (created or replaced) in the form options give. On an error the file may be
// left incomplete.
void SaveDataSet(const DataSet& set, const std::filesystem::path& path, const DataSetFileWriteOptions& options = {});

// Reads the XML document at path into set with ReadXml (all or nothing), then accepts the rows it
// read unless it was a changes document. Returns the mode ReadXml used.
XmlReadMode ReadDataSetXmlFile(DataSet& set, const std::filesystem::path& path, XmlReadMode mode = XmlReadMode::Auto);
// The serialization record in the file at path.
SerializationInfo ReadDataSetRecordFile(const std::filesystem::path& path, const RecordReadOptions& options = {});

// A new data set of class T (DataSet or a derived class such as My::Quillomar) loaded from the file
// at path, XML or record by its first bytes. XML is read into a default-constructed T; a record
// builds T through its serialization constructor (T befriends DataSetSerializer). No object
// results when an error is raised.
template <class T = DataSet>
std::unique_ptr<T> LoadDataSet(const std::filesystem::path& path, const DataSetFileReadOptions& options = {}) {
  static_assert(std::is_base_of_v<DataSet, T>, "LoadDataSet makes data sets");
  if (DetectDataSetFileFormat(path) == DataSetFileFormat::Record) {
    return DataSetSerializer::Deserialize<T>(ReadDataSetRecordFile(path, options.record), StreamingContext());
  }
  auto set = std::make_unique<T>();
  ReadDataSetXmlFile(*set, path, options.mode);
  return set;
}

}  // namespace dataset
