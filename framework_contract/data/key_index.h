// KeyIndex: a hash index from the key values of a set of columns to the records that hold them.
//
// Open addressing with linear probing; each slot holds the key's 32-bit hash and a record number.
// Keys repeat only while constraints are not enforced; Find returns one of the records then.
// Internal to the framework.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/data/column_storage.h>
#include <quillomar/framework_contract/data/paged_array.h>

namespace dataset {
class DataRow;
}

namespace dataset::internal {

class KeyIndex {
 public:
  explicit KeyIndex(std::vector<const ColumnStorage*> columns, KeyRules rules);

  void Insert(int32_t record);
  // Inserts records, as Insert does one at a time, but hashes them all first and then fetches each
  // one's slot a few records ahead, so that the slots' cache misses overlap (a loader's bulk step).
  void InsertMany(const std::vector<int32_t>& records);
  // Makes room for `more` inserts without growing on the way.
  void Reserve(size_t more);
  // Takes out record; its values must be those it had when inserted.
  void Erase(int32_t record);
  // A record whose key equals record's, other than record itself and than skip; -1 when none.
  int32_t FindEqual(int32_t record, int32_t skip = -1) const;
  // The record whose key equals key (values already converted), or -1. With owners (the table's
  // record -> row array), the entry of a candidate record is fetched while its key is compared, so
  // that the caller's next step does not wait for that memory on its own.
  int32_t Find(const Object* key, const PagedArray<DataRow*>* owners = nullptr) const;
  // Find for an index over one text column and a non-null text key, given by its bytes.
  int32_t FindText(std::string_view key, const PagedArray<DataRow*>* owners = nullptr) const;
  // Empties the index and inserts records anew under rules.
  void Rebuild(const std::vector<int32_t>& records, KeyRules rules);
  // True when two of the indexed records share a key.
  bool HasDuplicates() const;
  const KeyRules& Rules() const noexcept { return rules_; }
  void SetColumns(std::vector<const ColumnStorage*> columns) { columns_ = std::move(columns); }
  size_t Size() const noexcept { return size_; }
  // Bytes held by the slot array.
  size_t MemoryBytes() const noexcept { return slots_.capacity() * sizeof(Slot); }

 private:
  struct Slot {
    uint32_t hash;
    int32_t record;  // kEmpty, kErased, or a record
  };
  static constexpr int32_t kEmpty = -1;
  static constexpr int32_t kErased = -2;
  // The slot hash of a key's combined column hashes.
  static uint32_t Fold(size_t h) { return static_cast<uint32_t>(h ^ (h >> 32)); }
  uint32_t HashRecord(int32_t record) const;
  uint32_t HashKey(const Object* key) const;
  // The first record of hash h for which equals(record) holds, or -1; each candidate's row entry in
  // owners (when given) is fetched ahead of the comparison.
  template <class Equals>
  int32_t Probe(uint32_t h, const PagedArray<DataRow*>* owners, Equals equals) const;
  bool SameKey(int32_t a, int32_t b) const;
  bool KeyEquals(int32_t record, const Object* key) const;
  void Grow();
  // Puts record with hash h into the first free slot of its cluster; there is room.
  void Place(int32_t record, uint32_t h);
  void Rehash(size_t capacity);

  std::vector<const ColumnStorage*> columns_;
  KeyRules rules_;
  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t used_ = 0;  // live plus erased slots
};

}  // namespace dataset::internal
