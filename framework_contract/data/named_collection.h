// NamedCollection: the ordered list of counted objects behind the framework's collections.
// Iteration yields raw pointers, valid until the collection changes; hold a Ref to keep an
// element beyond that.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include <quillomar/framework_contract/values/errors.h>
#include <quillomar/framework_contract/values/ref.h>

namespace dataset::internal {

// Holds an ordered list of counted references and exposes it as plain T pointers. The iterator
// wraps a pointer into the vector's storage and unwraps each Ref when dereferenced, so a loop over
// the collection touches no reference counts. The list itself is protected: outside code can
// count, walk and search, while derived classes change items_ and look elements up through At.
template <class T>
class PointerIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using value_type = T*;
  using difference_type = std::ptrdiff_t;
  using pointer = T**;
  using reference = T*;
  PointerIterator() = default;
  explicit PointerIterator(const Ref<T>* p) : p_(p) {}
  T* operator*() const { return p_->get(); }
  PointerIterator& operator++() {
    ++p_;
    return *this;
  }
  PointerIterator operator++(int) {
    auto t = *this;
    ++p_;
    return t;
  }
  difference_type operator-(const PointerIterator& o) const { return p_ - o.p_; }
  bool operator==(const PointerIterator& o) const = default;

 private:
  const Ref<T>* p_ = nullptr;
};

template <class T>
class NamedCollection {
 public:
  using iterator = PointerIterator<T>;
  int32_t get_Count() const noexcept { return static_cast<int32_t>(items_.size()); }
  iterator begin() const { return iterator(items_.data()); }
  iterator end() const { return iterator(items_.data() + items_.size()); }
  // Position of item, or -1.
  int32_t IndexOf(const T* item) const noexcept {
    // Compares addresses, not contents, so an equal but separate object is not found; the cost
    // grows with the length of the list.
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].get() == item) return static_cast<int32_t>(i);
    return -1;
  }
  bool Contains(const T* item) const noexcept { return IndexOf(item) >= 0; }

 protected:
  // Checks the range before the cast to size_t, where -1 would become a huge index. With 3
  // elements, index 3 is refused and the message reports "(3 present)".
  const Ref<T>& At(int32_t index, const char* what) const {
    if (index < 0 || index >= get_Count())
      throw IndexOutOfRangeException(std::string("cannot find ") + what + " " + std::to_string(index) + " (" +
                                     std::to_string(items_.size()) + " present)");
    return items_[static_cast<size_t>(index)];
  }
  std::vector<Ref<T>> items_;
};

}  // namespace dataset::internal
