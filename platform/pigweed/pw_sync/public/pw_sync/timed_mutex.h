#pragma once

#include "pw_chrono/system_clock.h"
#include "pw_sync/mutex.h"

namespace pw::sync {

// A mutex whose lock can give up after a time on the system clock.
class PW_LOCKABLE("pw::sync::TimedMutex") TimedMutex : public Mutex {
 public:
  TimedMutex() = default;

  // Waits at least `timeout` for the mutex (a zero or negative time-out
  // tries once).
  bool try_lock_for(chrono::SystemClock::duration timeout) PW_EXCLUSIVE_TRYLOCK_FUNCTION(true);
  // Waits until the clock reaches `deadline`.
  bool try_lock_until(chrono::SystemClock::time_point deadline) PW_EXCLUSIVE_TRYLOCK_FUNCTION(true);
};

}  // namespace pw::sync
