#pragma once

// The runtime's record of one running nanoapp: its instance id, broadcast
// registrations, host endpoints, RPC services, heap blocks and statistics.

#include <cstddef>
#include <cstdint>

#include "chre.h"
#include "chre/core/event.h"
#include "chre/core/event_loop_common.h"
#include "chre/core/memory_manager.h"
#include "chre/platform/platform_nanoapp.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/fixed_size_vector.h"
#include "chre/util/time.h"

namespace chre {

class Nanoapp : public PlatformNanoapp {
 public:
  static constexpr size_t kMaxRpcServices = UINT8_MAX;
  static constexpr size_t kMaxSizeWakeupBuckets = 5;
  // Events handled in this long or longer are logged.
  static constexpr uint64_t kMaxEventProcessTimeNs = 100 * kOneMillisecondInNanoseconds;

  struct EventRegistration {
    uint16_t eventType;
    uint16_t groupIdMask;
  };

  struct BucketedStats {
    BucketedStats() = default;
    BucketedStats(uint16_t wakeupCount, uint16_t hostMessageCount, uint64_t eventProcessTimeMs,
                  uint64_t creationTimestampNs)
        : wakeupCount(wakeupCount),
          hostMessageCount(hostMessageCount),
          eventProcessTimeMs(eventProcessTimeMs),
          creationTimestampNs(creationTimestampNs) {}
    uint16_t wakeupCount = 0;
    uint16_t hostMessageCount = 0;
    uint64_t eventProcessTimeMs = 0;
    uint64_t creationTimestampNs = 0;
  };

  Nanoapp();
  ~Nanoapp();

  // Calls the start entry point, marking the nanoapp as starting meanwhile.
  bool start();

  uint16_t getInstanceId() const;
  void setInstanceId(uint16_t instanceId);

  void registerForBroadcastEvent(uint16_t eventType,
                                 uint16_t groupIdMask = kDefaultTargetGroupMask);
  void unregisterForBroadcastEvent(uint16_t eventType,
                                   uint16_t groupIdMask = kDefaultTargetGroupMask);
  bool isRegisteredForBroadcastEvent(const Event* event) const;

  void configureNanoappInfoEvents(bool enable);
  void configureHostSleepEvents(bool enable);
  void configureDebugDumpEvent(bool enable);
  void configureUserSettingEvent(uint8_t setting, bool enable);

  // Delivers the event and accounts the time spent on it from `startNs`, the
  // monotonic time the loop read as it began the delivery.
  void processEvent(Event* event, uint64_t startNs);

  void blameHostWakeup();
  void blameHostMessageSent();
  // Starts a new wake-up bucket, dropping the oldest when five exist.
  void cycleWakeupBuckets(Nanoseconds timestamp);
  const FixedSizeVector<BucketedStats, kMaxSizeWakeupBuckets>& getWakeupBuckets() const {
    return mWakeupBuckets;
  }
  uint32_t getNumWakeupsSinceCreation() const { return mNumWakeupsSinceCreation; }
  uint32_t getNumMessagesSentSinceCreation() const { return mNumMessagesSentSinceCreation; }
  uint64_t getTotalEventProcessTimeMs() const { return mTotalEventProcessTimeMs; }
  uint64_t getMaxEventProcessTimeMs() const { return mMaxEventProcessTimeMs; }

  void linkHeapBlock(HeapBlockHeader* header);
  void unlinkHeapBlock(HeapBlockHeader* header);
  HeapBlockHeader* getFirstHeapBlock() const { return mFirstHeader; }
  uint32_t getTotalAllocatedBytes() const { return mTotalAllocatedBytes; }
  uint32_t getPeakAllocatedBytes() const { return mPeakAllocatedBytes; }
  void setTotalAllocatedBytes(uint32_t bytes);

  bool permitPermissionUse(uint32_t permission) const;

  // Only from the start entry point; false (nothing published) beyond 255
  // services, for a repeated id or without memory.
  bool publishRpcServices(struct chreNanoappRpcService* services, size_t numServices);
  const DynamicVector<struct chreNanoappRpcService>& getRpcServices() const { return mRpcServices; }

  // Host endpoints whose connect and disconnect notifications it wants.
  DynamicVector<uint16_t>& getRegisteredHostEndpoints() { return mRegisteredHostEndpoints; }

 private:
  // Registers or unregisters the type with mask 0.
  void configureBroadcastEvent(uint16_t eventType, bool enable);
  // The index of the registration for the type, or the count when none.
  size_t registrationIndex(uint16_t eventType) const;

  uint16_t mInstanceId = kInvalidInstanceId;
  uint32_t mNumWakeupsSinceCreation = 0;
  uint32_t mNumMessagesSentSinceCreation = 0;
  uint64_t mTotalEventProcessTimeMs = 0;
  HeapBlockHeader* mFirstHeader = nullptr;
  uint32_t mTotalAllocatedBytes = 0;
  uint32_t mPeakAllocatedBytes = 0;
  FixedSizeVector<BucketedStats, kMaxSizeWakeupBuckets> mWakeupBuckets;
  uint64_t mMaxEventProcessTimeMs = 0;
  DynamicVector<EventRegistration> mRegisteredEvents;
  DynamicVector<uint16_t> mRegisteredHostEndpoints;
  DynamicVector<struct chreNanoappRpcService> mRpcServices;
  bool mIsInNanoappStart = false;
};

}  // namespace chre
