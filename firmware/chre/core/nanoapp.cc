/*
 * Holds the per-nanoapp state the runtime works with: the broadcast registrations, the time and
 * wake-up statistics, the list of heap blocks, the permission check and the published RPC
 * services. An event is first matched by isRegisteredForBroadcastEvent and handed over by
 * processEvent, which also measures the handler. Statistics go to the newest wake-up bucket, so at
 * least one bucket must exist from construction on. RPC services can be published only while start
 * runs.
 */
#include "chre/core/nanoapp.h"

#include "chre/platform/assert.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/system_time.h"

namespace chre {
namespace {

constexpr uint16_t kUserSettingEventBase = 0x0340;

// Stops at the type's top value: a uint16_t counter at 65535 stays there instead of wrapping to 0.
// The cast is needed because ~ works on a promoted int for small types, and the comparison would
// then not match.
template <typename T>
void saturatingIncrement(T& counter) {
  if (counter != static_cast<T>(~T{0})) ++counter;
}

}  // namespace

// Opens the first bucket, because processEvent and the blame methods use back() without checking
// for an empty list.
Nanoapp::Nanoapp() { cycleWakeupBuckets(SystemTime::getMonotonicTime()); }

Nanoapp::~Nanoapp() = default;

bool Nanoapp::start() {
  // publishRpcServices tests this flag, so it is set just around the nanoapp's own start code and
  // cleared whether or not that succeeds.
  mIsInNanoappStart = true;
  const bool started = PlatformNanoapp::start();
  mIsInNanoappStart = false;
  return started;
}

uint16_t Nanoapp::getInstanceId() const {
  CHRE_ASSERT(mInstanceId != kInvalidInstanceId);
  return mInstanceId;
}

void Nanoapp::setInstanceId(uint16_t instanceId) {
  // The ID can be set once, and to a valid value; a second call trips the assert.
  CHRE_ASSERT(mInstanceId == kInvalidInstanceId);
  CHRE_ASSERT(instanceId != kInvalidInstanceId);
  mInstanceId = instanceId;
}

// Returns the list's size when the event type is not registered; callers compare against that.
size_t Nanoapp::registrationIndex(uint16_t eventType) const {
  size_t i = 0;
  while (i < mRegisteredEvents.size() && mRegisteredEvents[i].eventType != eventType) ++i;
  return i;
}

void Nanoapp::registerForBroadcastEvent(uint16_t eventType, uint16_t groupIdMask) {
  const size_t index = registrationIndex(eventType);
  if (index < mRegisteredEvents.size()) {
    // One entry per event type: a repeated registration adds its group bits, so registering twice
    // needs a single unregistration.
    mRegisteredEvents[index].groupIdMask |= groupIdMask;
  } else if (!mRegisteredEvents.push_back(EventRegistration{eventType, groupIdMask})) {
    FATAL_ERROR_OOM();
  }
}

void Nanoapp::unregisterForBroadcastEvent(uint16_t eventType, uint16_t groupIdMask) {
  const size_t index = registrationIndex(eventType);
  if (index == mRegisteredEvents.size()) return;
  EventRegistration& registration = mRegisteredEvents[index];
  // Clears just the given groups. With 0x3 registered, removing 0x1 leaves 0x2 and the entry
  // stays; removing 0x2 as well empties the mask and drops the entry.
  registration.groupIdMask &= static_cast<uint16_t>(~groupIdMask);
  if (registration.groupIdMask == 0) mRegisteredEvents.erase(index);
}

bool Nanoapp::isRegisteredForBroadcastEvent(const Event* event) const {
  // Endpoint notifications are matched by the endpoint ID at the start of the event data, not by
  // event type and group mask.
  if (event->eventType == CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION) {
    if (event->eventData == nullptr) return false;
    const uint16_t hostEndpointId = *static_cast<const uint16_t*>(event->eventData);
    return mRegisteredHostEndpoints.find(hostEndpointId) != mRegisteredHostEndpoints.size();
  }
  const size_t index = registrationIndex(event->eventType);
  if (index == mRegisteredEvents.size()) return false;
  // Every targeted group must be registered: target 0x3 against registered 0x1 leaves 0x2, so no
  // match. A target mask of 0 matches any registration of the type.
  return (event->targetAppGroupMask & ~mRegisteredEvents[index].groupIdMask) == 0;
}

void Nanoapp::configureBroadcastEvent(uint16_t eventType, bool enable) {
  if (enable) {
    registerForBroadcastEvent(eventType);
  } else {
    unregisterForBroadcastEvent(eventType);
  }
}

void Nanoapp::configureNanoappInfoEvents(bool enable) {
  configureBroadcastEvent(CHRE_EVENT_NANOAPP_STARTED, enable);
  configureBroadcastEvent(CHRE_EVENT_NANOAPP_STOPPED, enable);
}

void Nanoapp::configureHostSleepEvents(bool enable) {
  configureBroadcastEvent(CHRE_EVENT_HOST_AWAKE, enable);
  configureBroadcastEvent(CHRE_EVENT_HOST_ASLEEP, enable);
}

void Nanoapp::configureDebugDumpEvent(bool enable) {
  configureBroadcastEvent(CHRE_EVENT_DEBUG_DUMP, enable);
}

void Nanoapp::configureUserSettingEvent(uint8_t setting, bool enable) {
  // The sum has to equal the event SettingManager posts, so both bases must stay the same: setting
  // 4 gives 0x0344.
  configureBroadcastEvent(static_cast<uint16_t>(kUserSettingEventBase + setting), enable);
}

void Nanoapp::processEvent(Event* event, uint64_t startNs) {
  // Nanoapps built for API 1.4 or older take at most 64 measurements.
  constexpr uint32_t kLastApiWithoutLongMeasurements = 0x0104FFFF;
  const auto* gnssData = static_cast<const chreGnssDataEvent*>(event->eventData);
  // The event type is tested before the data is read through the GNSS pointer, as the cast above
  // is made for events of any type.
  if (event->eventType == CHRE_EVENT_GNSS_DATA && gnssData != nullptr &&
      getTargetApiVersion() <= kLastApiWithoutLongMeasurements &&
      gnssData->measurement_count > CHRE_GNSS_MAX_MEASUREMENT_PRE_1_5) {
    // The count is cut in a copy on the stack, so other receivers of the same event still see the
    // full number. The copy ends with this call.
    chreGnssDataEvent shortened = *gnssData;
    shortened.measurement_count = CHRE_GNSS_MAX_MEASUREMENT_PRE_1_5;
    handleEvent(event->senderInstanceId, event->eventType, &shortened);
  } else {
    handleEvent(event->senderInstanceId, event->eventType, event->eventData);
  }
  const uint64_t elapsedNs = SystemTime::getMonotonicTime().toRawNanoseconds() - startNs;
  const uint64_t elapsedMs = elapsedNs / kOneMillisecondInNanoseconds;
  if (elapsedNs >= kMaxEventProcessTimeNs) {
    LOGW("Nanoapp 0x%llx took %llu ms to process event type 0x%hx",
         static_cast<unsigned long long>(getAppId()), static_cast<unsigned long long>(elapsedMs),
         event->eventType);
  }
  mTotalEventProcessTimeMs += elapsedMs;
  if (elapsedMs > mMaxEventProcessTimeMs) mMaxEventProcessTimeMs = elapsedMs;
  mWakeupBuckets.back().eventProcessTimeMs += elapsedMs;
}

void Nanoapp::blameHostWakeup() {
  saturatingIncrement(mWakeupBuckets.back().wakeupCount);
  saturatingIncrement(mNumWakeupsSinceCreation);
}

void Nanoapp::blameHostMessageSent() {
  saturatingIncrement(mWakeupBuckets.back().hostMessageCount);
  saturatingIncrement(mNumMessagesSentSinceCreation);
}

void Nanoapp::cycleWakeupBuckets(Nanoseconds timestamp) {
  // A full list loses its oldest bucket, so the newest is always at the back.
  if (mWakeupBuckets.full()) mWakeupBuckets.erase(0);
  mWakeupBuckets.emplace_back(0, 0, 0, timestamp.toRawNanoseconds());
}

void Nanoapp::linkHeapBlock(HeapBlockHeader* header) {
  header->next = mFirstHeader;
  mFirstHeader = header;
}

void Nanoapp::unlinkHeapBlock(HeapBlockHeader* header) {
  // link points at the pointer that leads to the current block, so the first block needs no
  // special case. A block that is not on the list changes nothing.
  HeapBlockHeader** link = &mFirstHeader;
  while (*link != nullptr) {
    if (*link == header) {
      *link = header->next;
      header->next = nullptr;
      return;
    }
    link = &(*link)->next;
  }
}

void Nanoapp::setTotalAllocatedBytes(uint32_t bytes) {
  mTotalAllocatedBytes = bytes;
  if (bytes > mPeakAllocatedBytes) mPeakAllocatedBytes = bytes;
}

bool Nanoapp::permitPermissionUse(uint32_t permission) const {
  if (!supportsAppPermissions()) return true;
  // All requested bits must be held: asking for 0x6 with 0x2 granted leaves 0x4 and is refused.
  return (permission & ~getAppPermissions()) == 0;
}

bool Nanoapp::publishRpcServices(struct chreNanoappRpcService* services, size_t numServices) {
  if (!mIsInNanoappStart) {
    LOGE("publishRpcServices must be called from nanoappStart");
    return false;
  }
  const size_t oldSize = mRpcServices.size();
  // Checking numServices alone first keeps a huge value from wrapping the sum below the limit.
  if (numServices > kMaxRpcServices || oldSize + numServices > kMaxRpcServices) return false;
  if (!mRpcServices.reserve(oldSize + numServices)) {
    LOG_OOM();
    return false;
  }
  for (size_t i = 0; i < numServices; ++i) {
    if (!mRpcServices.push_back(services[i])) {
      LOG_OOM();
      mRpcServices.resize(oldSize);
      return false;
    }
  }
  bool duplicate = false;
  // Compares all pairs, which finds an ID repeated within the new batch as well as one published
  // by an earlier call. Any duplicate drops the whole batch and keeps the earlier services.
  for (size_t i = 0; i < mRpcServices.size(); ++i) {
    for (size_t j = i + 1; j < mRpcServices.size(); ++j) {
      if (mRpcServices[i].id == mRpcServices[j].id) {
        LOGE("Service id = 0x%016llx can only be published once",
             static_cast<unsigned long long>(mRpcServices[i].id));
        duplicate = true;
      }
    }
  }
  if (duplicate) {
    mRpcServices.resize(oldSize);
    return false;
  }
  return true;
}

}  // namespace chre
