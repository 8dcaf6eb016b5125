// Required<T>: a field of an options or values struct that the caller must give.
//
//   struct Point { dataset::Required<int32_t> x; dataset::Required<int32_t> y; };
//   Point p{.x = 1, .y = 2};       // fine
//   Point q{.x = 1};               // does not compile: y has no default
//   Point r{.x = 1, .y = 2.5};     // does not compile: a narrowing conversion
//
// Required has no default constructor, so a designated initialiser that leaves the field out is a
// compile error instead of a silently stored default. It takes any value that initialises T
// without narrowing (brace rules), and reads as a const T&. A value type: copy freely.
#pragma once

#include <type_traits>
#include <utility>

namespace dataset {

template <class T>
class Required {
 public:
  Required() = delete;
  template <class U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Required> && requires(U&& u) { T{std::forward<U>(u)}; })
  Required(U&& value) : value_{std::forward<U>(value)} {}  // NOLINT(google-explicit-constructor)

  const T& get() const noexcept { return value_; }
  operator const T&() const noexcept { return value_; }  // NOLINT(google-explicit-constructor)

 private:
  T value_;
};

}  // namespace dataset
