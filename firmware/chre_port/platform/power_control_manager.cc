#include "chre/platform/power_control_manager.h"

#include "chre/core/event_loop_manager.h"
#include "chre/event.h"

namespace chre {

void PowerControlManagerBase::onHostWakeSuspendEvent(bool awake) {
  if (mHostIsAwake.exchange(awake) == awake) return;
  EventLoopManager* manager = EventLoopManagerSingleton::get();
  if (!awake) manager->getWakeupStatsManager().resetBlameForHostWakeup();
  manager->postEventOrDie(awake ? CHRE_EVENT_HOST_AWAKE : CHRE_EVENT_HOST_ASLEEP,
                          /*eventData=*/nullptr, /*freeCallback=*/nullptr);
}

}  // namespace chre
