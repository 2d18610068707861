/*
 * Ties an object to its lock, so that code reaches the object through a pointer that holds the
 * lock. Borrowable takes the lock and hands it, already held, to a BorrowedPointer, whose
 * destructor unlocks it. Moving the pointer moves the duty to unlock, so each successful borrow is
 * unlocked once. References kept from a borrow must not be used after it ends.
 */
#pragma once

// Borrowable: an object that is reached only while its lock is held.
// Borrowing (acquire or one of the tries) locks and yields a BorrowedPointer
// that unlocks when it goes away.

#include <chrono>
#include <optional>
#include <utility>

#include "pw_assert/assert.h"
#include "pw_sync/virtual_basic_lockable.h"

namespace pw::sync {

template <typename GuardedType, typename Lock = VirtualBasicLockable>
class BorrowedPointer {
 public:
  ~BorrowedPointer() { Release(); }

  // The source is left with null pointers, so its destructor does not unlock.
  BorrowedPointer(BorrowedPointer&& other) noexcept
      : lock_(std::exchange(other.lock_, nullptr)),
        object_(std::exchange(other.object_, nullptr)) {}
  BorrowedPointer& operator=(BorrowedPointer&& other) noexcept {
    // Without this test, a self-move would release the lock and leave the pointer empty.
    if (this != &other) {
      // Gives up the current borrow before taking over the other, whose lock is already held.
      Release();
      lock_ = std::exchange(other.lock_, nullptr);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  BorrowedPointer(const BorrowedPointer&) = delete;
  BorrowedPointer& operator=(const BorrowedPointer&) = delete;

  GuardedType* operator->() {
    PW_ASSERT(object_ != nullptr);  // used after a move
    return object_;
  }
  const GuardedType* operator->() const {
    PW_ASSERT(object_ != nullptr);
    return object_;
  }
  GuardedType& operator*() {
    PW_ASSERT(object_ != nullptr);
    return *object_;
  }
  const GuardedType& operator*() const {
    PW_ASSERT(object_ != nullptr);
    return *object_;
  }

 private:
  template <typename, typename>
  friend class Borrowable;

  // Adopts a lock that the caller has already taken; it does not lock. Private, so that only
  // Borrowable can make one.
  BorrowedPointer(Lock& lock, GuardedType& object) : lock_(&lock), object_(&object) {}

  void Release() {
    // Null after a move or an earlier release, which makes a second call do nothing.
    if (lock_ != nullptr) {
      lock_->unlock();
      lock_ = nullptr;
      object_ = nullptr;
    }
  }

  Lock* lock_;
  GuardedType* object_;
};

template <typename GuardedType, typename Lock = VirtualBasicLockable>
class Borrowable {
 public:
  // Stores addresses only: the object and the lock must outlive this and every pointer borrowed
  // from it. Copies share the same lock and so exclude each other.
  constexpr Borrowable(GuardedType& object, Lock& lock) noexcept : lock_(&lock), object_(&object) {}
  constexpr Borrowable(const Borrowable&) = default;
  constexpr Borrowable& operator=(const Borrowable&) = default;

  // Waits for the lock.
  BorrowedPointer<GuardedType, Lock> acquire() {
    lock_->lock();
    return BorrowedPointer<GuardedType, Lock>(*lock_, *object_);
  }

  // Borrows only if the lock is free now.
  std::optional<BorrowedPointer<GuardedType, Lock>> try_acquire() {
    // An empty result means the lock was not taken, so there is nothing to release.
    if (!lock_->try_lock()) return std::nullopt;
    return BorrowedPointer<GuardedType, Lock>(*lock_, *object_);
  }

  // Instantiated only when called, so a Lock without try_lock_for still works with acquire().
  // TimedMutex has the timed calls; Mutex does not.
  template <typename Duration>
  std::optional<BorrowedPointer<GuardedType, Lock>> try_acquire_for(Duration timeout) {
    if (!lock_->try_lock_for(timeout)) return std::nullopt;
    return BorrowedPointer<GuardedType, Lock>(*lock_, *object_);
  }

  template <typename TimePoint>
  std::optional<BorrowedPointer<GuardedType, Lock>> try_acquire_until(TimePoint deadline) {
    if (!lock_->try_lock_until(deadline)) return std::nullopt;
    return BorrowedPointer<GuardedType, Lock>(*lock_, *object_);
  }

 private:
  Lock* lock_;
  GuardedType* object_;
};

}  // namespace pw::sync
