// SerializationInfo: an ordered set of named, typed values that an object writes to describe itself, and
// SerializationEntry, one of its entries.
//
//   dataset::SerializationInfo info;
//   info.AddValue("name", dataset::String("Quill"));
//   info.AddValue("count", int32_t{3});
//   info.AddValue("blob", std::vector<uint8_t>{0xCA, 0xFE});
//   int32_t n = info.GetInt32("count");                                    // 3
//   dataset::Object o = info.GetValue("name", dataset::Type::String());     // "Quill"
//   for (const dataset::SerializationEntry& e : info) std::cout << e.get_Name() << '\n';  // insertion order
//   std::vector<uint8_t> bytes = dataset::WriteRecord(info);               // record_format.h
//
// Names are non-null, valid UTF-8 and compared ordinally (by bytes, case-sensitive); each appears at
// most once. A SerializationInfo is a value: copying it copies the entries (texts and byte arrays are
// shared, as they are immutable). Not thread-safe for writing; concurrent reads of an info that nobody
// modifies are safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <quillomar/framework_contract/serialization/serialization_value.h>
#include <quillomar/framework_contract/values/date_time.h>
#include <quillomar/framework_contract/values/object.h>
#include <quillomar/framework_contract/values/string.h>
#include <quillomar/framework_contract/values/type.h>

namespace dataset {

// One named value of a SerializationInfo. Entries are read through the info's iterators; they never
// change while they belong to it.
class SerializationEntry {
 public:
  SerializationEntry(String name, SerializationValue value) : name_(std::move(name)), value_(std::move(value)) {}
  const String& get_Name() const noexcept { return name_; }
  const SerializationValue& get_Value() const noexcept { return value_; }
  SerializationKind get_Kind() const noexcept { return value_.Kind(); }

  friend bool operator==(const SerializationEntry& a, const SerializationEntry& b) noexcept {
    return a.name_ == b.name_ && a.value_ == b.value_;
  }

 private:
  String name_;
  SerializationValue value_;
};

class SerializationInfo {
 public:
  using const_iterator = std::vector<SerializationEntry>::const_iterator;

  SerializationInfo() = default;

  // Each AddValue appends one entry at the end. Every overload throws ArgumentNullException for a
  // null name, ArgumentException for a name that is not valid UTF-8, and SerializationException
  // when an entry of that name already exists (the info is then unchanged).
  //
  // A String; a null String is kept as a null String (kind NullString).
  void AddValue(const String& name, String value);
  void AddValue(const String& name, const char* value) { AddValue(name, String(value)); }
  void AddValue(const String& name, std::string_view value) { AddValue(name, String(value)); }
  void AddValue(const String& name, const std::string& value) { AddValue(name, String(value)); }
  // A null reference.
  void AddValue(const String& name, std::nullptr_t);
  void AddValue(const String& name, int32_t value);
  void AddValue(const String& name, int64_t value);
  void AddValue(const String& name, bool value);
  void AddValue(const String& name, double value);
  void AddValue(const String& name, DateTime value);
  // Whatever the Object holds (a null reference, DBNull, or a value).
  void AddValue(const String& name, const Object& value);
  // A byte array, copied.
  void AddValue(const String& name, std::vector<uint8_t> bytes);
  void AddValue(const String& name, std::span<const uint8_t> bytes);
  void AddValue(const String& name, SerializationValue value);

  // The value of the named entry converted to `type` by the type-tested rules:
  //   - a null reference or a null String gives a null reference, whatever the type;
  //   - a null `type` or Type::Of<Object>() gives the value as it is;
  //   - a value type (String, Int32, Int64, Boolean, Double, DateTime) passes only a value of exactly
  //     that type (no widening: an Int32 asked for as Int64 is refused);
  //   - Type::Of<DBNullType>() passes DBNull.
  // Throws SerializationException naming the entry when no entry has that name, InvalidCastException
  // for any other combination (including a byte array, which an Object cannot hold: use GetBytes),
  // and ArgumentNullException for a null name.
  Object GetValue(const String& name, Type type) const;

  // Typed getters. Each throws SerializationException when no entry has that name, InvalidCastException
  // when the entry holds another kind, and ArgumentNullException for a null name.
  // A String; a null reference or null String gives a null String.
  String GetString(const String& name) const;
  // The value types: a null reference (or null String) raises NullReferenceException.
  int32_t GetInt32(const String& name) const;
  int64_t GetInt64(const String& name) const;
  bool GetBoolean(const String& name) const;
  double GetDouble(const String& name) const;
  DateTime GetDateTime(const String& name) const;
  // The bytes of a byte array; valid while the info lives and is not assigned to. A null reference
  // raises NullReferenceException.
  const std::vector<uint8_t>& GetBytes(const String& name) const;

  // The named entry's value; null when no entry has that name. The pointer stays valid until the info
  // is modified, assigned to or destroyed. Throws ArgumentNullException for a null name.
  const SerializationValue* TryGet(const String& name) const;
  // True when an entry has that name. Throws ArgumentNullException for a null name.
  bool Contains(const String& name) const { return TryGet(name) != nullptr; }

  // The number of entries.
  int32_t get_MemberCount() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // The entries in the order they were added. Iterators are invalidated by AddValue.
  const_iterator begin() const noexcept { return entries_.begin(); }
  const_iterator end() const noexcept { return entries_.end(); }
  // The entry at a position (0-based, insertion order); IndexOutOfRangeException outside [0, count).
  const SerializationEntry& get_Item(int32_t index) const;

  // Same entries (names and exact values, see SerializationValue) in the same order.
  friend bool operator==(const SerializationInfo& a, const SerializationInfo& b) noexcept {
    return a.entries_ == b.entries_;
  }

 private:
  // Looks an entry up; throws SerializationException naming it when missing.
  const SerializationValue& Find(const String& name) const;

  std::vector<SerializationEntry> entries_;
  // Name bytes -> position in entries_. The views point into the names' text objects, which are
  // immutable and outlive any move of the String handles, so they stay valid across reallocation and
  // copies (a copied info shares the same text objects).
  std::unordered_map<std::string_view, size_t> index_;
};

}  // namespace dataset
