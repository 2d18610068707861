#pragma once

// The steady clock and the steady timers' compare on the MCU's STIMER: a
// 32-bit counter extended to 64 bits by counting its overflows, and eight
// compare channels of which one at a time carries the earliest timer
// deadline.

#include <cstdint>

#include "vek/chrono/steady_clock.h"

namespace vek::hardware::ambiq::apollo5 {

// The STIMER's clock-source codes. The board runs it from the 32 768 Hz
// crystal.
enum class ClockSource : uint32_t {
  kNone = 0,
  kLfrc1kHz = 1,
  kXtal16kHz = 2,
  kXtal32kHz = 3,
};

// Priority of the clock interrupts: masked in critical sections.
inline constexpr uint32_t kClockInterruptPriority = 0x40;

class SteadyClockInternal {
 public:
  // Ticks since the STIMER started, from any context.
  static uint64_t GetTicks();
  // Starts counting from `source` and enables the overflow interrupt.
  static void Enable(ClockSource source);
  // The overflow interrupt (am_stimerof_isr).
  static void HandleInterrupt();

#if defined(VEK_HOST)
  // Power-on state, for tests that reset the simulated MCU.
  static void ResetForTest();
#endif

 private:
  static uint32_t upper_ticks_;
};

class SteadyTimerCallbackStimer {
 public:
  static void Enable(ClockSource source);
  // Arms the next compare channel `delay` ticks from now; delays beyond 32
  // bits are cut to 0xFFFFFFFF (the timers re-evaluate at that expiry). A
  // negative delay is fatal.
  static void ScheduleTimerCallback(chrono::SteadyClock::duration delay);
  static void DisableTimerCallback();
  // The compare interrupt of all eight channels (am_stimer_cmpr_isr).
  static void HandleInterrupt();

#if defined(VEK_HOST)
  static void ResetForTest();
#endif

 private:
  static uint32_t stimer_config_;
  static uint8_t current_compare_channel_;
};

}  // namespace vek::hardware::ambiq::apollo5
