#include "hardware/cpu/busy_loop_delay.h"

#include <cstdint>

#include "am_mcu_apollo.h"

namespace vek::hardware::cpu {

namespace {
// Long waits go in steps of at most a second, well inside the range of the
// delay loop's cycle count.
constexpr int64_t kMaxStepMicroseconds = 1000000;
}  // namespace

void BusyLoopDelayFor(std::chrono::microseconds delay) {
  int64_t remaining = delay.count();
  while (remaining > 0) {
    const int64_t step = remaining < kMaxStepMicroseconds ? remaining : kMaxStepMicroseconds;
    am_util_delay_us(static_cast<uint32_t>(step));
    remaining -= step;
  }
}

}  // namespace vek::hardware::cpu
