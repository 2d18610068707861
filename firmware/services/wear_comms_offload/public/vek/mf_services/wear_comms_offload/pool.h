#pragma once

// Fixed pools of the wear-comms objects. An Allocator hands out objects of
// one type from storage the board provides (a PoolStorage of N slots) and
// takes them back; its mutex guards every operation, so any thread may
// allocate and free. An exhausted pool gives null; nothing comes from a
// heap.
//
// UniquePtr owns an object of a pool and gives it back when it goes away;
// its deleter is the pool, so an owner can keep that and free a released
// pointer later.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "pw_span/span.h"
#include "pw_sync/mutex.h"

namespace vek::mf_services::wear_comms_offload {

// Takes back objects of T.
template <typename T>
class Deallocator {
 public:
  virtual void Deallocate(T* object) = 0;

 protected:
  ~Deallocator() = default;
};

template <typename T>
class PoolDeleter {
 public:
  PoolDeleter() = default;
  explicit PoolDeleter(Deallocator<T>* pool) : pool_(pool) {}
  void operator()(T* object) const {
    if (object != nullptr && pool_ != nullptr) pool_->Deallocate(object);
  }
  Deallocator<T>* pool() const { return pool_; }

 private:
  Deallocator<T>* pool_ = nullptr;
};

template <typename T>
using UniquePtr = std::unique_ptr<T, PoolDeleter<T>>;

// One object's room in a pool.
template <typename T>
struct PoolSlot {
  alignas(T) std::byte bytes[sizeof(T)];
  bool in_use = false;
};

template <typename T, size_t kCount>
using PoolStorage = std::array<PoolSlot<T>, kCount>;

template <typename T>
class Allocator final : public Deallocator<T> {
 public:
  explicit Allocator(pw::span<PoolSlot<T>> slots) : slots_(slots) {}
  Allocator(const Allocator&) = delete;
  Allocator& operator=(const Allocator&) = delete;

  template <typename... Args>
  UniquePtr<T> MakeUnique(Args&&... args) {
    return UniquePtr<T>(Allocate(std::forward<Args>(args)...), PoolDeleter<T>(this));
  }

  // Null when every slot is taken.
  template <typename... Args>
  T* Allocate(Args&&... args) {
    PoolSlot<T>* slot = nullptr;
    {
      std::lock_guard lock(mutex_);
      for (PoolSlot<T>& candidate : slots_) {
        if (!candidate.in_use) {
          candidate.in_use = true;
          slot = &candidate;
          break;
        }
      }
    }
    if (slot == nullptr) return nullptr;
    return new (slot->bytes) T(std::forward<Args>(args)...);
  }

  // Destroys the object and frees its slot; null is ignored.
  void Deallocate(T* object) override {
    if (object == nullptr) return;
    object->~T();
    std::lock_guard lock(mutex_);
    for (PoolSlot<T>& slot : slots_) {
      if (reinterpret_cast<T*>(slot.bytes) == object) {
        slot.in_use = false;
        return;
      }
    }
  }

  uint32_t object_count() const { return static_cast<uint32_t>(slots_.size()); }
  size_t in_use() {
    std::lock_guard lock(mutex_);
    size_t count = 0;
    for (const PoolSlot<T>& slot : slots_) count += slot.in_use ? 1 : 0;
    return count;
  }

 private:
  pw::sync::Mutex mutex_;
  pw::span<PoolSlot<T>> slots_;
};

}  // namespace vek::mf_services::wear_comms_offload
