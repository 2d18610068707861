#pragma once

// Properties of CHRE sensor types: reporting mode, name, bias event,
// calibration and the stored last event of on-change sensors. Vendor types
// (192 and up) are answered by the board's table
// (chre/platform/platform_sensor_type_helpers.h).

#include <cstddef>
#include <cstdint>

namespace chre {

enum class ReportingMode : uint8_t {
  OnChange = 0,
  OneShot = 1,
  Continuous = 2,
};

class SensorTypeHelpers {
 public:
  static constexpr uint8_t kVendorTypeStart = 192;
  static bool isVendorSensorType(uint8_t type) { return type >= kVendorTypeStart; }

  static ReportingMode getReportingMode(uint8_t type);
  static bool isOnChange(uint8_t type) { return getReportingMode(type) == ReportingMode::OnChange; }
  static bool isOneShot(uint8_t type) { return getReportingMode(type) == ReportingMode::OneShot; }
  static bool isContinuous(uint8_t type) {
    return getReportingMode(type) == ReportingMode::Continuous;
  }
  // Samples of calibrated types have the runtime calibration applied.
  static bool isCalibrated(uint8_t type);
  // The bias event type of the sensor type; false when it has none.
  static bool getBiasEventType(uint8_t type, uint16_t* eventType);
  // Fatal for a type that has no name.
  static const char* getSensorTypeName(uint8_t type);
  // Size of the stored last event; 0 when none is kept.
  static size_t getLastEventSize(uint8_t type);
  // Copies the last reading of `event` into `lastEvent` (sized by
  // getLastEventSize): its absolute time as base time, one reading, delta 0.
  static void getLastSample(uint8_t type, const void* event, void* lastEvent);
  // The generic copy for readings of `readingSize` bytes each.
  static void copyLastSample(const void* event, size_t readingSize, void* lastEvent);
};

}  // namespace chre
