#pragma once

#include "pw_chrono/system_clock.h"

namespace pw::this_thread {

// Blocks the calling thread for at least `sleep_duration` (zero or less
// yields). Not from interrupts.
void sleep_for(chrono::SystemClock::duration sleep_duration);

// Blocks the calling thread until the system clock reaches `wakeup_time`.
void sleep_until(chrono::SystemClock::time_point wakeup_time);

}  // namespace pw::this_thread
