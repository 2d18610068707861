#pragma once

// A semaphore that counts to one: releases beyond one are lost. Release
// works from tasks and interrupts; acquire waits (tasks only) and
// try_acquire works anywhere.

#include <cstddef>

#include "FreeRTOS.h"
#include "pw_chrono/system_clock.h"
#include "semphr.h"

namespace pw::sync {

class BinarySemaphore {
 public:
  using native_handle_type = SemaphoreHandle_t;

  BinarySemaphore();
  ~BinarySemaphore();
  BinarySemaphore(const BinarySemaphore&) = delete;
  BinarySemaphore& operator=(const BinarySemaphore&) = delete;

  void release();
  void acquire();
  bool try_acquire() noexcept;
  // Waits at least `timeout` (a zero or negative time-out tries once).
  bool try_acquire_for(chrono::SystemClock::duration timeout);
  // Waits until the clock reaches `deadline`.
  bool try_acquire_until(chrono::SystemClock::time_point deadline);

  static constexpr ptrdiff_t max() noexcept { return 1; }

  native_handle_type native_handle() { return handle_; }

 private:
  StaticSemaphore_t storage_;
  SemaphoreHandle_t handle_;
};

}  // namespace pw::sync
