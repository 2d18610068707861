#include "chre/platform/static_nanoapps.h"

#include "chre/core/event_loop_manager.h"

namespace chre {

void loadStaticNanoapps() {
  if (kStaticNanoappCount == 0) return;
  EventLoopManagerSingleton::get()->getEventLoop().loadStaticNanoapps(kStaticNanoappList,
                                                                      kStaticNanoappCount);
}

}  // namespace chre
