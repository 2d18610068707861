#pragma once

// One event loop: the nanoapps it runs, its inbound queue of at most 240
// events that any thread may fill, and the delivery that hands each event to
// the nanoapps that want it and frees it exactly once.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "chre/core/event.h"
#include "chre/core/nanoapp.h"
#include "chre/core/timer_pool.h"
#include "chre/platform/power_control_manager.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/fixed_size_blocking_queue.h"
#include "chre/util/fixed_size_vector.h"
#include "chre/util/non_copyable.h"
#include "chre/util/time.h"
#include "chre/util/unique_ptr.h"
#include "pw_sync/mutex.h"

namespace chre {

class EventLoop : public NonCopyable {
 public:
  static constexpr size_t kMaxEventCount = 240;
  static constexpr size_t kMaxFreeingEventCount = 4;
  static constexpr uint32_t kMinSupportedTargetApiVersion = 0x01040000;
  // Wake-up buckets roll every three hours.
  static constexpr Nanoseconds kIntervalWakeupBucket = Nanoseconds(180 * kOneMinuteInNanoseconds);
  // Deliveries this late are logged (rate-limited).
  static constexpr uint16_t kMaxEventDelayMs = 1000;

  // Before it sleeps on an empty queue the loop spins this many pauses
  // (about a hundred microseconds on a host), looking at the queue now and
  // then: where the posters run on other cores a burst of events, or bursts
  // close together, then cost no wake-up of the loop each. On a host a
  // wake-up of the loop's task costs the poster that gives it some 10-20
  // microseconds of CPU time (the host kernel wakes the task's thread and
  // its idle thread), and the loop its own sleep and wake besides, so the
  // spin lasts a few wake-ups' worth. One core runs everything on the MCU:
  // no polling.
#if defined(VEK_MCU)
  static constexpr size_t kQueuePollsBeforeWait = 0;
#else
  static constexpr size_t kQueuePollsBeforeWait = 4096;
#endif
  using EventQueue = FixedSizeBlockingQueue<Event*, kMaxEventCount, kQueuePollsBeforeWait>;
  using StaticNanoappInitFunction = UniquePtr<Nanoapp>();
  using NanoappCallbackFunction = void(const Nanoapp* nanoapp, void* data);
  using MessageFreeFunction = void(void* message, size_t messageSize);

  EventLoop();
  ~EventLoop();

  // Run in the loop for each nanoapp being unloaded, before its timers and
  // heap are freed: each answers how many requests it released that the
  // nanoapp still held (the BLE request manager stops the nanoapp's scan,
  // the GNSS manager its sessions). One slot per manager; null removes it.
  enum class UnloadHookSlot : uint8_t { kBle = 0, kGnss = 1, kCount = 2 };
  using NanoappUnloadHook = uint32_t (*)(Nanoapp& nanoapp);
  static void setNanoappUnloadHook(UnloadHookSlot slot, NanoappUnloadHook hook);

  // --- Posting and delivery ---

  // Queues the event (called through EventLoopManager::postEventToLoop).
  // When the loop cannot take it the board's queue policy runs.
  bool postEvent(Event* event, bool isLowPriority);
  bool postLowPriorityEventOrFree(uint16_t eventType, void* eventData,
                                  chreEventCompleteFunction* freeCallback,
                                  uint16_t senderInstanceId, uint16_t targetInstanceId,
                                  uint16_t targetGroupMask = kDefaultTargetGroupMask);

  // Delivers at once, on this loop's thread only; the caller keeps the data.
  bool distributeEventSync(uint16_t eventType, void* eventData, uint16_t targetInstanceId,
                           uint16_t targetGroupMask = kDefaultTargetGroupMask);

  // The event whose free callback is running, or null.
  Event* getCurrentFreeingEvent() {
    return mEventsBeingFreed.empty() ? nullptr : mEventsBeingFreed.back();
  }

  // Runs until the running flag is cleared (never, in this firmware).
  void run();
  bool isRunning() const { return mRunning.load(); }

  // --- Nanoapps ---

