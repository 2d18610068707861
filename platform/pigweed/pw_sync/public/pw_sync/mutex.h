#pragma once

// A mutex for tasks (not for interrupts): only the holder unlocks it, and
// locking it twice from one thread deadlocks. Built on a kernel mutex.

#include "FreeRTOS.h"
#include "pw_sync/lock_annotations.h"
#include "pw_sync/virtual_basic_lockable.h"
#include "semphr.h"

namespace pw::sync {

class PW_LOCKABLE("pw::sync::Mutex") Mutex {
 public:
  using native_handle_type = SemaphoreHandle_t;

  Mutex();
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Waits as long as it takes. Fatal from an interrupt.
  void lock() PW_EXCLUSIVE_LOCK_FUNCTION();
  bool try_lock() PW_EXCLUSIVE_TRYLOCK_FUNCTION(true);
  // Fatal unless the caller holds the mutex.
  void unlock() PW_UNLOCK_FUNCTION();

  native_handle_type native_handle() { return handle_; }

 protected:
  StaticSemaphore_t storage_;
  SemaphoreHandle_t handle_;
};

class PW_LOCKABLE("pw::sync::VirtualMutex") VirtualMutex final
    : public GenericBasicLockable<Mutex> {
 public:
  Mutex& mutex() { return impl(); }
};

}  // namespace pw::sync
