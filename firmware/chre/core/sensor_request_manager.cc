/*
 * Turns the nanoapps' sensor requests into one platform configuration per sensor and carries the
 * platform's data, status, bias and flush results back as events. A request is checked, merged by
 * the sensor's multiplexer, and passed to the platform only if the merged result changed; a
 * refused addition or update is rolled back. The platform's handle* calls mostly post system
 * callbacks, so that requests, cached samples and the flush queue are changed on the event loop. A
 * sensor handle is an index into mSensors, so that list must keep its order after init.
 */
#include "chre/core/sensor_request_manager.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <utility>

#include "chre/core/event_loop_manager.h"
#include "chre/platform/assert.h"
#include "chre/platform/fatal_error.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/platform/system_time.h"

namespace chre {
namespace {

EventLoopManager& loopManager() { return *EventLoopManagerSingleton::get(); }

SensorRequestManager& self() { return *SensorRequestManagerSingleton::get(); }

// The handle's value itself travels in the callback's pointer argument, so nothing is allocated
// and nothing has to be freed; dataToHandle turns it back.
void* handleToData(uint32_t handle) { return reinterpret_cast<void*>(uintptr_t{handle}); }
uint32_t dataToHandle(void* data) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
}

// Sensors of the same type share one data event type. Only the group mask tells them apart, which
// matters when a nanoapp unregisters.
uint16_t dataEventType(uint8_t sensorType) {
  return static_cast<uint16_t>(CHRE_EVENT_SENSOR_DATA_EVENT_BASE + sensorType);
}

uint64_t now() { return SystemTime::getMonotonicTime().toRawNanoseconds(); }

}  // namespace

SensorRequestManager::~SensorRequestManager() {
  for (size_t i = 0; i < mSensors.size(); ++i) {
    // A sensor that still has requests keeps its platform configuration: the
    // runtime is going away with the firmware.
    mSensors[i].clearLastEvent();
  }
}

void SensorRequestManager::init() {
  mPlatformSensorManager.init();
  mSensors = mPlatformSensorManager.getSensors();
  size_t oneShotCount = 0;
  for (size_t i = 0; i < mSensors.size(); ++i) {
    mSensors[i].init();
    if (mSensors[i].isOneShot()) ++oneShotCount;
  }
  // Grows the list to one entry per one-shot sensor during start-up, then empties it. The
  // placeholders carry no event.
  for (size_t i = 0; i < oneShotCount; ++i) {
    if (!mOneShotEvents.push_back(OneShotEvent{nullptr, 0})) LOG_OOM();
  }
  mOneShotEvents.clear();
}

Sensor* SensorRequestManager::getSensor(uint32_t sensorHandle) {
  return sensorHandle < mSensors.size() ? &mSensors[sensorHandle] : nullptr;
}

const Sensor* SensorRequestManager::getSensor(uint32_t sensorHandle) const {
  return sensorHandle < mSensors.size() ? &mSensors[sensorHandle] : nullptr;
}

bool SensorRequestManager::isValidHandle(uint32_t sensorHandle, int line) const {
  if (sensorHandle < mSensors.size()) return true;
  LOGE("Invalid sensor handle %u: line %d", static_cast<unsigned>(sensorHandle), line);
  return false;
}

bool SensorRequestManager::getSensorHandle(uint8_t sensorType, uint8_t sensorIndex,
                                           uint16_t targetGroupMask, uint32_t* sensorHandle) const {
  CHRE_ASSERT(sensorHandle != nullptr);
  for (size_t i = 0; i < mSensors.size(); ++i) {
    const Sensor& sensor = mSensors[i];
    // The sensor must serve all the groups asked for: a target mask of 0x3 does not match a sensor
    // whose mask is 0x1. The first match wins, and the handle is written only then.
    if (sensor.getSensorType() == sensorType && sensor.getSensorIndex() == sensorIndex &&
        (sensor.getTargetGroupMask() & targetGroupMask) == targetGroupMask) {
      *sensorHandle = static_cast<uint32_t>(i);
      return true;
    }
  }
  return false;
}

bool SensorRequestManager::getSensorHandleForNanoapp(uint8_t sensorType, uint8_t sensorIndex,
                                                     const Nanoapp& nanoapp,
                                                     uint32_t* sensorHandle) const {
  (void)nanoapp;
  constexpr uint16_t kNanoappGroupMask = 1;
  return getSensorHandle(sensorType, sensorIndex, kNanoappGroupMask, sensorHandle);
}

