#pragma once

// TEST DOUBLE of the firmware's steady clock (32 768 ticks per second) for
// the sensor framework's tests, on the host's virtual clock. It stands in
// only until the firmware's own steady clock is in the tree; it is never
// linked into firmware.

#include <chrono>
#include <cstdint>
#include <ratio>

namespace vek::chrono {

struct SteadyClock {
  using rep = int64_t;
  using period = std::ratio<1, 32768>;
  using duration = std::chrono::duration<rep, period>;
  using time_point = std::chrono::time_point<SteadyClock, duration>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};

}  // namespace vek::chrono
