// The nanoapp API's debug dump text.

#include <cstdarg>

#include "chre.h"
#include "chre/core/event_loop_manager.h"

namespace chre {

// The board's entry behind chreDebugDumpLog: the text goes to the dump of
// the calling nanoapp.
void platform_chreDebugDumpVaLog(const char* formatStr, va_list args) {
  auto* manager = EventLoopManagerSingleton::get();
  Nanoapp* nanoapp = manager->validateChreApiCall("platform_chreDebugDumpVaLog");
  manager->getDebugDumpManager().appendNanoappLog(*nanoapp, formatStr, args);
}

}  // namespace chre

void chreDebugDumpLog(const char* formatStr, ...) {
  va_list args;
  va_start(args, formatStr);
  chre::platform_chreDebugDumpVaLog(formatStr, args);
  va_end(args);
}
