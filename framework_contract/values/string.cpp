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
  // PackOnce must not find a text of a block that is gone (or of the next block of that number).
  if (cache_)
    for (size_t i = 0; i < kCacheSize; ++i)
      if (cache_[i].place != kNoPlace && cache_[i].place >> kOffsetBits == n) cache_[i].place = kNoPlace;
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

uint64_t TextArena::CacheHash(std::string_view text) noexcept {
  // Eight bytes at a time, each word mixed in by a multiplication; the bytes after the last full word
  // as one more word read from the text's end (overlapping), or from pieces of a shorter text, so
  // that no read goes outside the text and no copy loop runs.
  constexpr uint64_t k = 0x9e3779b97f4a7c15ULL;
  const char* p = text.data();
  const size_t n = text.size();
  auto load64 = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  auto load32 = [](const char* at) {
    uint32_t w;
    std::memcpy(&w, at, 4);
    return uint64_t{w};
  };
  uint64_t h = (n + 1) * k;
  if (n >= 8) {
    for (size_t i = 0; i + 8 <= n; i += 8) h = (h ^ load64(p + i)) * k;
    if (n % 8 != 0) h = (h ^ load64(p + n - 8)) * k;
  } else if (n >= 4) {
    h = (h ^ (load32(p) << 32 | load32(p + n - 4))) * k;
  } else if (n != 0) {
    const auto byte = [&](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
    h = (h ^ (byte(0) << 16 | byte(n / 2) << 8 | byte(n - 1))) * k;
  }
  return h ^ (h >> 29);
}

TextArena::Place TextArena::PackOnce(std::string_view text) {
  if (!cache_) cache_ = std::make_unique<CacheEntry[]>(kCacheSize);  // value-initialised: empty
  const uint64_t h = CacheHash(text);
  CacheEntry& entry = cache_[h >> (64 - kCacheBits)];
  const uint32_t tag = static_cast<uint32_t>(h);
  if (entry.place != kNoPlace && entry.tag == tag && Holds(entry.place, text)) {
    Use(entry.place);
    return entry.place;
  }
  const Place p = Pack(text);
  if (p != kNoPlace) entry = CacheEntry{p, tag};
  return p;
}

}  // namespace internal

}  // namespace dataset
