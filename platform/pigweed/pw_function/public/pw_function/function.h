#pragma once

// Type-erased callables stored inline, never on the heap. A callable larger
// than the inline storage does not compile: give the Function a larger size.
//
// pw::Function<R(Args...), N>: callable any number of times.
// pw::Callback<R(Args...), N>: callable once; it is empty afterwards.
// fit::function / fit::callback: the same with a two-pointer default size.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "pw_assert/assert.h"

#ifndef PW_FUNCTION_INLINE_CALLABLE_SIZE
#define PW_FUNCTION_INLINE_CALLABLE_SIZE (sizeof(void*))
#endif

namespace pw {
namespace function_internal {

template <typename Signature, size_t kInlineSize, bool kCallOnce>
class FunctionImpl;

// What a stored callable needs beyond its call: moving it to another
// storage and destroying it. Both are null for a callable that is trivially
// copied and destroyed (a lambda that captures pointers or numbers), whose
// `size` bytes are then copied (none for one without state) and left as
// they are.
struct StorageOps {
  void (*move)(void* to, void* from);
  void (*destroy)(void* target);
  size_t size;
};

template <typename Target>
void MoveTarget(void* to, void* from) {
  new (to) Target(std::move(*static_cast<Target*>(from)));
  static_cast<Target*>(from)->~Target();
}

template <typename Target>
void DestroyTarget(void* target) {
  static_cast<Target*>(target)->~Target();
}

template <typename Target>
constexpr StorageOps StorageOpsOf() {
  if constexpr (std::is_trivially_copyable_v<Target> && std::is_trivially_destructible_v<Target>) {
    return {nullptr, nullptr, std::is_empty_v<Target> ? 0 : sizeof(Target)};
  } else {
    return {&MoveTarget<Target>, &DestroyTarget<Target>, 0};
  }
}

// The storage of a function and the code that does not depend on its
// signature, shared by every function of one inline size.
template <size_t kInlineSize>
class FunctionStorage {
 protected:
  constexpr FunctionStorage() noexcept = default;

  void MoveFrom(FunctionStorage& other) noexcept {
    if (other.ops_ == nullptr) return;
    if (other.ops_->move != nullptr) {
      other.ops_->move(Storage(), other.Storage());
    } else {
      std::memcpy(storage_, other.storage_, other.ops_->size);
    }
    ops_ = other.ops_;
    other.ops_ = nullptr;
  }

  void Reset() noexcept {
    if (ops_ == nullptr) return;
    const StorageOps* ops = ops_;
    ops_ = nullptr;
    if (ops->destroy != nullptr) ops->destroy(Storage());
  }

  void* Storage() const { return const_cast<std::byte*>(storage_); }

  alignas(std::max_align_t) std::byte storage_[kInlineSize > 0 ? kInlineSize : 1];
  const StorageOps* ops_ = nullptr;
};

template <typename T>
struct IsFunctionImpl : std::false_type {};
template <typename S, size_t N, bool O>
struct IsFunctionImpl<FunctionImpl<S, N, O>> : std::true_type {};

template <typename Return, typename... Args, size_t kInlineSize, bool kCallOnce>
class FunctionImpl<Return(Args...), kInlineSize, kCallOnce> : private FunctionStorage<kInlineSize> {
  using Base = FunctionStorage<kInlineSize>;
  using Base::ops_;
  using Base::Reset;
  using Base::Storage;

 public:
  constexpr FunctionImpl() noexcept = default;
  constexpr FunctionImpl(std::nullptr_t) noexcept {}

  template <typename Callable, typename = std::enable_if_t<
                                   !IsFunctionImpl<std::decay_t<Callable>>::value &&
                                   std::is_invocable_r_v<Return, std::decay_t<Callable>&, Args...>>>
  FunctionImpl(Callable&& callable) {
    Assign(std::forward<Callable>(callable));
  }

