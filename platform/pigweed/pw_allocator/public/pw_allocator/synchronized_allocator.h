#pragma once

// Makes an allocator safe to share between threads: every operation runs
// under the lock (a pw::sync::Mutex for tasks, an InterruptSpinLock when
// interrupts allocate too). Borrow() reaches the wrapped allocator itself
// under the same lock, e.g. to walk its blocks.

#include <mutex>

#include "pw_allocator/allocator.h"
#include "pw_sync/borrow.h"

namespace pw::allocator {

template <typename LockType, typename AllocatorType = Allocator>
class SynchronizedAllocator : public Allocator {
 public:
  explicit SynchronizedAllocator(AllocatorType& allocator) : allocator_(allocator) {}

  sync::BorrowedPointer<AllocatorType, LockType> Borrow() {
    return sync::Borrowable<AllocatorType, LockType>(allocator_, lock_).acquire();
  }

 private:
  Allocator& inner() const { return allocator_; }

  void* DoAllocate(Layout layout) override {
    std::lock_guard lock(lock_);
    return inner().Allocate(layout);
  }
  void DoDeallocate(void* ptr) override {
    std::lock_guard lock(lock_);
    inner().Deallocate(ptr);
  }
  bool DoResize(void* ptr, size_t new_size) override {
    std::lock_guard lock(lock_);
    return inner().Resize(ptr, new_size);
  }
  void* DoReallocate(void* ptr, Layout new_layout) override {
    std::lock_guard lock(lock_);
    return inner().Reallocate(ptr, new_layout);
  }
  Result<Layout> DoGetAllocatedLayout(const void* ptr) const override {
    std::lock_guard lock(lock_);
    return inner().GetAllocatedLayout(ptr);
  }
  Status DoQuery(const void* ptr) const override {
    std::lock_guard lock(lock_);
    return inner().Query(ptr);
  }

  AllocatorType& allocator_;
  mutable LockType lock_;
};

}  // namespace pw::allocator
