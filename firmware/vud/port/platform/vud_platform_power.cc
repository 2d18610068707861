#include "hardware/cpu/deep_sleep_stats.h"
#include "vud/vud_power_mgr.h"

namespace vud {

// The deep-sleep share of the current deep-sleep statistics interval; 0
// before the MCU first slept deeply.
uint32_t VudPlatformGetMcuSleepPercent() {
  DeepSleepStatsInterval interval{};
  if (!GetDeepSleepPercentage(0, &interval)) return 0;
  return interval.deep_sleep_percentage;
}

}  // namespace vud
