// String: allocation and release of the shared text object.
#include <quillomar/framework_contract/values/string.h>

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
  if (block_) ReleaseBlock(block_);
}

void TextArena::ReleaseBlock(void* block) noexcept {
  Block* b = static_cast<Block*>(block);
  if (b->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    b->~Block();
    ::operator delete(b, std::align_val_t(String::kTextBlockSize));
  }
}

String TextArena::PackSoleOwn(String& s) {
  String packed = Pack(s.view());
  String::Rep* rep = s.Heap();
  s.rep_ = 0;
  rep->refs.~atomic();
  ::operator delete(rep);
  return packed;
}

String TextArena::Pack(std::string_view text) {
  const size_t need = text.size() + 2;  // length byte, bytes, NUL
  if (!block_ || block_->used + need > String::kTextBlockSize) {
    void* mem = ::operator new(String::kTextBlockSize, std::align_val_t(String::kTextBlockSize));
    Block* fresh = new (mem) Block{{1}, static_cast<uint32_t>(sizeof(Block))};
    if (block_) ReleaseBlock(block_);
    block_ = fresh;
  }
  unsigned char* p = reinterpret_cast<unsigned char*>(block_) + block_->used;
  p[0] = static_cast<unsigned char>(text.size());
  if (!text.empty()) std::memcpy(p + 1, text.data(), text.size());
  p[1 + text.size()] = '\0';
  block_->used += static_cast<uint32_t>(need);
  block_->refs.fetch_add(1, std::memory_order_relaxed);
  String s;
  s.rep_ = (reinterpret_cast<uintptr_t>(p) << 1) | 1;
  return s;
}

}  // namespace internal

}  // namespace dataset
