// String: the framework's immutable, shared, nullable UTF-8 text.
//
//   dataset::String a("Löwe");       // one text object
//   dataset::String b = a;            // the same object: String::SameObject(a, b) is true
//   dataset::String n;                // a null reference: n.IsNull(), and n != String("")
//   std::string_view v = a;           // the bytes (empty for a null reference)
//   std::string copy(a);              // explicit: a copy of the bytes
//   if (a == "Löwe") std::cout << a;  // compares and prints like a string ("(null)" when null)
//
// A String is a pointer-sized handle to an immutable text object shared by its copies; copying
// takes a count, never copies the bytes. A text object is either a heap block of its own (what the
// constructors make) or a short text packed into a shared block of texts by a column's TextArena
// (text_arena.h), which counts the handles of all its texts together; both behave alike. Equality (==) compares the bytes exactly (ordinal);
// culture-aware and case-insensitive comparison is CultureInfo's. The bytes are stored as given:
// no validation and no normalisation (the XML writer refuses text that XML cannot carry).
// Handles may be copied across threads; the text itself never changes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_format)
#include <format>
#endif

namespace dataset {
namespace internal {
class TextArena;
}

class String {
 public:
  String() noexcept = default;
  String(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // A null pointer gives a null reference.
  String(const char* text) : String(text ? std::string_view(text) : std::string_view(), text == nullptr) {}  // NOLINT
  String(std::string_view text) : String(text, false) {}  // NOLINT(google-explicit-constructor)
  String(const std::string& text) : String(std::string_view(text), false) {}  // NOLINT
  String(const String& o) noexcept : rep_(o.rep_) { Retain(); }
  String(String&& o) noexcept : rep_(o.rep_) { o.rep_ = 0; }
  String& operator=(const String& o) noexcept {
    String(o).swap(*this);
    return *this;
  }
  String& operator=(String&& o) noexcept {
    String(std::move(o)).swap(*this);
    return *this;
  }
  ~String() {
    if (rep_) ReleaseRep();  // a moved-from or null String costs no call
  }

  bool IsNull() const noexcept { return rep_ == 0; }
  // The text's bytes; an empty view for a null reference.
  std::string_view view() const noexcept {
    if (IsPacked()) {
      const unsigned char* p = Packed();
      return std::string_view(reinterpret_cast<const char*>(p + 1), p[0]);
    }
    return rep_ ? std::string_view(Heap()->data, Heap()->size) : std::string_view();
  }
  // NUL-terminated bytes; "" for a null reference.
  const char* c_str() const noexcept {
    if (IsPacked()) return reinterpret_cast<const char*>(Packed() + 1);
    return rep_ ? Heap()->data : "";
  }
  size_t size() const noexcept { return view().size(); }
  bool empty() const noexcept { return size() == 0; }
  std::string str() const { return std::string(view()); }
  // The bytes as a view (empty for a null reference), so that a String goes wherever a
  // std::string_view does. The view is valid while a handle to the text object lives.
  operator std::string_view() const noexcept { return view(); }  // NOLINT(google-explicit-constructor)
  // A copy of the bytes; explicit, because it allocates ("" for a null reference).
  explicit operator std::string() const { return str(); }

  // True when both handles name the same text object (or both are null).
  static bool SameObject(const String& a, const String& b) noexcept { return a.rep_ == b.rep_; }
  // An identity for the text object (null for a null reference); for tests and hashing by identity.
  const void* Identity() const noexcept {
    return IsPacked() ? static_cast<const void*>(Packed()) : static_cast<const void*>(Heap());
  }

  void swap(String& o) noexcept { std::swap(rep_, o.rep_); }

  // Ordinal equality: both null, or both non-null with the same bytes.
  friend bool operator==(const String& a, const String& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    if (a.IsNull() || b.IsNull()) return false;
    return a.view() == b.view();
  }
  friend bool operator==(const String& a, std::string_view b) noexcept { return !a.IsNull() && a.view() == b; }
  friend bool operator==(const String& a, const std::string& b) noexcept { return a == std::string_view(b); }
  friend bool operator==(const String& a, const char* b) noexcept {
    return b ? a == std::string_view(b) : a.IsNull();
  }
  friend std::ostream& operator<<(std::ostream& os, const String& s) {
    return s.IsNull() ? (os << "(null)") : (os << s.view());
  }

 private:
  friend class internal::TextArena;
  // A text of its own: the count of its handles, the size and the bytes with a terminating NUL.
  struct Rep {
    std::atomic<uint32_t> refs;
    uint32_t size;
    char data[1];
  };
  // rep_ is 0 (a null reference), the address of a Rep, or, for a packed text, (address << 1) | 1,
  // the address being that of the text's length byte inside a TextArena block: one length byte,
  // the bytes, a NUL. User-space addresses leave the top bit free, so the shift loses nothing.
  static_assert(sizeof(uintptr_t) == 8, "packed texts need 64-bit addresses");
  bool IsPacked() const noexcept { return (rep_ & 1) != 0; }
  Rep* Heap() const noexcept { return reinterpret_cast<Rep*>(rep_); }
  const unsigned char* Packed() const noexcept { return reinterpret_cast<const unsigned char*>(rep_ >> 1); }
  // TextArena blocks are this size and aligned to it, so a packed text finds its block's count
  // (the block's first member) by masking its address.
  static constexpr uintptr_t kTextBlockSize = uintptr_t{1} << 20;
  std::atomic<uint32_t>& BlockRefs() const noexcept {
    return *reinterpret_cast<std::atomic<uint32_t>*>((rep_ >> 1) & ~(kTextBlockSize - 1));
  }
  String(std::string_view text, bool null);
  void Retain() const noexcept {
    if (IsPacked()) BlockRefs().fetch_add(1, std::memory_order_relaxed);
    else if (rep_) Heap()->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void ReleaseRep() noexcept;

  uintptr_t rep_ = 0;
};

}  // namespace dataset

// std::format("{}", s) and std::format("{:>10}", s): formatted as its text, "(null)" for a null
// reference, with the options of std::string_view. Where the standard library has <format>.
#if defined(__cpp_lib_format)
template <>
struct std::formatter<dataset::String, char> : std::formatter<std::string_view, char> {
  template <class FormatContext>
  auto format(const dataset::String& s, FormatContext& ctx) const {
    return std::formatter<std::string_view, char>::format(s.IsNull() ? std::string_view("(null)") : s.view(), ctx);
  }
};
#endif

template <>
struct std::hash<dataset::String> {
  size_t operator()(const dataset::String& s) const noexcept { return std::hash<std::string_view>()(s.view()); }
};
