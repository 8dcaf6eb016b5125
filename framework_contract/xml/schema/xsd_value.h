// xsd_value: the XML Schema lexical forms of the column value types, and the built-in XSD type
// that stands for each of them.
//
//   std::string t = dataset::xsd_value::ToText(dataset::Object(2.5));            // "2.5"
//   dataset::Object v = dataset::xsd_value::Parse(" 007 ", dataset::Type::Int32());   // Int32 7
//   std::string_view n = dataset::xsd_value::TypeName(dataset::Type::Int64());       // "long"
//
// Forms: String as it is, byte for byte; Int32 / Int64 as decimal digits with an optional sign
// (leading zeros and surrounding XML white space accepted on reading, no fraction, range-checked);
// Boolean "true" / "false" (also "1" / "0" on reading); Double in the XSD double form with INF,
// -INF and NaN, written as the shortest text that reads back to the same bits (on reading, a value
// beyond the double range gives INF or -INF and one below the smallest denormal 0 or -0, as XML
// Schema maps them); DateTime as
// DateTime::ToXmlString / ParseXml. All functions are pure and thread-safe.
#pragma once

#include <string>
#include <string_view>

#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset::xsd_value {

// The lexical form of value, which must hold one of the six column value types. Throws
// ArgumentException for a null reference, the null marker, or any other kind of value.
std::string ToText(const Object& value);

// Reads text as a value of type (one of the six column value types). Throws FormatException, with
// the text quoted, when the text is not in the type's lexical form or lies outside its range;
// ArgumentException when type is not a column value type.
Object Parse(std::string_view text, Type type);

// The local name of the XSD built-in type of a column value type: "string", "int", "long",
// "boolean", "double" or "dateTime"; "" for any other type.
std::string_view TypeName(Type type) noexcept;

// The column value type of an XSD built-in type's local name (the inverse of TypeName); a null
// Type for every other name.
Type TypeOf(std::string_view xsdLocalName) noexcept;

}  // namespace dataset::xsd_value
