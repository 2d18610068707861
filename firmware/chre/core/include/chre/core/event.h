#pragma once

// One pooled event: a nanoapp event (free callback, sender instance id) or a
// system event (system callback, extra data; target 0).

#include <cstdint>

#include "chre.h"
#include "chre/core/event_loop_common.h"
#include "chre/platform/assert.h"
#include "chre/util/non_copyable.h"

namespace chre {

class Event : public NonCopyable {
 public:
  // A nanoapp event; a broadcast to several loops starts with one reference
  // per loop.
  Event(uint16_t eventType, void* eventData, chreEventCompleteFunction* freeCallback,
        bool isLowPriority, uint16_t senderInstanceId, uint16_t targetInstanceId,
        uint16_t targetAppGroupMask, uint8_t refCount = 1)
      : eventType(eventType),
        receivedTimeMillis(getTimeMillis()),
        eventData(eventData),
        freeCallback(freeCallback),
        senderInstanceId(senderInstanceId),
        targetInstanceId_(targetInstanceId),
        targetAppGroupMask(targetAppGroupMask),
        isLowPriority(isLowPriority ? 1 : 0),
        mRefCount(refCount) {
    CHRE_ASSERT(targetInstanceId_ != kSystemInstanceId);
  }

  // A system event: target 0, high priority, one reference.
  Event(uint16_t eventType, void* eventData, SystemEventCallbackFunction* systemEventCallback,
        void* extraData)
      : eventType(eventType),
        receivedTimeMillis(getTimeMillis()),
        eventData(eventData),
        systemEventCallback_(systemEventCallback),
        extraData(extraData),
        targetInstanceId_(kSystemInstanceId),
        targetAppGroupMask(kDefaultTargetGroupMask),
        isLowPriority(0),
        mRefCount(1) {
    CHRE_ASSERT(systemEventCallback_ != nullptr);
  }

  void incrementRefCount() {
    const uint8_t prevValue = mRefCount++;
    CHRE_ASSERT(prevValue != UINT8_MAX);
  }
  // Returns the count before the decrement.
  uint8_t decrementRefCount() {
    const uint8_t prevValue = mRefCount--;
    CHRE_ASSERT(prevValue != 0);
    return prevValue;
  }
  bool isUnreferenced() const { return mRefCount == 0; }
  uint8_t refCount() const { return mRefCount; }

  bool isSystemEvent() const { return targetInstanceId_ == kSystemInstanceId; }
  uint16_t targetInstanceId() const { return targetInstanceId_; }

  // The low 16 bits of the current time in milliseconds.
  static uint16_t getTimeMillis();

  const uint16_t eventType;
  const uint16_t receivedTimeMillis;
  void* const eventData;
  union {
    chreEventCompleteFunction* const freeCallback;
    SystemEventCallbackFunction* const systemEventCallback_;
  };
  union {
    const uint16_t senderInstanceId;
    void* const extraData;
  };

 private:
  const uint16_t targetInstanceId_;

 public:
  const uint16_t targetAppGroupMask;
  const uint8_t isLowPriority;

 private:
  uint8_t mRefCount;
};

}  // namespace chre
