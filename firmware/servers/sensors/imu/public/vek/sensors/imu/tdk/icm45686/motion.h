#pragma once

// Motion detection on the ICM45686's wake-on-motion: "Instant Motion
// Sensor" reports every wake-on-motion interrupt, "Stationary Sensor"
// reports stillness 5 s after the last motion (each motion restarts the
// wait). While either runs, the accelerometer is kept at 50 Hz or faster
// through the detection's own client when nothing else does so.
// Everything runs on the device worker.

#include <bitset>
#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/sensor_parts.h"
#include "vek/sensors/imu/tdk/imu_sensor.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu::tdk::icm45686 {

class MotionDetection {
 public:
  enum EventType : uint8_t { kInstantMotion = 0, kStillness = 1 };
  static constexpr uint8_t kEventCount = 2;
  static constexpr uint64_t kAccelPeriodNs = 20000000;
  static constexpr uint64_t kAccelLatencyNs = 500000000;
  static constexpr uint64_t kStillnessNs = 5000000000ull;
  using Callback = pw::Function<void(uint64_t time_ns)>;

  explicit MotionDetection(AccelSensor& accel)
      : accel_(accel), client_(accel, kAccelPeriodNs, static_cast<int64_t>(kAccelLatencyNs)) {}

  vud::VudErr Init(Device* device);
  vud::VudErr Start(EventType type, Callback callback);
  vud::VudErr Stop(EventType type);
  void Deinit();
  void InterruptHandler(uint8_t pin, uint64_t time_ns);
  void OnAccelSamplingStatusEvent();

  bool initialised() const { return initialised_; }
  bool client_started() const { return client_.started(); }
  bool active(EventType type) const { return active_.test(type); }

 private:
  static void OnAccelStatus(void* ctx, vud::VudEvent* event);
  static void OnStillness(void* ctx);
  // Off or slower than 50 Hz: the chip's motion features lack data.
  bool AccelTooSlow() const;

  AccelSensor& accel_;
  vud::VudEventListener* listener_ = nullptr;
  OwnAccelClient client_;
  Device* device_ = nullptr;
  bool initialised_ = false;
  std::bitset<kEventCount> active_;
  Callback callbacks_[kEventCount];
  refcount::reffed_ptr<vud::VudTimer> stillness_timer_;
};

class MotionSensor : public OnChangeSensorBase {
 public:
  MotionSensor(const char* name, vud::VudSensorType type, MotionDetection::EventType event,
               MotionDetection& detection);
  using SensorBase::Init;
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void Deinit() override;
  bool IsAvailable() const override { return true; }
  void OnMotionEvent(uint64_t time_ns);

 private:
  MotionDetection::EventType event_;
  MotionDetection& detection_;
};

}  // namespace vek::sensors::imu::tdk::icm45686
