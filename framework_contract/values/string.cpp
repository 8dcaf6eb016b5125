// String: allocation and release of the shared text object.
#include <quillomar/framework_contract/values/string.h>

#include <algorithm>
#include <limits>
#include <new>

#include <sys/mman.h>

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
    FreeBlockMemory(b);
  }
}

void TextArena::FreeSoleOwn(String& s) noexcept {
  String::Rep* rep = s.Heap();
  s.rep_ = 0;
  rep->refs.~atomic();
  ::operator delete(rep);
}

void* TextArena::AllocateBlockMemory() {
  // Twice the size is mapped, then what lies outside the aligned block is unmapped again.
  const size_t size = String::kTextBlockSize;
  void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + size - 1) & ~(uintptr_t{size} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  if (aligned + size < start + 2 * size) munmap(reinterpret_cast<void*>(aligned + size), start + 2 * size - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

void TextArena::FreeBlockMemory(void* block) noexcept { munmap(block, String::kTextBlockSize); }

void TextArena::DropIfUnused(uint32_t n) noexcept {
  if (uses_[n] != 0 || n == filling_) return;
  ReleaseBlock(blocks_[n]);
  blocks_[n] = nullptr;
  free_numbers_.push_back(n);
}

void TextArena::Unuse(Place p) noexcept {
  const uint32_t n = p >> kOffsetBits;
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
    void* mem = AllocateBlockMemory();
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
  return (filling_ << kOffsetBits) | offset;
}

}  // namespace internal

}  // namespace dataset
