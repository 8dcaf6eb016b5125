// KeyIndex: open addressing with linear probing over 4-byte slots of a tag and a record.
#include <quillomar/framework_contract/data/key_index.h>

#include <algorithm>
#include <bit>

namespace dataset::internal {

// Starts without a slot array: lookups then return -1, and the first Insert allocates one through
// Grow. The column storages are held as plain pointers, so they must stay alive while the index
// reads them.
KeyIndex::KeyIndex(std::vector<const ColumnStorage*> columns, KeyRules rules)
    : columns_(std::move(columns)), rules_(std::move(rules)) {}

uint32_t KeyIndex::HashRecord(int32_t record) const {
  size_t h = 0;
  for (const ColumnStorage* c : columns_) h = h * 31 + c->Hash(record, rules_);
  return Fold(h);
}

uint32_t KeyIndex::HashKey(const Object* key) const {
  size_t h = 0;
  for (size_t i = 0; i < columns_.size(); ++i) h = h * 31 + columns_[i]->HashValue(key[i], rules_);
  return Fold(h);
}

uint32_t KeyIndex::BitsFor(int64_t max_record) noexcept {
  const uint64_t top = static_cast<uint64_t>(std::max<int64_t>(max_record, 0)) + 2;
  return std::clamp<uint32_t>(static_cast<uint32_t>(std::bit_width(top)) + 1, 8, 32);
}

template <class Equals>
int32_t KeyIndex::Probe(uint32_t h, const PagedArray<DataRow*>* owners, Equals equals) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = Tag(h);
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    const uint32_t f = Field(s);
    if (f == kEmpty) return -1;
    if (f != kErased && TagOf(s) == tag) {
      const int32_t record = static_cast<int32_t>(f - 2);
      if (owners) __builtin_prefetch(&(*owners)[static_cast<size_t>(record)]);
      if (equals(record)) return record;
    }
  }
}

bool KeyIndex::SameKey(int32_t a, int32_t b) const {
  for (const ColumnStorage* c : columns_)
    if (!c->Equals(a, b, rules_)) return false;
  return true;
}

bool KeyIndex::KeyEquals(int32_t record, const Object* key) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (!columns_[i]->Equals(record, key[i], rules_)) return false;
  return true;
}

void KeyIndex::Grow() {
  size_t cap = slots_.empty() ? 16 : slots_.size();
  // Grow when live entries pass half; otherwise rehashing only clears erased slots.
  if (size_ * 2 >= cap) cap *= 2;
  Rehash(cap, std::max(bits_, BitsFor(max_record_)));
}

void KeyIndex::Reserve(size_t more, int64_t records_below) {
  const uint32_t bits = std::max(bits_, BitsFor(std::max(max_record_, records_below - 1)));
  if ((used_ + more + 1) * 4 <= slots_.size() * 3 && bits == bits_) return;
  size_t cap = slots_.empty() ? 16 : slots_.size();
  while ((size_ + more + 1) * 4 > cap * 3) cap *= 2;
  Rehash(cap, bits);
}

void KeyIndex::Place(uint32_t h, int32_t record) noexcept {
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (Field(slots_[i]) > kErased) i = (i + 1) & mask;
  if (Field(slots_[i]) == kEmpty) ++used_;
  slots_[i] = Tag(h) | (static_cast<uint32_t>(record) + 2);
}

void KeyIndex::Rehash(size_t cap, uint32_t bits) {
  // The slots keep only part of each key's hash: every live key is hashed again. The live records
  // are marked in a bitmap first and hashed in record order, so that their values are read one
  // after another rather than in the slots' scattered order (a cache miss or two each).
  std::vector<uint64_t> live(static_cast<size_t>(max_record_ + 64) / 64, 0);
  for (const uint32_t s : slots_) {
    const uint32_t f = Field(s);
    if (f > kErased) live[(f - 2) / 64] |= uint64_t{1} << ((f - 2) % 64);
  }
  std::vector<uint32_t> fresh(cap, kEmpty);
  slots_.swap(fresh);
  SetBits(bits);
  used_ = 0;
  for (size_t w = 0; w < live.size(); ++w)
    for (uint64_t m = live[w]; m != 0; m &= m - 1) {
      const int32_t record = static_cast<int32_t>(w * 64 + static_cast<size_t>(std::countr_zero(m)));
      Place(HashRecord(record), record);
    }
}

