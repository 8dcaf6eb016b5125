// Data-set files: XML or record, detected by the record's magic bytes.
#include <quillomar/framework_contract/file/data_set_file.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <quillomar/framework_contract/xml/encoding.h>
#include <quillomar/framework_contract/xml/file_stream.h>
#include <quillomar/framework_contract/xml/xml_text_writer.h>

namespace dataset {
namespace {
// Saves data sets to disk and reads them back, choosing between two forms. A loader first asks for
// the format, which opens the file and closes it again, and then calls the matching read function,
// which opens it afresh.
constexpr char kRecordMagic[4] = {'Q', 'R', 'E', 'C'};
}  // namespace

DataSetFileFormat DetectDataSetFileFormat(const std::filesystem::path& path) {
  FileStream file(path, FileMode::Open);
  char head[sizeof kRecordMagic] = {};
  const size_t n = file.Read(head, sizeof head);
  // The length test comes first: a file of fewer than four bytes, even an empty one, counts as
  // XML.
  return n == sizeof head && std::memcmp(head, kRecordMagic, sizeof head) == 0 ? DataSetFileFormat::Record
                                                                               : DataSetFileFormat::Xml;
}

void SaveDataSet(const DataSet& set, const std::filesystem::path& path, const DataSetFileWriteOptions& options) {
  if (options.format == DataSetFileFormat::Record) {
    // Serialized in full before the file is opened, so an error at this stage leaves an existing
    // file as it was.
    const std::vector<uint8_t> bytes = WriteRecord(DataSetSerializer::Serialize(set));
    FileStream file(path, FileMode::Create);
    file.Write(bytes.data(), bytes.size());
    file.Close();
    return;
  }
  FileStream file(path, FileMode::Create);
  {
    // The inner block ends the writer's life before the stream it writes to is closed.
    XmlTextWriter writer(file, &Encoding::UTF8NoBOM(), options.xml);
    writer.WriteStartDocument();
    set.WriteXml(writer, options.mode);
    writer.Close();
  }
  file.Close();
}

XmlReadMode ReadDataSetXmlFile(DataSet& set, const std::filesystem::path& path, XmlReadMode mode) {
  const XmlReadMode used = set.ReadXmlFromFile(path.string(), mode);
  // Tests the mode actually used, since Auto may turn out to be DiffGram, whose row states must be
  // kept. Accepting covers the whole set, including changes pending before the call.
  if (used != XmlReadMode::DiffGram) set.AcceptChanges();
  return used;
}

SerializationInfo ReadDataSetRecordFile(const std::filesystem::path& path, const RecordReadOptions& options) {
  FileStream file(path, FileMode::Open);
  // The whole file is held in memory; the limits in options apply only when ReadRecord parses it.
  const std::string bytes = file.ReadToEnd();
  return ReadRecord(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), options);
}

}  // namespace dataset
