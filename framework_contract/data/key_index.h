// KeyIndex: a hash index from the key values of a set of columns to the records that hold them.
//
// Open addressing with linear probing over 4-byte slots. A slot holds a record number (plus 2: 0
// marks an empty slot, 1 an erased one) in its low RecordBits() bits and the top bits of the key's
// 32-bit hash above them, its tag: a probe compares keys only where the tags are equal. The record
// field is as wide as the largest record inserted needs, with a bit to spare; a record that does not
// fit widens it, and rehashes every key (the slots do not keep the whole hash), as growing does.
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

  // Adds record, which the index does not hold yet.
  void Insert(int32_t record);
  // Inserts records, as Insert does one at a time, but hashes them all first and then fetches each
  // one's slot a few records ahead, so that the slots' cache misses overlap (a loader's bulk step).
  void InsertMany(const std::vector<int32_t>& records);
  // Makes room for `more` inserts without growing or widening on the way, when their records are
  // below records_below (the table's record capacity).
  void Reserve(size_t more, int64_t records_below = 0);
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
  size_t MemoryBytes() const noexcept { return slots_.capacity() * sizeof(uint32_t); }
  // Bits of a slot that hold the record; the rest hold the tag.
  uint32_t RecordBits() const noexcept { return bits_; }

 private:
  static constexpr uint32_t kEmpty = 0;   // a slot's record field: empty,
  static constexpr uint32_t kErased = 1;  // erased, or a record plus 2
  uint32_t Field(uint32_t slot) const noexcept { return slot & field_mask_; }
  // The tag of hash h, shifted into place: its top bits that the record field leaves.
  uint32_t Tag(uint32_t h) const noexcept { return static_cast<uint32_t>((uint64_t{h} >> bits_) << bits_); }
  uint32_t TagOf(uint32_t slot) const noexcept { return slot & ~field_mask_; }
  // The record field width for records up to max_record, with one bit to spare.
  static uint32_t BitsFor(int64_t max_record) noexcept;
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
  // Lays the live records out anew in capacity slots with a record field of bits bits.
  void Rehash(size_t capacity, uint32_t bits);
  void SetBits(uint32_t bits) noexcept {
    bits_ = bits;
    field_mask_ = static_cast<uint32_t>((uint64_t{1} << bits) - 1);
  }
  // Puts record of hash h into the first free slot of its cluster (no check for room).
  void Place(uint32_t h, int32_t record) noexcept;

  std::vector<const ColumnStorage*> columns_;
  KeyRules rules_;
  std::vector<uint32_t> slots_;
  size_t size_ = 0;
  size_t used_ = 0;  // live plus erased slots
  uint32_t bits_ = 0;
  uint32_t field_mask_ = 0;
  int64_t max_record_ = -1;  // the largest record inserted since the last rehash, or earlier
};

}  // namespace dataset::internal
