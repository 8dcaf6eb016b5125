// ColumnStorage: one typed vector per column, with a null mask for the value types (a text column
// stores the null marker as a null String).
#include <quillomar/framework_contract/data/column_storage.h>

#include <bit>
#include <cmath>
#include <functional>

namespace dataset::internal {
namespace {

inline size_t Mix(uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}
constexpr size_t kNullHash = 0x9e3779b97f4a7c15ULL;

class StringStorage final : public ColumnStorage {
 public:
  TypeCode Code() const noexcept override { return TypeCode::String; }
  void Resize(int32_t n) override { values_.resize(static_cast<size_t>(n)); }
  Object Get(int32_t r) const override {
    const String& s = values_[static_cast<size_t>(r)];
    if (s.IsNull()) return DBNull;
    return s;
  }
  void Set(int32_t r, const Object& v) override {
    const String* s = v.TryGet<String>();
    values_[static_cast<size_t>(r)] = s ? *s : String();
  }
  void Take(int32_t r, Object& v) override {
    String* s = v.TryGet<String>();
    values_[static_cast<size_t>(r)] = s ? std::move(*s) : String();
  }
  bool IsNull(int32_t r) const noexcept override { return values_[static_cast<size_t>(r)].IsNull(); }
  void SetNull(int32_t r) noexcept override { values_[static_cast<size_t>(r)] = String(); }
  void Copy(int32_t from, int32_t to) override { values_[static_cast<size_t>(to)] = values_[static_cast<size_t>(from)]; }
  size_t Hash(int32_t r, const KeyRules& k) const override { return HashText(values_[static_cast<size_t>(r)], k); }
  size_t HashValue(const Object& v, const KeyRules& k) const override {
    const String* s = v.TryGet<String>();
    return HashText(s ? *s : String(), k);
  }
  bool Equals(int32_t r, const Object& v, const KeyRules& k) const override {
    const String* s = v.TryGet<String>();
    return Same(values_[static_cast<size_t>(r)], s ? *s : String(), k);
  }
  bool Equals(int32_t a, int32_t b, const KeyRules& k) const override {
    return Same(values_[static_cast<size_t>(a)], values_[static_cast<size_t>(b)], k);
  }

 private:
  static size_t HashText(const String& s, const KeyRules& k) {
    return s.IsNull() ? kNullHash : k.culture.Hash(s.view(), k.ignore_case);
  }
  static bool Same(const String& a, const String& b, const KeyRules& k) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
    return k.culture.Equals(a.view(), b.view(), k.ignore_case);
  }
  std::vector<String> values_;
};

template <class T>
class ValueStorage final : public ColumnStorage {
 public:
  TypeCode Code() const noexcept override { return Type::Of<T>().Code(); }
  void Resize(int32_t n) override {
    values_.resize(static_cast<size_t>(n));
    nulls_.resize(static_cast<size_t>(n), true);
  }
  Object Get(int32_t r) const override {
    if (nulls_[static_cast<size_t>(r)]) return DBNull;
    return values_[static_cast<size_t>(r)];
  }
  void Set(int32_t r, const Object& v) override {
    const T* p = v.TryGet<T>();
    nulls_[static_cast<size_t>(r)] = p == nullptr;
    values_[static_cast<size_t>(r)] = p ? *p : T{};
  }
  bool IsNull(int32_t r) const noexcept override { return nulls_[static_cast<size_t>(r)]; }
  void SetNull(int32_t r) noexcept override {
    nulls_[static_cast<size_t>(r)] = true;
    values_[static_cast<size_t>(r)] = T{};
  }
  void Copy(int32_t from, int32_t to) override {
    values_[static_cast<size_t>(to)] = values_[static_cast<size_t>(from)];
    nulls_[static_cast<size_t>(to)] = nulls_[static_cast<size_t>(from)];
  }
  size_t Hash(int32_t r, const KeyRules&) const override {
    return nulls_[static_cast<size_t>(r)] ? kNullHash : HashOf(values_[static_cast<size_t>(r)]);
  }
  size_t HashValue(const Object& v, const KeyRules&) const override {
    const T* p = v.TryGet<T>();
    return p ? HashOf(*p) : kNullHash;
  }
  bool Equals(int32_t r, const Object& v, const KeyRules&) const override {
    const T* p = v.TryGet<T>();
    if (nulls_[static_cast<size_t>(r)] || !p) return nulls_[static_cast<size_t>(r)] && !p;
    return values_[static_cast<size_t>(r)] == *p;
  }
  bool Equals(int32_t a, int32_t b, const KeyRules&) const override {
    bool na = nulls_[static_cast<size_t>(a)], nb = nulls_[static_cast<size_t>(b)];
    if (na || nb) return na && nb;
    return values_[static_cast<size_t>(a)] == values_[static_cast<size_t>(b)];
  }

