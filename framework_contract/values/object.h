// Object: the framework's untyped value, and the type-tested conversions.
//
//   dataset::Object v = 42;                     // a value object holding an Int32
//   int32_t n = dataset::Cast<int32_t>(v);      // 42
//   dataset::Object e = dataset::DBNull;        // the null marker: an empty field
//   dataset::Cast<dataset::String>(dataset::Object());   // a null reference passes: null String
//   dataset::Cast<int32_t>(e);                  // throws InvalidCastException
//   dataset::Cast<int32_t>(dataset::Object());  // throws NullReferenceException
//
// An Object holds one of: a null reference, the null marker (DBNull), a String, an Int32, an Int64,
// a Boolean, a Double or a DateTime. It is a 16-byte value; copying a String value shares the text
// object. Equality: same kind and equal value (texts ordinal, doubles by value).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/ref.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset {

// The type of the null marker; DBNull is its one value.
struct DBNullType {
  friend constexpr bool operator==(DBNullType, DBNullType) noexcept { return true; }
};
inline constexpr DBNullType DBNull{};

class Object {
 public:
  // A null reference.
  Object() noexcept = default;
  Object(std::nullptr_t) noexcept {}                        // NOLINT(google-explicit-constructor)
  Object(DBNullType) noexcept : v_(DBNullType{}) {}          // NOLINT
  // A null String gives a null reference.
  Object(String s) noexcept {  // NOLINT(google-explicit-constructor)
    if (!s.IsNull()) v_ = std::move(s);
  }
  Object(const char* s) : Object(String(s)) {}               // NOLINT
  Object(std::string_view s) : v_(String(s)) {}              // NOLINT
  Object(const std::string& s) : v_(String(s)) {}            // NOLINT
  Object(int32_t x) noexcept : v_(x) {}                      // NOLINT
  Object(int64_t x) noexcept : v_(x) {}                      // NOLINT
  Object(bool x) noexcept : v_(x) {}                         // NOLINT
  Object(double x) noexcept : v_(x) {}                       // NOLINT
  Object(DateTime x) noexcept : v_(x) {}                     // NOLINT

  TypeCode Code() const noexcept { return static_cast<TypeCode>(v_.index()); }
  bool IsNullReference() const noexcept { return v_.index() == 0; }
  bool IsDBNull() const noexcept { return v_.index() == 1; }
  // The descriptor of the held value's type; a null descriptor for a null reference and the marker.
  Type GetType() const { return Type::FromCode(Code()); }

  // Pointers to the held value, or null when the Object holds another kind. No conversion.
  template <class T>
  const T* TryGet() const noexcept {
    return std::get_if<T>(&v_);
  }
  template <class T>
  T* TryGet() noexcept {
    return std::get_if<T>(&v_);
  }

  // A readable form for messages: "(null)", "DBNull", the text in quotes, or the value.
  std::string ToString() const;

  friend bool operator==(const Object& a, const Object& b) noexcept { return a.v_ == b.v_; }

 private:
  // The order of the alternatives follows TypeCode.
  std::variant<std::monostate, DBNullType, String, int32_t, int64_t, bool, double, DateTime> v_;
};

namespace internal {
[[noreturn]] void ThrowInvalidCast(const Object& value, const char* target);
[[noreturn]] void ThrowInvalidCast(const char* from, const char* target);
[[noreturn]] void ThrowNullUnwrap(const char* target);
}  // namespace internal

// Type-tested conversion of an untyped value. For String: a String or a null reference passes
// (the same text object is returned); for the value types: a value of exactly that type passes,
// and a null reference raises NullReferenceException. Anything else raises InvalidCastException.
template <class T>
T Cast(const Object& value) {
  static_assert(std::is_same_v<T, String> || std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> ||
                    std::is_same_v<T, bool> || std::is_same_v<T, double> || std::is_same_v<T, DateTime>,
                "Cast<T> of an Object takes String, int32_t, int64_t, bool, double or DateTime");
  if (const T* p = value.TryGet<T>()) return *p;
  if (value.IsNullReference()) {
    if constexpr (std::is_same_v<T, String>) return String();
    else internal::ThrowNullUnwrap(Type::Of<T>().Name().c_str());
  }
  internal::ThrowInvalidCast(value, Type::Of<T>().Name().c_str());
}

// Type-tested conversion of a reference: an object of class T (or derived from it) or a null
// pointer passes; anything else raises InvalidCastException naming both classes.
template <class T, class U>
T* CastPtr(U* p) {
  if (!p) return nullptr;
  if (T* t = dynamic_cast<T*>(p)) return t;
  internal::ThrowInvalidCast(Type::Demangle(typeid(*p).name()).c_str(), Type::Of<T>().Name().c_str());
}
template <class T, class U>
Ref<T> CastRef(const Ref<U>& p) {
  return Ref<T>(CastPtr<T>(p.get()));
}
// The same, taking over p's count (p is left null when the conversion passes).
template <class T, class U>
Ref<T> CastRef(Ref<U>&& p) {
  T* t = CastPtr<T>(p.get());
  p.Detach();
  Ref<T> out;
  out.Adopt(t);
  return out;
}

}  // namespace dataset
