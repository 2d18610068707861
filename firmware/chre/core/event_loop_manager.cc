/*
 * Ties the event loops together and routes each event to the loop or loops meant to have it. An
 * instance ID carries the loop's index above a sequence number, so an event for one app finds its
 * queue by a shift, while a broadcast is offered to every loop. Event records come from a shared
 * pool and return to it from freeEvent, or from postEvent when no loop accepted them. initCommon
 * creates the singleton that the event loops rely on, so it must run before they do.
 */
#include "chre/core/event_loop_manager.h"

#include <new>

#include "chre/platform/assert.h"
#include "chre/platform/context.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/platform/system_time.h"

namespace chre {

// Keeps a view of the loops, not copies, so their storage must outlive the manager. At least one
// is required because index 0 is the default target for system events and timers.
EventLoopManager::EventLoopManager(std::span<EventLoop> eventLoops) : mEventLoops(eventLoops) {
  CHRE_ASSERT(eventLoops.size() > 0);
}

void EventLoopManager::lateInit() {
  // The request managers (sensors, GNSS, BLE) initialise here once the
  // platform is up; the core runtime itself needs nothing more.
}

EventLoop* EventLoopManager::getEventLoopByInstanceId(uint16_t instanceId) {
  const uint16_t index = instanceId >> NanoappInstanceId::kEventLoopIndexShift;
  if (index >= mEventLoops.size()) {
    LOGE("Invalid event loop index %hu for instanceId 0x%hx", index, instanceId);
    return nullptr;
  }
  return &mEventLoops[index];
}

EventLoop* EventLoopManager::getEventLoopByAppId(uint64_t appId) {
  for (EventLoop& eventLoop : mEventLoops) {
    if (eventLoop.findNanoappByAppId(appId) != nullptr) return &eventLoop;
  }
  return nullptr;
}

// Returns null for the last loop, and for a pointer that is not in the list.
EventLoop* EventLoopManager::getNextEventLoop(EventLoop* eventLoop) {
  for (size_t i = 0; i + 1 < mEventLoops.size(); ++i) {
    if (&mEventLoops[i] == eventLoop) return &mEventLoops[i + 1];
  }
  return nullptr;
}

bool EventLoopManager::inEventLoopForNanoapp(uint64_t appId) {
  EventLoop* eventLoop = getCurrentEventLoop();
  return eventLoop != nullptr && eventLoop->findNanoappByAppId(appId) != nullptr;
}

// Must be called on a loop's thread, since that loop's position becomes the upper part of the ID.
// Loops count separately: sequence 5 on loop 0 and on loop 1 gives two different IDs.
uint16_t EventLoopManager::getNextInstanceId() {
  EventLoop* eventLoop = getCurrentEventLoop();
  if (eventLoop == nullptr) FATAL_ERROR("No event loop found!");
  CHRE_ASSERT(mEventLoops.size() < NanoappInstanceId::kMaxEventLoopIndex);
  size_t index = 0;
  while (index < mEventLoops.size() && &mEventLoops[index] != eventLoop) ++index;
  if (index == mEventLoops.size()) FATAL_ERROR("Invalid event loop");
  const uint16_t sequence = eventLoop->getNextNanoappInstanceId();
  return static_cast<uint16_t>((sequence & NanoappInstanceId::kSequenceMask) |
                               (index << NanoappInstanceId::kEventLoopIndexShift));
}

// A thread can have a loop but no current app, for instance in a system event callback; such a
// call trips the second assert.
Nanoapp* EventLoopManager::validateChreApiCall(const char* functionName) {
  EventLoop* eventLoop = getCurrentEventLoop();
  CHRE_ASSERT_LOG(eventLoop, "%s called with no CHRE context", functionName);
  Nanoapp* currentNanoapp = eventLoop->getCurrentNanoapp();
  CHRE_ASSERT_LOG(currentNanoapp, "%s called with no CHRE app context", functionName);
  return currentNanoapp;
}

bool EventLoopManager::postEvent(uint16_t eventType, void* eventData,
                                 chreEventCompleteFunction* freeCallback, bool isLowPriority,
                                 uint16_t senderInstanceId, uint16_t targetInstanceId,
                                 uint16_t targetGroupMask) {
  const bool broadcast = targetInstanceId == kBroadcastInstanceId;
  // One reference for each loop that is offered the event. With three loops the count starts at 3,
  // and a refusal by one takes off 1.
  const uint8_t refCount = broadcast ? static_cast<uint8_t>(mEventLoops.size()) : 1;
  Event* event = mEventPool.allocate(eventType, eventData, freeCallback, isLowPriority,
                                     senderInstanceId, targetInstanceId, targetGroupMask, refCount);
  bool success = false;
  if (broadcast) {
    // Every loop gets its share, even after one has taken it.
    for (EventLoop& eventLoop : mEventLoops) {
      // One acceptance makes the post a success, and from then on freeEvent is responsible for the
      // data.
      if (postEventToLoop(eventLoop, event, isLowPriority)) success = true;
    }
  } else {
    const size_t index = targetInstanceId >> NanoappInstanceId::kEventLoopIndexShift;
    if (index < mEventLoops.size()) {
      success = postEventToLoop(mEventLoops[index], event, isLowPriority);
    } else {
      LOGE("Invalid event loop index %zu for instanceId 0x%hx", index, targetInstanceId);
    }
  }
  // An exhausted pool ends here as well: loops refuse a null event, so the data is released
  // although no record was ever made.
  if (!success) {
    // No loop took it: the poster frees the data, here and only here.
    if (freeCallback != nullptr) freeCallback(eventType, eventData);
    if (event != nullptr) mEventPool.deallocate(event);
  }
  return success;
}

// The result can be ignored because ownership is settled either way: if no loop took the event,
// postEvent has already run freeCallback.
void EventLoopManager::postEventOrDie(uint16_t eventType, void* eventData,
                                      chreEventCompleteFunction* freeCallback,
                                      uint16_t targetInstanceId, uint16_t targetGroupMask) {
  postEvent(eventType, eventData, freeCallback, /*isLowPriority=*/false, kSystemInstanceId,
            targetInstanceId, targetGroupMask);
}

bool EventLoopManager::postLowPriorityEventOrFree(uint16_t eventType, void* eventData,
                                                  chreEventCompleteFunction* freeCallback,
                                                  uint16_t senderInstanceId,
                                                  uint16_t targetInstanceId,
                                                  uint16_t targetGroupMask) {
  return postEvent(eventType, eventData, freeCallback, /*isLowPriority=*/true, senderInstanceId,
                   targetInstanceId, targetGroupMask);
}

// A loop that refuses will never call freeEvent for its share, so the share is given up here.
bool EventLoopManager::postEventToLoop(EventLoop& eventLoop, Event* event, bool isLowPriority) {
  const bool success = eventLoop.postEvent(event, isLowPriority);
  if (!success && event != nullptr) event->decrementRefCount();
  return success;
}

// Runs callback on eventLoop, or on the first loop if that is null. False means the loop had
// stopped: callback will not run and data stays with the caller. Failing to queue on a running
// loop is fatal.
bool EventLoopManager::postSystemEvent(uint16_t type, void* data,
                                       SystemEventCallbackFunction* callback, void* extraData,
                                       EventLoop* eventLoop) {
  EventLoop& target = eventLoop != nullptr ? *eventLoop : mEventLoops[0];
  if (!target.isRunning()) return false;
  Event* event = mEventPool.allocate(type, data, callback, extraData);
  // A missing record still goes to the loop, whose queue policy runs first.
  if (!target.postEvent(event, /*isLowPriority=*/false)) {
    FATAL_ERROR("Failed to post critical system event 0x%hx %s", type,
                event == nullptr ? ", allocation failed" : "");
  }
  return true;
}

TimerHandle EventLoopManager::setDelayedCallback(SystemCallbackType type, void* data,
                                                 SystemEventCallbackFunction* callback,
                                                 Nanoseconds delay, EventLoop* eventLoop) {
  return mTimerPool.setSystemTimer(delay, callback, type, data,
                                   eventLoop != nullptr ? eventLoop : &mEventLoops[0]);
}

bool EventLoopManager::cancelDelayedCallback(TimerHandle timerHandle) {
  return mTimerPool.cancelSystemTimer(timerHandle);
}

namespace {

constexpr const char* kVersionText = "CHRE API 1.12";

// Raw static storage, so the loop is constructed when initCommon runs, not during static
// initialisation, and needs no heap.
alignas(EventLoop) unsigned char gEventLoopStorage[sizeof(EventLoop)];

}  // namespace

void initCommon() {
  // Has to come before the placement new, because a second construction would overwrite the loop
  // in use.
  if (EventLoopManagerSingleton::isInitialized()) return;
  EventLoop* eventLoop = new (gEventLoopStorage) EventLoop();
  initCommon(std::span<EventLoop>(eventLoop, 1));
}

void initCommon(std::span<EventLoop> eventLoops) {
  LOGI("CHRE init, version: %s", kVersionText);
  SystemTime::init();
  EventLoopManagerSingleton::init(eventLoops);
}

// Fits only data obtained from memoryAlloc, such as the info block of notifyAppStatusChange.
void freeEventDataCallback(uint16_t /*eventType*/, void* eventData) { memoryFree(eventData); }

}  // namespace chre
