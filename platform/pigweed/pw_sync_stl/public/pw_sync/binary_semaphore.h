#pragma once

// pw::sync::BinarySemaphore of the application processor's programs
// (standard library back end). Timed waits run on the system clock of
// pw_chrono_stl, so a test on virtual time drives them.

#include <cstddef>
#include <mutex>

#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace pw::sync {

class BinarySemaphore {
 public:
  BinarySemaphore() = default;
  BinarySemaphore(const BinarySemaphore&) = delete;
  BinarySemaphore& operator=(const BinarySemaphore&) = delete;

  // Releases beyond one are lost.
  void release();
  void acquire();
  bool try_acquire() noexcept;
  // Waits at least `timeout` (a zero or negative time-out tries once).
  bool try_acquire_for(chrono::SystemClock::duration timeout);
  bool try_acquire_until(chrono::SystemClock::time_point deadline);

  static constexpr ptrdiff_t max() noexcept { return 1; }

 private:
  std::mutex mutex_;
  chrono::stl::ConditionVariable cv_;
  bool available_ = false;
};

}  // namespace pw::sync