 private:
  static size_t HashOf(const T& v) {
    if constexpr (std::is_same_v<T, DateTime>) return Mix(static_cast<uint64_t>(v.Ticks()) * 4 + static_cast<uint64_t>(v.Kind()));
    else if constexpr (std::is_same_v<T, double>) return Mix(std::bit_cast<uint64_t>(v == 0.0 ? 0.0 : v));
    else return Mix(static_cast<uint64_t>(v));
  }
  std::vector<T> values_;
  std::vector<bool> nulls_;
};

// Date-times packed into 8 bytes: ticks in the low 62 bits, the kind in the top two.
class DateTimeStorage final : public ColumnStorage {
 public:
  TypeCode Code() const noexcept override { return TypeCode::DateTime; }
  void Resize(int32_t n) override { values_.resize(static_cast<size_t>(n), kNull); }
  Object Get(int32_t r) const override {
    uint64_t v = values_[static_cast<size_t>(r)];
    if (v == kNull) return DBNull;
    return Unpack(v);
  }
  void Set(int32_t r, const Object& v) override {
    const DateTime* p = v.TryGet<DateTime>();
    values_[static_cast<size_t>(r)] = p ? Pack(*p) : kNull;
  }
  bool IsNull(int32_t r) const noexcept override { return values_[static_cast<size_t>(r)] == kNull; }
  void SetNull(int32_t r) noexcept override { values_[static_cast<size_t>(r)] = kNull; }
  void Copy(int32_t from, int32_t to) override { values_[static_cast<size_t>(to)] = values_[static_cast<size_t>(from)]; }
  size_t Hash(int32_t r, const KeyRules&) const override { return Mix(values_[static_cast<size_t>(r)]); }
  size_t HashValue(const Object& v, const KeyRules&) const override {
    const DateTime* p = v.TryGet<DateTime>();
    return Mix(p ? Pack(*p) : kNull);
  }
  bool Equals(int32_t r, const Object& v, const KeyRules&) const override {
    const DateTime* p = v.TryGet<DateTime>();
    return values_[static_cast<size_t>(r)] == (p ? Pack(*p) : kNull);
  }
  bool Equals(int32_t a, int32_t b, const KeyRules&) const override {
    return values_[static_cast<size_t>(a)] == values_[static_cast<size_t>(b)];
  }

 private:
  // Ticks never reach 2^62, so all ones is free to mean the null marker.
  static constexpr uint64_t kNull = ~uint64_t{0};
  static uint64_t Pack(const DateTime& d) noexcept {
    return static_cast<uint64_t>(d.Ticks()) | (static_cast<uint64_t>(d.Kind()) << 62);
  }
  static DateTime Unpack(uint64_t v) {
    return DateTime(static_cast<int64_t>(v & ((uint64_t{1} << 62) - 1)), static_cast<DateTimeKind>(v >> 62));
  }
  std::vector<uint64_t> values_;
};

}  // namespace

std::unique_ptr<ColumnStorage> ColumnStorage::Make(TypeCode code) {
  switch (code) {
    case TypeCode::Int32: return std::make_unique<ValueStorage<int32_t>>();
    case TypeCode::Int64: return std::make_unique<ValueStorage<int64_t>>();
    case TypeCode::Boolean: return std::make_unique<ValueStorage<bool>>();
    case TypeCode::Double: return std::make_unique<ValueStorage<double>>();
    case TypeCode::DateTime: return std::make_unique<DateTimeStorage>();
    default: return std::make_unique<StringStorage>();
  }
}

}  // namespace dataset::internal
