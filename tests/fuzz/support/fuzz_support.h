// What the data-set fuzz targets share: a small schema with rows, a text form of a whole data set
// (settings, schema, rows with states and original values) to compare two of them, and the way a
// target reports a broken property.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/data/data_set.h>

namespace fuzz {

// "s" in urn:s: item(id String key, name String required, qty Int32, when DateTime, ok Boolean,
// price Double, code String attribute, secret String hidden), line(item String, n Int64) with a
// relation item.id -> line.item, and note(text String simple content, lang String attribute);
// item "A" and line ("A", 7) accepted, item "B" added.
std::unique_ptr<dataset::DataSet> MakeSet();

// What the first byte of an XML target's input selects: bits 0-2 the read mode (Auto, ReadSchema,
// IgnoreSchema, InferSchema, DiffGram; 5 to 7 wrap around), bit 3 an empty data set instead of
// MakeSet's.
dataset::XmlReadMode ReadModeOf(uint8_t first);
std::unique_ptr<dataset::DataSet> StartingSetOf(uint8_t first);

// DataSet::ReadXml of text in mode, with the reader nesting at most 64 elements deep.
void ReadDocument(dataset::DataSet& set, std::string_view text, dataset::XmlReadMode mode);

// The data set as a changes document (row states and original values).
std::string Changes(const dataset::DataSet& set);

// Settings, tables (name, namespace, columns with type, mapping and null rule, constraints) and
// relations, then the changes document: equal texts mean equal data sets.
std::string Describe(const dataset::DataSet& set);

// Prints "<target>: <what>" and aborts, which libFuzzer reports as a finding.
[[noreturn]] void Breach(const char* target, const char* what);

}  // namespace fuzz
