/*
 * Defines the static spin lock, one object for the program.
 */
#include "vud/vud_critical_section.h"

namespace vud {

pw::sync::InterruptSpinLock VudPlatformThreadMgr::lock_;

}  // namespace vud
