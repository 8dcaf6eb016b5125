// ColumnStorage: the values of one column for every record of its table (column-wise storage).
//
// Records are numbered slots shared by all columns of a table; a row points at the record of its
// current values and at the record of its original ones. A storage holds values already converted
// to the column's type, or the null marker. Internal to the framework.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/data/paged_array.h>
#include <quillomar/framework_contract/values/culture_info.h>
#include <quillomar/framework_contract/values/object.h>

namespace dataset::internal {

// How keys compare: texts by culture and case rule, other values exactly.
struct KeyRules {
  CultureInfo culture;
  bool ignore_case = true;
};

class ColumnStorage {
 public:
  virtual ~ColumnStorage() = default;
  virtual TypeCode Code() const noexcept = 0;
  // Grows (or shrinks) to n records; new records hold the null marker.
  virtual void Resize(int32_t n) = 0;
  virtual Object Get(int32_t record) const = 0;
  // value is of the column's type, or DBNull.
  virtual void Set(int32_t record, const Object& value) = 0;
  // As Set, but a text is moved out of value (left a null String) instead of shared: no change of
  // its reference count. Loading uses it for values it made itself. A text column packs a moved
  // text that no other handle shares into its TextArena (nobody can tell it from the original).
  virtual void Take(int32_t record, Object& value) { Set(record, value); }
  // Stores a text given by its bytes, as Take stores a String of them that nobody else holds: a
  // reader that has the bytes in its input need not make that String first.
  virtual void TakeText(int32_t record, std::string_view text) {
    Object value = String(text);
    Take(record, value);
  }
  // Reads a 32-bit integer without making an untyped value, and without a virtual call (the typed
  // getters of integer fields read this way): false when the column holds another type or the
  // record holds the null marker (the caller then reads through Get).
  bool TryReadInt32(int32_t record, int32_t& out) const noexcept {
    if (!int32_values_ || (*int32_nulls_)[static_cast<size_t>(record)]) return false;
    out = (*int32_values_)[static_cast<size_t>(record)];
    return true;
  }
  virtual bool IsNull(int32_t record) const noexcept = 0;
  virtual void SetNull(int32_t record) noexcept = 0;
  virtual void Copy(int32_t from, int32_t to) = 0;
  // Hash and equality of keys; a null marker equals only a null marker.
  virtual size_t Hash(int32_t record, const KeyRules& rules) const = 0;
  virtual size_t HashValue(const Object& value, const KeyRules& rules) const = 0;
  virtual bool Equals(int32_t record, const Object& value, const KeyRules& rules) const = 0;
  virtual bool Equals(int32_t a, int32_t b, const KeyRules& rules) const = 0;
  // HashValue and Equals of a non-null text given by its bytes, for a lookup that holds the key as
  // a String and should not take a count of it to make an Object. Meant for text columns.
  virtual size_t HashText(std::string_view text, const KeyRules& rules) const {
    return HashValue(Object(String(text)), rules);
  }
  virtual bool EqualsText(int32_t record, std::string_view text, const KeyRules& rules) const {
    return Equals(record, Object(String(text)), rules);
  }

  static std::unique_ptr<ColumnStorage> Make(TypeCode code);

 protected:
  // A storage of 32-bit integers names its arrays here, for TryReadInt32.
  const PagedArray<int32_t>* int32_values_ = nullptr;
  const std::vector<bool>* int32_nulls_ = nullptr;
};

}  // namespace dataset::internal
