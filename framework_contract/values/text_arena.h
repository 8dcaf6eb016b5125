// TextArena: short texts packed one after another into shared blocks, for the text columns of a
// table, so that a stored text costs its bytes plus two instead of a heap block of its own.
//
//   dataset::internal::TextArena arena;
//   dataset::String s = arena.Pack("C0000001");   // a String like any other, its bytes in a block
//
// A block is 64 KiB, aligned to its size, and counts every String that names one of its texts plus
// one while it is the arena's block being filled; the last count gone frees it, so a String stays
// valid after the column that made it overwrote its field, dropped the row or was destroyed. The
// bytes of a text are never changed or moved. Bytes of texts whose Strings are all gone stay in
// their block until the block's last text goes: overwriting texts at random can keep blocks alive
// that are mostly dead. Internal to the framework; one arena per column, not thread-safe (the
// Strings it makes are, as every String).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <quillomar/framework_contract/values/string.h>

namespace dataset::internal {

class TextArena {
 public:
  // The longest text Pack takes.
  static constexpr size_t kMaxPacked = 255;

  TextArena() = default;
  TextArena(const TextArena&) = delete;
  TextArena& operator=(const TextArena&) = delete;
  ~TextArena();

  // A new String holding a copy of text, packed into the current block (a new one when it is full).
  // text.size() must not exceed kMaxPacked. Throws std::bad_alloc.
  String Pack(std::string_view text);

  // True when s is a text of its own that no other handle shares: packing its bytes instead of
  // keeping it cannot be told apart by anyone.
  static bool IsSoleOwnText(const String& s) noexcept {
    return !s.IsNull() && !s.IsPacked() && s.Heap()->refs.load(std::memory_order_acquire) == 1;
  }

  // Packs a text that IsSoleOwnText says s holds alone, and frees s's own block without the
  // atomic count change of a release (no other handle can be looking at it). s is left null.
  String PackSoleOwn(String& s);

  // Releases one count of the block that starts at block; frees it when that was the last.
  static void ReleaseBlock(void* block) noexcept;

 private:
  struct Block {
    std::atomic<uint32_t> refs;
    uint32_t used;  // bytes of the block taken, header included
  };
  Block* block_ = nullptr;  // the block being filled; the arena holds one count on it
};

}  // namespace dataset::internal