bool SensorRequestManager::getSensorInfo(uint32_t sensorHandle, const Nanoapp& nanoapp,
                                         chreSensorInfo* info) const {
  CHRE_ASSERT(info != nullptr);
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  const Sensor& sensor = mSensors[sensorHandle];
  *info = chreSensorInfo{};
  info->sensorName = sensor.getSensorName();
  info->sensorType = sensor.getSensorType();
  info->isOnChange = sensor.isOnChange();
  info->isOneShot = sensor.isOneShot();
  info->reportsBiasEvents = sensor.reportsBiasEvents();
  info->supportsPassiveMode = sensor.supportsPassiveMode();
  info->sensorIndex = sensor.getSensorIndex();
  constexpr uint32_t kApiWithMinInterval = 0x01010000;
  // Nanoapps that target an older API see 0 here, from the cleared structure above.
  if (nanoapp.getTargetApiVersion() >= kApiWithMinInterval) {
    info->minInterval = sensor.getMinInterval();
  }
  return true;
}

bool SensorRequestManager::setSensorRequest(Nanoapp* nanoapp, uint32_t sensorHandle,
                                            const SensorRequest& sensorRequest) {
  CHRE_ASSERT(nanoapp != nullptr);
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  Sensor& sensor = mSensors[sensorHandle];
  const SensorMode mode = sensorRequest.getMode();
  // Turning a sensor off skips these checks, so a release can't be refused because of its interval
  // or mode; disableAllSubscriptions passes interval 0.
  if (mode != SensorMode::Off) {
    if (sensorRequest.getInterval() < sensor.getMinInterval()) {
      LOGE("Requested interval %" PRIu64 " < sensor's minInterval %" PRIu64,
           sensorRequest.getInterval(), sensor.getMinInterval());
      return false;
    }
    // One-shot modes go with one-shot sensors and continuous modes with the others; a mix is
    // refused in both directions.
    if (sensorModeIsOneShot(mode) != sensor.isOneShot()) {
      LOGE("Invalid request type for sensor reporting mode");
      return false;
    }
    if (sensorModeIsPassive(mode) && !sensor.supportsPassiveMode()) {
      LOGE("Passive mode not supported");
      return false;
    }
  }

  SensorRequest request = sensorRequest;
  // A one-shot sensor delivers a single event, so there is nothing to batch and the latency is
  // dropped before merging.
  if (sensor.isOneShot()) request.setLatency(0);
  const uint16_t eventType = dataEventType(sensor.getSensorType());
  const uint16_t instanceId = nanoapp->getInstanceId();
  size_t requestIndex = 0;
  const bool hasRequest = sensor.getRequestMultiplexer().findRequest(instanceId, &requestIndex);
  bool requestChanged = false;
  bool success = true;

  // Four cases: on with an existing request updates it, on without one adds it, off with one
  // removes it, and off without one does nothing and still succeeds.
  if (mode != SensorMode::Off && hasRequest) {
    // Keeps the bias choice made earlier through configureBiasEvents; the incoming request's own
    // flag is ignored.
    request.setBiasUpdatesRequested(sensor.getRequests()[requestIndex].getBiasUpdatesRequested());
    success = updateRequest(sensor, requestIndex, request, &requestChanged);
  } else if (mode != SensorMode::Off) {
    uint16_t biasEventType = 0;
    // A new request on a calibrated sensor with a bias event starts with bias updates on; the
    // nanoapp can turn them off through configureBiasEvents.
    const bool wantsBias = sensor.getBiasEventType(&biasEventType) && sensor.isCalibrated();
    request.setBiasUpdatesRequested(wantsBias);
    success = addRequest(sensor, request, &requestChanged);
    // Registration follows success, so a refused request leaves no broadcast registration behind.
    if (success) {
      const uint16_t mask = sensor.getTargetGroupMask();
      nanoapp->registerForBroadcastEvent(eventType, mask);
      if (wantsBias) nanoapp->registerForBroadcastEvent(biasEventType, mask);
      const void* lastEvent = sensor.getLastEvent();
      // Gives the new subscriber the cached sample at once, since an on-change sensor may stay
      // silent for long. The event goes to this nanoapp alone and has no free callback, because
      // the sensor keeps the buffer.
      if (lastEvent != nullptr) {
        loopManager().postEvent(eventType, const_cast<void*>(lastEvent), nullptr,
                                /*isLowPriority=*/false, kSystemInstanceId, instanceId, mask);
      }
    }
  } else if (hasRequest) {
    success = removeRequest(sensor, requestIndex, &requestChanged);
    if (success) {
      // Runs after the removal: if this was the last request, the sensor is already off and cannot
      // start another flush for this nanoapp.
      cancelFlushRequests(sensorHandle, instanceId);
      unregisterSensorEvents(nanoapp, sensor);
    }
  }
  if (success) addSensorRequestLog(instanceId, sensorHandle, request);
  return success;
}

