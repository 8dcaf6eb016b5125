// Client files: XML documents of a Quillomar data set, checked against the data set's own schema,
// loaded into a My::Quillomar, and written back.
//
//   std::string text = quillomar_tool::ReadInput("clients.xml", quillomar_tool::MaxLoadBytes());
//   quillomar_tool::LoadedClients file = quillomar_tool::LoadClients(text);   // the framework's errors
//   file.set->get_client()->FindByclientid("c0000001");
//   std::string back = quillomar_tool::SaveClients(*file.set, file.inline_schema);
//   std::vector<uint8_t> record = quillomar_tool::PackClients(*file.set);          // the record's bytes
//   std::unique_ptr<My::Quillomar> same = quillomar_tool::UnpackClients(record);
//
// A client file is what Quillomar::WriteXml writes: the root element <Quillomar> in the data set's
// namespace, optionally an inline xs:schema as its first child, then one <client> element per row with
// one child element per field. The framework's reader checks the rows under the data set's own schema
// and names the line, the row and the column of whatever it refuses; CheckInlineSchema adds that a
// schema inline in the document must agree with the data set's (settings, tables, columns, key),
// since reading under the data set's own schema skips it.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/serialization/serialization_info.h>
#include <quillomar/framework_contract/serialization/streaming_context.h>
#include "arguments.h"
#include <quillomar/typed_dataset/quillomar.h>

namespace quillomar_tool {

// Whether text carries an inline schema as the first child of its root element; when it does, the
// schema is read (DataSet::ReadXmlSchema) and compared with reference's. Throws DataError naming the
// line of the schema and the first difference when they disagree, or why the schema cannot be read.
// A document that is not well-formed is left to the framework's reader, which reports it: then the
// answer is false.
bool CheckInlineSchema(std::string_view text, const dataset::DataSet& reference);

// How the schema of got differs from that of want: settings, tables, columns (name, type, null rule,
// mapping), primary key, constraints and relations, one readable line per difference; empty when they
// agree.
std::vector<std::string> SchemaDifferences(const dataset::DataSet& got, const dataset::DataSet& want);

struct LoadedClients {
  std::unique_ptr<My::Quillomar> set;
  // Whether the document carried its schema inline (edits write it back the same way).
  bool inline_schema = false;
};

// Checks text's inline schema, reads text into a new Quillomar (ReadXml under the data set's own
// schema) and accepts the changes so that every row is Unchanged. DataError for a disagreeing inline
// schema; the framework's errors (XmlException with line, row and column; ConstraintException for a
// repeated clientid) unchanged.
LoadedClients LoadClients(std::string_view text);

// The XML of set, indented (one element per line) and ending with a newline: data only, or with the
// schema inline. The framework's errors (text that XML cannot carry) reach the caller.
std::string SaveClients(const dataset::DataSet& set, bool with_schema);

// The context the tool's records are made and read with: File | Persistence, no context object.
dataset::StreamingContext RecordContext();

// The byte form of set's record (GetObjectData, then WriteRecord).
std::vector<uint8_t> PackClients(const dataset::DataSet& set);

// A Quillomar rebuilt from a record through the framework's data-set serializer. Its errors (a record
// that lacks entries or holds rows that break the schema) reach the caller.
std::unique_ptr<My::Quillomar> RebuildFromRecord(const dataset::SerializationInfo& info);

// The Quillomar of a record in byte form (ReadRecord, then RebuildFromRecord); DataError when the
// record's schema does not agree with the client schema.
std::unique_ptr<My::Quillomar> UnpackClients(std::span<const uint8_t> bytes);

}  // namespace quillomar_tool
