#pragma once

// An owning pointer to an object made by an allocator (Allocator::MakeUnique):
// destroying or resetting it runs the object's destructor and gives its
// memory back to that allocator. Move-only; converts to a pointer to a base
// class (delete through a virtual destructor).

#include <cstddef>
#include <type_traits>
#include <utility>

#include "pw_allocator/allocator.h"

namespace pw {

template <typename T>
class UniquePtr {
 public:
  constexpr UniquePtr() = default;
  constexpr UniquePtr(std::nullptr_t) {}
  ~UniquePtr() { Reset(); }

  UniquePtr(UniquePtr&& other) noexcept { Take(other); }
  template <typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  UniquePtr(UniquePtr<U>&& other) noexcept {
    Take(other);
  }
  UniquePtr& operator=(UniquePtr&& other) noexcept {
    if (this != &other) {
      Reset();
      Take(other);
    }
    return *this;
  }
  UniquePtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  UniquePtr(const UniquePtr&) = delete;
  UniquePtr& operator=(const UniquePtr&) = delete;

  T* get() const { return value_; }
  T* operator->() const { return value_; }
  T& operator*() const { return *value_; }
  explicit operator bool() const { return value_ != nullptr; }
  // The allocator the object goes back to (null when empty).
  Allocator* deallocator() const { return allocator_; }

  void Reset() {
    if (value_ == nullptr) return;
    value_->~T();
    allocator_->Deallocate(block_);
    value_ = nullptr;
    block_ = nullptr;
    allocator_ = nullptr;
  }

 private:
  friend class Allocator;
  template <typename U>
  friend class UniquePtr;

  UniquePtr(T* value, void* block, Allocator* allocator)
      : value_(value), block_(block), allocator_(allocator) {}
  template <typename U>
  void Take(UniquePtr<U>& other) {
    value_ = other.value_;
    block_ = other.block_;
    allocator_ = other.allocator_;
    other.value_ = nullptr;
    other.block_ = nullptr;
    other.allocator_ = nullptr;
  }

  T* value_ = nullptr;
  void* block_ = nullptr;  // where the object's memory begins
  Allocator* allocator_ = nullptr;
};

template <typename T, typename... Args>
UniquePtr<T> Allocator::MakeUnique(Args&&... args) {
  void* block = Allocate(Layout::Of<T>());
  if (block == nullptr) return UniquePtr<T>();
  return UniquePtr<T>(new (block) T(std::forward<Args>(args)...), block, this);
}

}  // namespace pw