void SensorRequestManager::unregisterSensorEvents(Nanoapp* nanoapp, const Sensor& sensor) {
  // Group bits that another of this nanoapp's requests on a sensor of the
  // same type still needs stay registered.
  uint16_t mask = sensor.getTargetGroupMask();
  size_t unused = 0;
  for (size_t i = 0; i < mSensors.size(); ++i) {
    const Sensor& other = mSensors[i];
    // Skips the sensor being released and other types. For example, if it has mask 0x3 and the
    // nanoapp still uses a sensor of the same type with mask 0x1, only 0x2 is unregistered.
    if (&other == &sensor || other.getSensorType() != sensor.getSensorType()) continue;
    if (const_cast<Sensor&>(other).getRequestMultiplexer().findRequest(nanoapp->getInstanceId(),
                                                                       &unused)) {
      mask = static_cast<uint16_t>(mask & ~other.getTargetGroupMask());
    }
  }
  // All groups are still needed by other requests, so both the data and the bias registration stay
  // as they are.
  if (mask == 0) return;
  nanoapp->unregisterForBroadcastEvent(dataEventType(sensor.getSensorType()), mask);
  uint16_t biasEventType = 0;
  if (sensor.getBiasEventType(&biasEventType)) {
    nanoapp->unregisterForBroadcastEvent(biasEventType, mask);
  }
}

bool SensorRequestManager::configureBiasEvents(Nanoapp* nanoapp, uint32_t sensorHandle,
                                               bool enable) {
  CHRE_ASSERT(nanoapp != nullptr);
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  Sensor& sensor = mSensors[sensorHandle];
  if (enable && sensor.isSensorOff()) {
    LOGE("Bias events can't be configured for a disabled sensor!");
    return false;
  }
  uint16_t biasEventType = 0;
  if (!sensor.getBiasEventType(&biasEventType)) return false;
  size_t index = 0;
  if (!sensor.getRequestMultiplexer().findRequest(nanoapp->getInstanceId(), &index)) {
    // Turning bias events off without a request is already the wanted state, so it succeeds;
    // turning them on needs a request to carry the flag.
    if (!enable) return true;
    LOGE("0x%" PRIx64 " configuring bias events without an existing sensor request",
         nanoapp->getAppId());
    return false;
  }
  // Works on a copy with just the flag changed. If the merged request changes too,
  // configurePlatformSensor sees a bias-only difference and leaves the data stream alone.
  SensorRequest request = sensor.getRequests()[index];
  request.setBiasUpdatesRequested(enable);
  bool requestChanged = false;
  // The registration below changes only after the platform has accepted, so both stay in step on
  // failure.
  if (!updateRequest(sensor, index, request, &requestChanged)) return false;
  if (enable) {
    nanoapp->registerForBroadcastEvent(biasEventType, sensor.getTargetGroupMask());
  } else {
    nanoapp->unregisterForBroadcastEvent(biasEventType, sensor.getTargetGroupMask());
  }
  return true;
}

bool SensorRequestManager::getThreeAxisBias(uint32_t sensorHandle,
                                            chreSensorThreeAxisData* bias) const {
  CHRE_ASSERT(bias != nullptr);
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  return mPlatformSensorManager.getThreeAxisBias(mSensors[sensorHandle], bias);
}

bool SensorRequestManager::getSensorSamplingStatus(uint32_t sensorHandle,
                                                   chreSensorSamplingStatus* status) const {
  CHRE_ASSERT(status != nullptr);
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  return mSensors[sensorHandle].getSamplingStatus(status);
}

uint32_t SensorRequestManager::disableAllSubscriptions(Nanoapp* nanoapp) {
  uint32_t released = 0;
  for (size_t i = 0; i < mSensors.size(); ++i) {
    size_t index = 0;
    if (mSensors[i].getRequestMultiplexer().findRequest(nanoapp->getInstanceId(), &index)) {
      // Going through setSensorRequest with Off also cancels the nanoapp's flushes and removes its
      // event registrations, which deleting the request alone would not do.
      const SensorRequest off(nanoapp->getInstanceId(), SensorMode::Off, 0, 0);
      setSensorRequest(nanoapp, static_cast<uint32_t>(i), off);
      ++released;
    }
  }
  return released;
}

// Drops the requests of all nanoapps on this sensor and cancels all its flushes. The nanoapps'
// event registrations are left in place; for one-shot events they are removed when the event is
// released.
bool SensorRequestManager::removeAllRequests(uint32_t sensorHandle) {
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  Sensor& sensor = mSensors[sensorHandle];
  // Copied by value, because emptying the multiplexer changes the maximal request, and the
  // platform step needs the old one to compare with.
  const SensorRequest previous = sensor.getMaximalRequest();
  bool changed = false;
  sensor.getRequestMultiplexer().removeAllRequests(&changed);
  cancelFlushRequests(sensorHandle, kSystemInstanceId);
  if (changed && !configurePlatformSensor(sensor, previous)) {
    FATAL_ERROR("SensorRequestManager failed to remove all requests");
  }
  return true;
}

