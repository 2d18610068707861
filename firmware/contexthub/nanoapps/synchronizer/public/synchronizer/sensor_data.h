#pragma once

// One sample of an online-calibration input sensor: its time, up to three
// values and its kind.

#include <cstdint>

namespace online_calibration {

enum class SensorType : uint8_t {
  kUndefined = 0,
  kAccelerometer = 1,
  kGyroscope = 2,
  kMagnetometer = 3,
  kTemperature = 4,  // one value, in x
  kBarometer = 5,    // one value, in x
};

struct SensorData {
  uint64_t timestamp_nanos = 0;
  float data[3] = {0, 0, 0};  // x, y, z
  SensorType type = SensorType::kUndefined;
};

}  // namespace online_calibration
