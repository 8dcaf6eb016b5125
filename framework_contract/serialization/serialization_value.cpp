// SerializationValue: kinds, conversion to Object, readable forms and exact equality.
#include <quillomar/framework_contract/serialization/serialization_value.h>

#include <cstring>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

// Names the kinds of a serialization value and converts, prints and compares such values. The
// methods branch on which alternative the variant v_ holds: an Object, the null String tag or a
// shared byte buffer. The constructors choose that alternative, and the other methods only read
// it.
std::string_view KindName(SerializationKind kind) noexcept {
  switch (kind) {
    case SerializationKind::Empty:
      return "Empty";
    case SerializationKind::DBNull:
      return "DBNull";
    case SerializationKind::String:
      return "String";
    case SerializationKind::Int32:
      return "Int32";
    case SerializationKind::Int64:
      return "Int64";
    case SerializationKind::Boolean:
      return "Boolean";
    case SerializationKind::Double:
      return "Double";
    case SerializationKind::DateTime:
      return "DateTime";
    case SerializationKind::Bytes:
      return "Bytes";
    case SerializationKind::NullString:
      return "NullString";
  }
  // Reached for a number without an enumerator, such as 8.
  return "Unknown";
}

SerializationValue::SerializationValue(String value) noexcept {
  if (value.IsNull()) {
    v_ = NullStringTag{};
  } else {
    v_ = Object(std::move(value));
  }
}

SerializationValue::SerializationValue(std::vector<uint8_t> bytes)
    : v_(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}

SerializationKind SerializationValue::Kind() const noexcept {
  // The indexes follow the order of the alternatives in v_; the cast relies on Object codes and
  // kinds sharing numbers, as Int32 is 3 in both.
  switch (v_.index()) {
    case 0:
      return static_cast<SerializationKind>(std::get<Object>(v_).Code());
    case 1:
      return SerializationKind::NullString;
    default:
      return SerializationKind::Bytes;
  }
}

Object SerializationValue::ToObject() const {
  if (const Object* o = std::get_if<Object>(&v_)) return *o;
  if (std::holds_alternative<NullStringTag>(v_)) return Object();
  throw InvalidCastException("a byte array (" + ToString() + ") cannot be converted to an Object value");
}

const std::vector<uint8_t>* SerializationValue::TryGetBytes() const noexcept {
  const Bytes* b = std::get_if<Bytes>(&v_);
  // The pointer is borrowed and stays valid only while some copy of the value keeps the buffer
  // alive.
  return b ? b->get() : nullptr;
}

std::string SerializationValue::ToString() const {
  if (const Object* o = std::get_if<Object>(&v_)) return o->ToString();
  if (std::holds_alternative<NullStringTag>(v_)) return "(null String)";
  return "byte[" + std::to_string(std::get<Bytes>(v_)->size()) + "]";
}

bool operator==(const SerializationValue& a, const SerializationValue& b) noexcept {
  // Past this check b holds the same alternative as a, so the std::get calls on b cannot throw.
  if (a.v_.index() != b.v_.index()) return false;
  if (const auto* ab = std::get_if<SerializationValue::Bytes>(&a.v_)) {
    const auto& bb = std::get<SerializationValue::Bytes>(b.v_);
    return **ab == *bb;
  }
  if (std::holds_alternative<SerializationValue::NullStringTag>(a.v_)) return true;
  const Object& ao = std::get<Object>(a.v_);
  const Object& bo = std::get<Object>(b.v_);
  const double* ad = ao.TryGet<double>();
  const double* bd = bo.TryGet<double>();
  // Plain == would make NaN differ from itself and 0.0 equal -0.0, so the bits decide before the
  // Object comparison.
  if (ad && bd) return std::memcmp(ad, bd, sizeof(double)) == 0;
  return ao == bo;
}

}  // namespace dataset
