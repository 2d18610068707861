/*
 * Runs a set of nanoapps on one thread by taking events from a queue, handing them to the apps
 * that match and then releasing them. System events match no app; their callback runs in the
 * release step, which is how work from other loops gets done here. Loops may share an event, so
 * the one that drops the last reference completes it, or passes it to the sender's loop if that is
 * another one. The loop's own thread changes the nanoapp list under mNanoappsLock, so it can read
 * the list unlocked while other threads must lock.
 */
#include "chre/core/event_loop.h"

#include <atomic>
#include <mutex>

#include "chre/core/event_loop_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/context.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/platform/system_time.h"
#include "chre/target_platform/event_loop_policy.h"
#include "chre/util/conditional_lock_guard.h"

namespace chre {
namespace {

namespace policy = ::vek::chre::platform;

// Shared by all loops and atomic, so a hook can be set while a loop is unloading an app. Null
// slots are skipped.
std::atomic<EventLoop::NanoappUnloadHook>
    sNanoappUnloadHooks[static_cast<size_t>(EventLoop::UnloadHookSlot::kCount)] = {};
// Indexed by the same slot number as sNanoappUnloadHooks, so its order and length must follow
// UnloadHookSlot.
constexpr const char* kUnloadHookResources[] = {"BLE scans", "GNSS sessions"};

// Rate limit of the delayed-delivery warning, process-wide: at most 10 lines
// in a window of one second that opens with the first line.
constexpr uint64_t kDelayLogWindowNs = kOneSecondInNanoseconds;
constexpr uint32_t kDelayLogsPerWindow = 10;
uint64_t gDelayLogWindowStartNs = 0;
uint32_t gDelayLogCount = 0;
bool gDelayLogWindowOpen = false;

// Tells whether one more warning may be logged, and counts it if so. If the first line comes at
// 5.0 s, nine more can pass before 6.0 s and further ones are refused; the first call from 6.0 s
// on opens a new window with a count of 1.
bool shouldLogDelayedEvent() {
  const uint64_t now = SystemTime::getMonotonicTime().toRawNanoseconds();
  if (!gDelayLogWindowOpen || now - gDelayLogWindowStartNs >= kDelayLogWindowNs) {
    gDelayLogWindowOpen = true;
    gDelayLogWindowStartNs = now;
    gDelayLogCount = 1;
    return true;
  }
  if (gDelayLogCount >= kDelayLogsPerWindow) return false;
  ++gDelayLogCount;
  return true;
}

void cycleWakeupBucketsCallback(uint16_t /*type*/, void* /*data*/, void* /*extraData*/) {
  EventLoop* eventLoop = getCurrentEventLoop();
  CHRE_ASSERT(eventLoop != nullptr);
  eventLoop->handleNanoappWakeupBuckets();
}

}  // namespace

EventLoop::EventLoop()
    : mTimeLastWakeupBucketCycled(SystemTime::getMonotonicTime().toRawNanoseconds()) {}

EventLoop::~EventLoop() = default;

bool EventLoop::inThisEventLoopThread() const { return getCurrentEventLoop() == this; }

// --- Posting and delivery ---

bool EventLoop::postEvent(Event* event, bool isLowPriority) {
  // A stopped loop refuses before any queue policy hook runs.
  if (!mRunning.load()) return false;
  // A null event: the pool was exhausted.
  if (event != nullptr) {
    // The hook sees the full queue before the push is tried, but the result of the push alone
    // decides the outcome. Low-priority posts skip this step.
    if (!isLowPriority && mEvents.full()) {
      policy::HandleEventQueueFullDuringSystemPost(this, mEvents);
    }
    if (mEvents.push(event)) return true;
  }
  // A null event ends up here too, so an exhausted pool gets the same policy and drop count as a
  // full queue. On false the loop holds no reference to the event.
  if (isLowPriority) {
    policy::HandleLowPriorityEnqueueFailure(this, mEvents);
    ++mNumDroppedLowPriEvents;
  } else {
    policy::HandleFailedSystemEventEnqueue(this, mEvents);
  }
  return false;
}

bool EventLoop::postLowPriorityEventOrFree(uint16_t eventType, void* eventData,
                                           chreEventCompleteFunction* freeCallback,
                                           uint16_t senderInstanceId, uint16_t targetInstanceId,
                                           uint16_t targetGroupMask) {
  return EventLoopManagerSingleton::get()->postLowPriorityEventOrFree(
      eventType, eventData, freeCallback, senderInstanceId, targetInstanceId, targetGroupMask);
}

// Delivers at once, bypassing the queue. The event lives on the stack and never reaches freeEvent,
// so eventData stays with the caller. True means at least one nanoapp received it.
bool EventLoop::distributeEventSync(uint16_t eventType, void* eventData, uint16_t targetInstanceId,
                                    uint16_t targetGroupMask) {
  CHRE_ASSERT(inThisEventLoopThread());
  Event event(eventType, eventData, /*freeCallback=*/nullptr, /*isLowPriority=*/false,
              kSystemInstanceId, targetInstanceId, targetGroupMask);
  return distributeEventCommon(&event);
}

// The running flag is read between events, so the event in hand is finished before shutdown
// begins. System events still queued at that point do run their callbacks, because that happens in
// freeEvent and not in delivery.
void EventLoop::run() {
  LOGI("EventLoop start");
  setCycleWakeupBucketsTimer();
  while (mRunning.load()) {
    Event* event = mEvents.pop();
    // The queue's size is read only for a board whose hooks use it: each
    // read pulls the posters' cache line over.
    if constexpr (PowerControlManager::kUsesPendingEventCount) {
      // The popped event has left the queue, hence the added 1. With three still waiting the hook
      // is told 4, and afterwards 3 if nothing was posted meanwhile.
      getPowerControlManager().preEventLoopProcess(mEvents.size() + 1);
    } else {
      getPowerControlManager().preEventLoopProcess(0);
    }
    distributeEvent(event);
    if constexpr (PowerControlManager::kUsesPendingEventCount) {
      getPowerControlManager().postEventLoopProcess(mEvents.size());
    } else {
      getPowerControlManager().postEventLoopProcess(0);
    }
  }
  // Stopped: free what is still queued without delivering it, then unload
  // every nanoapp, the last started first.
  while (!mEvents.empty()) freeEvent(mEvents.pop());
  while (!mNanoapps.empty()) unloadNanoappAtIndex(mNanoapps.size() - 1, /*nanoappStarted=*/true);
  LOGI("Exiting EventLoop");
}

bool EventLoop::distributeEvent(Event* event) {
  const bool delivered = distributeEventCommon(event);
  freeEvent(event);
  return delivered;
}

// Leaves the reference count alone, which lets distributeEventSync pass a stack event. System
// events return false, and a broadcast that no app registered for is dropped silently; a missing
// single target is logged.
bool EventLoop::distributeEventCommon(Event* event) {
  const uint16_t target = event->targetInstanceId();
  bool delivered = false;
  if (target == kSystemInstanceId) {
    // A system event: its callback runs when it is freed.
  } else if (target == kBroadcastInstanceId) {
    for (const UniquePtr<Nanoapp>& app : mNanoapps) {
      if (app->isRegisteredForBroadcastEvent(event)) {
        delivered = true;
        deliverNextEvent(app, event);
      }
    }
  } else {
    for (const UniquePtr<Nanoapp>& app : mNanoapps) {
      if (app->getInstanceId() == target) {
        delivered = true;
        deliverNextEvent(app, event);
        break;
      }
    }
  }
  if (!delivered && target != kSystemInstanceId && target != kBroadcastInstanceId) {
    LOGW("Dropping event 0x%hx from instanceId 0x%hx->0x%hx", event->eventType,
         event->senderInstanceId, target);
  }
  return delivered;
}

void EventLoop::deliverNextEvent(const UniquePtr<Nanoapp>& app, Event* event) {
  // One reading of the clock for the delay and for the handling time.
  const uint64_t nowNs = SystemTime::getMonotonicTime().toRawNanoseconds();
  // Both times are milliseconds cut to 16 bits, and casting the difference back to 16 bits undoes
  // a wrap between them. With the clock at 65540 ms, cut to 4, and a stamp of 65530, the result is
  // 10 ms.
  const uint16_t delayMs = static_cast<uint16_t>(
      static_cast<uint16_t>(nowNs / kOneMillisecondInNanoseconds) - event->receivedTimeMillis);
  if (delayMs >= kMaxEventDelayMs && shouldLogDelayedEvent()) {
    LOGW("Delayed event 0x%hx from instanceId %hu->%hu took %llums to deliver", event->eventType,
         event->senderInstanceId, event->targetInstanceId(),
         static_cast<unsigned long long>(delayMs));
  }
  mCurrentApp = app.get();
  app->processEvent(event, nowNs);
  mCurrentApp = nullptr;
}

// Drops one reference and completes the event if it was the last. decrementRefCount returns the
// count before the decrement, so 1 means last: for a broadcast held by three loops, the first two
// calls see 3 and 2 and return.
void EventLoop::freeEvent(Event* event) {
  if (event->decrementRefCount() != 1) return;
  // Works as a stack. A callback may free another event, as freeOnSenderLoop does, and that nested
  // call removes its own entry before returning here.
  mEventsBeingFreed.push_back(event);
  if (event->isSystemEvent()) {
    event->systemEventCallback_(event->eventType, event->eventData, event->extraData);
  } else if (event->freeCallback != nullptr) {
    if (event->senderInstanceId == kSystemInstanceId) {
      event->freeCallback(event->eventType, event->eventData);
    } else {
      EventLoop* senderEventLoop =
          EventLoopManagerSingleton::get()->getEventLoopByInstanceId(event->senderInstanceId);
      CHRE_ASSERT(senderEventLoop != nullptr);
      if (senderEventLoop == this) {
        invokeNanoappFreeCallback(event);
      } else {
        // The sender's free callback runs on the sender's own loop.
        event->incrementRefCount();
        // The reference added above takes the count from 0 back to 1, so freeEvent on the sender's
        // loop again sees the last reference and this time takes the invokeNanoappFreeCallback
        // branch.
        auto freeOnSenderLoop = [](uint16_t /*type*/, void* data, void* /*extraData*/) {
          EventLoop* currentEventLoop = getCurrentEventLoop();
          CHRE_ASSERT(currentEventLoop != nullptr);
          auto* senderEvent = static_cast<Event*>(data);
          EventLoop* senderEventLoop = EventLoopManagerSingleton::get()->getEventLoopByInstanceId(
              senderEvent->senderInstanceId);
          CHRE_ASSERT(currentEventLoop == senderEventLoop);
          currentEventLoop->freeEvent(senderEvent);
        };
        if (EventLoopManagerSingleton::get()->postSystemEvent(
                static_cast<uint16_t>(SystemCallbackType::FreeEventOnSenderLoop), event,
                freeOnSenderLoop, nullptr, senderEventLoop)) {
          // The event now belongs to the sender's loop, which may already have freed it. Nothing
          // here may read it or return it to the pool any more.
          mEventsBeingFreed.pop_back();
          return;
        }
      }
    }
  }
  // Also reached when the sender's loop has stopped and refused the post; the record then returns
  // to the pool from here.
  EventLoopManagerSingleton::get()->getEventPool().deallocate(event);
  mEventsBeingFreed.pop_back();
}

// Makes the sender current for its callback, then restores the previous app, so a free in the
// middle of another app's work does not lose track of that app.
void EventLoop::invokeNanoappFreeCallback(Event* event) {
  Nanoapp* sender = lookupAppByInstanceId(event->senderInstanceId);
  if (sender == nullptr) {
    LOGE(
        "No app found (senderInstanceId=0x%hx, targetInstanceId=0x%hx, type=0x%hx) for free "
        "event callback",
        event->senderInstanceId, event->targetInstanceId(), event->eventType);
    return;
  }
  Nanoapp* const previous = mCurrentApp;
  mCurrentApp = sender;
  sender->invokeEventFreeCallback(event->freeCallback, event->eventType, event->eventData);
  mCurrentApp = previous;
}

// --- Nanoapps ---

bool EventLoop::startNanoapp(UniquePtr<Nanoapp>& nanoapp) {
  CHRE_ASSERT(!nanoapp.isNull());
  if (nanoapp->getTargetApiVersion() < kMinSupportedTargetApiVersion) {
    LOGE("Incompatible nanoapp (target ver 0x%x, first supported ver 0x%x)",
         static_cast<unsigned>(nanoapp->getTargetApiVersion()),
         static_cast<unsigned>(kMinSupportedTargetApiVersion));
    return false;
  }
  uint16_t existingInstanceId;
  if (findNanoappInstanceIdByAppId(nanoapp->getAppId(), &existingInstanceId)) {
    LOGE("App with ID 0x%016llx already exists as instance ID 0x%hx",
         static_cast<unsigned long long>(nanoapp->getAppId()), existingInstanceId);
    return false;
  }

  const uint16_t instanceId = EventLoopManagerSingleton::get()->getNextInstanceId();
  nanoapp->setInstanceId(instanceId);
  LOGD("Instance ID 0x%hx assigned to app ID 0x%llx", instanceId,
       static_cast<unsigned long long>(nanoapp->getAppId()));

  // A plain pointer is kept because the move empties nanoapp. The lock covers just the insertion;
  // start() runs unlocked, with the app already listed so that lookups by its instance ID succeed.
  Nanoapp* newNanoapp = nanoapp.get();
  {
    std::lock_guard lock(mNanoappsLock);
    if (!mNanoapps.push_back(std::move(nanoapp))) {
      LOG_OOM();
      return false;
    }
  }

  mCurrentApp = newNanoapp;
  const bool started = newNanoapp->start();
  mCurrentApp = nullptr;
  if (!started) {
    LOGE("Nanoapp 0x%hx failed to start", instanceId);
    // An app that did not start gets no end() call, queue flush or stopped event, but its timers
    // and heap are still reclaimed. Allowing system apps here lets a failed one be removed too.
    unloadNanoapp(instanceId, /*allowSystemNanoappUnload=*/true, /*nanoappStarted=*/false);
    return false;
  }
  notifyAppStatusChange(CHRE_EVENT_NANOAPP_STARTED, *newNanoapp);
  return true;
}

void EventLoop::loadStaticNanoapps(StaticNanoappInitFunction* const* list, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    UniquePtr<Nanoapp> nanoapp = list[i]();
    if (!nanoapp.isNull()) startNanoapp(nanoapp);
  }
}

