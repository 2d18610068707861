#pragma once

// A condition variable with one waiter, on a thread notification.

#include "chre/util/non_copyable.h"
#include "pw_sync/mutex.h"
#include "pw_sync/thread_notification.h"

namespace chre {

class ConditionVariable : public NonCopyable {
 public:
  void notify_one() { mNotification.release(); }

  // Unlocks the mutex, waits for a notification, locks the mutex again.
  void wait(pw::sync::Mutex& mutex) {
    mutex.unlock();
    mNotification.acquire();
    mutex.lock();
  }

 private:
  pw::sync::ThreadNotification mNotification;
};

}  // namespace chre
