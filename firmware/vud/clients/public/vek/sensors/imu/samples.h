#pragma once

// The IMU's published sample, as its clients (clients.h) and its drivers
// hand it on.

#include <cstdint>

namespace vek::sensors::imu {

// One published sample: m/s² for accelerometers, rad/s for the gyroscope,
// °C in x for the temperature.
struct ThreeAxesSample {
  uint64_t timestamp;  // ns, framework time base
  float x;
  float y;
  float z;
};

}  // namespace vek::sensors::imu
