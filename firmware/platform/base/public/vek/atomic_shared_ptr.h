#pragma once

// A shared pointer of three words (object, separate count, combined block)
// whose count changes atomically, so message payloads can be shared by
// several queues and released on any thread or in an interrupt handler.
//
// Built from a raw object it allocates a separate 4-byte count of 1 (a null
// pointer has none). `make_atomic_shared` places count and object in one
// combined block. The holder that takes the count from 1 to 0 destroys the
// object: in place (and frees the block) when combined, otherwise it frees the
// count and calls the object's virtual deleting destructor.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "pw_assert/check.h"

namespace vek {

template <typename T>
class atomic_shared_ptr {
 public:
  using element_type = T;
  using Count = std::atomic<uint32_t>;

  constexpr atomic_shared_ptr() = default;
  constexpr atomic_shared_ptr(std::nullptr_t) {}

  // Adopts `object` with a new count of 1 (null stays null).
  explicit atomic_shared_ptr(T* object) : object_(object) {
    if (object_ != nullptr) count_ = new Count(1);
  }

  atomic_shared_ptr(const atomic_shared_ptr& other)
      : object_(other.object_),
        count_(other.count_),
        combined_allocation_(other.combined_allocation_) {
    Acquire();
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  atomic_shared_ptr(const atomic_shared_ptr<U>& other)
      : object_(other.object_),
        count_(other.count_),
        combined_allocation_(other.combined_allocation_) {
    Acquire();
  }
  atomic_shared_ptr(atomic_shared_ptr&& other) noexcept
      : object_(other.object_),
        count_(other.count_),
        combined_allocation_(other.combined_allocation_) {
    other.Forget();
  }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  atomic_shared_ptr(atomic_shared_ptr<U>&& other) noexcept
      : object_(other.object_),
        count_(other.count_),
        combined_allocation_(other.combined_allocation_) {
    other.Forget();
  }

  atomic_shared_ptr& operator=(const atomic_shared_ptr& other) {
    if (this != &other) {
      atomic_shared_ptr copy(other);
      Swap(copy);
    }
    return *this;
  }
  atomic_shared_ptr& operator=(atomic_shared_ptr&& other) noexcept {
    if (this != &other) {
      Release();
      object_ = other.object_;
      count_ = other.count_;
      combined_allocation_ = other.combined_allocation_;
      other.Forget();
    }
    return *this;
  }
  atomic_shared_ptr& operator=(std::nullptr_t) {
    reset();
    return *this;
  }

  ~atomic_shared_ptr() { Release(); }

  void reset() {
    Release();
    Forget();
  }

  T* get() const { return object_; }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

  // Number of holders (0 for a null pointer).
  uint32_t use_count() const {
    return count_ == nullptr ? 0 : count_->load(std::memory_order_acquire);
  }

  // A pointer to a derived type that shares this pointer's count. Only for
  // pointers without a combined block.
  template <typename U>
  atomic_shared_ptr<U> unsafe_static_cast() const {
    PW_CHECK(combined_allocation_ == nullptr);
    atomic_shared_ptr<U> result;
    result.object_ = static_cast<U*>(object_);
    result.count_ = count_;
    result.Acquire();
    return result;
  }

  template <typename U, typename... Args>
  friend atomic_shared_ptr<U> make_atomic_shared(Args&&... args);

 private:
  template <typename U>
  friend class atomic_shared_ptr;

  struct CombinedHeader {
    Count count;
    void (*destroy)(void* object);
  };

  void Acquire() {
    if (count_ != nullptr) count_->fetch_add(1, std::memory_order_relaxed);
  }

  void Release() {
    if (count_ == nullptr) return;
    if (count_->fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    if (combined_allocation_ != nullptr) {
      auto* header = static_cast<CombinedHeader*>(combined_allocation_);
      header->destroy(object_);
      header->~CombinedHeader();
      ::operator delete(combined_allocation_);
    } else {
      delete count_;
      delete object_;
    }
  }

  void Forget() {
    object_ = nullptr;
    count_ = nullptr;
    combined_allocation_ = nullptr;
  }

  void Swap(atomic_shared_ptr& other) {
    std::swap(object_, other.object_);
    std::swap(count_, other.count_);
    std::swap(combined_allocation_, other.combined_allocation_);
  }

  T* object_ = nullptr;
  Count* count_ = nullptr;
  void* combined_allocation_ = nullptr;
};

// Builds `T` and its count in one block.
template <typename T, typename... Args>
atomic_shared_ptr<T> make_atomic_shared(Args&&... args) {
  using Header = typename atomic_shared_ptr<T>::CombinedHeader;
  constexpr size_t kObjectOffset = (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
  void* block = ::operator new(kObjectOffset + sizeof(T));
  auto* header = new (block) Header{{1}, [](void* object) { static_cast<T*>(object)->~T(); }};
  T* object =
      new (static_cast<unsigned char*>(block) + kObjectOffset) T(std::forward<Args>(args)...);
  atomic_shared_ptr<T> result;
  result.object_ = object;
  result.count_ = &header->count;
  result.combined_allocation_ = block;
  return result;
}

}  // namespace vek
