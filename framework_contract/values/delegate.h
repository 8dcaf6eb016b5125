// Delegate: multicast handler lists.
//
//   struct Log { void OnChange(dataset::ReferenceObject* sender, const Args& e); };
//   using Handler = dataset::Delegate<void(dataset::ReferenceObject*, const Args&)>;
//   Log log;
//   Handler h(&log, &Log::OnChange);              // one handler: a function on a receiver
//   Handler list = Handler::Combine(h, h);         // two entries, in order
//   list = Handler::Remove(list, h);               // one occurrence taken out
//   list.Invoke(sender, args);                     // calls each entry in order
//   Handler f([&count](dataset::ReferenceObject*, const Args&) { ++count; });   // any callable
//   Handler g = f;                                 // the same handler: Remove(list, g) removes f
//
// A Delegate is a nullable reference to an ordered, immutable, non-empty list of handlers; the
// empty list is the null reference. A handler is a member function bound to a receiver, a free
// function (receiver null), or a callable object (a lambda with or without captures, a
// std::function, any function object). Two handlers are the same when they name the same function
// on the same receiver. A callable is moved or copied into a shared object of its own when the
// Delegate is made, and that object is its receiver: copies of the Delegate are the same handler,
// while two Delegates made from callables (even from copies of one lambda) are different ones. The
// Delegate owns that copy of the callable; whatever the callable refers to (captured by reference)
// must outlive every list that holds it. Combine and Remove make new lists and never alter a stored
// one, so a list being invoked is unaffected by changes made during its invocation. Invoke calls
// each handler in order and stops at the first exception, which propagates unchanged. The receiver
// of a member function is not owned: it must outlive every list that names it.
//
// Copies may be made and dropped on any thread. HandlerListField stores a list so that it can be
// tested for emptiness without a lock while writers replace it under one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace dataset {

template <class Sig>
class Delegate;
template <class Sig>
class HandlerListField;

template <class... Args>
class Delegate<void(Args...)> {
  struct Probe {
    void M();
  };
  static constexpr size_t kFnSize = sizeof(void (Probe::*)());

 public:
  Delegate() noexcept = default;
  Delegate(std::nullptr_t) noexcept {}  // NOLINT(google-explicit-constructor)
  // A list of one handler: method on receiver. A null receiver or method gives the null list.
  template <class C, class M>
  Delegate(C* receiver, void (M::*method)(Args...)) {
    static_assert(std::is_base_of_v<M, C>, "the method must belong to the receiver's class");
    if (!receiver || !method) return;
    using Fn = void (M::*)(Args...);
    static_assert(sizeof(Fn) <= kFnSize, "member function pointer too large");
    Entry e{static_cast<M*>(receiver), &CallMember<M, Fn>, {}, {}};
    std::memcpy(e.fn, &method, sizeof(Fn));
    rep_ = Rep::Make({e});
  }
  template <class C, class M>
  Delegate(const C* receiver, void (M::*method)(Args...) const) {
    static_assert(std::is_base_of_v<M, C>, "the method must belong to the receiver's class");
    if (!receiver || !method) return;
    using Fn = void (M::*)(Args...) const;
    static_assert(sizeof(Fn) <= kFnSize, "member function pointer too large");
    Entry e{const_cast<M*>(static_cast<const M*>(receiver)), &CallConstMember<M, Fn>, {}, {}};
    std::memcpy(e.fn, &method, sizeof(Fn));
    rep_ = Rep::Make({e});
  }
  // A list of one handler: a free function. A null function gives the null list.
  Delegate(void (*function)(Args...)) {  // NOLINT(google-explicit-constructor)
    if (!function) return;
    Entry e{nullptr, &CallFree, {}, {}};
    std::memcpy(e.fn, &function, sizeof function);
    rep_ = Rep::Make({e});
  }
  // A list of one handler: a callable object, such as a lambda or a std::function, that can be
  // called with Args. The Delegate keeps its own copy (moved from an rvalue). A callable that tests
  // false (an empty std::function, a null function pointer) gives the null list.
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, Delegate> && !std::is_same_v<D, std::nullptr_t> &&
                                     !std::is_member_function_pointer_v<D> && std::is_invocable_v<D&, Args...>>>
  explicit Delegate(F&& callable) {
    if constexpr (!std::is_class_v<D> || IsStdFunction<D>::value) {
      if (!static_cast<bool>(callable)) return;
    }
    auto target = std::make_shared<D>(std::forward<F>(callable));
    void* receiver = target.get();
    Entry e{receiver, &CallCallable<D>, {}, std::move(target)};
    rep_ = Rep::Make({std::move(e)});
  }

  Delegate(const Delegate& o) noexcept : rep_(o.rep_) { Retain(rep_); }
  Delegate(Delegate&& o) noexcept : rep_(std::exchange(o.rep_, nullptr)) {}
  Delegate& operator=(Delegate o) noexcept {
    std::swap(rep_, o.rep_);
    return *this;
  }
  ~Delegate() { ReleaseRep(rep_); }

  bool IsNull() const noexcept { return rep_ == nullptr; }
  explicit operator bool() const noexcept { return rep_ != nullptr; }
  // Number of handlers; 0 for the null list.
  size_t Count() const noexcept { return rep_ ? rep_->entries.size() : 0; }

  // Calls every handler in list order with the same arguments; the first exception stops the
  // call and propagates. Calling the null list does nothing.
  void Invoke(Args... args) const {
    if (!rep_) return;
    // Hold the list: a handler may replace the stored list that this Delegate is.
    const Delegate keep(*this);
    for (const Entry& e : keep.rep_->entries) e.thunk(e, args...);
  }
  void operator()(Args... args) const { Invoke(args...); }

