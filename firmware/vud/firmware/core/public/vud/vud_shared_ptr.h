#pragma once

// Shared and unique owners of framework objects that are not reference
// counted themselves. Allocation failures yield empty pointers.

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "vud/vud_mem.h"

namespace vud {

template <typename T>
class VudSharedPtr {
 public:
  VudSharedPtr() = default;
  // Takes ownership of `object` (which must come from `new`); when the count
  // cannot be allocated the object is deleted and the pointer stays empty.
  explicit VudSharedPtr(T* object) {
    if (object == nullptr) return;
    void* memory = VudAlloc(kVudHeapMain, sizeof(std::atomic<uint32_t>));
    if (memory == nullptr) {
      delete object;
      return;
    }
    count_ = new (memory) std::atomic<uint32_t>(1);
    object_ = object;
  }
  VudSharedPtr(const VudSharedPtr& other)
      : block_(other.block_), count_(other.count_), object_(other.object_) {
    if (count_ != nullptr) count_->fetch_add(1, std::memory_order_relaxed);
  }
  VudSharedPtr& operator=(VudSharedPtr other) {
    swap(other);
    return *this;
  }
  virtual ~VudSharedPtr() { Release(); }

  // One block holding the count and the object; empty on failure.
  template <typename... Args>
  static VudSharedPtr make(VudHeapEnum heap, Args&&... args) {
    VudSharedPtr result;
    void* block = VudAlloc(heap, sizeof(Block));
    if (block == nullptr) return result;
    auto* b = static_cast<Block*>(block);
    result.count_ = new (&b->count) std::atomic<uint32_t>(1);
    result.object_ = new (&b->storage) T(std::forward<Args>(args)...);
    result.block_ = block;
    return result;
  }

  void swap(VudSharedPtr& other) {
    std::swap(block_, other.block_);
    std::swap(count_, other.count_);
    std::swap(object_, other.object_);
  }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  uint32_t use_count() const { return count_ != nullptr ? count_->load() : 0; }

 private:
  struct Block {
    std::atomic<uint32_t> count;
    alignas(T) unsigned char storage[sizeof(T)];
  };

  void Release() {
    if (count_ == nullptr) return;
    if (count_->fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (block_ != nullptr) {
        object_->~T();
        VudFree(block_);
      } else {
        VudFree(count_);
        delete object_;
      }
    }
    block_ = nullptr;
    count_ = nullptr;
    object_ = nullptr;
  }

  void* block_ = nullptr;
  std::atomic<uint32_t>* count_ = nullptr;
  T* object_ = nullptr;
};

template <typename T>
class VudUniquePtr {
 public:
  VudUniquePtr() = default;
  explicit VudUniquePtr(T* object) : object_(object) {}
  VudUniquePtr(VudUniquePtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  VudUniquePtr& operator=(VudUniquePtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  VudUniquePtr(const VudUniquePtr&) = delete;
  VudUniquePtr& operator=(const VudUniquePtr&) = delete;
  virtual ~VudUniquePtr() { delete object_; }

  void reset(T* object = nullptr) {
    T* old = std::exchange(object_, object);
    delete old;
  }
  T* release() { return std::exchange(object_, nullptr); }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace vud
