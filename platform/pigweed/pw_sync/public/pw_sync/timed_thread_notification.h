#pragma once

#include "pw_chrono/system_clock.h"
#include "pw_sync/thread_notification.h"

namespace pw::sync {

// A thread notification whose wait can give up after a time on the system
// clock.
class TimedThreadNotification : public ThreadNotification {
 public:
  TimedThreadNotification() = default;

  bool try_acquire_for(chrono::SystemClock::duration timeout) {
    return semaphore_.try_acquire_for(timeout);
  }
  bool try_acquire_until(chrono::SystemClock::time_point deadline) {
    return semaphore_.try_acquire_until(deadline);
  }
};

}  // namespace pw::sync
