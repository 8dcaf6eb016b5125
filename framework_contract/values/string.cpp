// String: allocation and release of the shared text object.
#include <quillomar/framework_contract/values/string.h>

#include <algorithm>
#include <limits>
#include <new>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/text_arena.h>

namespace dataset {

String::String(std::string_view text, bool null) {
  if (null) return;
  if (text.size() >= std::numeric_limits<uint32_t>::max())
    throw ArgumentOutOfRangeException("text of " + std::to_string(text.size()) + " bytes is longer than a String holds");
  // One allocation: the header and the bytes with a terminating NUL.
  void* mem = ::operator new(offsetof(Rep, data) + text.size() + 1);
  Rep* rep = static_cast<Rep*>(mem);
  new (&rep->refs) std::atomic<uint32_t>(1);
  rep->size = static_cast<uint32_t>(text.size());
  if (!text.empty()) std::memcpy(rep->data, text.data(), text.size());
  rep->data[text.size()] = '\0';
  rep_ = reinterpret_cast<uintptr_t>(rep);
}

void String::ReleaseRep() noexcept {
  if (IsPacked()) {
    internal::TextArena::ReleaseBlock(reinterpret_cast<void*>((rep_ >> 1) & ~(kTextBlockSize - 1)));
  } else if (Rep* rep = Heap(); rep && rep->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep->refs.~atomic();
    ::operator delete(rep);
  }
  rep_ = 0;
}

namespace internal {

TextArena::~TextArena() {
  for (Block* b : blocks_)
    if (b) ReleaseBlock(b);
}

void TextArena::ReleaseBlock(void* block) noexcept {
  Block* b = static_cast<Block*>(block);
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(b, std::align_val_t(String::kTextBlockSize));
  }
}

void TextArena::FreeSoleOwn(String& s) noexcept {
  String::Rep* rep = s.Heap();
  s.rep_ = 0;
  rep->refs.~atomic();
  ::operator delete(rep);
}

void TextArena::DropIfUnused(uint32_t n) noexcept {
  if (uses_[n] != 0 || n == filling_) return;
  ReleaseBlock(blocks_[n]);
  blocks_[n] = nullptr;
  free_numbers_.push_back(n);
}

void TextArena::Unuse(Place p) noexcept {
  const uint32_t n = p >> 16;
  --uses_[n];
  DropIfUnused(n);
}

TextArena::Place TextArena::Pack(std::string_view text) {
  const size_t need = text.size() + 2;  // length byte, bytes, NUL
  if (filling_ == UINT32_MAX || blocks_[filling_]->used + need > String::kTextBlockSize) {
    uint32_t n;
    if (!free_numbers_.empty()) {
      n = free_numbers_.back();
    } else {
      if (blocks_.size() >= kMaxBlocks) return kNoPlace;
      n = static_cast<uint32_t>(blocks_.size());
      if (blocks_.size() == blocks_.capacity()) {
        blocks_.reserve(std::max<size_t>(8, 2 * blocks_.size()));
        uses_.reserve(blocks_.capacity());
      }
      free_numbers_.reserve(blocks_.capacity());  // so that DropIfUnused never throws
    }
    void* mem = ::operator new(String::kTextBlockSize, std::align_val_t(String::kTextBlockSize));
    Block* fresh = new (mem) Block{{1}, static_cast<uint32_t>(sizeof(Block))};  // the arena's count
    if (n == blocks_.size()) {
      blocks_.push_back(fresh);  // reserved above: no throw
      uses_.push_back(0);
    } else {
      free_numbers_.pop_back();
      blocks_[n] = fresh;
      uses_[n] = 0;
    }
    const uint32_t previous = filling_;
    filling_ = n;
    if (previous != UINT32_MAX) DropIfUnused(previous);
  }
  Block* b = blocks_[filling_];
  const uint32_t offset = b->used;
  unsigned char* p = reinterpret_cast<unsigned char*>(b) + offset;
  p[0] = static_cast<unsigned char>(text.size());
  if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
  p[1 + text.size()] = '\0';
  b->used += static_cast<uint32_t>(need);
  ++uses_[filling_];
  return (filling_ << 16) | offset;
}

}  // namespace internal

}  // namespace dataset
