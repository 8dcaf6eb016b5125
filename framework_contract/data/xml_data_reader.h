// XmlDataReader: reads a data document or a changes document (docs/xml-format.md) into a data set,
// all or nothing. DataSet::ReadXml calls it.
//
//   dataset::XmlTextReader r(in);
//   dataset::XmlReadMode used = dataset::internal::XmlDataReader::Read(set, r, dataset::XmlReadMode::Auto);
//
// How the modes choose the schema that governs the read:
//   Auto          a changes document: DiffGram; an inline schema: ReadSchema; else IgnoreSchema when
//                 the data set has tables, InferSchema when it has none.
//   ReadSchema    the inline schema (if any) is read, then the rows under it.
//   IgnoreSchema  an inline schema is skipped; the rows are read under the data set's own schema.
//   InferSchema   an inline schema is skipped; tables and text columns are made from the rows.
//   DiffGram      a changes document: rows with their states and original values (merged into the
//                 data set by primary key, as DataSet::Merge does; so, while constraints are not
//                 enforced, rows of the document that repeat a key end as one row).
// Fragment and InferTypedSchema are refused (ArgumentException).
//
// Rows read from a data document join their tables as Added, with the usual row events. Where a schema
// governs, anything it does not describe is refused with XmlException naming the line (and the table,
// row and column when known): another namespace, an unknown element, attribute or column, a repeated
// column, text a column type cannot hold, a missing required value or xsi:nil on one (while
// constraints are enforced). A repeated key raises ConstraintException.
//
// All or nothing: rows read under the data set's own schema go straight into its tables, with their
// Add events, and are taken out again on failure, newest first, each with RowDeleting and RowDeleted
// (action Delete), so that a listener that follows the events ends with the rows the table holds;
// a handler that throws during this rollback does not stop it (its error is dropped; the read's
// error reaches the caller). When the read brings schema (an inline schema, inference,
// a changes document) the rows are first read into a scratch data set and merged in at the end,
// a step that changes nothing when it fails. Either way, on failure the data set holds exactly the
// tables, rows, states and settings it held before. A data set that has no tables takes on the
// settings (name, prefix, namespace, locale, case rule, constraint rule) of an inline schema, and the
// name and namespace of the root element when its schema is inferred; one that has tables keeps its own.
//
// Two walks read the rows of a data document under the data set's own schema: over an XmlTextReader,
// a direct walk over its parse tree reads rows of the usual form (docs/loading.md) and hands the
// rest of the document to the pull walk, through XmlReader, at the first node it does not read; the
// pull walk reads everything else. Both give the same rows, events and errors.
//
// On return the reader stands just after the element that was read (at the end of a whole document).
#pragma once

#include <cstddef>

#include <quillomar/framework_contract/data/enums.h>

namespace dataset {
class DataSet;
class XmlReader;
}  // namespace dataset

namespace dataset::internal {

class XmlDataReader {
 public:
  // Reads from reader, which is at the start of a document (ReadState Initial) or on the element to
  // read, into set, and returns the mode used. Throws XmlException, ConstraintException, the
  // schema reader's errors, or whatever a row-event handler throws; set is then unchanged.
  static XmlReadMode Read(DataSet& set, XmlReader& reader, XmlReadMode mode);
  // Off: the rows of a data document are always read by the pull walk, never by the direct walk
  // over an XmlTextReader's parse tree (which gives the same result for the forms it reads, and
  // leaves every other to the pull walk). On by default; for tests that compare the two.
  static void UseDirectWalkForTesting(bool on);
  // A data document of at least min_document bytes is read a slice of rows of about slice_bytes at
  // a time where nothing can tell that from reading it whole (docs/loading.md); (0, 0) restores
  // the defaults, SIZE_MAX turns slicing off. For tests that compare the two reads.
  static void SetSlicingForTesting(size_t min_document, size_t slice_bytes);
  // Whether the last read on this thread was sliced; for tests and benchmarks that check which
  // read they measured.
  static bool LastReadWasSlicedForTesting();
};

}  // namespace dataset::internal
