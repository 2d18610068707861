#pragma once

// The system clock: the kernel's tick, one per millisecond, counted in 64
// bits from the scheduler's start. It advances only when the kernel ticks
// (on the host: when the port or a test announces a tick).

#include <chrono>
#include <cstdint>
#include <ratio>

namespace pw::chrono {

enum class Epoch { kUnknown, kTimeSinceBoot };

struct SystemClock {
  using rep = int64_t;
  using period = std::ratio<1, 1000>;  // the kernel's tick rate
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<SystemClock>;

  static constexpr Epoch epoch = Epoch::kTimeSinceBoot;
  static constexpr bool is_monotonic = true;
  static constexpr bool is_steady = false;
  static constexpr bool is_free_running = false;
  static constexpr bool is_stopped_in_halting_debug_mode = true;
  static constexpr bool is_always_enabled = true;
  static constexpr bool is_nmi_safe = false;

  // Usable from tasks and interrupts.
  static time_point now() noexcept;

  // The shortest whole number of ticks that is at least `d`.
  template <typename Rep, typename Period>
  static constexpr duration for_at_least(std::chrono::duration<Rep, Period> d) {
    return std::chrono::ceil<duration>(d);
  }
};

}  // namespace pw::chrono
