// StreamingContext: where a serialization goes or comes from, plus an optional object of the caller's.
//
//   dataset::StreamingContext ctx(dataset::StreamingContextStates::File |
//   dataset::StreamingContextStates::Persistence); if (dataset::HasFlag(ctx.get_State(),
//   dataset::StreamingContextStates::File)) { ... } dataset::StreamingContext
//   with(dataset::StreamingContextStates::Other, dataset::MakeRef<MyContext>()); MyContext* mine =
//   dataset::CastPtr<MyContext>(with.get_Context().get());   // type-tested
//
// A small value; copies share the caller's context object, which the framework never reads or changes:
// it is passed along untouched to whoever writes or reads the serialization data. Safe to share across
// threads as far as the context object itself is.
#pragma once

#include <cstdint>
#include <utility>

#include <quillomar/framework_contract/values/ref.h>

namespace dataset {

// Flags: the source or destination of a serialization. Combine with | and test with HasFlag.
enum class StreamingContextStates : uint32_t {
  CrossProcess = 1,
  CrossMachine = 2,
  File = 4,
  Persistence = 8,
  Remoting = 16,
  Other = 32,
  Clone = 64,
  CrossAppDomain = 128,
  All = 255,
};

constexpr StreamingContextStates operator|(StreamingContextStates a, StreamingContextStates b) noexcept {
  return static_cast<StreamingContextStates>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr StreamingContextStates operator&(StreamingContextStates a, StreamingContextStates b) noexcept {
  return static_cast<StreamingContextStates>(static_cast<uint32_t>(a) & static_cast<uint32_t>(b));
}
// True when every bit of `flag` is set in `states`.
constexpr bool HasFlag(StreamingContextStates states, StreamingContextStates flag) noexcept {
  return (states & flag) == flag;
}

class StreamingContext {
 public:
  // All states, no context object.
  StreamingContext() noexcept = default;
  // The states as given (any bits; the framework does not interpret them) and the caller's object,
  // which may be null.
  explicit StreamingContext(StreamingContextStates state, Ref<RefCounted> context = nullptr) noexcept
      : state_(state), context_(std::move(context)) {}

  StreamingContextStates get_State() const noexcept { return state_; }
  // The caller's object, as given; null when none was given.
  const Ref<RefCounted>& get_Context() const noexcept { return context_; }

  // Same states and the same context object (identity).
  friend bool operator==(const StreamingContext& a, const StreamingContext& b) noexcept {
    return a.state_ == b.state_ && a.context_ == b.context_;
  }

 private:
  StreamingContextStates state_ = StreamingContextStates::All;
  Ref<RefCounted> context_;
};

}  // namespace dataset
