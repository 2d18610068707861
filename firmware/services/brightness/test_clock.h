#pragma once

// The virtual steady clock for the brightness and input tests: reset and
// started for each test; `Advance` moves it and runs the timers due.

#include <cstdint>

#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"

namespace vek::mf_services::brightness::testing {

inline void StartVirtualSteadyClock() {
  using namespace hardware::ambiq::apollo5;
  am_sim::PowerOnReset();
  SteadyClockInternal::ResetForTest();
  SteadyTimerCallbackStimer::ResetForTest();
  SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
  SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
}

inline void AdvanceTicks(uint64_t ticks) { hostsim::VirtualClock::Get().AdvanceBy(ticks); }
inline void AdvanceMs(uint64_t ms) { AdvanceTicks((ms * 32768 + 999) / 1000); }

}  // namespace vek::mf_services::brightness::testing
