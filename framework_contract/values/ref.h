// Reference objects and counted references.
//
// ReferenceObject is the root of every framework object that has identity (data sets, tables,
// columns, rows, constraints, relations, collections); it is what event senders are.
// RefCounted adds an intrusive reference count; Ref<T> is the counted handle to such an object.
//
//   dataset::Ref<dataset::DataTable> t = dataset::MakeRef<dataset::DataTable>("orders");
//   dataset::Ref<dataset::DataTable> same = t;      // same object, count 2
//
// Objects derived from RefCounted are made with MakeRef (their destructors are protected, so they
// cannot live on the stack); the last Ref deletes them. A Ref may be made from a raw pointer to a
// live counted object (it takes a new count), so `Ref<T>(this)` is safe inside a member function.
// Counts are atomic: Refs may be copied and dropped on several threads, but the objects they name
// are not themselves thread-safe unless their class says so.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace dataset {

// Root of objects with identity. Not copyable.
class ReferenceObject {
 public:
  ReferenceObject() = default;
  ReferenceObject(const ReferenceObject&) = delete;
  ReferenceObject& operator=(const ReferenceObject&) = delete;
  virtual ~ReferenceObject() = default;
};

// An object whose lifetime is shared through Ref<T>.
class RefCounted : public ReferenceObject {
 public:
  void AddRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
  void Release() const noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The current count; for tests and diagnostics only.
  uint32_t RefCountForTesting() const noexcept { return refs_.load(std::memory_order_relaxed); }

 protected:
  RefCounted() = default;
  ~RefCounted() override = default;

 private:
  mutable std::atomic<uint32_t> refs_{0};
};

// A counted, nullable reference to a T derived from RefCounted.
template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // Takes a new count on a live object (or null).
  Ref(T* p) noexcept : p_(p) {  // NOLINT(google-explicit-constructor)
    if (p_) p_->AddRef();
  }
  Ref(const Ref& o) noexcept : Ref(o.p_) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}  // NOLINT
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(static_cast<T*>(o.Detach())) {}  // NOLINT
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  T* get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept { Ref().swap(*this); }
  void swap(Ref& o) noexcept { std::swap(p_, o.p_); }
  // Gives up the count without releasing it; the caller must balance it.
  T* Detach() noexcept { return std::exchange(p_, nullptr); }
  // Takes over a count that p already holds (one that Detach gave up); the Ref must be null.
  void Adopt(T* p) noexcept { p_ = p; }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }
  friend bool operator==(const Ref& a, const T* b) noexcept { return a.p_ == b; }

 private:
  T* p_ = nullptr;
};

// Makes a new counted object; the returned Ref holds its first count.
template <class T, class... Args>
Ref<T> MakeRef(Args&&... args) {
  return Ref<T>(new T(std::forward<Args>(args)...));
}

}  // namespace dataset

template <class T>
struct std::hash<dataset::Ref<T>> {
  size_t operator()(const dataset::Ref<T>& r) const noexcept { return std::hash<T*>()(r.get()); }
};
