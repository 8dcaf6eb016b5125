// What the data-set fuzz targets share: a small schema with rows, a text form of a whole data set
// (settings, schema, rows with states and original values) to compare two of them, and the way a
// target reports a broken property.
#pragma once

#include <memory>
#include <string>

#include <quillomar/framework_contract/data/data_set.h>

namespace fuzz {

// "s" in urn:s: item(id String key, name String required, qty Int32, when DateTime, ok Boolean,
// price Double, code String attribute, secret String hidden), line(item String, n Int64) with a
// relation item.id -> line.item, and note(text String simple content, lang String attribute);
// item "A" and line ("A", 7) accepted, item "B" added.
std::unique_ptr<dataset::DataSet> MakeSet();

// The data set as a changes document (row states and original values).
std::string Changes(const dataset::DataSet& set);

// Settings, tables (name, namespace, columns with type, mapping and null rule, constraints) and
// relations, then the changes document: equal texts mean equal data sets.
std::string Describe(const dataset::DataSet& set);

// Prints "<target>: <what>" and aborts, which libFuzzer reports as a finding.
[[noreturn]] void Breach(const char* target, const char* what);

}  // namespace fuzz
