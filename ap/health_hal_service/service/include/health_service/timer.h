#pragma once

// One-shot timers whose action runs on a thread of their own. The service
// makes them through a factory so that tests can drive them from a clock of
// their own (see test/virtual_timers.h); the platform's factory arms POSIX
// timers on the boot-time clock.

#include <cstdint>
#include <functional>
#include <memory>

namespace vendor::norvale_hathwick::healthservices::implementation {

class Timer {
 public:
  virtual ~Timer() = default;
  // Arms the timer once for 'duration_ns' (re-arming replaces the earlier
  // expiry). False when the timer could not be created.
  virtual bool Start(uint64_t duration_ns) = 0;
  // Disarms it; false when the timer could not be created.
  virtual bool Cancel() = 0;
};

class TimerFactory {
 public:
  virtual ~TimerFactory() = default;
  virtual std::unique_ptr<Timer> Create(std::function<void()> action) = 0;
};

// POSIX timers on CLOCK_BOOTTIME whose action runs on a new thread.
TimerFactory& PosixTimers();

}  // namespace vendor::norvale_hathwick::healthservices::implementation