bool SensorRequestManager::addRequest(Sensor& sensor, const SensorRequest& request,
                                      bool* requestChanged) {
  const SensorRequest previous = sensor.getMaximalRequest();
  size_t addIndex = 0;
  if (!sensor.getRequestMultiplexer().addRequest(request, &addIndex, requestChanged)) {
    *requestChanged = false;
    LOG_OOM();
    return false;
  }
  // A request that doesn't alter the merged result is accepted without touching the platform. If
  // the platform refuses, the new entry is taken out again, so the multiplexer matches what is
  // running, and requestChanged is reset.
  if (*requestChanged && !configurePlatformSensor(sensor, previous)) {
    bool unused = false;
    sensor.getRequestMultiplexer().removeRequest(addIndex, &unused);
    *requestChanged = false;
    return false;
  }
  return true;
}

bool SensorRequestManager::updateRequest(Sensor& sensor, size_t updateIndex,
                                         const SensorRequest& request, bool* requestChanged) {
  const SensorRequest previous = sensor.getMaximalRequest();
  // This nanoapp's own old request, kept for the rollback; previous above is the merged one and
  // serves for comparing.
  const SensorRequest previousRequest = sensor.getRequests()[updateIndex];
  sensor.getRequestMultiplexer().updateRequest(updateIndex, request, requestChanged);
  if (*requestChanged && !configurePlatformSensor(sensor, previous)) {
    bool unused = false;
    sensor.getRequestMultiplexer().updateRequest(updateIndex, previousRequest, &unused);
    *requestChanged = false;
    return false;
  }
  return true;
}

bool SensorRequestManager::removeRequest(Sensor& sensor, size_t removeIndex, bool* requestChanged) {
  const SensorRequest previous = sensor.getMaximalRequest();
  sensor.getRequestMultiplexer().removeRequest(removeIndex, requestChanged);
  // Unlike adding or updating, a removal has no rollback: the nanoapp may be on its way out, so a
  // platform failure here stops the firmware.
  if (*requestChanged && !configurePlatformSensor(sensor, previous)) {
    FATAL_ERROR("SensorRequestManager failed to remove a request");
  }
  return true;
}

// Brings the platform from the previous merged request to the current one. The multiplexer must
// already hold the new state, and the caller undoes that state when this returns false.
bool SensorRequestManager::configurePlatformSensor(Sensor& sensor,
                                                   const SensorRequest& previousMaximalRequest) {
  const SensorRequest& request = sensor.getMaximalRequest();
  // A change of the bias flag alone skips the data configuration and goes straight to the bias
  // step.
  const bool biasOnly = request.onlyBiasRequestUpdated(previousMaximalRequest);
  if (!biasOnly && !mPlatformSensorManager.configureSensor(sensor, request)) {
    LOGE("Failed to make platform sensor data request");
    return false;
  }
  if (request.getBiasUpdatesRequested() != previousMaximalRequest.getBiasUpdatesRequested() &&
      sensor.reportsBiasEvents()) {
    // Bias events follow the data's batching latency; a sensor going off has none, so 0 is passed.
    const uint64_t latency = request.getMode() == SensorMode::Off ? 0 : request.getLatency();
    if (!mPlatformSensorManager.configureBiasEvents(sensor, request.getBiasUpdatesRequested(),
                                                    latency)) {
      LOGE("Failed to make platform sensor bias request");
      // The data part was already applied, so it is set back to the previous request. After a
      // bias-only change there is nothing to set back.
      if (!biasOnly) mPlatformSensorManager.configureSensor(sensor, previousMaximalRequest);
      return false;
    }
  }
  // A cached sample from before the pause must not be handed to the next subscriber as current.
  if (request.getMode() == SensorMode::Off) sensor.clearLastEvent();
  return true;
}

void SensorRequestManager::addSensorRequestLog(uint16_t instanceId, uint32_t sensorHandle,
                                               const SensorRequest& request) {
  mSensorRequestLogs.push(SensorRequestLog{now(), request.getInterval(), request.getLatency(),
                                           sensorHandle, instanceId, request.getMode()});
}

// --- Flushing ---

bool SensorRequestManager::flushAsync(Nanoapp* nanoapp, uint32_t sensorHandle, const void* cookie) {
  CHRE_ASSERT(nanoapp != nullptr);
  if (!isValidHandle(sensorHandle, __LINE__)) return false;
  const Sensor& sensor = mSensors[sensorHandle];
  if (sensor.isOneShot()) {
    LOGE("Cannot flush a one-shot sensor of type %hhu", sensor.getSensorType());
    return false;
  }
  if (mFlushRequestQueue.full()) {
    LOG_OOM();
    return false;
  }
  // The deadline counts from now, including time spent waiting behind another flush. The request
  // is stored before it is started, because makeFlushRequest marks the queued entry as active.
  mFlushRequestQueue.push_back(
      FlushRequest{now() + kFlushTimeoutNs, sensorHandle, cookie, nanoapp->getInstanceId(), false});
  const size_t index = mFlushRequestQueue.size() - 1;
  if (makeFlushRequest(mFlushRequestQueue[index]) != CHRE_ERROR_NONE) {
    // The false result already tells the caller, so the entry is dropped without a completion
    // event.
    mFlushRequestQueue.erase(index);
    return false;
  }
  return true;
}

