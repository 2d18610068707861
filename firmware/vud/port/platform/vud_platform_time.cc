#include "vek/chrono/steady_clock.h"
#include "vud/vud_time.h"

namespace vud {

uint64_t VudGetCurrentTimeTicks() {
  return static_cast<uint64_t>(vek::chrono::SteadyClock::now().time_since_epoch().count());
}

// Samples carry steady-clock ticks on this platform.
bool VudPlatformUsesNsTimestamps() { return false; }

}  // namespace vud
