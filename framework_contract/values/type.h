// Type: a small type descriptor (identity plus a readable name) for column value types and row classes.
//
//   dataset::Type t = dataset::Type::Of<int32_t>();       // t.Name() == "Int32"
//   bool same = t == dataset::Type::Int32();              // true
//   dataset::Type r = dataset::Type::Of<MyRow>();          // a row class; Name() is its C++ name
//
// Two descriptors are equal when they describe the same C++ type. The value types a column can hold
// have a TypeCode; every other type (row classes, tables) has TypeCode::Object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>

#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/string.h>

namespace dataset {

// The value kinds of Object, and the column value types. The numbers are part of the record format.
enum class TypeCode : uint8_t {
  Empty = 0,     // a null reference
  DBNull = 1,    // the null marker
  String = 2,
  Int32 = 3,
  Int64 = 4,
  Boolean = 5,
  Double = 6,
  DateTime = 7,
  Object = 8,    // any other type
};

class Type {
 public:
  struct Info {
    const std::type_info* id;
    TypeCode code;
    std::string name;
  };
  // A descriptor of no type; IsNull() is true.
  constexpr Type() noexcept = default;

  template <class T>
  static Type Of() {
    static const Info info{&typeid(T), CodeOf<T>(), NameOf<T>()};
    return Type(&info);
  }
  static Type String() { return Of<dataset::String>(); }
  static Type Int32() { return Of<int32_t>(); }
  static Type Int64() { return Of<int64_t>(); }
  static Type Boolean() { return Of<bool>(); }
  static Type Double() { return Of<double>(); }
  static Type DateTime() { return Of<dataset::DateTime>(); }
  // The descriptor of a value type by its code; a null descriptor for Empty, DBNull and Object.
  static Type FromCode(TypeCode code);
  // The descriptor of a value type by its Name() ("String", "Int32", ...); a null descriptor on a miss.
  static Type FromName(std::string_view name);

  bool IsNull() const noexcept { return info_ == nullptr; }
  // "String", "Int32", "Int64", "Boolean", "Double", "DateTime", or the demangled C++ name.
  const std::string& Name() const;
  TypeCode Code() const noexcept { return info_ ? info_->code : TypeCode::Empty; }
  // True for the value types a column can hold.
  bool IsValueType() const noexcept {
    return Code() >= TypeCode::String && Code() <= TypeCode::DateTime;
  }

  // The readable C++ name of a mangled type name.
  static std::string Demangle(const char* mangled);

  friend bool operator==(const Type& a, const Type& b) noexcept {
    return a.info_ == b.info_ || (a.info_ && b.info_ && *a.info_->id == *b.info_->id);
  }

 private:
  explicit constexpr Type(const Info* info) noexcept : info_(info) {}
  template <class T>
  static constexpr TypeCode CodeOf() {
    if constexpr (std::is_same_v<T, dataset::String>) return TypeCode::String;
    else if constexpr (std::is_same_v<T, int32_t>) return TypeCode::Int32;
    else if constexpr (std::is_same_v<T, int64_t>) return TypeCode::Int64;
    else if constexpr (std::is_same_v<T, bool>) return TypeCode::Boolean;
    else if constexpr (std::is_same_v<T, double>) return TypeCode::Double;
    else if constexpr (std::is_same_v<T, dataset::DateTime>) return TypeCode::DateTime;
    else return TypeCode::Object;
  }
  template <class T>
  static std::string NameOf() {
    constexpr TypeCode c = CodeOf<T>();
    if constexpr (c != TypeCode::Object) return std::string(CodeName(c));
    else return Demangle(typeid(T).name());
  }
  static std::string_view CodeName(TypeCode code) noexcept;

  const Info* info_ = nullptr;
};

}  // namespace dataset