// Starts the flush, or leaves the request waiting. At most one flush per sensor is in flight;
// success here can therefore also mean that the request stays queued, with isActive still false.
uint8_t SensorRequestManager::makeFlushRequest(FlushRequest& request) {
  Sensor& sensor = mSensors[request.sensorHandle];
  if (sensor.isSensorOff()) {
    LOGE("Cannot flush on disabled sensor");
    return CHRE_ERROR;
  }
  // onFlushComplete picks up this request through dispatchNextFlushRequest once the running one
  // has ended.
  if (sensor.isFlushRequestPending()) return CHRE_ERROR_NONE;
  const uint64_t t = now();
  if (t >= request.deadlineTimestampNs) {
    LOGE("Flush sensor %s failed for nanoapp ID 0x%hx: deadline exceeded", sensor.getSensorName(),
         request.nanoappInstanceId);
    return CHRE_ERROR_TIMEOUT;
  }
  // Set before the call, so that a completion reported while flush still runs is not dropped by
  // handleFlushCompleteEvent. The real outcome replaces it just after.
  sensor.setFlushRequestPending(true);
  uint32_t flushRequestId = 0;
  const bool ok = mPlatformSensorManager.flush(sensor, &flushRequestId);
  sensor.setFlushRequestPending(ok);
  if (!ok) return CHRE_ERROR;
  request.isActive = true;
  // The timer gets what is left until the deadline: a request that waited 2 s behind another gets
  // 2 s less than kFlushTimeoutNs. The difference is above 0, as the test above has returned
  // otherwise.
  sensor.setFlushTimerHandle(loopManager().setDelayedCallback(
      SystemCallbackType::SensorFlushTimeout, handleToData(request.sensorHandle),
      flushTimeoutCallback, Nanoseconds(request.deadlineTimestampNs - t)));
  return CHRE_ERROR_NONE;
}

void SensorRequestManager::handleFlushCompleteEvent(uint32_t sensorHandle, uint32_t flushRequestId,
                                                    uint8_t errorCode) {
  (void)flushRequestId;
  if (sensorHandle >= mSensors.size()) return;
  Sensor& sensor = mSensors[sensorHandle];
  // Ignores a completion nobody waits for, such as one that arrives after the timeout has finished
  // the request and no other flush was started.
  if (!sensor.isFlushRequestPending()) return;
  // Stops the timeout now, before the posted callback gets its turn, so one flush is not reported
  // both as done and as timed out.
  loopManager().cancelDelayedCallback(sensor.getFlushTimerHandle());
  sensor.setFlushTimerHandle(CHRE_TIMER_INVALID);
  loopManager().postSystemEvent(static_cast<uint16_t>(SystemCallbackType::SensorFlushComplete),
                                handleToData(sensorHandle), flushCompleteCallback,
                                reinterpret_cast<void*>(uintptr_t{errorCode}));
}

void SensorRequestManager::flushCompleteCallback(uint16_t, void* data, void* extraData) {
  self().onFlushComplete(dataToHandle(data),
                         static_cast<uint8_t>(reinterpret_cast<uintptr_t>(extraData)));
}

void SensorRequestManager::flushTimeoutCallback(uint16_t, void* data, void*) {
  self().onFlushTimeout(dataToHandle(data));
}

void SensorRequestManager::onFlushTimeout(uint32_t sensorHandle) {
  LOGE("Flush request timed out");
  // The timer has just fired, so its handle is cleared first and completeFlushRequestAt doesn't
  // try to cancel it.
  mSensors[sensorHandle].setFlushTimerHandle(CHRE_TIMER_INVALID);
  onFlushComplete(sensorHandle, CHRE_ERROR_TIMEOUT);
}

void SensorRequestManager::onFlushComplete(uint32_t sensorHandle, uint8_t errorCode) {
  for (size_t i = 0; i < mFlushRequestQueue.size(); ++i) {
    // The first entry for the sensor is the one in flight: new requests go to the back, and
    // dispatchNextFlushRequest starts from the front.
    if (mFlushRequestQueue[i].sensorHandle == sensorHandle) {
      completeFlushRequestAt(i, errorCode);
      dispatchNextFlushRequest(sensorHandle);
      return;
    }
  }
}

