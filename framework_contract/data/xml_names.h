// How table, column and data set names become XML names in the data sets' XML format
// (docs/xml-format.md), for the data reader and writer and the schema code alike.
//
//   std::string n = dataset::xml_names::EncodeName("first name");   // "first_x0020_name"
//   std::string back = dataset::xml_names::DecodeName(n);            // "first name"
//
// Pure functions; thread-safe. Internal to the framework.
#pragma once

#include <string>
#include <string_view>

namespace dataset::xml_names {

// The XML local name (NCName) of a name. Characters that an NCName cannot hold at their place (a
// space, a colon, a leading digit or hyphen, ...) become _xHHHH_ (U+HHHH, four upper-case hex
// digits; _xHHHHHHHH_ above U+FFFF); an underscore followed by x and four hex digits becomes
// _x005F_, since with what follows (an escape of the next character, say) it could read as one.
// Every other character stays as it is, so most names are their own XML name. The empty name gives "". Throws XmlException when name is not valid UTF-8.
std::string EncodeName(std::string_view name);

// The inverse of EncodeName: each _xHHHH_ or _xHHHHHHHH_ that names a Unicode scalar value becomes
// that character; everything else stays as it is.
std::string DecodeName(std::string_view xmlName);

}  // namespace dataset::xml_names
