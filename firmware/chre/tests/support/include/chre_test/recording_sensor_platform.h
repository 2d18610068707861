#pragma once

// A sensor platform of two sensors (an accelerometer and a light sensor,
// both with a 5 ms minimum interval) that records every configuration it is
// asked for and answers flushes with increasing ids.

#include <cstdint>
#include <vector>

#include "chre.h"
#include "chre/core/sensor_request.h"
#include "chre/core/sensor_request_manager.h"
#include "chre/platform/platform_sensor_manager.h"
#include "chre_test/runtime.h"

namespace chre_test {

inline constexpr uint64_t kMs = 1'000'000;

// Handles of the recording platform's sensors.
inline constexpr uint32_t kAccel = 0;
inline constexpr uint32_t kLight = 1;

struct Configure {
  uint8_t type;
  chre::SensorMode mode;
  uint64_t interval;
  uint64_t latency;
};

class RecordingPlatform : public chre::PlatformSensorManager {
 public:
  void init() override {}
  chre::DynamicVector<chre::Sensor> getSensors() override {
    chre::DynamicVector<chre::Sensor> sensors;
    sensors.emplace_back();
    sensors.back().initWithoutFramework(CHRE_SENSOR_TYPE_ACCELEROMETER, 0, 0x13, 5 * kMs, "accel");
    sensors.emplace_back();
    sensors.back().initWithoutFramework(CHRE_SENSOR_TYPE_LIGHT, 0, 0x13, 5 * kMs, "light");
    return sensors;
  }
  bool configureSensor(chre::Sensor& sensor, const chre::SensorRequest& request) override {
    configures.push_back(
        {sensor.getSensorType(), request.getMode(), request.getInterval(), request.getLatency()});
    return accept;
  }
  bool flush(const chre::Sensor&, uint32_t* id) override {
    *id = ++flushes;
    return true;
  }
  bool configureBiasEvents(const chre::Sensor&, bool, uint64_t) override { return true; }
  bool getThreeAxisBias(const chre::Sensor&, chreSensorThreeAxisData*) const override {
    return false;
  }

  std::vector<Configure> configures;
  uint32_t flushes = 0;
  bool accept = true;
};

// Starts `runtime`'s event loop with the sensor request manager over
// `platform`; StopSensorLoop tears the manager down on the loop.
inline void StartSensorLoop(Runtime& runtime, RecordingPlatform& platform) {
  runtime.Start([&platform] {
    chre::SensorRequestManagerSingleton::init(platform);
    chre::SensorRequestManagerSingleton::get()->init();
  });
}
inline void StopSensorLoop(Runtime& runtime) {
  runtime.RunOnLoop([] { chre::SensorRequestManagerSingleton::deinit(); });
}

}  // namespace chre_test