void SensorRequestManager::completeFlushRequestAt(size_t index, uint8_t errorCode) {
  // A copy, because the entry is erased before its sensor handle, cookie and instance ID are used
  // for the event.
  const FlushRequest request = mFlushRequestQueue[index];
  // A waiting request owns neither the timer nor the pending flag; clearing them for it would
  // break the flush that is really running.
  if (request.isActive) {
    Sensor& sensor = mSensors[request.sensorHandle];
    if (sensor.getFlushTimerHandle() != CHRE_TIMER_INVALID) {
      loopManager().cancelDelayedCallback(sensor.getFlushTimerHandle());
      sensor.setFlushTimerHandle(CHRE_TIMER_INVALID);
    }
    sensor.setFlushRequestPending(false);
  }
  mFlushRequestQueue.erase(index);
  postFlushCompleteEvent(request.sensorHandle, errorCode, request);
}

void SensorRequestManager::postFlushCompleteEvent(uint32_t sensorHandle, uint8_t errorCode,
                                                  const FlushRequest& request) {
  auto* event = memoryAlloc<chreSensorFlushCompleteEvent>();
  if (event == nullptr) {
    LOG_OOM();
    return;
  }
  *event = chreSensorFlushCompleteEvent{};
  event->sensorHandle = sensorHandle;
  event->errorCode = errorCode;
  event->cookie = request.cookie;
  // The event goes to the nanoapp that asked, carrying its cookie, and freeEventDataCallback
  // releases the memory after delivery.
  loopManager().postEventOrDie(CHRE_EVENT_SENSOR_FLUSH_COMPLETE, event, freeEventDataCallback,
                               request.nanoappInstanceId);
}

// Starts the oldest waiting flush of the sensor. Requests that can't start, because the deadline
// has passed or the sensor is off, are completed with their error and the next one is tried. The
// index stays put then, since erasing moves the next entry into its place.
void SensorRequestManager::dispatchNextFlushRequest(uint32_t sensorHandle) {
  for (size_t i = 0; i < mFlushRequestQueue.size();) {
    FlushRequest& request = mFlushRequestQueue[i];
    if (request.sensorHandle != sensorHandle) {
      ++i;
      continue;
    }
    const uint8_t error = makeFlushRequest(request);
    if (error == CHRE_ERROR_NONE) return;  // in flight (or waiting behind one)
    completeFlushRequestAt(i, error);
  }
}

// Ends the matching flushes with CHRE_ERROR_FUNCTION_DISABLED; kSystemInstanceId stands for all
// nanoapps.
void SensorRequestManager::cancelFlushRequests(uint32_t sensorHandle, uint16_t instanceId) {
  for (size_t i = 0; i < mFlushRequestQueue.size();) {
    const FlushRequest& request = mFlushRequestQueue[i];
    if (request.sensorHandle == sensorHandle &&
        (instanceId == kSystemInstanceId || request.nanoappInstanceId == instanceId)) {
      completeFlushRequestAt(i, CHRE_ERROR_FUNCTION_DISABLED);
    } else {
      ++i;
    }
  }
  // If the flush in flight was among those cancelled, the sensor is free again and another
  // nanoapp's waiting request is started. Otherwise the running flush will do that when it
  // completes.
  if (!mSensors[sensorHandle].isFlushRequestPending()) dispatchNextFlushRequest(sensorHandle);
}

// --- Events from the platform ---

void SensorRequestManager::handleSensorDataEvent(uint32_t sensorHandle, void* event) {
  // Chooses the path by reporting mode. On-change samples pass through the event loop first to
  // update the cache, one-shot events to be counted and to end their requests, and continuous data
  // is broadcast directly at low priority, where it may be freed instead of queued. An unknown
  // handle releases the data at once.
  if (sensorHandle >= mSensors.size()) {
    PlatformSensorManager::releaseSensorDataEvent(0, event);
    return;
  }
  Sensor& sensor = mSensors[sensorHandle];
  const uint16_t eventType = dataEventType(sensor.getSensorType());
  if (sensor.isOnChange()) {
    CHRE_ASSERT(event != nullptr);
    loopManager().postSystemEvent(static_cast<uint16_t>(SystemCallbackType::SensorLastEventUpdate),
                                  event, lastEventCallback, handleToData(sensorHandle));
  } else if (sensor.isOneShot()) {
    loopManager().postSystemEvent(static_cast<uint16_t>(SystemCallbackType::SensorOneShotEvent),
                                  event, oneShotCallback, handleToData(sensorHandle));
  } else {
    loopManager().postLowPriorityEventOrFree(
        eventType, event, PlatformSensorManager::releaseSensorDataEvent, kSystemInstanceId,
        kBroadcastInstanceId, sensor.getTargetGroupMask());
  }
}

void SensorRequestManager::lastEventCallback(uint16_t, void* data, void* extraData) {
  self().onLastEventUpdate(dataToHandle(extraData), data);
}

