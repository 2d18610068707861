/*
 * Lets a reporter hand its results up while depending on this abstract class alone, not on the
 * service's header.
 */
#pragma once

// What the sensor clients (and the debug-log file parser) report to the
// service, which implements this interface.

#include <cstdint>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/LargeDataUpdate.h>

#include "health_service/data_update_batch.h"
#include "health_service/sensor_event.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

enum class SensorEventType : int32_t {
  kGoalEvent = 0,
  kMetricDataEvent = 1,
  kLocationDataEvent = 2,
  kAutoPauseDataEvent = 3,
  kHealthEvent = 4,
  kArEvent = 5,
};

class SensorClientCallback {
 public:
  virtual ~SensorClientCallback() = default;
  // One type labels the whole vector, so events of different categories need separate calls.
  virtual void OnSensorEvent(SensorEventType type, const std::vector<SensorEvent>& events) = 0;
  virtual void OnFlushCompleted(const std::vector<SensorDataType>& types) = 0;
  virtual void OnAvailabilityUpdate(const std::vector<Availability>& entries) = 0;
  // Takes an rvalue, so the implementation may move the updates out; the caller should not rely on
  // the vector's contents afterwards.
  virtual void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&& updates) = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
