#pragma once

// Every timer of the runtime (nanoapp timers and the runtime's delayed
// callbacks) on one system timer: a min-heap by expiration, the system timer
// armed for the earliest, and expiries handed to the event loop.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "chre.h"
#include "chre/core/event_loop_common.h"
#include "chre/platform/system_timer.h"
#include "chre/util/non_copyable.h"
#include "chre/util/priority_queue.h"
#include "chre/util/time.h"
#include "pw_sync/mutex.h"

namespace chre {

class EventLoop;
class Nanoapp;

using TimerHandle = uint32_t;

class TimerPool : public NonCopyable {
 public:
  static constexpr size_t kMaxNanoappTimers = 32;
  static constexpr size_t kMaxSystemTimers = 32;

  // Stops the firmware when the system timer cannot be initialised.
  TimerPool();

  // A timer of the nanoapp on the current loop; CHRE_TIMER_INVALID when 32
  // nanoapp timers exist, memory is short, or a repeating timer has no
  // period.
  TimerHandle setNanoappTimer(const Nanoapp* nanoapp, Nanoseconds duration, const void* cookie,
                              bool isOneShot);
  bool cancelNanoappTimer(const Nanoapp* nanoapp, TimerHandle timerHandle);
  // Removes every timer of the nanoapp; returns how many.
  uint32_t cancelAllNanoappTimers(const Nanoapp* nanoapp);

  // A one-shot runtime callback on `eventLoop`; failure stops the firmware.
  TimerHandle setSystemTimer(Nanoseconds duration, SystemEventCallbackFunction* callback,
                             SystemCallbackType callbackType, void* data, EventLoop* eventLoop);
  bool cancelSystemTimer(TimerHandle timerHandle);

  // Dispatches expired timers and re-arms the system timer; true when
  // anything had expired.
  bool handleExpiredTimersAndScheduleNext();

  size_t getNumNanoappTimers() const { return mNumNanoappTimers; }

 private:
  struct TimerRequest {
    TimerHandle timerHandle;
    // All ones: a one-shot nanoapp timer that expired and waits for its
    // event to be delivered.
    Nanoseconds expirationTime;
    Nanoseconds duration;
    const void* cookie;
    SystemEventCallbackFunction* callback;
    SystemCallbackType callbackType;
    uint8_t isOneShot;
    uint16_t instanceId;
    EventLoop* eventLoop;

    bool operator>(const TimerRequest& other) const {
      return expirationTime > other.expirationTime;
    }
  };

  static constexpr Nanoseconds kAwaitingDelivery = Nanoseconds(UINT64_MAX);

  TimerHandle setTimer(uint16_t instanceId, Nanoseconds duration, const void* cookie,
                       SystemEventCallbackFunction* callback, SystemCallbackType callbackType,
                       bool isOneShot, EventLoop* eventLoop);
  bool cancelTimer(uint16_t instanceId, TimerHandle timerHandle);

  TimerHandle generateTimerHandleLocked();
  TimerHandle generateUniqueTimerHandleLocked();
  bool isHandleInUseLocked(TimerHandle timerHandle) const;
  // The heap index of the request with this handle, or the heap size.
  size_t findTimerRequestIndexLocked(TimerHandle timerHandle) const;
  bool insertTimerRequestLocked(const TimerRequest& request);
  void removeTimerRequestLocked(size_t index);
  bool handleExpiredTimersAndScheduleNextLocked();
  void rescheduleAndRemoveExpiredTimersLocked(const TimerRequest& request);

  static void handleSystemTimerCallback(void* timerPoolPtr);
  static void handleTimerExpiredCallback(uint16_t type, void* data, void* extraData);

  PriorityQueue<TimerRequest, std::greater<TimerRequest>> mTimerRequests;
  SystemTimer mSystemTimer;
  TimerHandle mLastTimerHandle = CHRE_TIMER_INVALID;
  bool mGenerateTimerHandleMustCheckUniqueness = false;
  pw::sync::Mutex mMutex;
  uint32_t mNumNanoappTimers = 0;
};

}  // namespace chre
