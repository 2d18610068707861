#pragma once

// A counting semaphore. Releasing past max() is fatal. Release works from
// tasks and interrupts; acquire waits (tasks only).

#include <cstddef>

#include "FreeRTOS.h"
#include "pw_chrono/system_clock.h"
#include "semphr.h"

namespace pw::sync {

class CountingSemaphore {
 public:
  using native_handle_type = SemaphoreHandle_t;

  CountingSemaphore();
  ~CountingSemaphore();
  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  void release(ptrdiff_t update = 1);
  void acquire();
  bool try_acquire() noexcept;
  bool try_acquire_for(chrono::SystemClock::duration timeout);
  bool try_acquire_until(chrono::SystemClock::time_point deadline);

  static constexpr ptrdiff_t max() noexcept { return 0x7FFFFFFF; }

  native_handle_type native_handle() { return handle_; }

 private:
  StaticSemaphore_t storage_;
  SemaphoreHandle_t handle_;
};

}  // namespace pw::sync
