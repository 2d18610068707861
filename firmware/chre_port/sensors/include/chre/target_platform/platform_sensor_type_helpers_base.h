#pragma once

// This board's sensor types: framework sensor types to CHRE sensor types,
// the sample layouts of CHRE sensor events, reporting modes and accuracies
// in the framework's numbering, and the vendor sensor table (types 192 and
// up). A framework sensor type is its number (vud::VudSensorType, a uint8_t).

#include <cstddef>
#include <cstdint>

#include "chre/core/sensor_type_helpers.h"
#include "chre/util/dynamic_vector.h"

namespace chre {

// How a sensor event lays out its readings.
enum class SensorSampleType : uint8_t {
  Byte = 0,        // u32 delta, u8 value, 3 padding bytes
  Float = 1,       // u32 delta, float
  Uint64 = 2,      // u32 delta, 4 padding bytes, u64
  Occurrence = 3,  // u32 delta
  ThreeAxis = 4,   // u32 delta, float x, y, z
  Vendor = 5,      // u32 delta, then the vendor type's data bytes
  Unknown = 0xFF,
};

// Size of the CHRE sample event header in front of the readings.
inline constexpr size_t kSensorDataHeaderSize = 16;

class PlatformSensorTypeHelpersBase {
 public:
  static SensorSampleType getSensorSampleTypeFromSensorType(uint8_t sensorType);
  // Appends the CHRE types of a framework type; true when any was added
  // (fatal when the vector cannot grow).
  static bool convertVudToChreSensorType(uint8_t vudType, DynamicVector<uint8_t>* out);
  // The framework's reporting mode (1 continuous, 2 on-change, 3 one-shot).
  static uint8_t getVudReportingMode(ReportingMode mode);
  static uint8_t convertVudToChreSampleAccuracy(uint8_t vudAccuracy);
  static bool reportsBias(uint8_t sensorType);

  // Bytes one reading takes in an event (vendor types: the stride).
  static size_t getReadingSize(uint8_t sensorType);
  // Bytes an event buffer reserves per reading (vendor types: the size of a
  // whole one-reading event, more than the stride).
  static size_t getReservedReadingSize(uint8_t sensorType);
  // Data bytes after a vendor reading's delta; 0 for other types.
  static size_t getVendorDataSize(uint8_t sensorType);
  // The framework type a vendor type stands for (0: none).
  static uint8_t getVendorVudSensorType(uint8_t sensorType);
};

}  // namespace chre