void KeyIndex::Insert(int32_t record) {
  if (record > max_record_) max_record_ = record;
  // A record the field cannot hold widens it (field_mask_ is 0 before the first insert).
  if (static_cast<uint64_t>(record) + 2 > field_mask_)
    Rehash(slots_.empty() ? 16 : slots_.size(), std::max(bits_, BitsFor(max_record_)));
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  Place(HashRecord(record), record);
  ++size_;
}

void KeyIndex::InsertMany(const std::vector<int32_t>& records) {
  if (records.empty()) return;
  max_record_ = std::max<int64_t>(max_record_, *std::max_element(records.begin(), records.end()));
  Reserve(records.size());  // and widens the record field when the largest record needs it
  std::vector<uint32_t> hashes(records.size());
  for (size_t i = 0; i < records.size(); ++i) hashes[i] = HashRecord(records[i]);
  const size_t mask = slots_.size() - 1;
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask], 1);
    Place(hashes[i], records[i]);
    ++size_;
  }
}

void KeyIndex::Erase(int32_t record) {
  if (slots_.empty() || static_cast<uint64_t>(record) + 2 > field_mask_) return;
  const uint32_t h = HashRecord(record);
  const uint32_t target = static_cast<uint32_t>(record) + 2;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t f = Field(slots_[i]);
    if (f == kEmpty) return;
    if (f == target) {
      slots_[i] = kErased;
      --size_;
      return;
    }
  }
}

int32_t KeyIndex::FindEqual(int32_t record, int32_t skip) const {
  if (slots_.empty()) return -1;
  return Probe(HashRecord(record), nullptr,
               [&](int32_t r) { return r != record && r != skip && SameKey(r, record); });
}

int32_t KeyIndex::Find(const Object* key, const PagedArray<DataRow*>* owners) const {
  if (slots_.empty()) return -1;
  return Probe(HashKey(key), owners, [&](int32_t record) { return KeyEquals(record, key); });
}

int32_t KeyIndex::FindText(std::string_view key, const PagedArray<DataRow*>* owners) const {
  if (slots_.empty()) return -1;
  const ColumnStorage& column = *columns_[0];
  // A one-column key hashes as HashKey hashes it: the column's hash, folded.
  return Probe(Fold(column.HashText(key, rules_)), owners,
               [&](int32_t record) { return column.EqualsText(record, key, rules_); });
}

void KeyIndex::Rebuild(const std::vector<int32_t>& records, KeyRules rules) {
  rules_ = std::move(rules);
  size_ = used_ = 0;
  max_record_ = records.empty() ? -1 : *std::max_element(records.begin(), records.end());
  size_t cap = 16;
  while (cap * 3 < records.size() * 4 + 4) cap *= 2;
  slots_.assign(cap, kEmpty);
  SetBits(BitsFor(max_record_));
  for (int32_t r : records) Insert(r);
}

bool KeyIndex::HasDuplicates() const {
  // Equal keys have equal hashes, so they share a home slot and sit in one cluster, the later one
  // after the earlier: each entry is compared with the entries after it up to the end of its
  // cluster, and only where the tags are equal.
  const size_t mask = slots_.size() - 1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    const uint32_t s = slots_[i];
    if (Field(s) <= kErased) continue;
    const int32_t record = static_cast<int32_t>(Field(s) - 2);
    for (size_t j = (i + 1) & mask;; j = (j + 1) & mask) {
      const uint32_t o = slots_[j];
      const uint32_t f = Field(o);
      if (f == kEmpty || j == i) break;
      if (f != kErased && TagOf(o) == TagOf(s) && SameKey(static_cast<int32_t>(f - 2), record)) return true;
    }
  }
  return false;
}

}  // namespace dataset::internal
