// SerializationValue: the value of one entry of a serialization record, and SerializationKind, its kinds.
//
//   dataset::SerializationValue a(dataset::Object(42));           // an Int32
//   dataset::SerializationValue n(dataset::String());             // a null String (not a plain null reference)
//   dataset::SerializationValue b(std::vector<uint8_t>{1, 2, 3}); // a byte array
//   if (a.Kind() == dataset::SerializationKind::Int32) use(dataset::Cast<int32_t>(a.ToObject()));
//
// A value holds everything an Object holds (a null reference, DBNull, a String, an Int32, an Int64, a
// Boolean, a Double, a DateTime), a null String (kept apart from a plain null reference so that the
// declared kind survives a round trip through a record), or a byte array. Copying is cheap: a String
// shares its text object and a byte array shares its immutable buffer. Values never change after they
// are made, so they may be read from several threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/string.h>

namespace dataset {

// The kinds of SerializationValue. The numbers of the Object kinds are those of TypeCode; all numbers
// are also the type tags of the record format (see docs/record-format.md), so they never change.
enum class SerializationKind : uint8_t {
  Empty = 0,  // a null reference
  DBNull = 1,
  String = 2,
  Int32 = 3,
  Int64 = 4,
  Boolean = 5,
  Double = 6,
  DateTime = 7,
  // 8 is TypeCode::Object, which a record cannot carry.
  Bytes = 9,
  NullString = 10,  // a String that is a null reference
};

// A readable name of a kind: "Empty", "DBNull", "String", ..., "Bytes", "NullString".
std::string_view KindName(SerializationKind kind) noexcept;

class SerializationValue {
 public:
  // A null reference.
  SerializationValue() noexcept = default;
  explicit SerializationValue(std::nullptr_t) noexcept {}
  // The value the Object holds; a null reference stays a null reference.
  explicit SerializationValue(Object value) noexcept : v_(std::move(value)) {}
  // A String; a null String is kept as the kind NullString.
  explicit SerializationValue(String value) noexcept;
  explicit SerializationValue(const char* value) : SerializationValue(String(value)) {}
  explicit SerializationValue(DBNullType) noexcept : v_(Object(DBNull)) {}
  explicit SerializationValue(int32_t value) noexcept : v_(Object(value)) {}
  explicit SerializationValue(int64_t value) noexcept : v_(Object(value)) {}
  explicit SerializationValue(bool value) noexcept : v_(Object(value)) {}
  explicit SerializationValue(double value) noexcept : v_(Object(value)) {}
  explicit SerializationValue(DateTime value) noexcept : v_(Object(value)) {}
  // A byte array (possibly empty); the bytes are copied once and then shared by copies of the value.
  explicit SerializationValue(std::vector<uint8_t> bytes);
  explicit SerializationValue(std::span<const uint8_t> bytes)
      : SerializationValue(std::vector<uint8_t>(bytes.begin(), bytes.end())) {}

  SerializationKind Kind() const noexcept;
  // True for a null reference and a null String.
  bool IsNull() const noexcept {
    const SerializationKind k = Kind();
    return k == SerializationKind::Empty || k == SerializationKind::NullString;
  }

  // The value as an Object: a null String gives a null reference. Throws InvalidCastException for a
  // byte array, which an Object cannot hold (read it with TryGetBytes).
  Object ToObject() const;
  // The bytes of a byte array; null for any other kind.
  const std::vector<uint8_t>* TryGetBytes() const noexcept;

  // A readable form for messages: Object::ToString() of the value, "(null String)", or "byte[N]".
  std::string ToString() const;

  // Exact equality, as a record round trip must keep it: the same kind and the same value, where
  // texts compare by bytes, doubles by their bit pattern (so NaN equals the same NaN and -0.0 differs
  // from 0.0), date-times by ticks and kind, and byte arrays by content.
  friend bool operator==(const SerializationValue& a, const SerializationValue& b) noexcept;

 private:
  struct NullStringTag {
    friend bool operator==(NullStringTag, NullStringTag) noexcept { return true; }
  };
  using Bytes = std::shared_ptr<const std::vector<uint8_t>>;
  std::variant<Object, NullStringTag, Bytes> v_;
};

}  // namespace dataset