void EventLoop::setNanoappUnloadHook(UnloadHookSlot slot, NanoappUnloadHook hook) {
  sNanoappUnloadHooks[static_cast<size_t>(slot)].store(hook);
}

// Returns false for an unknown ID or a protected system app. For a started app the queue is
// drained first; the stopped event is then posted behind it, to be delivered once the app has left
// the list.
bool EventLoop::unloadNanoapp(uint16_t instanceId, bool allowSystemNanoappUnload,
                              bool nanoappStarted) {
  size_t index;
  if (!findNanoappIndexByInstanceId(instanceId, &index)) return false;
  if (!allowSystemNanoappUnload && mNanoapps[index]->isSystemNanoapp()) {
    LOGE("Refusing to unload system nanoapp");
    return false;
  }
  // From here on currentNanoappIsStopping is true whenever this app is current, including during
  // the flush and in end().
  mStoppingNanoapp = mNanoapps[index].get();
  if (nanoappStarted) {
    // Events from or to it complete while it still exists.
    flushInboundEventQueue();
    notifyAppStatusChange(CHRE_EVENT_NANOAPP_STOPPED, *mStoppingNanoapp);
  }
  // Deliveries above may have changed the list: find it again.
  if (findNanoappIndexByInstanceId(instanceId, &index)) {
    unloadNanoappAtIndex(index, nanoappStarted);
  }
  mStoppingNanoapp = nullptr;
  LOGD("Unloaded nanoapp with instanceId 0x%hx", instanceId);
  return true;
}