  FunctionImpl(FunctionImpl&& other) noexcept { Base::MoveFrom(other); }
  FunctionImpl& operator=(FunctionImpl&& other) noexcept {
    if (this != &other) {
      Reset();
      Base::MoveFrom(other);
    }
    return *this;
  }
  FunctionImpl& operator=(std::nullptr_t) noexcept {
    Reset();
    return *this;
  }
  template <typename Callable, typename = std::enable_if_t<
                                   !IsFunctionImpl<std::decay_t<Callable>>::value &&
                                   std::is_invocable_r_v<Return, std::decay_t<Callable>&, Args...>>>
  FunctionImpl& operator=(Callable&& callable) {
    Reset();
    Assign(std::forward<Callable>(callable));
    return *this;
  }

  FunctionImpl(const FunctionImpl&) = delete;
  FunctionImpl& operator=(const FunctionImpl&) = delete;

  ~FunctionImpl() { Reset(); }

  explicit operator bool() const noexcept { return ops_ != nullptr; }

  // Calling an empty function is fatal.
  Return operator()(Args... args) const {
    PW_ASSERT(ops_ != nullptr);
    if constexpr (kCallOnce) {
      auto* self = const_cast<FunctionImpl*>(this);
      if constexpr (std::is_void_v<Return>) {
        invoker()(Storage(), std::forward<Args>(args)...);
        self->Reset();
      } else {
        Return result = invoker()(Storage(), std::forward<Args>(args)...);
        self->Reset();
        return result;
      }
    } else {
      return invoker()(Storage(), std::forward<Args>(args)...);
    }
  }

  void swap(FunctionImpl& other) noexcept {
    FunctionImpl tmp(std::move(other));
    other = std::move(*this);
    *this = std::move(tmp);
  }

  friend bool operator==(const FunctionImpl& f, std::nullptr_t) noexcept { return !f; }
  friend bool operator!=(const FunctionImpl& f, std::nullptr_t) noexcept {
    return static_cast<bool>(f);
  }

 private:
  using Invoke = Return (*)(void* target, Args&&... args);
  struct Ops : StorageOps {
    Invoke invoke;
  };

  template <typename Target>
  static constexpr Ops kOps = {
      StorageOpsOf<Target>(),
      [](void* target, Args&&... args) -> Return {
        return (*static_cast<Target*>(target))(std::forward<Args>(args)...);
      },
  };

  Invoke invoker() const { return static_cast<const Ops*>(ops_)->invoke; }

  template <typename Callable>
  void Assign(Callable&& callable) {
    using Target = std::decay_t<Callable>;
    static_assert(sizeof(Target) <= kInlineSize,
                  "The callable does not fit in the function's inline storage");
    static_assert(alignof(Target) <= alignof(std::max_align_t),
                  "The callable needs more alignment than the inline storage has");
    if constexpr (std::is_pointer_v<Target> || std::is_member_pointer_v<Target>) {
      if (callable == nullptr) return;
    }
    new (Storage()) Target(std::forward<Callable>(callable));
    ops_ = &kOps<Target>;
  }
};

}  // namespace function_internal

template <typename Signature, size_t kInlineCallableSize = PW_FUNCTION_INLINE_CALLABLE_SIZE>
using Function = function_internal::FunctionImpl<Signature, kInlineCallableSize, false>;

template <typename Signature, size_t kInlineCallableSize = PW_FUNCTION_INLINE_CALLABLE_SIZE>
using Callback = function_internal::FunctionImpl<Signature, kInlineCallableSize, true>;

using Closure = Function<void()>;

}  // namespace pw

namespace fit {

inline constexpr size_t default_inline_target_size = sizeof(void*) * 2;

template <typename Signature, size_t inline_target_size = default_inline_target_size>
using function = pw::function_internal::FunctionImpl<Signature, inline_target_size, false>;

template <typename Signature, size_t inline_target_size = default_inline_target_size>
using inline_function = function<Signature, inline_target_size>;

template <typename Signature, size_t inline_target_size = default_inline_target_size>
using callback = pw::function_internal::FunctionImpl<Signature, inline_target_size, true>;

}  // namespace fit
