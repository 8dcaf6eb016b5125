// String: allocation and release of the shared text object.
#include <quillomar/framework_contract/values/string.h>

#include <limits>
#include <new>

#include <quillomar/framework_contract/values/errors.h>

namespace dataset {

String::String(std::string_view text, bool null) {
  if (null) return;
  if (text.size() >= std::numeric_limits<uint32_t>::max())
    throw ArgumentOutOfRangeException("text of " + std::to_string(text.size()) + " bytes is longer than a String holds");
  // One allocation: the header and the bytes with a terminating NUL.
  void* mem = ::operator new(offsetof(Rep, data) + text.size() + 1);
  rep_ = static_cast<Rep*>(mem);
  new (&rep_->refs) std::atomic<uint32_t>(1);
  rep_->size = static_cast<uint32_t>(text.size());
  if (!text.empty()) std::memcpy(rep_->data, text.data(), text.size());
  rep_->data[text.size()] = '\0';
}

void String::ReleaseRep() noexcept {
  if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    rep_->refs.~atomic();
    ::operator delete(rep_);
  }
  rep_ = nullptr;
}

}  // namespace dataset