// end() runs first so the app can release what it holds; what the hooks, timer pool and heap still
// count after that is logged as left over. The lock is held throughout, so lookups from other
// threads wait until the app is gone, while lookups made by end() on this thread skip the lock and
// cannot deadlock.
void EventLoop::unloadNanoappAtIndex(size_t index, bool nanoappStarted) {
  std::lock_guard lock(mNanoappsLock);
  const UniquePtr<Nanoapp>& nanoapp = mNanoapps[index];
  mCurrentApp = nanoapp.get();
  if (nanoappStarted) nanoapp->end();

  EventLoopManager& manager = *EventLoopManagerSingleton::get();
  for (size_t slot = 0; slot < static_cast<size_t>(UnloadHookSlot::kCount); ++slot) {
    const NanoappUnloadHook hook = sNanoappUnloadHooks[slot].load();
    if (hook != nullptr) logDanglingResources(kUnloadHookResources[slot], hook(*nanoapp));
  }
  logDanglingResources("timers", manager.getTimerPool().cancelAllNanoappTimers(nanoapp.get()));
  logDanglingResources("heap blocks", manager.getMemoryManager().nanoappFreeAll(*nanoapp));

  // logDanglingResources reads the app ID through mCurrentApp, so it is cleared after the last
  // report, and before erase removes the app it points to.
  mCurrentApp = nullptr;
  mNanoapps.erase(index);
}

