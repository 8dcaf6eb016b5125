// XmlDataWriter: writes a data set's rows as XML, as a data document or as a changes document
// (docs/xml-format.md). DataSet::WriteXml and DataSetXmlSerializer::Write call it.
//
//   dataset::XmlTextWriter w(out);
//   dataset::internal::XmlDataWriter::Write(set, w, dataset::XmlWriteMode::IgnoreSchema);
//   dataset::internal::XmlDataWriter::WriteChanges(set, w, /*withSchema=*/true);
//
// Stateless; the data set is only read. Internal to the framework.
#pragma once

#include <quillomar/framework_contract/data/enums.h>

namespace dataset {
class DataSet;
class XmlWriter;
}  // namespace dataset

namespace dataset::internal {

class XmlDataWriter {
 public:
  // Writes the data set element with every row that is not deleted: IgnoreSchema writes data only,
  // WriteSchema the schema first inside the data set element, DiffGram the changes document without
  // a schema. Writes no XML declaration (the caller's writer decides) and flushes the writer at the
  // end. Throws XmlException naming the table, the row's position and the column when a value holds
  // text that XML 1.0 cannot carry (the target then holds an incomplete document), or when a table
  // or column name is not valid UTF-8; InvalidOperationException when the data set has no name;
  // the writer's errors otherwise.
  static void Write(const DataSet& set, XmlWriter& writer, XmlWriteMode mode);
  // The changes document: current rows with their states, then the original values of modified
  // and deleted rows; the schema first when withSchema. Errors as Write.
  static void WriteChanges(const DataSet& set, XmlWriter& writer, bool withSchema);
};

}  // namespace dataset::internal
