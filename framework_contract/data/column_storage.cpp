// ColumnStorage: one typed vector per column, with a null mask for the value types (a text column
// stores the null marker as a null String).
#include <quillomar/framework_contract/data/column_storage.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>

#include <quillomar/framework_contract/data/paged_array.h>
#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/text_arena.h>

namespace dataset::internal {
namespace {

// Spreads nearby inputs, such as consecutive ids, over the whole range. Each step can be reversed
// on 64 bits, so two different inputs can only collide where size_t is narrower. Zero stays zero.
inline size_t Mix(uint64_t x) noexcept {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return static_cast<size_t>(x);
}
// Shared by the stored-record hash and the probe-value hash, so that a null probe lands where a
// null record does. A real value may hash to the same number; the Equals methods settle that.
constexpr size_t kNullHash = 0x9e3779b97f4a7c15ULL;

// A text column: a 4-byte slot per record. 0 is the null marker; a slot with the top bit set names
// an entry of shared_, a text object kept as it was given (so that it reads back as the same object);
// any other slot is the place of a text packed into arena_ (a text that was moved in by its only
// owner, which nobody can tell from a copy). Equal packed texts stored one after another, or close
// enough to meet in the arena's cache, share one place (PackOnce), so a column of few distinct values
// keeps each of them about once.
class StringStorage final : public ColumnStorage {
 public:
  TypeCode Code() const noexcept override { return TypeCode::String; }
  void Resize(int32_t n) override {
    for (size_t r = static_cast<size_t>(n); r < slots_.size(); ++r) Release(slots_[r]);
    slots_.resize(static_cast<size_t>(n), 0);
  }
  Object Get(int32_t r) const override {
    const uint32_t slot = slots_[static_cast<size_t>(r)];
    if (slot == 0) return DBNull;
    if (slot & kShared) return shared_[slot & ~kShared];
    return arena_.Handle(slot);
  }
  void Set(int32_t r, const Object& v) override {
    const String* s = v.TryGet<String>();
    Store(r, s ? Share(*s) : 0);
  }
  void Take(int32_t r, Object& v) override {
    String* s = v.TryGet<String>();
    if (!s || s->IsNull()) return Store(r, 0);
    if (TextArena::IsSoleOwnText(*s) && s->size() <= TextArena::kMaxPacked) {
      if (const TextArena::Place p = arena_.PackOnce(s->view()); p != TextArena::kNoPlace) {
        TextArena::FreeSoleOwn(*s);
        return Store(r, p);
      }
    }
    Store(r, Share(std::move(*s)));
  }
  void TakeText(int32_t r, std::string_view text) override {
    if (text.size() <= TextArena::kMaxPacked)
      if (const TextArena::Place p = arena_.Pack(text); p != TextArena::kNoPlace) return Store(r, p);
    Store(r, Share(String(text)));
  }
  bool IsNull(int32_t r) const noexcept override { return slots_[static_cast<size_t>(r)] == 0; }
  void SetNull(int32_t r) noexcept override { Store(r, 0); }
  void Copy(int32_t from, int32_t to) override {
    if (from == to) return;
    const uint32_t slot = slots_[static_cast<size_t>(from)];
    if (slot == 0) return Store(to, 0);
    if (slot & kShared) return Store(to, Share(String(shared_[slot & ~kShared])));
    arena_.Use(slot);
    Store(to, slot);
  }
  size_t Hash(int32_t r, const KeyRules& k) const override {
    const uint32_t slot = slots_[static_cast<size_t>(r)];
    return slot == 0 ? kNullHash : k.culture.Hash(View(slot), k.ignore_case);
  }
  size_t HashValue(const Object& v, const KeyRules& k) const override {
    const String* s = v.TryGet<String>();
    return !s || s->IsNull() ? kNullHash : k.culture.Hash(s->view(), k.ignore_case);
  }
  bool Equals(int32_t r, const Object& v, const KeyRules& k) const override {
    const uint32_t slot = slots_[static_cast<size_t>(r)];
    const String* s = v.TryGet<String>();
    const bool other_null = !s || s->IsNull();
    if (slot == 0 || other_null) return slot == 0 && other_null;
    return k.culture.Equals(View(slot), s->view(), k.ignore_case);
  }
  bool Equals(int32_t a, int32_t b, const KeyRules& k) const override {
    const uint32_t sa = slots_[static_cast<size_t>(a)], sb = slots_[static_cast<size_t>(b)];
    if (sa == 0 || sb == 0) return sa == 0 && sb == 0;
    return k.culture.Equals(View(sa), View(sb), k.ignore_case);
  }
  size_t HashText(std::string_view text, const KeyRules& k) const override {
    return k.culture.Hash(text, k.ignore_case);
  }
  bool EqualsText(int32_t r, std::string_view text, const KeyRules& k) const override {
    const uint32_t slot = slots_[static_cast<size_t>(r)];
    return slot != 0 && k.culture.Equals(View(slot), text, k.ignore_case);
  }

