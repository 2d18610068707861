#pragma once

// Typed clients of the IMU and fusion sensors: each subscribes to one
// sensor by name and hands every batch to its owner's callback as records of
// a u64 timestamp followed by the event's values.

#include <cstdint>
#include <utility>

#include "vek/sensors/client_base.h"
#include "vek/sensors/imu/samples.h"

namespace vek::sensors {

namespace imu {

inline constexpr char kAccelSensorName[] = "Accelerometer";
inline constexpr char kGyroSensorName[] = "Gyroscope";
inline constexpr char kImuTempSensorName[] = "Imu Temperature";

// One implementation for the accelerometer, gyroscope and IMU temperature
// (x = °C) clients.
class ThreeAxesClient : public ClientBase<DefaultClientTraits<ThreeAxesSample>> {
 public:
  ThreeAxesClient(const char* sensor_name, SampleCallback callback)
      : ClientBase(sensor_name, std::move(callback), 0) {}
};

class AccelClient : public ThreeAxesClient {
 public:
  explicit AccelClient(SampleCallback callback)
      : ThreeAxesClient(kAccelSensorName, std::move(callback)) {}
};

class GyroClient : public ThreeAxesClient {
 public:
  explicit GyroClient(SampleCallback callback)
      : ThreeAxesClient(kGyroSensorName, std::move(callback)) {}
};

class ImuTempClient : public ThreeAxesClient {
 public:
  explicit ImuTempClient(SampleCallback callback)
      : ThreeAxesClient(kImuTempSensorName, std::move(callback)) {}
};

}  // namespace imu

// The orientation fusion's outputs.
namespace game_rotation {
struct GameRotationSample {
  uint64_t timestamp;
  float x, y, z, w;  // quaternion, scalar last
};
class GameRotationClient : public ClientBase<DefaultClientTraits<GameRotationSample>> {
 public:
  explicit GameRotationClient(SampleCallback callback)
      : ClientBase("Game Rotation Vector Sensor", std::move(callback), 0) {}
};
}  // namespace game_rotation

namespace gravity {
struct GravitySample {
  uint64_t timestamp;
  float x, y, z;  // m/s²
};
class GravityClient : public ClientBase<DefaultClientTraits<GravitySample>> {
 public:
  explicit GravityClient(SampleCallback callback)
      : ClientBase("Gravity Sensor", std::move(callback), 0) {}
};
}  // namespace gravity

namespace linear_acceleration {
struct LinearAccelerationSample {
  uint64_t timestamp;
  float x, y, z;  // m/s²
};
class LinearAccelerationClient : public ClientBase<DefaultClientTraits<LinearAccelerationSample>> {
 public:
  explicit LinearAccelerationClient(SampleCallback callback)
      : ClientBase("Linear Acceleration Sensor", std::move(callback), 0) {}
};
}  // namespace linear_acceleration

namespace rotation {
struct RotationSample {
  uint64_t timestamp;
  float x, y, z, w;        // quaternion, scalar last
  float heading_accuracy;  // radians, -1 when unknown
};
class RotationClient : public ClientBase<DefaultClientTraits<RotationSample>> {
 public:
  explicit RotationClient(SampleCallback callback)
      : ClientBase("Rotation Vector Sensor", std::move(callback), 0) {}
};
}  // namespace rotation

}  // namespace vek::sensors
