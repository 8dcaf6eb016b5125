// xsd_value: lexical forms of the column value types.
#include <quillomar/framework_contract/xml/schema/xsd_value.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset::xsd_value {

namespace {

// Converts column values to XML Schema text and back. ToText and Parse each switch on the type
// code; integers and doubles go through the helpers here, date-times go to DateTime, and strings
// pass through untrimmed. The number helpers trim XML white space, check the form by hand, and
// only then convert. Malformed or out-of-range numbers and booleans end in Refuse, which gets the
// text as the caller passed it. TypeName and TypeOf map the same six types to schema names and
// back. No state is kept between calls.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Never returns, which is what lets the callers go on without a return or break after a failed
// check.
[[noreturn]] void Refuse(std::string_view text, const char* what) {
  throw FormatException("'" + std::string(text) + "' is not a valid " + what);
}

bool AllDigits(std::string_view s) {
  // An empty run is not a number, so a blank text or a lone sign fails in ParseInteger.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

template <class Int>
Int ParseInteger(std::string_view text, const char* what) {
  std::string_view s = Trim(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // At most one sign has been removed by now, so "+-5" and "- 5" are refused here.
  if (!AllDigits(s)) Refuse(text, what);
  // Accumulate the magnitude as unsigned so that the most negative value fits.
  uint64_t magnitude = 0;
  for (char c : s) {
    const auto d = static_cast<uint64_t>(c - '0');
    // The test comes before the multiplication because unsigned arithmetic would wrap silently.
    // With magnitude 1844674407370955161, a next digit of 5 still fits 64 bits, while a 6 is
    // refused.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10) Refuse(text, what);
    magnitude = magnitude * 10 + d;
  }
  const auto max = static_cast<uint64_t>(std::numeric_limits<Int>::max());
  if (negative) {
    // The negative side reaches one further than the positive: for int32_t, "-2147483648" is
    // accepted and "-2147483649" is refused.
    if (magnitude > max + 1) Refuse(text, what);
    // This magnitude does not fit in Int as a positive number, so the cast and negation below
    // cannot produce it.
    if (magnitude == max + 1) return std::numeric_limits<Int>::min();
    return static_cast<Int>(-static_cast<Int>(magnitude));
  }
  if (magnitude > max) Refuse(text, what);
  return static_cast<Int>(magnitude);
}

// True for (+|-)? (digits ('.' digits?)? | '.' digits) ([eE] (+|-)? digits)?
bool IsDecimalForm(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++int_digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while ".", "+" and "e5"
  // do not.
  if (int_digits + frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  // Leftover characters, such as the "x" in "1.5x" or a second point, make the form invalid.
  return i == s.size();
}

// For a decimal form whose value lies beyond the double range: whether its magnitude is at least 1
// (so it overflowed rather than underflowed). Looks at where the first non-zero digit stands and at
// the exponent, which may be of any length.
bool AtLeastOne(std::string_view s) {
  // Relies on s being non-empty and already accepted by IsDecimalForm; the scan does not check the
  // form again.
  size_t i = (s.front() == '+' || s.front() == '-') ? 1 : 0;
  int64_t position = 0;  // the power of ten of the first non-zero digit, before the exponent
  bool found = false;
  int64_t integer_digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (found) {
      ++integer_digits;
    } else if (s[i] != '0') {
      found = true;
      integer_digits = 1;
    }
  }
  // Leading zeros are not counted, so "00250" has three integer digits and position 2.
  if (found) position = integer_digits - 1;
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (!found) {
        // Each place up to and including the first non-zero digit lowers the power by one: "0.005"
        // ends at -3.
        --position;
        found = s[i] != '0';
      }
    }
  }
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // The cap at 2^40 keeps an exponent of any length from overflowing int64_t, since ten times
    // the cap plus a digit still fits.
    for (; i < s.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (s[i] - '0'), int64_t{1} << 40);
    if (negative) exponent = -exponent;
  }
  // For "0.001e400" the sum is -3 + 400 = 397, so the value overflowed; for "1e-400" it is -400,
  // so it underflowed.
  return position + exponent >= 0;
}

