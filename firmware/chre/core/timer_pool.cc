#include "chre/core/timer_pool.h"

#include <mutex>

#include "chre/core/event_loop.h"
#include "chre/core/event_loop_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/platform/assert.h"
#include "chre/platform/context.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/system_time.h"

namespace chre {
namespace {

// Sums that would pass the end of time stay just short of it (the all-ones
// value marks a timer awaiting delivery).
Nanoseconds saturatingAdd(Nanoseconds time, Nanoseconds duration) {
  const uint64_t limit = UINT64_MAX - 1;
  const uint64_t a = time.toRawNanoseconds();
  const uint64_t b = duration.toRawNanoseconds();
  return Nanoseconds(b > limit - a ? limit : a + b);
}

}  // namespace

TimerPool::TimerPool() {
  if (!mSystemTimer.init()) {
    FATAL_ERROR("Failed to initialize a system timer for the TimerPool");
  }
}

TimerHandle TimerPool::setNanoappTimer(const Nanoapp* nanoapp, Nanoseconds duration,
                                       const void* cookie, bool isOneShot) {
  CHRE_ASSERT(nanoapp != nullptr);
  EventLoop* eventLoop = getCurrentEventLoop();
  CHRE_ASSERT(eventLoop != nullptr);
  return setTimer(nanoapp->getInstanceId(), duration, cookie, /*callback=*/nullptr,
                  kNanoappTimerCallbackType, isOneShot, eventLoop);
}

bool TimerPool::cancelNanoappTimer(const Nanoapp* nanoapp, TimerHandle timerHandle) {
  CHRE_ASSERT(nanoapp != nullptr);
  return cancelTimer(nanoapp->getInstanceId(), timerHandle);
}

uint32_t TimerPool::cancelAllNanoappTimers(const Nanoapp* nanoapp) {
  CHRE_ASSERT(nanoapp != nullptr);
  const uint16_t instanceId = nanoapp->getInstanceId();
  std::lock_guard lock(mMutex);
  uint32_t removed = 0;
  // A removal re-orders the heap (and may dispatch expired timers), so each
  // one starts a new walk from the end.
  bool found = true;
  while (found) {
    found = false;
    for (size_t i = mTimerRequests.size(); i > 0; --i) {
      if (mTimerRequests[i - 1].instanceId == instanceId) {
        removeTimerRequestLocked(i - 1);
        ++removed;
        found = true;
        break;
      }
    }
  }
  return removed;
}

TimerHandle TimerPool::setSystemTimer(Nanoseconds duration, SystemEventCallbackFunction* callback,
                                      SystemCallbackType callbackType, void* data,
                                      EventLoop* eventLoop) {
  CHRE_ASSERT(callback != nullptr);
  const TimerHandle timerHandle = setTimer(kSystemInstanceId, duration, data, callback,
                                           callbackType, /*isOneShot=*/true, eventLoop);
  if (timerHandle == CHRE_TIMER_INVALID) FATAL_ERROR("Failed to set system timer");
  return timerHandle;
}

bool TimerPool::cancelSystemTimer(TimerHandle timerHandle) {
  return cancelTimer(kSystemInstanceId, timerHandle);
}

TimerHandle TimerPool::setTimer(uint16_t instanceId, Nanoseconds duration, const void* cookie,
                                SystemEventCallbackFunction* callback,
                                SystemCallbackType callbackType, bool isOneShot,
                                EventLoop* eventLoop) {
  std::lock_guard lock(mMutex);
  if (!isOneShot && duration.toRawNanoseconds() == 0) {
    // It would expire again at once, forever.
    LOGE("Repeating timer needs a period");
    return CHRE_TIMER_INVALID;
  }
  const TimerHandle timerHandle = generateTimerHandleLocked();
  const TimerRequest request{
      .timerHandle = timerHandle,
      .expirationTime = saturatingAdd(SystemTime::getMonotonicTime(), duration),
      .duration = duration,
      .cookie = cookie,
      .callback = callback,
      .callbackType = callbackType,
      .isOneShot = static_cast<uint8_t>(isOneShot ? 1 : 0),
      .instanceId = instanceId,
      .eventLoop = eventLoop,
  };
  if (!insertTimerRequestLocked(request)) return CHRE_TIMER_INVALID;
  if (mTimerRequests.size() == 1) {
    handleExpiredTimersAndScheduleNextLocked();
  } else if (mTimerRequests.top().timerHandle == timerHandle) {
    mSystemTimer.set(handleSystemTimerCallback, this, duration);
  }
  return timerHandle;
}

bool TimerPool::cancelTimer(uint16_t instanceId, TimerHandle timerHandle) {
  std::lock_guard lock(mMutex);
  const size_t index = findTimerRequestIndexLocked(timerHandle);
  if (index == mTimerRequests.size()) {
    LOGW("nappId=0x%hx tried to cancel expired/invalid timer %u", instanceId,
         static_cast<unsigned>(timerHandle));
    return false;
  }
  if (mTimerRequests[index].instanceId != instanceId) {
    LOGW("nappId=0x%hx tried to cancel timer %u it doesn't own", instanceId,
         static_cast<unsigned>(timerHandle));
    return false;
  }
  removeTimerRequestLocked(index);
  return true;
}

TimerHandle TimerPool::generateTimerHandleLocked() {
  TimerHandle timerHandle;
  if (!mGenerateTimerHandleMustCheckUniqueness) {
    timerHandle = mLastTimerHandle + 1;
    if (timerHandle == CHRE_TIMER_INVALID) {
      // Handles have wrapped: from now on each must be checked against
      // those in use.
      mGenerateTimerHandleMustCheckUniqueness = true;
      timerHandle = generateUniqueTimerHandleLocked();
    }
  } else {
    timerHandle = generateUniqueTimerHandleLocked();
  }
  mLastTimerHandle = timerHandle;
  return timerHandle;
}

TimerHandle TimerPool::generateUniqueTimerHandleLocked() {
  TimerHandle timerHandle = mLastTimerHandle + 1;
  while (timerHandle == CHRE_TIMER_INVALID || isHandleInUseLocked(timerHandle)) ++timerHandle;
  return timerHandle;
}

bool TimerPool::isHandleInUseLocked(TimerHandle timerHandle) const {
  return findTimerRequestIndexLocked(timerHandle) != mTimerRequests.size();
}

size_t TimerPool::findTimerRequestIndexLocked(TimerHandle timerHandle) const {
  for (size_t i = 0; i < mTimerRequests.size(); ++i) {
    if (mTimerRequests[i].timerHandle == timerHandle) return i;
  }
  return mTimerRequests.size();
}

bool TimerPool::insertTimerRequestLocked(const TimerRequest& request) {
  const bool isNanoappTimer = request.instanceId != kSystemInstanceId;
  const size_t numOfKind =
      isNanoappTimer ? mNumNanoappTimers : mTimerRequests.size() - mNumNanoappTimers;
  const size_t maxOfKind = isNanoappTimer ? kMaxNanoappTimers : kMaxSystemTimers;
  if (numOfKind >= maxOfKind || !mTimerRequests.push(request)) {
    LOG_OOM();
    return false;
  }
  if (isNanoappTimer) ++mNumNanoappTimers;
  return true;
}

void TimerPool::removeTimerRequestLocked(size_t index) {
  CHRE_ASSERT(index < mTimerRequests.size());
  const bool wasTop = index == 0;
  if (mTimerRequests[index].instanceId != kSystemInstanceId) --mNumNanoappTimers;
  mTimerRequests.remove(index);
  if (wasTop) {
    mSystemTimer.cancel();
    handleExpiredTimersAndScheduleNextLocked();
  }
}

bool TimerPool::handleExpiredTimersAndScheduleNext() {
  std::lock_guard lock(mMutex);
  return handleExpiredTimersAndScheduleNextLocked();
}

bool TimerPool::handleExpiredTimersAndScheduleNextLocked() {
  bool handled = false;
  while (!mTimerRequests.empty()) {
    const Nanoseconds now = SystemTime::getMonotonicTime();
    const TimerRequest& top = mTimerRequests.top();
    if (now < top.expirationTime) {
      if (top.expirationTime != kAwaitingDelivery) {
        mSystemTimer.set(handleSystemTimerCallback, this, top.expirationTime - now);
      }
      break;
    }
    handled = true;
    EventLoopManager& manager = *EventLoopManagerSingleton::get();
    bool posted;
    if (top.instanceId != kSystemInstanceId) {
      posted =
          manager.postSystemEvent(static_cast<uint16_t>(SystemCallbackType::TimerPoolTimerExpired),
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(top.timerHandle)),
                                  handleTimerExpiredCallback, this, top.eventLoop);
    } else {
      posted = manager.postSystemEvent(static_cast<uint16_t>(top.callbackType),
                                       const_cast<void*>(top.cookie), top.callback,
                                       /*extraData=*/nullptr, top.eventLoop);
    }
    if (!posted) LOGW("Failed to defer timer callback");
    rescheduleAndRemoveExpiredTimersLocked(top);
  }
  return handled;
}

