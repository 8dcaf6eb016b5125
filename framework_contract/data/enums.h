// Enumerations of the data-set framework. The numbers are part of the record format.
#pragma once

namespace dataset {

// Where a row stands in its table's change tracking.
enum class DataRowState : int { Detached = 1, Unchanged = 2, Added = 4, Deleted = 8, Modified = 16 };

// What is happening to a row, as reported to row events.
enum class DataRowAction : int {
  Nothing = 0,
  Delete = 1,
  Change = 2,
  Rollback = 4,
  Commit = 8,
  Add = 16,
  ChangeOriginal = 32,
  ChangeCurrentAndOriginal = 64,
};

// Which of a row's values a read refers to.
enum class DataRowVersion : int { Original = 256, Current = 512, Proposed = 1024, Default = 1536 };

// How a column is written to XML.
enum class MappingType : int { Element = 1, Attribute = 2, SimpleContent = 3, Hidden = 4 };

// What a merge does with tables and columns that the target lacks.
enum class MissingSchemaAction : int { Add = 1, Ignore = 2, Error = 3, AddWithKey = 4 };

// How ReadXml treats a schema; ReadXml returns the mode it used.
enum class XmlReadMode : int {
  Auto = 0,
  ReadSchema = 1,
  IgnoreSchema = 2,
  InferSchema = 3,
  DiffGram = 4,
  Fragment = 5,
  InferTypedSchema = 6,
};

// What a data set writes: data only, data with its schema inline, or data with changes.
enum class XmlWriteMode : int { WriteSchema = 0, IgnoreSchema = 1, DiffGram = 2 };

const char* ToString(DataRowState s) noexcept;
const char* ToString(DataRowAction a) noexcept;

}  // namespace dataset
