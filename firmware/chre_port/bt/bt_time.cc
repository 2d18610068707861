#include "chre/bt/bt_time.h"

#include "vek/chrono/steady_clock.h"

namespace chre {

uint64_t btTimeNs() {
  const uint64_t ticks =
      static_cast<uint64_t>(vek::chrono::SteadyClock::now().time_since_epoch().count());
  // ns = ticks x 10^9 / 32768 = ticks x 1953125 / 64, split against overflow.
  return (ticks / 64) * 1953125 + (ticks % 64) * 1953125 / 64;
}

}  // namespace chre
