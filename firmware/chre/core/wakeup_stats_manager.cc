#include "chre/core/wakeup_stats_manager.h"

#include "chre/core/nanoapp.h"

namespace chre {

void WakeupStatsManager::blameWakeup(Nanoapp* nanoapp, WakeupBlameReason /*reason*/) {
  if (mWakeupBlamed.exchange(true)) return;
  if (nanoapp != nullptr) nanoapp->blameHostWakeup();
}

}  // namespace chre