void SensorRequestManager::onLastEventUpdate(uint32_t sensorHandle, void* event) {
  Sensor& sensor = mSensors[sensorHandle];
  // The sensor may have been switched off while this callback was queued; caching then would undo
  // clearLastEvent. The cache is updated before the broadcast, so a subscriber arriving later
  // finds this sample.
  if (!sensor.isSensorOff()) sensor.setLastEvent(event);
  loopManager().postEventOrDie(dataEventType(sensor.getSensorType()), event,
                               PlatformSensorManager::releaseSensorDataEvent, kBroadcastInstanceId,
                               sensor.getTargetGroupMask());
}

void SensorRequestManager::oneShotCallback(uint16_t, void* data, void* extraData) {
  self().onOneShotEvent(dataToHandle(extraData), data);
}

void SensorRequestManager::onOneShotEvent(uint32_t sensorHandle, void* event) {
  Sensor& sensor = mSensors[sensorHandle];
  const DynamicVector<SensorRequest>& requests = sensor.getRequests();
  // The last subscriber can leave between the platform's report and this callback; the data is
  // then released here, as no event will carry it.
  if (requests.empty()) {
    LOGW("Received one-shot sensor event for sensorHandle %u but no nanoapp is subscribed",
         static_cast<unsigned>(sensorHandle));
    PlatformSensorManager::releaseSensorDataEvent(0, event);
    return;
  }
  // Entered before posting, so that the free callback finds the count. There is one reference per
  // request, matching the one event posted per request below.
  if (!mOneShotEvents.push_back(OneShotEvent{event, static_cast<uint32_t>(requests.size())})) {
    FATAL_ERROR("Failed to allocate memory for one-shot refcounted event");
  }
  const uint16_t eventType = dataEventType(sensor.getSensorType());
  for (size_t i = 0; i < requests.size(); ++i) {
    loopManager().postEventOrDie(eventType, event, oneShotFreeCallback, requests[i].getInstanceId(),
                                 sensor.getTargetGroupMask());
  }
  // A one-shot request ends with its event. This must follow the loop, because requests refers to
  // the very list that is emptied here.
  removeAllRequests(sensorHandle);
}

void SensorRequestManager::oneShotFreeCallback(uint16_t eventType, void* eventData) {
  self().releaseOneShotSensorDataEvent(eventType, eventData);
}

// Runs once for each nanoapp's event as it is freed. It ends that nanoapp's registration for the
// type and gives back one reference; with three subscribers the count goes 3, 2, 1, 0, and the
// third call releases the platform's data.
void SensorRequestManager::releaseOneShotSensorDataEvent(uint16_t eventType, void* eventData) {
  EventLoop& loop = loopManager().getEventLoop();
  const Event* freeing = loop.getCurrentFreeingEvent();
  // The nanoapp is taken from the event being freed, as the callback itself receives just the type
  // and data. If it has been unloaded meanwhile, the unregistration is skipped and the reference
  // is still returned.
  if (freeing != nullptr) {
    Nanoapp* nanoapp = loop.lookupAppByInstanceId(freeing->targetInstanceId());
    if (nanoapp != nullptr) {
      nanoapp->unregisterForBroadcastEvent(eventType, freeing->targetAppGroupMask);
    }
  }
  for (size_t i = 0; i < mOneShotEvents.size(); ++i) {
    if (mOneShotEvents[i].event != eventData) continue;
    if (--mOneShotEvents[i].refCount == 0) {
      mOneShotEvents.erase(i);
      PlatformSensorManager::releaseSensorDataEvent(eventType, eventData);
    }
    return;
  }
}

void SensorRequestManager::handleSamplingStatusUpdate(uint32_t sensorHandle,
                                                      chreSensorSamplingStatus* status) {
  if (sensorHandle >= mSensors.size()) {
    LOGE("Received a sampling status update for non existing sensorHandle %u",
         static_cast<unsigned>(sensorHandle));
    PlatformSensorManager::releaseSamplingStatusUpdate(status);
    return;
  }
  Sensor& sensor = mSensors[sensorHandle];
  if (sensor.isOneShot()) {
    PlatformSensorManager::releaseSamplingStatusUpdate(status);
    return;
  }
  // Stored at once, so getSensorSamplingStatus can report the new values before the nanoapps
  // receive their event. The status memory passes on to the callback, which releases it.
  sensor.setSamplingStatus(*status);
  loopManager().postSystemEvent(static_cast<uint16_t>(SystemCallbackType::SensorStatusUpdate),
                                status, statusCallback, handleToData(sensorHandle));
}

void SensorRequestManager::statusCallback(uint16_t, void* data, void* extraData) {
  self().onSamplingStatusUpdate(dataToHandle(extraData),
                                static_cast<chreSensorSamplingStatus*>(data));
}

