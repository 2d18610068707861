#pragma once

// The platform part of a runtime sensor: its type, index, target group mask,
// name, minimum interval and bias support, as the board supplies them
// (chre/target_platform/platform_sensor_base.h).

#include <cstdint>

#include "chre/target_platform/platform_sensor_base.h"

namespace chre {

class PlatformSensor : public PlatformSensorBase {
 public:
  PlatformSensor() = default;
  PlatformSensor(const PlatformSensor&) = delete;
  PlatformSensor& operator=(const PlatformSensor&) = delete;
  PlatformSensor(PlatformSensor&& other) = default;
  PlatformSensor& operator=(PlatformSensor&& other) = default;

  uint8_t getSensorType() const { return mSensorType; }
  uint8_t getSensorIndex() const { return mSensorIndex; }
  uint16_t getTargetGroupMask() const { return mTargetGroupMask; }
  uint64_t getMinInterval() const { return mMinIntervalNs; }
  const char* getSensorName() const { return mSensorName; }
  bool reportsBiasEvents() const;
};

}  // namespace chre
