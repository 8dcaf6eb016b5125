// The namespaces and prefixes of the data-set XML format (docs/xml-format.md), shared by the schema
// and data sides.
//
//   writer.WriteStartElement(dataset::data_set_xml::kPrefix, "changes", dataset::data_set_xml::kNamespace);
//   if (reader.NamespaceURI() == dataset::data_set_xml::kXsdNamespace) ...
#pragma once

#include <string_view>

namespace dataset::data_set_xml {

// XML Schema, written with the prefix "xs".
inline constexpr std::string_view kXsdNamespace = "http://www.w3.org/2001/XMLSchema";
inline constexpr std::string_view kXsdPrefix = "xs";
// The data-set annotations (settings XML Schema cannot say, change tracking), prefix "qd".
inline constexpr std::string_view kNamespace = "http://quillomar.dev/schemas/dataset";
inline constexpr std::string_view kPrefix = "qd";
// The prefix bound to the data set's namespace in schemas, for XPaths and qualified names.
inline constexpr std::string_view kTargetPrefix = "mstns";

}  // namespace dataset::data_set_xml
