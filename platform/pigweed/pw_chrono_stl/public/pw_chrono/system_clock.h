#pragma once

// The system clock of the application processor's programs (the standard
// library back end; the firmware's back end counts kernel ticks instead).
// It reads the host's steady clock, or hostsim's virtual clock once a test
// has switched to virtual time (pw_chrono_stl/time_source.h).

#include <chrono>
#include <cstdint>
#include <ratio>

namespace pw::chrono {

enum class Epoch { kUnknown, kTimeSinceBoot };

struct SystemClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<SystemClock>;

  static constexpr Epoch epoch = Epoch::kUnknown;
  static constexpr bool is_monotonic = true;
  static constexpr bool is_steady = true;
  static constexpr bool is_free_running = true;
  static constexpr bool is_stopped_in_halting_debug_mode = false;
  static constexpr bool is_always_enabled = true;
  static constexpr bool is_nmi_safe = false;

  static time_point now() noexcept;

  template <typename Rep, typename Period>
  static constexpr duration for_at_least(std::chrono::duration<Rep, Period> d) {
    return std::chrono::ceil<duration>(d);
  }
};

}  // namespace pw::chrono
