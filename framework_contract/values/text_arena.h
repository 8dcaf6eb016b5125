// TextArena: short texts packed one after another into shared blocks, for the text columns of a
// table, so that a stored text costs its bytes plus two and a 4-byte place instead of a heap block of
// its own and an 8-byte handle.
//
//   dataset::internal::TextArena arena;
//   TextArena::Place p = arena.Pack("C0000001");   // the text's place: block number and offset
//   std::string_view v = arena.View(p);             // its bytes
//   dataset::String s = arena.Handle(p);            // a String like any other, naming those bytes
//   arena.Unuse(p);                                 // the slot that named it let it go
//
// A block is 1 MiB of address space, aligned to its size and mapped from the system directly (not
// through the heap, whose aligned blocks would waste up to their size each); only the pages that
// texts were written to take memory, so a column of a few texts costs a page. Its count (atomic) is one for the arena while the arena
// uses the block plus one per String naming one of its texts; the last count gone frees it, so a
// String stays valid after the column overwrote the field, dropped the row or was destroyed. The
// arena also counts, per block, the slots that name its texts (Pack, Use, Unuse); a block that no
// slot names any more and that is not being filled leaves the arena. The bytes of a text are never
// changed or moved. The cost: a block stays while any slot or String names one of its texts, so
// texts overwritten at random can keep blocks alive that are mostly dead bytes.
//
// PackOnce keeps a text that repeats once: it looks the bytes up in a small cache of the texts packed
// recently (direct-mapped by a hash of the bytes, each entry with more bits of that hash, so that a
// text of another hash costs no look at its bytes) and, when an equal text is there, names it from
// one more slot instead of copying it again. Packed texts never change, so only String::SameObject
// can tell: two slots naming one packed text read back as one object. The cache holds no count; its
// entries for a block are cleared when the block leaves the arena.
//
// Internal to the framework; one arena per text column, not thread-safe (the Strings it hands out
// are, as every String).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <quillomar/framework_contract/values/string.h>

namespace dataset::internal {

class TextArena {
 public:
  // The longest text Pack takes.
  static constexpr size_t kMaxPacked = 255;
  // Where a packed text is: its block's number << 20 | its offset in the block. Never 0, and the top
  // bit is always clear (block numbers stay under kMaxBlocks), free for the caller's own tags.
  using Place = uint32_t;
  static constexpr Place kNoPlace = 0;
  static constexpr uint32_t kOffsetBits = 20;
  static constexpr uint32_t kMaxBlocks = uint32_t{1} << (31 - kOffsetBits);

  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  // Copies text (at most kMaxPacked bytes) into the block being filled, a new one when it is full,
  // and returns its place, named by one slot. kNoPlace when all kMaxBlocks block numbers are in use:
  // the caller then keeps the text another way. Throws std::bad_alloc.
  Place Pack(std::string_view text);
  // As Pack, but when a text of the same bytes was packed recently and its block is still in the
  // arena, the place of that text, now named by one more slot. Costs a hash of the bytes, and a
  // comparison of them when the cache holds a text of the same hash.
  Place PackOnce(std::string_view text);
  // One more slot names the text at p.
  void Use(Place p) noexcept { ++uses_[p >> kOffsetBits]; }
  // One slot fewer names the text at p.
  void Unuse(Place p) noexcept;
  std::string_view View(Place p) const noexcept {
    const unsigned char* t = Address(p);
    return std::string_view(reinterpret_cast<const char*>(t + 1), t[0]);
  }
  // A new String naming the text at p (one more count on its block).
  String Handle(Place p) const noexcept {
    blocks_[p >> kOffsetBits]->refs.fetch_add(1, std::memory_order_relaxed);
    String s;
    s.rep_ = (reinterpret_cast<uintptr_t>(Address(p)) << 1) | 1;
    return s;
  }

  // True when s is a text of its own that no other handle shares: packing its bytes instead of
  // keeping it cannot be told apart by anyone.
  static bool IsSoleOwnText(const String& s) noexcept {
    return !s.IsNull() && !s.IsPacked() && s.Heap()->refs.load(std::memory_order_acquire) == 1;
  }
  // Frees the text of its own that IsSoleOwnText says s holds alone, without the atomic count change
  // of a release (no other handle can be looking at it). s is left null.
  static void FreeSoleOwn(String& s) noexcept;

  // Releases one count of the block that starts at block; frees it when that was the last.
  static void ReleaseBlock(void* block) noexcept;

 private:
  struct Block {
    std::atomic<uint32_t> refs;
    uint32_t used;  // bytes of the block taken, header included
  };
  const unsigned char* Address(Place p) const noexcept {
    return reinterpret_cast<const unsigned char*>(blocks_[p >> kOffsetBits]) + (p & ((uint32_t{1} << kOffsetBits) - 1));
  }
  static_assert(String::kTextBlockSize == uintptr_t{1} << kOffsetBits, "a place's offset spans a block");
  // A new block's memory, kTextBlockSize bytes aligned to their size; std::bad_alloc when the
  // system has none. FreeBlockMemory gives it back.
  static void* AllocateBlockMemory();
  static void FreeBlockMemory(void* block) noexcept;
  // Lets block number n go when no slot names it and it is not being filled.
  void DropIfUnused(uint32_t n) noexcept;
  // A hash of text for PackOnce's cache: the top kCacheBits bits pick the entry, the low 32 are its tag.
  static uint64_t CacheHash(std::string_view text) noexcept;
  struct CacheEntry {
    Place place;   // kNoPlace when the entry is empty
    uint32_t tag;  // the low bits of the text's CacheHash
  };
  // True when the text at p has the bytes of text.
  bool Holds(Place p, std::string_view text) const noexcept {
    const unsigned char* t = Address(p);
    return t[0] == text.size() && (text.empty() || std::memcmp(t + 1, text.data(), text.size()) == 0);
  }
  // Entries of PackOnce's cache.
  static constexpr size_t kCacheBits = 8;
  static constexpr size_t kCacheSize = size_t{1} << kCacheBits;

  std::vector<Block*> blocks_;          // by number; null for a number free for reuse
  std::vector<uint32_t> uses_;          // slots naming a text of each block
  std::vector<uint32_t> free_numbers_;  // numbers of blocks that left
  uint32_t filling_ = UINT32_MAX;       // the number of the block being filled, if any
  std::unique_ptr<CacheEntry[]> cache_;  // PackOnce's recent texts by CacheHash, made at the first
                                         // PackOnce (a column that packs nothing need not pay for it)
};

}  // namespace dataset::internal
