#pragma once

// The firmware's one steady clock: 32 768 ticks per second, counted in 64
// bits since the STIMER started. Everything that measures or waits for time
// (kernel ticks, software timers, time-outs, time stamps) uses it.

#include <chrono>
#include <cstdint>
#include <ratio>

namespace vek::chrono {

struct SteadyClock {
  using rep = int64_t;
  using period = std::ratio<1, 32768>;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<SteadyClock>;

  static constexpr bool is_steady = true;
  static constexpr bool is_monotonic = true;

  // Usable from any context, with interrupts on or off.
  static time_point now() noexcept;

  // The shortest whole number of ticks that is at least `d`.
  template <typename Rep, typename Period>
  static constexpr duration for_at_least(std::chrono::duration<Rep, Period> d) {
    return std::chrono::ceil<duration>(d);
  }
};

}  // namespace vek::chrono
