#pragma once

// What the software timers expect of the hardware timer behind them: one
// compare that calls OnTimerExpiry, from its interrupt, once `delay` has
// passed. The MCU's STIMER provides it.

#include "vek/chrono/steady_clock.h"

namespace vek::chrono::steady_timer::backend {

// Arms the compare `delay` ticks from now (0: at once), replacing the
// previous one. A negative delay is fatal.
void ScheduleTimerCallback(SteadyClock::duration delay);

// Disarms the compare.
void DisableTimerCallback();

// Called by the compare interrupt: runs the timers that are due.
void OnTimerExpiry();

}  // namespace vek::chrono::steady_timer::backend
