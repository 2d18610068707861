#pragma once

// Locks, semaphores and condition variables of the framework. Misuse (a
// refused take or give, an uninitialised mutex) is a fatal check.

#include <cstdint>

#include "FreeRTOS.h"
#include "pw_sync/binary_semaphore.h"
#include "pw_sync/counting_semaphore.h"
#include "semphr.h"
#include "vud/vud_err.h"
#include "vud/vud_mem.h"

namespace vud {

// A recursive mutex: the owning thread may lock it again and must unlock it
// as often. Not for interrupts.
class VudMutex : public VudBase {
 public:
  VudMutex() = default;
  VudMutex(const VudMutex&) = delete;
  VudMutex& operator=(const VudMutex&) = delete;
  virtual ~VudMutex();

  static VudErr Create(VudHeapEnum heap, VudMutex** out);
  // Deletes *p and nulls it; a null *p is ignored.
  static void Destroy(VudMutex** p);

  // Creates the kernel mutex; does nothing the second time.
  void Init();
  void lock();
  void unlock();

 private:
  StaticSemaphore_t storage_{};
  SemaphoreHandle_t handle_ = nullptr;
};

class VudLockGuard {
 public:
  explicit VudLockGuard(VudMutex* mutex) : mutex_(mutex) { lock(); }
  explicit VudLockGuard(VudMutex& mutex) : VudLockGuard(&mutex) {}
  ~VudLockGuard() {
    if (locked_) unlock();
  }
  VudLockGuard(const VudLockGuard&) = delete;
  VudLockGuard& operator=(const VudLockGuard&) = delete;

  void lock() {
    mutex_->lock();
    locked_ = true;
  }
  void unlock() {
    locked_ = false;
    mutex_->unlock();
  }

 private:
  VudMutex* mutex_;
  bool locked_ = false;
};

class VudSemaphore {
 public:
  VudSemaphore() = default;
  VudSemaphore(const VudSemaphore&) = delete;
  VudSemaphore& operator=(const VudSemaphore&) = delete;
  virtual ~VudSemaphore() = default;

  // Releases the semaphore `init_count` times.
  void Init(uint32_t init_count);
  // Releases once; safe from interrupts.
  void Post() { semaphore_.release(); }
  void Wait() { semaphore_.acquire(); }

  pw::sync::CountingSemaphore& semaphore() { return semaphore_; }

 private:
  pw::sync::CountingSemaphore semaphore_;
};

// A condition variable on a binary semaphore: a signal given while nobody
// waits is remembered once.
class VudConditionVariable {
 public:
  VudConditionVariable() = default;
  VudConditionVariable(const VudConditionVariable&) = delete;
  VudConditionVariable& operator=(const VudConditionVariable&) = delete;
  virtual ~VudConditionVariable() = default;

  // Unlocks `m`, waits for a signal, locks `m` again.
  void wait(VudMutex& m);
  // The same with a time-out rounded up to whole milliseconds: kErrNone when
  // signalled, kErrTimeout otherwise.
  VudErr wait_for(VudMutex& m, uint64_t timeout_ns);
  // Wakes the waiter (or the next one to wait); safe from interrupts.
  void Signal() { semaphore_.release(); }

 private:
  pw::sync::BinarySemaphore semaphore_;
};

// Milliseconds for `ns`, rounded up.
constexpr uint64_t VudNsToMsRoundUp(uint64_t ns) {
  return ns / 1000000 + (ns % 1000000 != 0 ? 1 : 0);
}

}  // namespace vud
