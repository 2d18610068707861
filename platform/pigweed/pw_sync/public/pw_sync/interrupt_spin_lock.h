#pragma once

// A lock for data shared with interrupts: it masks interrupts up to the
// kernel's system-call priority for as long as it is held (a critical
// section in a task, the interrupt-mask form in a handler). Hold it briefly
// and never block while holding it. Locking it again on the same path is
// fatal.

#include "FreeRTOS.h"
#include "pw_sync/lock_annotations.h"

namespace pw::sync {

class PW_LOCKABLE("pw::sync::InterruptSpinLock") InterruptSpinLock {
 public:
  constexpr InterruptSpinLock() = default;
  InterruptSpinLock(const InterruptSpinLock&) = delete;
  InterruptSpinLock& operator=(const InterruptSpinLock&) = delete;

  void lock() PW_EXCLUSIVE_LOCK_FUNCTION();
  bool try_lock() PW_EXCLUSIVE_TRYLOCK_FUNCTION(true);
  void unlock() PW_UNLOCK_FUNCTION();

 private:
  bool locked_ = false;
  bool locked_in_interrupt_ = false;
  UBaseType_t saved_mask_ = 0;
};

}  // namespace pw::sync
