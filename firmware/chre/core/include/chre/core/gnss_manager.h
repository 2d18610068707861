#pragma once

// GNSS for nanoapps: the location and measurement sessions and the passive
// location listener, over the board's GNSS platform.
//
// A session keeps every nanoapp's request, sends at most one change to the
// platform at a time and queues the rest (8 transitions), answers each
// request with CHRE_EVENT_GNSS_ASYNC_RESULT, forwards the platform's
// reports to the nanoapps and follows the location setting. The platform
// is asked for exactly the state and interval of the request that needs it
// (intervals are not merged).
//
// Threads: everything runs on the event loop except handleStatusChange and
// handleReportEvent, which the platform calls on its threads and which only
// post to the loop.

#include <array>
#include <cstddef>
#include <cstdint>

#include "chre/core/debug_dump_manager.h"
#include "chre/core/nanoapp.h"
#include "chre/core/settings.h"
#include "chre/gnss.h"
#include "chre/platform/platform_gnss.h"
#include "chre/util/array_queue.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/non_copyable.h"
#include "chre/util/singleton.h"

namespace chre {

class GnssSession : public NonCopyable {
 public:
  static constexpr size_t kMaxTransitions = 8;
  static constexpr size_t kRequestLogSize = 10;
  static constexpr uint8_t kErrorHistogramSize = 14;

  struct Request {
    uint16_t instanceId;
    uint64_t minIntervalMs;
  };
  struct StateTransition {
    const void* cookie;
    uint16_t instanceId;
    bool enable;
    uint64_t minIntervalMs;
  };
  struct RequestLogEntry {
    uint64_t timestampNs;
    uint16_t instanceId;
    uint64_t minIntervalMs;
    bool enable;
  };

  // reportEventType: CHRE_EVENT_GNSS_LOCATION or CHRE_EVENT_GNSS_DATA.
  GnssSession(PlatformGnss& platform, uint16_t reportEventType);

  bool addRequest(Nanoapp* nanoapp, uint64_t minIntervalMs, uint64_t minTimeToNextFixMs,
                  const void* cookie);
  bool removeRequest(Nanoapp* nanoapp, const void* cookie);
  bool nanoappHasRequest(const Nanoapp* nanoapp) const;
  bool nanoappHasRequest(uint16_t instanceId, size_t* index = nullptr) const;

  // From the platform (any thread).
  void handleStatusChange(bool enabled, uint8_t errorCode);
  void handleReportEvent(void* event);

  void onSettingChanged(Setting setting, bool enabled);
  void logStateToBuffer(DebugDumpWrapper& debugDump) const;

  // Also from the runtime's callbacks.
  void handleStatusChangeSync(bool enabled, uint8_t errorCode);
  void handleReportEventSync(uint16_t callbackType, void* event);
  static void freeReportEventCallback(uint16_t eventType, void* eventData);

  uint16_t reportEventType() const { return mReportEventType; }
  const char* name() const { return mName; }
  uint64_t currentIntervalMs() const { return mCurrentIntervalMs; }
  bool platformEnabled() const { return mPlatformEnabled; }
  size_t queuedTransitions() const { return mStateTransitions.size(); }
  const DynamicVector<Request>& requests() const { return mRequests; }
  const std::array<uint32_t, kErrorHistogramSize>& errorHistogram() const {
    return mErrorHistogram;
  }

 private:
  bool configure(Nanoapp* nanoapp, bool enable, uint64_t minIntervalMs, uint64_t minTimeToNextFixMs,
                 const void* cookie);
  bool stateTransitionIsRequired(bool requestedState, uint64_t minIntervalMs,
                                 bool nanoappHasRequest, size_t requestIndex) const;
  bool addRequestToQueue(uint16_t instanceId, bool enable, uint64_t minIntervalMs,
                         const void* cookie);
  bool controlPlatform(bool enable, uint64_t minIntervalMs, uint64_t minTimeToNextFixMs);
  bool postAsyncResultEvent(uint16_t instanceId, bool success, bool enable, uint64_t minIntervalMs,
                            uint8_t errorCode, const void* cookie);
  void postAsyncResultEventFatal(uint16_t instanceId, bool success, bool enable,
                                 uint64_t minIntervalMs, uint8_t errorCode, const void* cookie);
  bool updateRequests(bool enable, uint64_t minIntervalMs, uint16_t instanceId);
  void dispatchQueuedStateTransitions();
  bool updatePlatformRequest(bool forceUpdate);
  void addSessionRequestLog(uint16_t instanceId, uint64_t minIntervalMs, bool enable);
  bool locationSettingEnabled() const;

  PlatformGnss& mPlatform;
  const uint16_t mReportEventType;
  const uint8_t mStartRequestType;
  const uint8_t mStopRequestType;
  const char* const mName;
  ArrayQueue<StateTransition, kMaxTransitions> mStateTransitions;
  ArrayQueue<RequestLogEntry, kRequestLogSize> mRequestLog;
  DynamicVector<Request> mRequests;
  uint64_t mCurrentIntervalMs = UINT64_MAX;
  bool mPlatformEnabled = false;
  bool mInternalRequestPending = false;
  bool mSettingChangePending = false;
  std::array<uint32_t, kErrorHistogramSize> mErrorHistogram{};
};

class GnssManager : public NonCopyable {
 public:
  ~GnssManager();
  template <typename... ProviderArgs>
  explicit GnssManager(ProviderArgs&... providers)
      : mPlatformGnss(providers...),
        mLocationSession(mPlatformGnss, CHRE_EVENT_GNSS_LOCATION),
        mMeasurementSession(mPlatformGnss, CHRE_EVENT_GNSS_DATA) {}

  // Starts the platform (the receiver is told "off").
  void init();
  uint32_t getCapabilities() const { return mPlatformGnss.getCapabilities(); }

  GnssSession& getLocationSession() { return mLocationSession; }
  GnssSession& getMeasurementSession() { return mMeasurementSession; }
  PlatformGnss& getPlatform() { return mPlatformGnss; }

  bool configurePassiveLocationListener(Nanoapp* nanoapp, bool enable);
  bool nanoappHasPassiveLocationListener(uint16_t instanceId, size_t* index = nullptr) const;
  // When a nanoapp stops: how many of its session requests and listener
  // were removed.
  uint32_t disableAllSubscriptions(Nanoapp* nanoapp);

  void onSettingChanged(Setting setting, bool enabled);
  void logStateToBuffer(DebugDumpWrapper& debugDump) const;

 private:
  PlatformGnss mPlatformGnss;
  GnssSession mLocationSession;
  GnssSession mMeasurementSession;
  // The platform is never asked for a passive listener.
  bool mPlatformPassiveLocationListenerEnabled = false;
  DynamicVector<uint16_t> mPassiveLocationListeners;
};

using GnssManagerSingleton = Singleton<GnssManager>;

}  // namespace chre