void TimerPool::rescheduleAndRemoveExpiredTimersLocked(const TimerRequest& request) {
  const bool isSystemTimer = request.instanceId == kSystemInstanceId;
  if (isSystemTimer && request.isOneShot) {
    mTimerRequests.pop();
    return;
  }
  TimerRequest copyRequest = request;
  mTimerRequests.pop();
  if (copyRequest.isOneShot) {
    copyRequest.expirationTime = kAwaitingDelivery;
  } else {
    copyRequest.expirationTime = saturatingAdd(copyRequest.expirationTime, copyRequest.duration);
  }
  // The request's own slot was just freed: this cannot fail.
  if (!isSystemTimer) --mNumNanoappTimers;
  CHRE_ASSERT(insertTimerRequestLocked(copyRequest));
}

void TimerPool::handleSystemTimerCallback(void* timerPoolPtr) {
  auto callback = [](uint16_t /*type*/, void* data, void* /*extraData*/) {
    auto* timerPool = static_cast<TimerPool*>(data);
    if (!timerPool->handleExpiredTimersAndScheduleNext()) {
      LOGW("Timer callback invoked prior to expiry");
    }
  };
  EventLoopManagerSingleton::get()->postSystemEvent(
      static_cast<uint16_t>(SystemCallbackType::TimerPoolTick), timerPoolPtr, callback,
      /*extraData=*/nullptr);
}

void TimerPool::handleTimerExpiredCallback(uint16_t /*type*/, void* data, void* extraData) {
  auto* timerPool = static_cast<TimerPool*>(extraData);
  const auto timerHandle = static_cast<TimerHandle>(reinterpret_cast<uintptr_t>(data));
  EventLoop* eventLoop;
  uint16_t instanceId;
  const void* cookie;
  {
    std::lock_guard lock(timerPool->mMutex);
    const size_t index = timerPool->findTimerRequestIndexLocked(timerHandle);
    // Cancelled meanwhile.
    if (index == timerPool->mTimerRequests.size()) return;
    const TimerRequest& request = timerPool->mTimerRequests[index];
    eventLoop = request.eventLoop;
    instanceId = request.instanceId;
    cookie = request.cookie;
    if (request.isOneShot) timerPool->removeTimerRequestLocked(index);
  }
  CHRE_ASSERT(eventLoop != nullptr);
  if (!eventLoop->distributeEventSync(CHRE_EVENT_TIMER, const_cast<void*>(cookie), instanceId)) {
    LOGW("Failed to deliver timer event");
  }
}

}  // namespace chre