// XML Schema maps a decimal form beyond the double range to INF or -INF, and one too small for the
// smallest denormal to 0 (keeping the sign); within the range it is rounded to the nearest double.
double ParseDouble(std::string_view text) {
  std::string_view s = Trim(text);
  if (s == "INF" || s == "+INF") return std::numeric_limits<double>::infinity();
  if (s == "-INF") return -std::numeric_limits<double>::infinity();
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  // This check also keeps out the spellings that from_chars would take but XML Schema does not,
  // such as "inf" and "nan".
  if (!IsDecimalForm(s)) Refuse(text, "double");
  // from_chars takes no leading '+'.
  std::string_view digits = s.front() == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, std::chars_format::general);
  // On a range error from_chars leaves v unchanged, so the result is chosen here: "1e999" gives
  // infinity and "-1e-999" gives -0.0.
  if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) {
    const double magnitude = AtLeastOne(s) ? std::numeric_limits<double>::infinity() : 0.0;
    return s.front() == '-' ? -magnitude : magnitude;
  }
  if (ec != std::errc() || end != digits.data() + digits.size()) Refuse(text, "double");
  return v;
}

std::string DoubleText(double v) {
  // NaN and the infinities are handled first because to_chars would write them as "nan" and "inf".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  char buf[64];
  // Without a format or precision, to_chars writes the shortest text that reads back to the same
  // double.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  (void)ec;  // 64 bytes always hold the shortest form of a double
  return std::string(buf, end);
}

}  // namespace

// Each case asks TryGet for the type that Code has just reported, and dereferences the result on
// that ground. A new case must keep the two in step.
std::string ToText(const Object& value) {
  switch (value.Code()) {
    case TypeCode::String:
      return value.TryGet<String>()->str();
    case TypeCode::Int32:
      return std::to_string(*value.TryGet<int32_t>());
    case TypeCode::Int64:
      return std::to_string(*value.TryGet<int64_t>());
    case TypeCode::Boolean:
      return *value.TryGet<bool>() ? "true" : "false";
    case TypeCode::Double:
      return DoubleText(*value.TryGet<double>());
    case TypeCode::DateTime:
      return value.TryGet<DateTime>()->ToXmlString();
    default:
      throw ArgumentException("the value " + value.ToString() + " has no XML Schema text form");
  }
}

Object Parse(std::string_view text, Type type) {
  switch (type.Code()) {
    case TypeCode::String:
      // White space is part of a string's value, so nothing is trimmed here.
      return Object(String(text));
    case TypeCode::Int32:
      return Object(ParseInteger<int32_t>(text, "int"));
    case TypeCode::Int64:
      return Object(ParseInteger<int64_t>(text, "long"));
    case TypeCode::Boolean: {
      std::string_view s = Trim(text);
      if (s == "true" || s == "1") return Object(true);
      if (s == "false" || s == "0") return Object(false);
      // Refuse does not return, so control cannot run on into the Double case.
      Refuse(text, "boolean");
    }
    case TypeCode::Double:
      return Object(ParseDouble(text));
    case TypeCode::DateTime:
      return Object(DateTime::ParseXml(text));
    default:
      throw ArgumentException("type " + type.Name() + " has no XML Schema text form");
  }
}

// An unsupported type gives an empty name instead of the exception ToText and Parse throw. The
// views refer to string literals and stay valid for the whole run.
std::string_view TypeName(Type type) noexcept {
  switch (type.Code()) {
    case TypeCode::String:
      return "string";
    case TypeCode::Int32:
      return "int";
    case TypeCode::Int64:
      return "long";
    case TypeCode::Boolean:
      return "boolean";
    case TypeCode::Double:
      return "double";
    case TypeCode::DateTime:
      return "dateTime";
    default:
      return "";
  }
}

// The match is exact and case-sensitive, and a prefix is not stripped: "xs:int" gives the null
// Type.
Type TypeOf(std::string_view xsdLocalName) noexcept {
  if (xsdLocalName == "string") return Type::String();
  if (xsdLocalName == "int") return Type::Int32();
  if (xsdLocalName == "long") return Type::Int64();
  if (xsdLocalName == "boolean") return Type::Boolean();
  if (xsdLocalName == "double") return Type::Double();
  if (xsdLocalName == "dateTime") return Type::DateTime();
  return Type();
}

}  // namespace dataset::xsd_value
