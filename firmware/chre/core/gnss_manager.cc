#include "chre/core/gnss_manager.h"

#include "chre/core/event_loop_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/platform/system_time.h"

namespace chre {
namespace {

// The runtime's callbacks of the GNSS sessions (system callback types).
constexpr uint16_t kGnssSessionStatusChange = 0x800A;
constexpr uint16_t kGnssLocationReportEvent = 0x8017;
constexpr uint16_t kGnssMeasurementReportEvent = 0x8018;

// Status changes carry the enabled flag in bit 0 and the error in bits 15..8.
constexpr uintptr_t kEnabledBit = 1;
constexpr unsigned kErrorShift = 8;

// The largest millisecond count whose nanoseconds fit in 64 bits.
constexpr uint64_t kMaxMsInNs = UINT64_MAX / kOneMillisecondInNanoseconds;

EventLoopManager& loopManager() { return *EventLoopManagerSingleton::get(); }
GnssManager& gnssManager() { return *GnssManagerSingleton::get(); }

uint64_t toNs(uint64_t milliseconds) {
  return milliseconds > kMaxMsInNs ? UINT64_MAX : milliseconds * kOneMillisecondInNanoseconds;
}

}  // namespace

// --- GnssSession ---

GnssSession::GnssSession(PlatformGnss& platform, uint16_t reportEventType)
    : mPlatform(platform),
      mReportEventType(reportEventType),
      mStartRequestType(reportEventType == CHRE_EVENT_GNSS_LOCATION
                            ? CHRE_GNSS_REQUEST_TYPE_LOCATION_SESSION_START
                            : CHRE_GNSS_REQUEST_TYPE_MEASUREMENT_SESSION_START),
      mStopRequestType(reportEventType == CHRE_EVENT_GNSS_LOCATION
                           ? CHRE_GNSS_REQUEST_TYPE_LOCATION_SESSION_STOP
                           : CHRE_GNSS_REQUEST_TYPE_MEASUREMENT_SESSION_STOP),
      mName(reportEventType == CHRE_EVENT_GNSS_LOCATION ? "Location" : "Measurement") {
  if (reportEventType != CHRE_EVENT_GNSS_LOCATION && reportEventType != CHRE_EVENT_GNSS_DATA) {
    FATAL_ERROR("Unsupported eventType %hu", reportEventType);
  }
  if (!mRequests.reserve(1)) FATAL_ERROR_OOM();
}

bool GnssSession::addRequest(Nanoapp* nanoapp, uint64_t minIntervalMs, uint64_t minTimeToNextFixMs,
                             const void* cookie) {
  CHRE_ASSERT(nanoapp != nullptr);
  return configure(nanoapp, /*enable=*/true, minIntervalMs, minTimeToNextFixMs, cookie);
}

bool GnssSession::removeRequest(Nanoapp* nanoapp, const void* cookie) {
  CHRE_ASSERT(nanoapp != nullptr);
  return configure(nanoapp, /*enable=*/false, UINT64_MAX, UINT64_MAX, cookie);
}

bool GnssSession::nanoappHasRequest(const Nanoapp* nanoapp) const {
  return nanoappHasRequest(nanoapp->getInstanceId());
}

bool GnssSession::nanoappHasRequest(uint16_t instanceId, size_t* index) const {
  for (size_t i = 0; i < mRequests.size(); ++i) {
    if (mRequests[i].instanceId == instanceId) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

bool GnssSession::locationSettingEnabled() const {
  return loopManager().getSettingManager().getSettingEnabled(Setting::LOCATION);
}

bool GnssSession::configure(Nanoapp* nanoapp, bool enable, uint64_t minIntervalMs,
                            uint64_t minTimeToNextFixMs, const void* cookie) {
  const uint16_t instanceId = nanoapp->getInstanceId();
  size_t index = 0;
  const bool hasRequest = nanoappHasRequest(instanceId, &index);
  bool success = false;
  if (!mStateTransitions.empty() || mInternalRequestPending) {
    success = addRequestToQueue(instanceId, enable, minIntervalMs, cookie);
  } else if (stateTransitionIsRequired(enable, minIntervalMs, hasRequest, index)) {
    if (enable && !locationSettingEnabled()) {
      success = postAsyncResultEvent(instanceId, /*success=*/false, enable, minIntervalMs,
                                     CHRE_ERROR_FUNCTION_DISABLED, cookie);
    } else if (addRequestToQueue(instanceId, enable, minIntervalMs, cookie)) {
      success = controlPlatform(enable, minIntervalMs, minTimeToNextFixMs);
      if (!success) {
        mStateTransitions.pop_back();
        LOGE("Failed to request a GNSS session for nanoapp instance %hu enable %d", instanceId,
             enable);
      }
    }
  } else {
    success = postAsyncResultEvent(instanceId, /*success=*/true, enable, minIntervalMs,
                                   CHRE_ERROR_NONE, cookie);
  }
  if (success) addSessionRequestLog(instanceId, minIntervalMs, enable);
  return success;
}

bool GnssSession::stateTransitionIsRequired(bool requestedState, uint64_t minIntervalMs,
                                            bool nanoappHasRequest, size_t requestIndex) const {
  const uint64_t requestedNs = toNs(minIntervalMs);
  const uint64_t currentNs = toNs(mCurrentIntervalMs);
  bool required = false;
  if (requestedState) {
    required = mRequests.empty() || requestedNs < currentNs;
  } else if (nanoappHasRequest) {
    required = mRequests.size() == 1;
  }
  // The nanoapp that set the current interval asks for a slower one (or
  // stops): the platform follows unless another request holds that interval.
  if (!required && nanoappHasRequest && currentNs != UINT64_MAX && currentNs < requestedNs &&
      mRequests[requestIndex].minIntervalMs == mCurrentIntervalMs) {
    bool otherHasCurrent = false;
    for (size_t i = 0; i < mRequests.size(); ++i) {
      if (i != requestIndex && mRequests[i].minIntervalMs == mCurrentIntervalMs) {
        otherHasCurrent = true;
        break;
      }
    }
    required = !otherHasCurrent;
  }
  return required;
}

bool GnssSession::addRequestToQueue(uint16_t instanceId, bool enable, uint64_t minIntervalMs,
                                    const void* cookie) {
  if (!mStateTransitions.push(StateTransition{cookie, instanceId, enable, minIntervalMs})) {
    LOGW("Too many session state transitions");
    return false;
  }
  return true;
}

bool GnssSession::controlPlatform(bool enable, uint64_t minIntervalMs,
                                  uint64_t /*minTimeToNextFixMs*/) {
  bool success = false;
  if (mReportEventType == CHRE_EVENT_GNSS_DATA) {
    success = mPlatform.controlMeasurementSession(enable, Milliseconds(minIntervalMs));
  } else {
    // The minimum time to the next fix is not passed on.
    success =
        mPlatform.controlLocationSession(enable, Milliseconds(minIntervalMs), Milliseconds(0));
  }
  if (success) mPlatformEnabled = enable;
  return success;
}

bool GnssSession::postAsyncResultEvent(uint16_t instanceId, bool success, bool enable,
                                       uint64_t minIntervalMs, uint8_t errorCode,
                                       const void* cookie) {
  if (success && !updateRequests(enable, minIntervalMs, instanceId)) return false;
  auto* result = memoryAlloc<chreAsyncResult>();
  if (result == nullptr) {
    LOG_OOM();
    return false;
  }
  result->requestType = enable ? mStartRequestType : mStopRequestType;
  result->success = success;
  result->errorCode = errorCode;
  result->reserved = 0;
  result->cookie = cookie;
  if (errorCode < kErrorHistogramSize) {
    ++mErrorHistogram[errorCode];
  } else {
    LOGE("Undefined error in gnssAsyncResult: %hhu", errorCode);
  }
  loopManager().postEventOrDie(CHRE_EVENT_GNSS_ASYNC_RESULT, result, freeEventDataCallback,
                               instanceId);
  return true;
}

void GnssSession::postAsyncResultEventFatal(uint16_t instanceId, bool success, bool enable,
                                            uint64_t minIntervalMs, uint8_t errorCode,
                                            const void* cookie) {
  if (!postAsyncResultEvent(instanceId, success, enable, minIntervalMs, errorCode, cookie)) {
    FATAL_ERROR("Failed to send GNSS session request async result event");
  }
}

bool GnssSession::updateRequests(bool enable, uint64_t minIntervalMs, uint16_t instanceId) {
  EventLoop* eventLoop = loopManager().getEventLoopByInstanceId(instanceId);
  CHRE_ASSERT_LOG(eventLoop != nullptr, "eventLoop != nullptr");
  if (eventLoop == nullptr) return false;
  Nanoapp* nanoapp = eventLoop->findNanoappByInstanceId(instanceId);
  size_t index = 0;
  const bool hasRequest = nanoappHasRequest(instanceId, &index);
  if (nanoapp == nullptr) {
    LOGW("Failed to update GNSS session request list for non-existent nanoapp");
    // A nanoapp that unloaded while its stop was under way: its request
    // goes, or it would count in every later interval decision.
    if (!enable && hasRequest) mRequests.erase(index);
    return true;
  }
  if (enable) {
    if (hasRequest) {
      mRequests[index].minIntervalMs = minIntervalMs;
    } else {
      if (!mRequests.push_back(Request{instanceId, minIntervalMs})) {
        LOG_OOM();
        return false;
      }
      nanoapp->registerForBroadcastEvent(mReportEventType);
    }
  } else if (hasRequest) {
    mRequests.erase(index);
    // A passive listener keeps receiving location fixes.
    if (mReportEventType != CHRE_EVENT_GNSS_LOCATION ||
        !gnssManager().nanoappHasPassiveLocationListener(instanceId)) {
      nanoapp->unregisterForBroadcastEvent(mReportEventType);
    }
  }
  return true;
}

void GnssSession::handleStatusChange(bool enabled, uint8_t errorCode) {
  const uintptr_t packed =
      (enabled ? kEnabledBit : 0) | (static_cast<uintptr_t>(errorCode) << kErrorShift);
  loopManager().postSystemEvent(
      kGnssSessionStatusChange, this,
      [](uint16_t /*type*/, void* data, void* extraData) {
        const auto bits = reinterpret_cast<uintptr_t>(extraData);
        static_cast<GnssSession*>(data)->handleStatusChangeSync(
            (bits & kEnabledBit) != 0, static_cast<uint8_t>(bits >> kErrorShift));
      },
      reinterpret_cast<void*>(packed));
}

void GnssSession::handleStatusChangeSync(bool enabled, uint8_t errorCode) {
  const bool success = errorCode == CHRE_ERROR_NONE;
  if (mInternalRequestPending) {
    mInternalRequestPending = false;
  } else if (mStateTransitions.empty()) {
    LOGE("GnssSession::handleStatusChangeSync called with no transitions");
    return;
  } else {
    const StateTransition transition = mStateTransitions.front();
    if (success) {
      mCurrentIntervalMs = transition.minIntervalMs;
      if (transition.enable != enabled) {
        LOGE("GNSS PAL did not transition to expected state");
        postAsyncResultEventFatal(transition.instanceId, false, transition.enable,
                                  transition.minIntervalMs, CHRE_ERROR, transition.cookie);
      } else {
        postAsyncResultEventFatal(transition.instanceId, true, transition.enable,
                                  transition.minIntervalMs, CHRE_ERROR_NONE, transition.cookie);
      }
    } else {
      postAsyncResultEventFatal(transition.instanceId, false, transition.enable,
                                transition.minIntervalMs, errorCode, transition.cookie);
    }
    mStateTransitions.pop();
  }
  if (mSettingChangePending) {
    mInternalRequestPending = updatePlatformRequest(false);
    mSettingChangePending = false;
  }
  if (!mInternalRequestPending) dispatchQueuedStateTransitions();
}

void GnssSession::dispatchQueuedStateTransitions() {
  while (!mStateTransitions.empty()) {
    const StateTransition transition = mStateTransitions.front();
    size_t index = 0;
    const bool hasRequest = nanoappHasRequest(transition.instanceId, &index);
    if (!stateTransitionIsRequired(transition.enable, transition.minIntervalMs, hasRequest,
                                   index)) {
      postAsyncResultEventFatal(transition.instanceId, true, transition.enable,
                                transition.minIntervalMs, CHRE_ERROR_NONE, transition.cookie);
      mStateTransitions.pop();
    } else if (!locationSettingEnabled()) {
      postAsyncResultEventFatal(transition.instanceId, false, transition.enable,
                                transition.minIntervalMs, CHRE_ERROR_FUNCTION_DISABLED,
                                transition.cookie);
      mStateTransitions.pop();
    } else if (controlPlatform(transition.enable, transition.minIntervalMs, 0)) {
      break;
    } else {
      LOGE("Failed to enable a GNSS session for nanoapp instance %hu", transition.instanceId);
      postAsyncResultEventFatal(transition.instanceId, false, transition.enable,
                                transition.minIntervalMs, CHRE_ERROR, transition.cookie);
      mStateTransitions.pop();
    }
  }
}

bool GnssSession::updatePlatformRequest(bool forceUpdate) {
  const bool desiredState = locationSettingEnabled() && !mRequests.empty();
  if (!forceUpdate && desiredState == mPlatformEnabled) return false;
  if (controlPlatform(desiredState, mCurrentIntervalMs, 0)) {
    LOGD("Configured GNSS %s: enable %d", mName, desiredState);
    addSessionRequestLog(kSystemInstanceId, mCurrentIntervalMs, desiredState);
    return true;
  }
  LOGE("Failed to configure GNSS %s: enable %d", mName, desiredState);
  return false;
}

void GnssSession::onSettingChanged(Setting setting, bool /*enabled*/) {
  if (setting != Setting::LOCATION) return;
  if (!mStateTransitions.empty() || mInternalRequestPending) {
    mSettingChangePending = true;
  } else {
    mInternalRequestPending = updatePlatformRequest(false);
    mSettingChangePending = false;
  }
}

void GnssSession::handleReportEvent(void* event) {
  const uint16_t callbackType = mReportEventType == CHRE_EVENT_GNSS_LOCATION
                                    ? kGnssLocationReportEvent
                                    : kGnssMeasurementReportEvent;
  const bool posted = loopManager().postSystemEvent(
      callbackType, event,
      [](uint16_t type, void* data, void* extraData) {
        static_cast<GnssSession*>(extraData)->handleReportEventSync(type, data);
      },
      this);
  if (!posted) freeReportEventCallback(mReportEventType, event);
}

void GnssSession::handleReportEventSync(uint16_t callbackType, void* event) {
  uint16_t eventType = 0;
  if (callbackType == kGnssLocationReportEvent) {
    eventType = CHRE_EVENT_GNSS_LOCATION;
  } else if (callbackType == kGnssMeasurementReportEvent) {
    eventType = CHRE_EVENT_GNSS_DATA;
  } else {
    LOGE("Unknown callback type %hu", callbackType);
  }
  if (eventType != 0 && locationSettingEnabled()) {
    loopManager().postEventOrDie(eventType, event, freeReportEventCallback);
  } else {
    freeReportEventCallback(eventType, event);
  }
}

void GnssSession::freeReportEventCallback(uint16_t eventType, void* eventData) {
  PlatformGnss& platform = gnssManager().getPlatform();
  if (eventType == CHRE_EVENT_GNSS_LOCATION) {
    platform.releaseLocationEvent(static_cast<chreGnssLocationEvent*>(eventData));
  } else if (eventType == CHRE_EVENT_GNSS_DATA) {
    platform.releaseMeasurementDataEvent(static_cast<chreGnssDataEvent*>(eventData));
  } else {
    CHRE_ASSERT_LOG(false, "Unhandled event type %hu", eventType);
  }
}

void GnssSession::addSessionRequestLog(uint16_t instanceId, uint64_t minIntervalMs, bool enable) {
  mRequestLog.kick_push(RequestLogEntry{SystemTime::getMonotonicTime().toRawNanoseconds(),
                                        instanceId, minIntervalMs, enable});
}

// --- GnssManager ---

GnssManager::~GnssManager() {
  EventLoop::setNanoappUnloadHook(EventLoop::UnloadHookSlot::kGnss, nullptr);
}

void GnssManager::init() {
  mPlatformGnss.init();
  // A nanoapp that unloads with sessions open has them closed.
  EventLoop::setNanoappUnloadHook(
      EventLoop::UnloadHookSlot::kGnss, [](Nanoapp& nanoapp) -> uint32_t {
        return GnssManagerSingleton::isInitialized()
                   ? GnssManagerSingleton::get()->disableAllSubscriptions(&nanoapp)
                   : 0;
      });
}

bool GnssManager::nanoappHasPassiveLocationListener(uint16_t instanceId, size_t* index) const {
  for (size_t i = 0; i < mPassiveLocationListeners.size(); ++i) {
    if (mPassiveLocationListeners[i] == instanceId) {
      if (index != nullptr) *index = i;
      return true;
    }
  }
  return false;
}

bool GnssManager::configurePassiveLocationListener(Nanoapp* nanoapp, bool enable) {
  const uint16_t instanceId = nanoapp->getInstanceId();
  size_t index = 0;
  if (nanoappHasPassiveLocationListener(instanceId, &index) == enable) return true;
  if (enable) {
    if (!mPassiveLocationListeners.push_back(instanceId)) {
      LOG_OOM();
      return false;
    }
    nanoapp->registerForBroadcastEvent(CHRE_EVENT_GNSS_LOCATION);
  } else {
    mPassiveLocationListeners.erase(index);
    if (!mLocationSession.nanoappHasRequest(instanceId)) {
      nanoapp->unregisterForBroadcastEvent(CHRE_EVENT_GNSS_LOCATION);
    }
  }
  return true;
}

uint32_t GnssManager::disableAllSubscriptions(Nanoapp* nanoapp) {
  uint32_t removed = 0;
  if (mLocationSession.nanoappHasRequest(nanoapp)) {
    mLocationSession.removeRequest(nanoapp, nullptr);
    ++removed;
  }
  if (mMeasurementSession.nanoappHasRequest(nanoapp)) {
    mMeasurementSession.removeRequest(nanoapp, nullptr);
    ++removed;
  }
  if (nanoappHasPassiveLocationListener(nanoapp->getInstanceId())) {
    configurePassiveLocationListener(nanoapp, false);
    ++removed;
  }
  return removed;
}

void GnssManager::onSettingChanged(Setting setting, bool enabled) {
  mLocationSession.onSettingChanged(setting, enabled);
  mMeasurementSession.onSettingChanged(setting, enabled);
}

}  // namespace chre
