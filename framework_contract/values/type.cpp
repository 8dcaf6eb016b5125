// Type: names of the value types and demangling of class names.
#include <quillomar/framework_contract/values/type.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace dataset {

std::string_view Type::CodeName(TypeCode code) noexcept {
  switch (code) {
    case TypeCode::Empty: return "Empty";
    case TypeCode::DBNull: return "DBNull";
    case TypeCode::String: return "String";
    case TypeCode::Int32: return "Int32";
    case TypeCode::Int64: return "Int64";
    case TypeCode::Boolean: return "Boolean";
    case TypeCode::Double: return "Double";
    case TypeCode::DateTime: return "DateTime";
    case TypeCode::Object: return "Object";
  }
  // Reached only by a value outside the enumerators, such as a byte cast to TypeCode.
  return "Object";
}

// __cxa_demangle allocates its result with malloc, so the unique_ptr releases it with std::free
// rather than delete. A name it cannot demangle comes back as given, still mangled.
std::string Type::Demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(mangled);
}

// Returns a reference, so the text for a null descriptor must be a static that outlives the call.
const std::string& Type::Name() const {
  static const std::string none = "(none)";
  return info_ ? info_->name : none;
}

Type Type::FromCode(TypeCode code) {
  switch (code) {
    case TypeCode::String: return String();
    case TypeCode::Int32: return Int32();
    case TypeCode::Int64: return Int64();
    case TypeCode::Boolean: return Boolean();
    case TypeCode::Double: return Double();
    case TypeCode::DateTime: return DateTime();
    default: return Type();
  }
}

// The match is exact and case-sensitive: "Int64" matches on the third round and gives Int64(),
// while "int64" and "Object" give a null descriptor. A new value type must be added to this list,
// to CodeName and to FromCode.
Type Type::FromName(std::string_view name) {
  for (TypeCode c : {TypeCode::String, TypeCode::Int32, TypeCode::Int64, TypeCode::Boolean, TypeCode::Double,
                     TypeCode::DateTime})
    if (CodeName(c) == name) return FromCode(c);
  return Type();
}

}  // namespace dataset
