// SerializationInfo: adding entries, looking them up, and the type-tested getters.
#include <quillomar/framework_contract/serialization/serialization_info.h>

#include <string>

#include <quillomar/framework_contract/serialization/utf8_check.h>
#include <quillomar/framework_contract/values/errors.h>

namespace dataset {
namespace {

// The name quoted for a message, cut to a readable length.
std::string Quote(const String& name) {
  // The limit counts bytes, not characters. When a name is cut, its full size is added so that two
  // long names with the same start can still be told apart.
  constexpr size_t kMax = 80;
  std::string_view v = name.view();
  if (v.size() <= kMax) return "'" + std::string(v) + "'";
  return "'" + std::string(v.substr(0, kMax)) + "...' (" + std::to_string(v.size()) + " bytes)";
}

void CheckName(const String& name) {
  // Runs before the name's bytes are looked at, so a null name gets its own exception type instead
  // of being treated as some text.
  if (name.IsNull()) throw ArgumentNullException("a serialization entry name must not be null");
}

[[noreturn]] void ThrowCast(const String& name, const SerializationValue& value, std::string_view target) {
  throw InvalidCastException("serialization entry " + Quote(name) + " holds " + std::string(KindName(value.Kind())) +
                             " value " + value.ToString() + ", which cannot be read as " + std::string(target));
}

[[noreturn]] void ThrowNull(const String& name, std::string_view target) {
  throw NullReferenceException("serialization entry " + Quote(name) +
                               " holds a null reference, which cannot be read as " + std::string(target));
}

// The value of the named kind, or the errors of the typed getters.
template <class T>
T GetAs(const String& name, const SerializationValue& value) {
  // Null is tested first, so that a null entry raises NullReferenceException and not the cast
  // error.
  if (value.IsNull()) ThrowNull(name, Type::Of<T>().Name());
  // A byte array has no Object form, so an empty Object takes its place; TryGet then finds nothing
  // and the call ends in ThrowCast.
  const Object o = value.Kind() == SerializationKind::Bytes ? Object() : value.ToObject();
  // TryGet matches the exact type only, so an Int64 entry holding 5 is still refused by GetInt32.
  if (const T* p = o.TryGet<T>()) return *p;
  ThrowCast(name, value, Type::Of<T>().Name());
}

}  // namespace

void SerializationInfo::AddValue(const String& name, SerializationValue value) {
  // The other overloads all end up here, so these three checks apply to every entry. They run
  // before anything is changed, which leaves the info as it was when one fails.
  CheckName(name);
  size_t bad = 0;
  if (!internal::IsWellFormedUtf8(name.view(), &bad))
    throw ArgumentException("a serialization entry name must be valid UTF-8 (ill-formed sequence at byte " +
                            std::to_string(bad) + ")");
  if (index_.count(name.view()) != 0)
    throw SerializationException("a serialization entry named " + Quote(name) + " already exists");
  entries_.emplace_back(name, std::move(value));
  try {
    // The key must view the name held by the stored entry, because the map keeps only a view and
    // not the characters. The entry therefore goes in first, and its position is the new size
    // minus one.
    index_.emplace(entries_.back().get_Name().view(), entries_.size() - 1);
  } catch (...) {
    // If the map cannot grow, the entry just added is taken out again, so entries_ and index_
    // always describe the same names.
    entries_.pop_back();
    throw;
  }
}

void SerializationInfo::AddValue(const String& name, String value) {
  AddValue(name, SerializationValue(std::move(value)));
}
void SerializationInfo::AddValue(const String& name, std::nullptr_t) { AddValue(name, SerializationValue()); }
void SerializationInfo::AddValue(const String& name, int32_t value) { AddValue(name, SerializationValue(value)); }
void SerializationInfo::AddValue(const String& name, int64_t value) { AddValue(name, SerializationValue(value)); }
void SerializationInfo::AddValue(const String& name, bool value) { AddValue(name, SerializationValue(value)); }
void SerializationInfo::AddValue(const String& name, double value) { AddValue(name, SerializationValue(value)); }
void SerializationInfo::AddValue(const String& name, DateTime value) { AddValue(name, SerializationValue(value)); }
void SerializationInfo::AddValue(const String& name, const Object& value) { AddValue(name, SerializationValue(value)); }
void SerializationInfo::AddValue(const String& name, std::vector<uint8_t> bytes) {
  AddValue(name, SerializationValue(std::move(bytes)));
}
void SerializationInfo::AddValue(const String& name, std::span<const uint8_t> bytes) {
  AddValue(name, SerializationValue(bytes));
}

const SerializationValue* SerializationInfo::TryGet(const String& name) const {
  CheckName(name);
  auto it = index_.find(name.view());
  // The index gives a position rather than a pointer, so it still holds after entries_
  // reallocates; the address returned here does not.
  return it == index_.end() ? nullptr : &entries_[it->second].get_Value();
}

const SerializationValue& SerializationInfo::Find(const String& name) const {
  const SerializationValue* v = TryGet(name);
  if (!v) throw SerializationException("no serialization entry is named " + Quote(name));
  return *v;
}

const SerializationEntry& SerializationInfo::get_Item(int32_t index) const {
  // With three entries, 0 to 2 pass and 3 is refused; in an empty info every index is.
  if (index < 0 || static_cast<size_t>(index) >= entries_.size())
    throw IndexOutOfRangeException("serialization entry index " + std::to_string(index) + " is outside [0, " +
                                   std::to_string(entries_.size()) + ")");
  return entries_[static_cast<size_t>(index)];
}

Object SerializationInfo::GetValue(const String& name, Type type) const {
  const SerializationValue& value = Find(name);
  // Comes before the type tests, so a null entry gives a null Object even for a type such as
  // Int32, where GetInt32 would throw.
  if (value.IsNull()) return Object();
  const SerializationKind kind = value.Kind();
  // Byte arrays are refused before the case for Object below, which would otherwise call ToObject
  // on a value that an Object cannot hold.
  if (kind == SerializationKind::Bytes) ThrowCast(name, value, type.IsNull() ? "an Object value" : type.Name());
  if (type.IsNull() || type == Type::Of<Object>()) return value.ToObject();
  // Relies on the type codes and the SerializationKind values sharing the same numbers for the
  // value types. Changing a number in one enum alone would make this accept or refuse the wrong
  // kinds.
  if (type.IsValueType() ? static_cast<uint8_t>(type.Code()) == static_cast<uint8_t>(kind)
                         : (type == Type::Of<DBNullType>() && kind == SerializationKind::DBNull))
    return value.ToObject();
  ThrowCast(name, value, type.Name());
}

String SerializationInfo::GetString(const String& name) const {
  const SerializationValue& value = Find(name);
  // Handled before GetAs, which would throw for null; a String can be null itself, so here null is
  // an answer and not an error.
  if (value.IsNull()) return String();
  return GetAs<String>(name, value);
}

int32_t SerializationInfo::GetInt32(const String& name) const { return GetAs<int32_t>(name, Find(name)); }
int64_t SerializationInfo::GetInt64(const String& name) const { return GetAs<int64_t>(name, Find(name)); }
bool SerializationInfo::GetBoolean(const String& name) const { return GetAs<bool>(name, Find(name)); }
double SerializationInfo::GetDouble(const String& name) const { return GetAs<double>(name, Find(name)); }
DateTime SerializationInfo::GetDateTime(const String& name) const { return GetAs<DateTime>(name, Find(name)); }

const std::vector<uint8_t>& SerializationInfo::GetBytes(const String& name) const {
  const SerializationValue& value = Find(name);
  if (value.IsNull()) ThrowNull(name, "a byte array");
  // Returns a reference to the stored bytes without copying them, which is why its lifetime is
  // tied to the info.
  if (const std::vector<uint8_t>* b = value.TryGetBytes()) return *b;
  ThrowCast(name, value, "a byte array");
}

}  // namespace dataset