void EventLoop::logDanglingResources(const char* name, uint32_t count) {
  if (count > 0) {
    LOGE("App 0x%016llx had %u remaining %s at unload",
         static_cast<unsigned long long>(mCurrentApp->getAppId()), static_cast<unsigned>(count),
         name);
  }
}

// Takes no lock. index is written on success alone, and holds good until the list next changes.
bool EventLoop::findNanoappIndexByInstanceId(uint16_t instanceId, size_t* index) const {
  for (size_t i = 0; i < mNanoapps.size(); ++i) {
    if (mNanoapps[i]->getInstanceId() == instanceId) {
      *index = i;
      return true;
    }
  }
  return false;
}

Nanoapp* EventLoop::findNanoappByInstanceId(uint16_t instanceId) const {
  ConditionalLockGuard lock(mNanoappsLock, !inThisEventLoopThread());
  return lookupAppByInstanceId(instanceId);
}

Nanoapp* EventLoop::findNanoappByAppId(uint64_t appId) const {
  ConditionalLockGuard lock(mNanoappsLock, !inThisEventLoopThread());
  return lookupAppByAppId(appId);
}

bool EventLoop::findNanoappInstanceIdByAppId(uint64_t appId, uint16_t* instanceId) const {
  CHRE_ASSERT(instanceId != nullptr);
  ConditionalLockGuard lock(mNanoappsLock, !inThisEventLoopThread());
  const Nanoapp* app = lookupAppByAppId(appId);
  if (app == nullptr) return false;
  *instanceId = app->getInstanceId();
  return true;
}

