// Builders and probes shared by the XML data tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <quillomar/framework_contract/data/data_set.h>
#include <quillomar/framework_contract/data/data_table.h>
#include <quillomar/framework_contract/values/object.h>

namespace dataset::testing {

inline constexpr std::string_view kStoreNs = "urn:store";

// A data set "store" in namespace urn:store with one table "item": id String (primary key "pk"),
// name String (required), qty Int32, big Int64, ok Boolean, price Double, when DateTime, and code
// String mapped to an attribute. With children, also a table "line": item String, n Int32, with
// the relation "item_line" (and its foreign key) from item.id to line.item.
struct Store {
  std::unique_ptr<DataSet> set;
  Ref<DataTable> items, lines;
  explicit Store(bool children = false);
  // Adds an item with every value given (price 1.5, ok true, when 2020-01-02T03:04:05Z, code "K").
  Ref<DataRow> Add(const char* id, const char* name, int32_t qty);
};

// Everything a read may change, as text: the six settings, every table with its namespace, columns
// (name, type, mapping, null rule) and constraints, and its rows as Dump shows them.
std::string Snapshot(const DataSet& set);

// The data set as XML in mode, through a writer over a std::string.
std::string WriteString(const DataSet& set, XmlWriteMode mode);
// Reads bytes (any encoding the reader accepts) with ReadXml in mode.
XmlReadMode ReadBytes(DataSet& set, std::string_view bytes, XmlReadMode mode = XmlReadMode::Auto);

}  // namespace dataset::testing