 private:
  static constexpr uint32_t kShared = uint32_t{1} << 31;

  std::string_view View(uint32_t slot) const noexcept {
    return slot & kShared ? shared_[slot & ~kShared].view() : arena_.View(slot);
  }
  // A slot naming a new entry of shared_ that holds s; 0 for a null String.
  uint32_t Share(String s) {
    if (s.IsNull()) return 0;
    uint32_t i;
    if (!shared_free_.empty()) {
      i = shared_free_.back();
      shared_free_.pop_back();
      shared_[i] = std::move(s);
    } else {
      if (shared_.size() >= kShared) throw InvalidOperationException("a text column holds at most 2^31 texts");
      // Room for every entry in the free list, so that Release never throws.
      if (shared_free_.capacity() <= shared_.size())
        shared_free_.reserve(std::max<size_t>(16, 2 * shared_free_.capacity()));
      i = static_cast<uint32_t>(shared_.size());
      shared_.push_back(std::move(s));
    }
    return i | kShared;
  }
  // Lets go of what slot names and makes it the null marker.
  void Release(uint32_t& slot) noexcept {
    if (slot == 0) return;
    if (slot & kShared) {
      shared_[slot & ~kShared] = String();
      shared_free_.push_back(slot & ~kShared);  // capacity reserved by Share
    } else {
      arena_.Unuse(slot);
    }
    slot = 0;
  }
  // Record r names what slot names from now on (slot's use passes to it), after letting go of its old value.
  void Store(int32_t r, uint32_t slot) noexcept {
    uint32_t& at = slots_[static_cast<size_t>(r)];
    Release(at);
    at = slot;
  }

  PagedArray<uint32_t> slots_;
  std::vector<String> shared_;          // texts kept as given, by the index their slots name
  std::vector<uint32_t> shared_free_;   // free entries of shared_
  TextArena arena_;                     // the packed texts
};

template <class T>
class ValueStorage final : public ColumnStorage {
 public:
  ValueStorage() {
    if constexpr (std::is_same_v<T, int32_t>) {
      int32_values_ = &values_;
      int32_nulls_ = &nulls_;
    }
  }
  ValueStorage(const ValueStorage&) = delete;
  ValueStorage& operator=(const ValueStorage&) = delete;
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
  PagedArray<T> values_;
  std::vector<bool> nulls_;
};

// Date-times packed into 8 bytes: ticks in the low 62 bits, the kind in the top two.
class DateTimeStorage final : public ColumnStorage {
 public:
  TypeCode Code() const noexcept override { return TypeCode::DateTime; }
  // Only added slots receive the marker, so growing the table leaves stored times alone.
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
  // The null marker goes through Mix like any packed value. That is consistent because HashValue
  // does the same for a null probe, so kNullHash is not needed here.
  size_t Hash(int32_t r, const KeyRules&) const override { return Mix(values_[static_cast<size_t>(r)]); }
  size_t HashValue(const Object& v, const KeyRules&) const override {
    const DateTime* p = v.TryGet<DateTime>();
    return Mix(p ? Pack(*p) : kNull);
  }
  // Compares whole packed words, so the kind is part of the key: equal ticks with different kinds
  // are different values.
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
  PagedArray<uint64_t> values_;
};

}  // namespace

// Type codes without a case of their own get text storage, so the result is never null.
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
