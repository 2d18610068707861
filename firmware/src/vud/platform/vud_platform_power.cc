#include "vud/vud_power_mgr.h"

namespace vud {

// The deep-sleep share comes from the firmware's deep-sleep statistics once
// the platform measures it; until then it reads 0 ("not available").
uint32_t VudPlatformGetMcuSleepPercent() { return 0; }

}  // namespace vud
