// The core entry points of the nanoapp API: events, timers, heap, identity,
// logging, abort, time and version.

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "chre.h"
#include "chre/core/event_loop.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/core/pal_system_api.h"
#include "chre/platform/assert.h"
#include "chre/platform/context.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/platform_nanoapp.h"
#include "chre/platform/system_time.h"
#include "chre/util/time.h"
#include "pw_log/levels.h"

using chre::EventLoop;
using chre::EventLoopManager;
using chre::EventLoopManagerSingleton;
using chre::Nanoapp;
using chre::Nanoseconds;

namespace {

// "Norva" in the upper 40 bits, the platform number in the low 24.
constexpr uint64_t kPlatformId =
    (static_cast<uint64_t>('N') << 56) | (static_cast<uint64_t>('o') << 48) |
    (static_cast<uint64_t>('r') << 40) | (static_cast<uint64_t>('v') << 32) |
    (static_cast<uint64_t>('a') << 24) | 0x000010;

Nanoapp* caller(const char* function) {
  return EventLoopManagerSingleton::get()->validateChreApiCall(function);
}

}  // namespace

// --- Events and nanoapp information ---

bool chreSendEvent(uint16_t eventType, void* eventData, chreEventCompleteFunction* freeCallback,
                   uint32_t targetInstanceId) {
  Nanoapp* nanoapp = caller(__func__);
  EventLoop* eventLoop = chre::getCurrentEventLoop();
  CHRE_ASSERT(eventLoop != nullptr);
  CHRE_ASSERT_LOG(targetInstanceId <= (65535), "Invalid instance ID %u provided",
                  static_cast<unsigned>(targetInstanceId));
  if (eventLoop->currentNanoappIsStopping()) {
    LOGW("Rejecting event from app instance %hu because it's stopping", nanoapp->getInstanceId());
    return false;
  }
  return EventLoopManagerSingleton::get()->postLowPriorityEventOrFree(
      eventType, eventData, freeCallback, nanoapp->getInstanceId(),
      static_cast<uint16_t>(targetInstanceId), chre::kDefaultTargetGroupMask);
}

uint64_t chreGetAppId(void) { return caller(__func__)->getAppId(); }

uint32_t chreGetInstanceId(void) { return caller(__func__)->getInstanceId(); }

bool chreGetNanoappInfoByInstanceId(uint32_t instanceId, struct chreNanoappInfo* info) {
  CHRE_ASSERT(instanceId <= UINT16_MAX);
  const auto id = static_cast<uint16_t>(instanceId);
  EventLoop* eventLoop = EventLoopManagerSingleton::get()->getEventLoopByInstanceId(id);
  return eventLoop != nullptr && eventLoop->populateNanoappInfoForInstanceId(id, info);
}

bool chreGetNanoappInfoByAppId(uint64_t appId, struct chreNanoappInfo* info) {
  EventLoop* eventLoop = EventLoopManagerSingleton::get()->getEventLoopByAppId(appId);
  return eventLoop != nullptr && eventLoop->populateNanoappInfoForAppId(appId, info);
}

void chreConfigureNanoappInfoEvents(bool enable) {
  caller(__func__)->configureNanoappInfoEvents(enable);
}

void chreConfigureDebugDumpEvent(bool enable) { caller(__func__)->configureDebugDumpEvent(enable); }

void chreConfigureHostSleepStateEvents(bool enable) {
  caller(__func__)->configureHostSleepEvents(enable);
}

bool chreIsHostAwake(void) {
  return EventLoopManagerSingleton::get()->getPowerControlManager().hostIsAwake();
}

// --- Timers and heap ---

uint32_t chreTimerSet(uint64_t duration, const void* cookie, bool oneShot) {
  Nanoapp* nanoapp = caller(__func__);
  return EventLoopManagerSingleton::get()->getTimerPool().setNanoappTimer(
      nanoapp, Nanoseconds(duration), cookie, oneShot);
}

bool chreTimerCancel(uint32_t timerId) {
  Nanoapp* nanoapp = caller(__func__);
  return EventLoopManagerSingleton::get()->getTimerPool().cancelNanoappTimer(nanoapp, timerId);
}

void* chreHeapAlloc(uint32_t bytes) {
  Nanoapp* nanoapp = caller(__func__);
  return EventLoopManagerSingleton::get()->getMemoryManager().nanoappAlloc(*nanoapp, bytes);
}

void chreHeapFree(void* ptr) {
  Nanoapp* nanoapp = caller(__func__);
  EventLoopManagerSingleton::get()->getMemoryManager().nanoappFree(*nanoapp, ptr);
}

// --- Logging and abort ---

void chreLog(enum chreLogLevel level, const char* formatStr, ...) {
  int pwLevel;
  switch (level) {
    case CHRE_LOG_ERROR:
      pwLevel = PW_LOG_LEVEL_ERROR;
      break;
    case CHRE_LOG_WARN:
      pwLevel = PW_LOG_LEVEL_WARN;
      break;
    case CHRE_LOG_INFO:
      pwLevel = PW_LOG_LEVEL_INFO;
      break;
    default:
      pwLevel = PW_LOG_LEVEL_DEBUG;
      break;
  }
  va_list args;
  va_start(args, formatStr);
  chre::platformLogStringVa(pwLevel, "CHRE_DYNAMIC_NANOAPP", formatStr, args);
  va_end(args);
}

namespace chre {

void palSystemApiLog(uint32_t level, const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  switch (level) {
    case 0:
      LOGE("PAL: %s", message);
      break;
    case 1:
      LOGW("PAL: %s", message);
      break;
    case 2:
      LOGI("PAL: %s", message);
      break;
    default:
      LOGD("PAL: %s", message);
      break;
  }
}

}  // namespace chre

void chreAbort(uint32_t /*abortCode*/) {
  EventLoop* eventLoop = chre::getCurrentEventLoop();
  Nanoapp* nanoapp = eventLoop != nullptr ? eventLoop->getCurrentNanoapp() : nullptr;
  if (nanoapp == nullptr) FATAL_ERROR("chreAbort called in unknown context");
  chre::handleNanoappAbort(*nanoapp);
}

// --- Time and version ---

uint64_t chreGetTime(void) { return chre::SystemTime::getMonotonicTime().toRawNanoseconds(); }

int64_t chreGetEstimatedHostTimeOffset(void) {
  return chre::SystemTime::getEstimatedHostTimeOffset();
}

uint64_t chreGetEstimatedHostTime(void) {
  return chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
}

uint32_t chreGetApiVersion(void) { return CHRE_API_VERSION; }

uint32_t chreGetVersion(void) { return CHRE_API_VERSION; }

uint64_t chreGetPlatformId(void) { return kPlatformId; }
