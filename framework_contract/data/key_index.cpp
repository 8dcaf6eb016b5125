// KeyIndex: open addressing with linear probing over (hash, record) slots.
#include <quillomar/framework_contract/data/key_index.h>

namespace dataset::internal {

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

template <class Equals>
int32_t KeyIndex::Probe(uint32_t h, const PagedArray<DataRow*>* owners, Equals equals) const {
  if (slots_.empty()) return -1;
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.record == kEmpty) return -1;
    if (s.record >= 0 && s.hash == h) {
      if (owners) __builtin_prefetch(&(*owners)[static_cast<size_t>(s.record)]);
      if (equals(s.record)) return s.record;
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
  Rehash(cap);
}

void KeyIndex::Reserve(size_t more) {
  if ((used_ + more + 1) * 4 <= slots_.size() * 3) return;
  size_t cap = slots_.empty() ? 16 : slots_.size();
  while ((size_ + more + 1) * 4 > cap * 3) cap *= 2;
  Rehash(cap);
}

void KeyIndex::Rehash(size_t cap) {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(cap, Slot{0, kEmpty});
  used_ = size_;
  const size_t mask = cap - 1;
  for (const Slot& s : old) {
    if (s.record < 0) continue;
    size_t i = s.hash & mask;
    while (slots_[i].record != kEmpty) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

void KeyIndex::Insert(int32_t record) {
  if ((used_ + 1) * 4 > slots_.size() * 3) Grow();
  Place(record, HashRecord(record));
}

void KeyIndex::Place(int32_t record, uint32_t h) {
  const size_t mask = slots_.size() - 1;
  size_t i = h & mask;
  while (slots_[i].record >= 0) i = (i + 1) & mask;
  if (slots_[i].record == kEmpty) ++used_;
  slots_[i] = Slot{h, record};
  ++size_;
}

void KeyIndex::InsertMany(const std::vector<int32_t>& records) {
  if (records.empty()) return;
  Reserve(records.size());
  std::vector<uint32_t> hashes(records.size());
  for (size_t i = 0; i < records.size(); ++i) hashes[i] = HashRecord(records[i]);
  const size_t mask = slots_.size() - 1;
  constexpr size_t kAhead = 16;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i + kAhead < records.size()) __builtin_prefetch(&slots_[hashes[i + kAhead] & mask], 1);
    Place(records[i], hashes[i]);
  }
}

void KeyIndex::Erase(int32_t record) {
  if (slots_.empty()) return;
  const uint32_t h = HashRecord(record);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.record == kEmpty) return;
    if (s.record == record) {
      s.record = kErased;
      --size_;
      return;
    }
  }
}

int32_t KeyIndex::FindEqual(int32_t record, int32_t skip) const {
  if (slots_.empty()) return -1;
  const uint32_t h = HashRecord(record);
  const size_t mask = slots_.size() - 1;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.record == kEmpty) return -1;
    if (s.record >= 0 && s.hash == h && s.record != record && s.record != skip && SameKey(s.record, record))
      return s.record;
  }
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
  slots_.clear();
  size_ = used_ = 0;
  size_t cap = 16;
  while (cap * 3 < records.size() * 4 + 4) cap *= 2;
  slots_.assign(cap, Slot{0, kEmpty});
  for (int32_t r : records) Insert(r);
}

bool KeyIndex::HasDuplicates() const {
  // Each slot keeps its key's hash, so only keys whose hashes meet are compared.
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : slots_) {
    if (s.record < 0) continue;
    for (size_t i = s.hash & mask;; i = (i + 1) & mask) {
      const Slot& o = slots_[i];
      if (o.record == kEmpty) break;
      if (o.record >= 0 && o.hash == s.hash && o.record != s.record && SameKey(o.record, s.record)) return true;
    }
  }
  return false;
}

}  // namespace dataset::internal