namespace {

bool populateNanoappInfo(const Nanoapp* app, struct chreNanoappInfo* info) {
  if (app == nullptr || info == nullptr) return false;
  info->appId = app->getAppId();
  info->version = app->getAppVersion();
  info->instanceId = app->getInstanceId();
  // For lower target versions the RPC fields keep whatever the caller had in them. rpcServices
  // points at the nanoapp's own list, not at a copy, so it must not be used after the app is
  // unloaded.
  if (app->getTargetApiVersion() >= 0x01080000) {
    CHRE_ASSERT(app->getRpcServices().size() <= Nanoapp::kMaxRpcServices);
    info->rpcServiceCount = static_cast<uint8_t>(app->getRpcServices().size());
    info->reserved[0] = info->reserved[1] = info->reserved[2] = 0;
    info->rpcServices = const_cast<struct chreNanoappRpcService*>(app->getRpcServices().data());
  }
  return true;
}

}  // namespace

// The lock covers the copying as well as the lookup, so another thread's call cannot see the app
// unloaded halfway through.
bool EventLoop::populateNanoappInfoForAppId(uint64_t appId, struct chreNanoappInfo* info) const {
  ConditionalLockGuard lock(mNanoappsLock, !inThisEventLoopThread());
  return populateNanoappInfo(lookupAppByAppId(appId), info);
}

bool EventLoop::populateNanoappInfoForInstanceId(uint16_t instanceId,
                                                 struct chreNanoappInfo* info) const {
  ConditionalLockGuard lock(mNanoappsLock, !inThisEventLoopThread());
  return populateNanoappInfo(lookupAppByInstanceId(instanceId), info);
}

void EventLoop::forEachNanoapp(NanoappCallbackFunction* callback, void* data) {
  ConditionalLockGuard lock(mNanoappsLock, !inThisEventLoopThread());
  for (const UniquePtr<Nanoapp>& app : mNanoapps) callback(app.get(), data);
}

void EventLoop::unregisterEventForNanoapp(uint16_t instanceId, uint16_t eventType,
                                          uint16_t targetGroupMask) {
  Nanoapp* app = lookupAppByInstanceId(instanceId);
  if (app != nullptr) app->unregisterForBroadcastEvent(eventType, targetGroupMask);
}

// Does no locking itself: callers hold mNanoappsLock or run on the loop's thread. The system ID
// never matches a nanoapp.
Nanoapp* EventLoop::lookupAppByInstanceId(uint16_t instanceId) const {
  if (instanceId == kSystemInstanceId) return nullptr;
  for (const UniquePtr<Nanoapp>& app : mNanoapps) {
    if (app->getInstanceId() == instanceId) return app.get();
  }
  return nullptr;
}

