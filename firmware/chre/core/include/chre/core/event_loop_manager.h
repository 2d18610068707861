#pragma once

// The root of the runtime: what all event loops share (event pool, timer
// pool, nanoapp heap) and the entry point through which every part of the
// runtime posts events, system callbacks and delayed callbacks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "chre.h"
#include "chre/core/debug_dump_manager.h"
#include "chre/core/event.h"
#include "chre/core/event_loop.h"
#include "chre/core/event_loop_common.h"
#include "chre/core/host_comms_manager.h"
#include "chre/core/host_endpoint_manager.h"
#include "chre/core/memory_manager.h"
#include "chre/core/setting_manager.h"
#include "chre/core/timer_pool.h"
#include "chre/core/wakeup_stats_manager.h"
#include "chre/platform/power_control_manager.h"
#include "chre/util/atomic_memory_pool.h"
#include "chre/util/non_copyable.h"
#include "chre/util/singleton.h"
#include "chre/util/synchronized_memory_pool.h"
#include "chre/util/time.h"
#include "chre/util/unique_ptr.h"

namespace chre {

// Instance ids: the loop's index in bits 15..12, its sequence number in bits
// 11..0. The index 0xF names no loop.
struct NanoappInstanceId {
  static constexpr size_t kMaxEventLoopIndex = 15;
  static constexpr unsigned kEventLoopIndexShift = 12;
  static constexpr uint16_t kSequenceMask = 0x0FFF;
};

class EventLoopManager : public NonCopyable {
 public:
  static constexpr size_t kMaxEventCount = EventLoop::kMaxEventCount;
  using EventPool = AtomicMemoryPool<Event, kMaxEventCount>;

  explicit EventLoopManager(std::span<EventLoop> eventLoops);

  // Initialisation that needs the platform to be up.
  void lateInit();

  // --- Lookups ---

  EventLoop* getEventLoopByInstanceId(uint16_t instanceId);
  EventLoop* getEventLoopByAppId(uint64_t appId);
  EventLoop* getNextEventLoop(EventLoop* eventLoop);
  bool inEventLoopForNanoapp(uint64_t appId);
  // On an event-loop thread only: the next instance id of that loop.
  uint16_t getNextInstanceId();
  // The nanoapp executing on the current loop; fatal outside of one.
  Nanoapp* validateChreApiCall(const char* functionName);

  // --- Posting (any thread) ---

  bool postEvent(uint16_t eventType, void* eventData, chreEventCompleteFunction* freeCallback,
                 bool isLowPriority, uint16_t senderInstanceId, uint16_t targetInstanceId,
                 uint16_t targetGroupMask);
  void postEventOrDie(uint16_t eventType, void* eventData, chreEventCompleteFunction* freeCallback,
                      uint16_t targetInstanceId = kBroadcastInstanceId,
                      uint16_t targetGroupMask = kDefaultTargetGroupMask);
  bool postLowPriorityEventOrFree(uint16_t eventType, void* eventData,
                                  chreEventCompleteFunction* freeCallback,
                                  uint16_t senderInstanceId, uint16_t targetInstanceId,
                                  uint16_t targetGroupMask);
  bool postEventToLoop(EventLoop& eventLoop, Event* event, bool isLowPriority);
  // Runtime work on a loop (the first when null). False only when that loop
  // has stopped; any other failure stops the firmware.
  bool postSystemEvent(uint16_t type, void* data, SystemEventCallbackFunction* callback,
                       void* extraData, EventLoop* eventLoop = nullptr);

  // Runs callback(type, object) on the loop, which then owns the object. If
  // posting fails the object stays with the caller.
  template <typename T>
  using DeferCallbackFunction = void(SystemCallbackType type, UniquePtr<T>&& object);
  template <typename T>
  bool deferCallback(SystemCallbackType type, UniquePtr<T>& object,
                     DeferCallbackFunction<T>* callback, EventLoop* eventLoop = nullptr) {
    auto trampoline = [](uint16_t type, void* data, void* extraData) {
      UniquePtr<T> owned(static_cast<T*>(data));
      auto* function = reinterpret_cast<DeferCallbackFunction<T>*>(extraData);
      function(static_cast<SystemCallbackType>(type), std::move(owned));
    };
    if (!postSystemEvent(static_cast<uint16_t>(type), object.get(), trampoline,
                         reinterpret_cast<void*>(callback), eventLoop)) {
      return false;
    }
    object.release();
    return true;
  }

  // A one-shot runtime callback after `delay` on the loop (the first when
  // null).
  TimerHandle setDelayedCallback(SystemCallbackType type, void* data,
                                 SystemEventCallbackFunction* callback, Nanoseconds delay,
                                 EventLoop* eventLoop = nullptr);
  bool cancelDelayedCallback(TimerHandle timerHandle);

  // --- Accessors ---

  std::span<EventLoop> getEventLoops() { return mEventLoops; }
  EventLoop& getEventLoop() { return mEventLoops[0]; }
  TimerPool& getTimerPool() { return mTimerPool; }
  EventPool& getEventPool() { return mEventPool; }
  MemoryManager& getMemoryManager() { return mMemoryManager; }
  PowerControlManager& getPowerControlManager() { return mPowerControlManager; }
  HostCommsManager& getHostCommsManager() { return mHostCommsManager; }
  HostEndpointManager& getHostEndpointManager() { return mHostEndpointManager; }
  WakeupStatsManager& getWakeupStatsManager() { return mWakeupStatsManager; }
  SettingManager& getSettingManager() { return mSettingManager; }
  DebugDumpManager& getDebugDumpManager() { return mDebugDumpManager; }

  // Whether a failed health check stops the firmware (the host's debug
  // configuration sets it). Any thread.
  void setHealthMonitorFailureCrash(bool crash) { mHealthMonitorFailureCrash.store(crash); }
  bool getHealthMonitorFailureCrash() const { return mHealthMonitorFailureCrash.load(); }

 private:
  TimerPool mTimerPool;
  EventPool mEventPool;
  std::span<EventLoop> mEventLoops;
  MemoryManager mMemoryManager;
  PowerControlManager mPowerControlManager;
  WakeupStatsManager mWakeupStatsManager;
  HostCommsManager mHostCommsManager;
  HostEndpointManager mHostEndpointManager;
  SettingManager mSettingManager;
  DebugDumpManager mDebugDumpManager;
  std::atomic<bool> mHealthMonitorFailureCrash{false};
};

using EventLoopManagerSingleton = Singleton<EventLoopManager>;

// Builds the runtime: one static event loop, or the given loops.
void initCommon();
void initCommon(std::span<EventLoop> eventLoops);

// A free callback for event data allocated on the main heap.
void freeEventDataCallback(uint16_t eventType, void* eventData);

}  // namespace chre
