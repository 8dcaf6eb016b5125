// Subscription: a handler's subscription to an event, withdrawn when the Subscription is destroyed.
//
//   {
//     dataset::Subscription sub = dataset::Subscription::Make(table.get(), &dataset::DataTable::add_RowChanged,
//                                                             &dataset::DataTable::remove_RowChanged, handler);
//     ...                                        // handler hears the table's RowChanged
//   }                                            // unsubscribed here
//   auto typed = clients->SubscribeclientRowChanged([&](auto*, const auto& e) { ... });   // typed events
//
// An optional alternative to pairing add_ and remove_ by hand. A Subscription is move-only; moving
// hands the duty to unsubscribe over, and Unsubscribe (or the destructor) does it once. Release
// forgets the subscription and leaves the handler subscribed. For a counted event source
// (ReferenceObject derived from RefCounted, such as a table) Make keeps a counted reference to it,
// so the source lives at least as long as the Subscription; any other source must outlive it.
// What the handler refers to must outlive the Subscription (or the source, after Release).
// Not thread-safe itself: one Subscription object belongs to one thread at a time.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

#include <quillomar/framework_contract/values/ref.h>

namespace dataset {

class Subscription {
 public:
  // No subscription.
  Subscription() noexcept = default;
  // Takes over a subscription that unsubscribe withdraws (an empty function: no subscription).
  explicit Subscription(std::function<void()> unsubscribe) noexcept : unsubscribe_(std::move(unsubscribe)) {}
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  Subscription(Subscription&& o) noexcept : unsubscribe_(std::exchange(o.unsubscribe_, nullptr)) {}
  Subscription& operator=(Subscription&& o) noexcept {
    if (this != &o) {
      Unsubscribe();
      unsubscribe_ = std::exchange(o.unsubscribe_, nullptr);
    }
    return *this;
  }
  ~Subscription() { Unsubscribe(); }

  // Calls (source->*add)(handler) and returns the Subscription that calls (source->*remove)(handler).
  // Errors of add reach the caller, and then nothing is subscribed.
  template <class Source, class Owner, class Handler>
  [[nodiscard]] static Subscription Make(Source* source, void (Owner::*add)(const Handler&),
                                         void (Owner::*remove)(const Handler&), Handler handler) {
    static_assert(std::is_base_of_v<Owner, Source>, "add and remove must be members of the source's class");
    (source->*add)(handler);
    if constexpr (std::is_base_of_v<RefCounted, Source>) {
      return Subscription([keep = Ref<Source>(source), remove, handler] { (keep.get()->*remove)(handler); });
    } else {
      return Subscription([source, remove, handler] { (source->*remove)(handler); });
    }
  }

  // True while this object still has a subscription to withdraw.
  bool IsActive() const noexcept { return static_cast<bool>(unsubscribe_); }
  // Withdraws the handler now; afterwards IsActive() is false. Does nothing when not active.
  void Unsubscribe() {
    if (auto undo = std::exchange(unsubscribe_, nullptr)) undo();
  }
  // Leaves the handler subscribed for good and forgets it; afterwards IsActive() is false.
  void Release() noexcept { unsubscribe_ = nullptr; }

 private:
  std::function<void()> unsubscribe_;
};

}  // namespace dataset
