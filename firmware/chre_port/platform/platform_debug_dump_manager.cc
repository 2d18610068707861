#include "chre/platform/platform_debug_dump_manager.h"

#include <cstring>

#include "chre/core/event_loop_manager.h"

namespace chre {

bool PlatformDebugDumpManagerBase::onDebugDumpRequested(uint16_t hostClientId) {
  mHostClientId = hostClientId;
  EventLoopManagerSingleton::get()->getDebugDumpManager().trigger();
  return true;
}

void PlatformDebugDumpManagerBase::sendDebugDumpResult(const char* debugStr, size_t debugStrSize,
                                                       bool complete) {
  if (debugStrSize > 0) ++mDataCount;
  sendDebugDumpResultToHost(mHostClientId, debugStr, debugStrSize, complete, mDataCount);
}

void PlatformDebugDumpManager::sendDebugDump(const char* debugStr, bool complete) {
  if (mCollectionDone) mDataCount = 0;
  mCollectionDone = complete;
  sendDebugDumpResult(debugStr, std::strlen(debugStr), complete);
}

}  // namespace chre