Nanoapp* EventLoop::lookupAppByAppId(uint64_t appId) const {
  for (const UniquePtr<Nanoapp>& app : mNanoapps) {
    if (app->getAppId() == appId) return app.get();
  }
  return nullptr;
}

// Also true for every caller once the loop has stopped, because all its apps are then due for
// unloading.
bool EventLoop::currentNanoappIsStopping() const {
  return (mCurrentApp != nullptr && mCurrentApp == mStoppingNanoapp) || !mRunning.load();
}

// The mask keeps 12 bits, and both 0 and 0x0FFF are fatal. After 0x0FFE the next call therefore
// halts instead of wrapping round to IDs that were given out before.
uint16_t EventLoop::getNextNanoappInstanceId() {
  const uint16_t sequence = static_cast<uint16_t>(mNextInstanceSequence++ & 0x0FFF);
  if (sequence == 0 || sequence == 0x0FFF) FATAL_ERROR("Exhausted instance IDs!");
  return sequence;
}

void EventLoop::invokeMessageFreeFunction(uint64_t appId, MessageFreeFunction* freeFunction,
                                          void* message, size_t messageSize) {
  Nanoapp* nanoapp = lookupAppByAppId(appId);
  if (nanoapp == nullptr) {
    LOGE("Couldn't find app 0x%016llx for message free callback",
         static_cast<unsigned long long>(appId));
  } else if (freeFunction == nullptr) {
    LOGW("Null free function for app 0x%016llx. Skipping", static_cast<unsigned long long>(appId));
  } else {
    Nanoapp* const previous = mCurrentApp;
    mCurrentApp = nanoapp;
    nanoapp->invokeMessageFreeCallback(freeFunction, message, messageSize);
    mCurrentApp = previous;
  }
}

// Sends a heap copy, since a stopped app is gone by the time the event is delivered.
// freeEventDataCallback releases the copy after use, or at once if no loop takes it. If the
// allocation fails no event is sent, but the load or unload carries on.
void EventLoop::notifyAppStatusChange(uint16_t eventType, const Nanoapp& nanoapp) {
  auto* info = memoryAlloc<struct chreNanoappInfo>();
  if (info == nullptr) {
    LOG_OOM();
    return;
  }
  *info = {};
  info->appId = nanoapp.getAppId();
  info->version = nanoapp.getAppVersion();
  info->instanceId = nanoapp.getInstanceId();
  EventLoopManagerSingleton::get()->postEventOrDie(eventType, info, freeEventDataCallback,
                                                   kBroadcastInstanceId, kDefaultTargetGroupMask);
}

void EventLoop::flushInboundEventQueue() {
  while (!mEvents.empty()) distributeEvent(mEvents.pop());
}

void EventLoop::handleNanoappWakeupBuckets() {
  const Nanoseconds now = SystemTime::getMonotonicTime();
  mTimeLastWakeupBucketCycled = now.toRawNanoseconds();
  for (const UniquePtr<Nanoapp>& app : mNanoapps) app->cycleWakeupBuckets(now);
  // The timer behind this call has already fired. Its handle is dropped so that re-arming does not
  // try to cancel it.
  mCycleWakeupBucketsHandle = CHRE_TIMER_INVALID;
  setCycleWakeupBucketsTimer();
}

// Each cycle arms the next one, and cancelling the old handle keeps one timer per loop. Passing
// this makes the callback run on this loop instead of the default first one.
void EventLoop::setCycleWakeupBucketsTimer() {
  EventLoopManager& manager = *EventLoopManagerSingleton::get();
  if (mCycleWakeupBucketsHandle != CHRE_TIMER_INVALID) {
    manager.cancelDelayedCallback(mCycleWakeupBucketsHandle);
  }
  mCycleWakeupBucketsHandle =
      manager.setDelayedCallback(SystemCallbackType::CycleNanoappWakeupBuckets, nullptr,
                                 cycleWakeupBucketsCallback, kIntervalWakeupBucket, this);
}

PowerControlManager& EventLoop::getPowerControlManager() {
  return EventLoopManagerSingleton::get()->getPowerControlManager();
}

}  // namespace chre
