#pragma once

// The board's answers for vendor sensor types (192 and up). Asking for a
// vendor type the board does not define is fatal, except for the last-event
// size, which is then 0.

#include <cstddef>
#include <cstdint>

#include "chre/core/sensor_type_helpers.h"

namespace chre {

class PlatformSensorTypeHelpers {
 public:
  static ReportingMode getVendorSensorReportingMode(uint8_t type);
  static bool getVendorSensorIsCalibrated(uint8_t type);
  static bool getVendorSensorBiasEventType(uint8_t type, uint16_t* eventType);
  static const char* getVendorSensorTypeName(uint8_t type);
  static size_t getVendorSensorLastEventSize(uint8_t type);
  static void getVendorLastSample(uint8_t type, const void* event, void* lastEvent);
};

}  // namespace chre
