#pragma once

// The 6 MHz high-resolution clock: TIMER0 free-running over 32 bits, its
// wraps counted in software. It measures thread run times (the kernel's
// run-time statistics) and time-stamps trace events.
//
// TIMER0 stops in deep sleep, so the clock is a power-managed device: before
// deep sleep it folds the counter into its base and notes the steady time;
// after waking it adds the steady time that passed, converted to 6 MHz.

#include <atomic>
#include <cstdint>

#include "hardware/ambiq/apollo5/power_manager.h"
#include "vek/chrono/steady_clock.h"

namespace vek::hardware::ambiq::apollo5 {

class HighResolutionClockInternal final : public PowerManagedDevice {
 public:
  static constexpr uint64_t kTicksPerSecond = 6000000;

  static HighResolutionClockInternal& Instance();

  // Configures and starts TIMER0 with its two compare interrupts.
  void Enable();
  // Counts since Enable, from any context.
  uint64_t GetTicks();
  // The TIMER0 interrupt (am_timer0_isr).
  void HandleInterrupt();

  // Deep sleep (from the power manager).
  void EnterSleep() override;
  void ExitSleep();
  void WakeUp() override { ExitSleep(); }

#if defined(VEK_HOST)
  void ResetForTest();
#endif

 private:
  friend union HighResolutionClockStorage;
  HighResolutionClockInternal() : PowerManagedDevice("high_res_clk") {}

  uint64_t base_ticks_ = 0;
  // Set at half range (compare 0), cleared when the wrap is counted
  // (compare 1).
  std::atomic<bool> counter_would_overflow_{false};
  chrono::SteadyClock::time_point steady_ticks_before_sleep_{};
};

}  // namespace vek::hardware::ambiq::apollo5
