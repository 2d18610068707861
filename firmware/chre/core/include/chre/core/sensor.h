#pragma once

// A sensor as the runtime sees it: the platform sensor, the requests of the
// nanoapps with their merged request, the sampling status, the stored last
// event of an on-change sensor and the flush in flight.

#include <atomic>
#include <cstdint>

#include "chre.h"
#include "chre/core/sensor_request.h"
#include "chre/core/sensor_type_helpers.h"
#include "chre/core/timer_pool.h"
#include "chre/platform/platform_sensor.h"
#include "chre/util/request_multiplexer.h"
#include "pw_sync/mutex.h"

namespace chre {

class SensorRequestMultiplexer : public RequestMultiplexer<SensorRequest> {
 public:
  // The request of nanoapp `instanceId`; false when it has none.
  bool findRequest(uint16_t instanceId, size_t* index) const;
};

class Sensor : public PlatformSensor {
 public:
  Sensor() = default;
  Sensor(Sensor&& other);
  Sensor& operator=(Sensor&& other);
  ~Sensor();

  // Allocates the last-event buffer of on-change types (fatal when out of
  // memory).
  void init();

  uint8_t getSensorType() const { return PlatformSensor::getSensorType(); }
  bool isOnChange() const { return SensorTypeHelpers::isOnChange(getSensorType()); }
  bool isOneShot() const { return SensorTypeHelpers::isOneShot(getSensorType()); }
  bool isContinuous() const { return SensorTypeHelpers::isContinuous(getSensorType()); }
  bool isCalibrated() const { return SensorTypeHelpers::isCalibrated(getSensorType()); }
  bool getBiasEventType(uint16_t* eventType) const {
    return SensorTypeHelpers::getBiasEventType(getSensorType(), eventType);
  }
  const char* getSensorTypeName() const {
    return SensorTypeHelpers::getSensorTypeName(getSensorType());
  }
  bool supportsPassiveMode() const { return true; }
  bool isSensorOff() const { return getMaximalRequest().getMode() == SensorMode::Off; }

  SensorRequestMultiplexer& getRequestMultiplexer() { return mRequestMultiplexer; }
  const SensorRequest& getMaximalRequest() const {
    return mRequestMultiplexer.getCurrentMaximalRequest();
  }
  const DynamicVector<SensorRequest>& getRequests() const {
    return mRequestMultiplexer.getRequests();
  }

  // Under the lock shared by all sensors.
  bool getSamplingStatus(chreSensorSamplingStatus* status) const;
  void setSamplingStatus(const chreSensorSamplingStatus& status);

  // The stored last event; null when none is valid.
  const void* getLastEvent() const { return mLastEventValid ? mLastEvent : nullptr; }
  // Stores the last reading of `event` (a zero reading count is fatal).
  void setLastEvent(const void* event);
  void clearLastEvent() { mLastEventValid = false; }

  TimerHandle getFlushTimerHandle() const { return mFlushTimerHandle; }
  void setFlushTimerHandle(TimerHandle handle) { mFlushTimerHandle = handle; }
  bool isFlushRequestPending() const { return mFlushRequestPending.load(); }
  void setFlushRequestPending(bool pending) { mFlushRequestPending.store(pending); }

  static pw::sync::Mutex mSamplingStatusMutex;

 private:
  void moveFrom(Sensor& other);

  chreSensorSamplingStatus mSamplingStatus{};
  bool mLastEventValid = false;
  void* mLastEvent = nullptr;
  size_t mLastEventSize = 0;
  SensorRequestMultiplexer mRequestMultiplexer;
  TimerHandle mFlushTimerHandle = CHRE_TIMER_INVALID;
  std::atomic<bool> mFlushRequestPending{false};
};

}  // namespace chre