  bool startNanoapp(UniquePtr<Nanoapp>& nanoapp);
  void loadStaticNanoapps(StaticNanoappInitFunction* const* list, size_t count);
  bool unloadNanoapp(uint16_t instanceId, bool allowSystemNanoappUnload,
                     bool nanoappStarted = true);

  // Take the nanoapps lock when called off this loop's thread.
  Nanoapp* findNanoappByInstanceId(uint16_t instanceId) const;
  Nanoapp* findNanoappByAppId(uint64_t appId) const;
  bool findNanoappInstanceIdByAppId(uint64_t appId, uint16_t* instanceId) const;
  bool populateNanoappInfoForAppId(uint64_t appId, struct chreNanoappInfo* info) const;
  bool populateNanoappInfoForInstanceId(uint16_t instanceId, struct chreNanoappInfo* info) const;
  void forEachNanoapp(NanoappCallbackFunction* callback, void* data);
  void unregisterEventForNanoapp(uint16_t instanceId, uint16_t eventType, uint16_t targetGroupMask);

  // On this loop's thread only: no lock.
  Nanoapp* lookupAppByInstanceId(uint16_t instanceId) const;
  Nanoapp* lookupAppByAppId(uint64_t appId) const;

  Nanoapp* getCurrentNanoapp() const { return mCurrentApp; }
  // The current nanoapp is being unloaded, or the loop has stopped.
  bool currentNanoappIsStopping() const;
  size_t getNanoappCount() const { return mNanoapps.size(); }

  // The next sequence number (1..4094); exhausting them stops the firmware.
  uint16_t getNextNanoappInstanceId();

  void invokeMessageFreeFunction(uint64_t appId, MessageFreeFunction* freeFunction, void* message,
                                 size_t messageSize);
  // Announces a start or stop to the nanoapps registered for it.
  void notifyAppStatusChange(uint16_t eventType, const Nanoapp& nanoapp);
  // Delivers and frees every queued event.
  void flushInboundEventQueue();

  void handleNanoappWakeupBuckets();
  void setCycleWakeupBucketsTimer();

  PowerControlManager& getPowerControlManager();
  uint32_t getMaxEventQueueSize() const { return static_cast<uint32_t>(mEvents.mostHeld()); }
  uint64_t getTimeLastWakeupBucketCycled() const { return mTimeLastWakeupBucketCycled; }
  uint32_t getNumberOfDroppedLowPriorityEvents() const { return mNumDroppedLowPriEvents; }

 private:
  bool inThisEventLoopThread() const;
  bool distributeEvent(Event* event);
  bool distributeEventCommon(Event* event);
  void deliverNextEvent(const UniquePtr<Nanoapp>& app, Event* event);
  void freeEvent(Event* event);
  void invokeNanoappFreeCallback(Event* event);
  void unloadNanoappAtIndex(size_t index, bool nanoappStarted);
  bool findNanoappIndexByInstanceId(uint16_t instanceId, size_t* index) const;
  void logDanglingResources(const char* name, uint32_t count);

  // On hosts what the loop writes at every event sits on lines apart from
  // what posters read at every post (the running flag), so that a post does
  // not pull a line the loop has just written. One core on the MCU.
#if defined(VEK_MCU)
  static constexpr size_t kLoopLineAlignment = alignof(Nanoapp*);
#else
  static constexpr size_t kLoopLineAlignment = 64;
#endif

  EventQueue mEvents;
  // Read by posters.
  std::atomic<bool> mRunning{true};
  uint32_t mNumDroppedLowPriEvents = 0;
  uint64_t mTimeLastWakeupBucketCycled;
  DynamicVector<UniquePtr<Nanoapp>> mNanoapps;
  mutable pw::sync::Mutex mNanoappsLock;
  // Written by the loop at every event.
  alignas(kLoopLineAlignment) Nanoapp* mCurrentApp = nullptr;
  FixedSizeVector<Event*, kMaxFreeingEventCount> mEventsBeingFreed;
  Nanoapp* mStoppingNanoapp = nullptr;
  TimerHandle mCycleWakeupBucketsHandle = CHRE_TIMER_INVALID;
  uint32_t mNextInstanceSequence = 1;
};

}  // namespace chre
