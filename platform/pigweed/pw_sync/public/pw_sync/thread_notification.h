#pragma once

// Wakes one waiting thread: release() from a task or interrupt, acquire()
// by the single thread that waits. A release while nobody waits is kept
// (once) for the next acquire.

#include "pw_sync/binary_semaphore.h"

namespace pw::sync {

class ThreadNotification {
 public:
  ThreadNotification() = default;
  ThreadNotification(const ThreadNotification&) = delete;
  ThreadNotification& operator=(const ThreadNotification&) = delete;

  void acquire() { semaphore_.acquire(); }
  bool try_acquire() { return semaphore_.try_acquire(); }
  void release() { semaphore_.release(); }

 protected:
  BinarySemaphore semaphore_;
};

}  // namespace pw::sync