void SensorRequestManager::onSamplingStatusUpdate(uint32_t sensorHandle,
                                                  chreSensorSamplingStatus* status) {
  mSamplingStatusLogs.push(
      SamplingStatusLog{now(), status->interval, status->latency, sensorHandle, status->enabled});
  const DynamicVector<SensorRequest>& requests = mSensors[sensorHandle].getRequests();
  // Each requester gets its own copy, freed with its event. When memory is short, that nanoapp is
  // skipped and the rest are still told.
  for (size_t i = 0; i < requests.size(); ++i) {
    auto* event = memoryAlloc<chreSensorSamplingStatusEvent>();
    if (event == nullptr) {
      LOG_OOM();
      continue;
    }
    event->sensorHandle = sensorHandle;
    event->status = *status;
    loopManager().postEventOrDie(CHRE_EVENT_SENSOR_SAMPLING_CHANGE, event, freeEventDataCallback,
                                 requests[i].getInstanceId());
  }
  // Released last, since the log entry and all copies above read from it.
  PlatformSensorManager::releaseSamplingStatusUpdate(status);
}

void SensorRequestManager::handleBiasEvent(uint32_t sensorHandle, void* biasData) {
  uint16_t eventType = 0;
  const Sensor* sensor = getSensor(sensorHandle);
  // The order matters: the null test protects the calls after it, and the last one also fills in
  // eventType for the post below.
  if (sensor == nullptr || !sensor->reportsBiasEvents() || !sensor->getBiasEventType(&eventType)) {
    LOGE("Received bias event for unsupported sensor type %s",
         sensor != nullptr ? sensor->getSensorName() : "unknown");
    PlatformSensorManager::releaseBiasData(0, biasData);
    return;
  }
  loopManager().postEventOrDie(eventType, biasData, PlatformSensorManager::releaseBiasData,
                               kBroadcastInstanceId, sensor->getTargetGroupMask());
}

// --- Debug dump ---

size_t SensorRequestManager::logStateToBuffer(char* buffer, size_t size) const {
  size_t used = 0;
  auto append = [&](const char* fmt, auto... args) {
    // Also covers a size of 0, for which size - 1 below would wrap.
    if (used >= size) return;
    const int n = std::snprintf(buffer + used, size - used, fmt, args...);
    // snprintf returns the length it wanted to write, not what fitted. With size 10, used 6 and a
    // text of 8, used becomes 9, not 14, which leaves room for the terminating zero; later calls
    // add no text.
    if (n > 0) used = std::min(size - 1, used + static_cast<size_t>(n));
  };
  append("%s", "\nSensors:\n");
  for (size_t i = 0; i < mSensors.size(); ++i) {
    const Sensor& sensor = mSensors[i];
    for (size_t r = 0; r < sensor.getRequests().size(); ++r) {
      const SensorRequest& request = sensor.getRequests()[r];
      append(" %s: instanceId=0x%hx mode=%s intervalNs=%llu latencyNs=%llu\n",
             sensor.getSensorTypeName(), request.getInstanceId(),
             getSensorModeName(request.getMode()),
             static_cast<unsigned long long>(request.getInterval()),
             static_cast<unsigned long long>(request.getLatency()));
    }
  }
  append("%s", "\n");
  append(" Last %zu Sensor Requests:\n", mSensorRequestLogs.count);
  for (size_t i = 0; i < mSensorRequestLogs.count; ++i) {
    const SensorRequestLog& log = mSensorRequestLogs.newest(i);
    // The handle can index directly: setSensorRequest and handleSamplingStatusUpdate check it
    // before anything is logged.
    const Sensor& sensor = mSensors[log.sensorHandle];
    append("  ts=%llu instanceId=0x%hx type=%s idx=%hhu mask=%hx mode=%s",
           static_cast<unsigned long long>(log.timestampNs), log.instanceId,
           sensor.getSensorTypeName(), sensor.getSensorIndex(), sensor.getTargetGroupMask(),
           getSensorModeName(log.mode));
    // Interval and latency are left out for one-shot and Off entries.
    if (sensorModeIsContinuous(log.mode)) {
      append(" intervalNs=%llu latencyNs=%llu", static_cast<unsigned long long>(log.intervalNs),
             static_cast<unsigned long long>(log.latencyNs));
    }
    append("%s", "\n");
  }
  append(" Last %zu Sensor Sampling Status Updates:\n", mSamplingStatusLogs.count);
  for (size_t i = 0; i < mSamplingStatusLogs.count; ++i) {
    const SamplingStatusLog& log = mSamplingStatusLogs.newest(i);
    const Sensor& sensor = mSensors[log.sensorHandle];
    append("  ts=%llu type=%s idx=%hhu mask=%hx enable=%s intervalNs=%llu latencyNs=%llu\n",
           static_cast<unsigned long long>(log.timestampNs), sensor.getSensorTypeName(),
           sensor.getSensorIndex(), sensor.getTargetGroupMask(), log.enabled ? "true" : "false",
           static_cast<unsigned long long>(log.intervalNs),
           static_cast<unsigned long long>(log.latencyNs));
  }
  // The length of the text without its terminating zero; at most size - 1 for a buffer that isn't
  // empty.
  return used;
}

}  // namespace chre
