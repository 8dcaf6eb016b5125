// PagedArray: a growable array of T kept in fixed-size pages, for the per-record arrays of a table.
//
//   PagedArray<int32_t> a;
//   a.resize(10000, 0);     // three pages of 4096 (the first one grown in place while small)
//   a[9999] = 7;
//
// Growing never moves an element once its page is full size and never doubles: the spare room is
// at most one page, and the old and new arrays never exist side by side (no copy at the high-water
// mark, as a doubling vector has). The first page starts small and grows by doubling up to full
// size, so that a table of a few rows costs a few elements, not a page. Element i lives at
// pages_[i >> kPageBits][i & kPageMask]. T must be default-constructible and copy-assignable.
// Not thread-safe.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace dataset::internal {

template <class T>
class PagedArray {
 public:
  static constexpr size_t kPageBits = 12;
  static constexpr size_t kPageSize = size_t{1} << kPageBits;
  static constexpr size_t kPageMask = kPageSize - 1;

  T& operator[](size_t i) noexcept { return pages_[i >> kPageBits][i & kPageMask]; }
  const T& operator[](size_t i) const noexcept { return pages_[i >> kPageBits][i & kPageMask]; }
  size_t size() const noexcept { return size_; }

  // Grows (new elements are fill) or shrinks (elements past n are dropped) to n elements.
  void resize(size_t n, const T& fill = T()) {
    if (n < size_) {
      for (size_t i = n; i < size_; ++i) (*this)[i] = fill;  // a later growth finds fill there
      pages_.resize(std::max<size_t>((n + kPageMask) >> kPageBits, pages_.empty() ? 0 : 1));
      size_ = n;
      return;
    }
    if (n <= kPageSize) {
      GrowFirst(n, fill);
    } else {
      GrowFirst(kPageSize, fill);
      while (pages_.size() << kPageBits < n) {
        pages_.push_back(std::make_unique<T[]>(kPageSize));
        std::fill_n(pages_.back().get(), kPageSize, fill);
      }
    }
    for (size_t i = size_; i < n; ++i) (*this)[i] = fill;
    size_ = n;
  }

 private:
  // Makes the first page hold at least n elements (n <= kPageSize), doubling while small.
  void GrowFirst(size_t n, const T& fill) {
    if (first_capacity_ >= n) return;
    size_t cap = std::max<size_t>(first_capacity_ * 2, 16);
    while (cap < n) cap *= 2;
    cap = std::min(cap, kPageSize);
    auto page = std::make_unique<T[]>(cap);
    std::fill_n(page.get(), cap, fill);
    if (!pages_.empty()) std::move(pages_[0].get(), pages_[0].get() + first_capacity_, page.get());
    if (pages_.empty()) pages_.push_back(std::move(page));
    else pages_[0] = std::move(page);
    first_capacity_ = cap;
  }

  std::vector<std::unique_ptr<T[]>> pages_;
  size_t first_capacity_ = 0;  // elements the first page holds (kPageSize once a second page exists)
  size_t size_ = 0;
};

}  // namespace dataset::internal