  // The handlers of a followed by those of b. Either may be null; when one is, the other is
  // returned as it stands (the same list object).
  static Delegate Combine(const Delegate& a, const Delegate& b) {
    if (!a.rep_) return b;
    if (!b.rep_) return a;
    std::vector<Entry> all = a.rep_->entries;
    all.insert(all.end(), b.rep_->entries.begin(), b.rep_->entries.end());
    return Delegate(Rep::Make(std::move(all)));
  }
  // source with the last occurrence of value's handler sequence taken out. When value is null or
  // does not occur, source is returned as it stands; when nothing remains, the null list.
  static Delegate Remove(const Delegate& source, const Delegate& value) {
    if (!source.rep_ || !value.rep_) return source;
    const auto& s = source.rep_->entries;
    const auto& v = value.rep_->entries;
    if (v.size() > s.size()) return source;
    for (size_t start = s.size() - v.size() + 1; start-- > 0;) {
      bool match = true;
      for (size_t i = 0; i < v.size() && match; ++i) match = s[start + i] == v[i];
      if (!match) continue;
      if (v.size() == s.size()) return Delegate();
      std::vector<Entry> rest(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(start));
      rest.insert(rest.end(), s.begin() + static_cast<std::ptrdiff_t>(start + v.size()), s.end());
      return Delegate(Rep::Make(std::move(rest)));
    }
    return source;
  }

  // Same handlers in the same order.
  friend bool operator==(const Delegate& a, const Delegate& b) noexcept {
    if (a.rep_ == b.rep_) return true;
    if (!a.rep_ || !b.rep_) return false;
    return a.rep_->entries == b.rep_->entries;
  }
  // True when both name the same stored list object.
  static bool SameObject(const Delegate& a, const Delegate& b) noexcept { return a.rep_ == b.rep_; }

 private:
  friend class HandlerListField<void(Args...)>;
  struct Entry {
    void* receiver;
    void (*thunk)(const Entry&, Args...);
    alignas(std::max_align_t) unsigned char fn[kFnSize];
    // The owned callable of a handler made from one (receiver points at it); null otherwise.
    std::shared_ptr<void> target;
    friend bool operator==(const Entry& a, const Entry& b) noexcept {
      return a.receiver == b.receiver && a.thunk == b.thunk && std::memcmp(a.fn, b.fn, kFnSize) == 0;
    }
  };
  struct Rep {
    std::atomic<uint32_t> refs{1};
    std::vector<Entry> entries;
    static Rep* Make(std::vector<Entry> e) {
      Rep* r = new Rep;
      r->entries = std::move(e);
      return r;
    }
  };
  explicit Delegate(Rep* adopted) noexcept : rep_(adopted) {}
  Rep* Detach() noexcept { return std::exchange(rep_, nullptr); }
  static void Retain(Rep* r) noexcept {
    if (r) r->refs.fetch_add(1, std::memory_order_relaxed);
  }
  static void ReleaseRep(Rep* r) noexcept {
    if (r && r->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete r;
  }
  template <class M, class Fn>
  static void CallMember(const Entry& e, Args... args) {
    Fn fn;
    std::memcpy(&fn, e.fn, sizeof fn);
    (static_cast<M*>(e.receiver)->*fn)(args...);
  }
  template <class M, class Fn>
  static void CallConstMember(const Entry& e, Args... args) {
    Fn fn;
    std::memcpy(&fn, e.fn, sizeof fn);
    (static_cast<const M*>(e.receiver)->*fn)(args...);
  }
  template <class T>
  struct IsStdFunction : std::false_type {};
  template <class Sig2>
  struct IsStdFunction<std::function<Sig2>> : std::true_type {};
  template <class D>
  static void CallCallable(const Entry& e, Args... args) {
    (*static_cast<D*>(e.receiver))(args...);
  }
  static void CallFree(const Entry& e, Args... args) {
    void (*fn)(Args...);
    std::memcpy(&fn, e.fn, sizeof fn);
    fn(args...);
  }

  Rep* rep_ = nullptr;
};

// A stored handler list whose emptiness can be read without a lock. Get and Set must run under the
// owner's lock (the lock that serialises all writers of this field); IsEmpty may run anywhere and
// reads the list reference as one atomic value, never dereferencing it.
template <class... Args>
class HandlerListField<void(Args...)> {
  using D = Delegate<void(Args...)>;

 public:
  HandlerListField() noexcept = default;
  HandlerListField(const HandlerListField&) = delete;
  HandlerListField& operator=(const HandlerListField&) = delete;
  ~HandlerListField() { D::ReleaseRep(rep_.load(std::memory_order_relaxed)); }

  bool IsEmpty() const noexcept { return rep_.load(std::memory_order_acquire) == nullptr; }
  // The stored list (shared, not copied). Caller holds the owner's lock.
  D Get() const noexcept {
    typename D::Rep* r = rep_.load(std::memory_order_acquire);
    D::Retain(r);
    return D(r);
  }
  // Stores list in place of the current one. Caller holds the owner's lock.
  void Set(D list) noexcept {
    typename D::Rep* old = rep_.exchange(list.Detach(), std::memory_order_acq_rel);
    D::ReleaseRep(old);
  }

 private:
  std::atomic<typename D::Rep*> rep_{nullptr};
};

}  // namespace dataset
