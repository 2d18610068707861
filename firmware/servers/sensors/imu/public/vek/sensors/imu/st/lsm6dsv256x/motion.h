#pragma once

// The chip's wake-up and sleep detection as two on-change sensors driven by
// one MotionDetection on interrupt pin 2, and the high-g accelerometer,
// which streams every sample or, in gating mode, only around impacts.
//
// Motion detection runs on the IMU device worker; the high-g sample path
// runs where FIFO batches are processed.

#include <bitset>
#include <cstdint>

#include "pw_containers/inline_deque.h"
#include "pw_function/function.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/sensor_parts.h"
#include "vek/sensors/imu/st/lsm6dsv256x/imu_sensor.h"
#include "vek/sensors/sensor_base.h"

namespace vek::sensors::imu::st::lsm6dsv256x {

class MotionDetection {
 public:
  enum EventType : uint8_t { kMotion = 0, kStationary = 1 };
  static constexpr uint8_t kEventCount = 2;
  // The accelerometer rate the chip's detection needs: 50 Hz.
  static constexpr uint64_t kAccelPeriodNs = 20000000;
  using Callback = pw::Function<void(uint64_t timestamp_ns)>;

  explicit MotionDetection(AccelSensor& accel);

  vud::VudErr Init(Device* device);
  vud::VudErr Start(EventType event, Callback callback);
  vud::VudErr Stop(EventType event);
  void Deinit();
  void InterruptHandler(uint64_t timestamp_ns);
  void OnAccelSamplingStatusEvent();
  vud::VudErr StartAccel();

  bool initialised() const { return device_ != nullptr; }
  bool own_client_active() const { return client_.started(); }

 private:
  static void OnAccelStatus(void* ctx, vud::VudEvent* event);
  // The accelerometer is off or slower than 50 Hz.
  bool AccelTooSlow() const;

  Device* device_ = nullptr;
  AccelSensor& accel_;
  vud::VudEventListener* listener_ = nullptr;
  OwnAccelClient client_;
  std::bitset<kEventCount> active_;
  Callback callbacks_[kEventCount];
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
  bool IsAvailable() const override { return detection_.initialised(); }
  void OnMotionEvent(uint64_t timestamp_ns);

 private:
  MotionDetection::EventType event_;
  MotionDetection& detection_;
};

class HighGAccelPostSampleMode {
 public:
  using Output = pw::Function<vud::VudErr(const ThreeAxesSample&)>;
  virtual ~HighGAccelPostSampleMode() = default;
  virtual vud::VudErr PostSample(const ThreeAxesSample& sample) = 0;
};

class HighGAccelPostSampleNormalModeImpl : public HighGAccelPostSampleMode {
 public:
  explicit HighGAccelPostSampleNormalModeImpl(Output& output) : output_(output) {}
  vud::VudErr PostSample(const ThreeAxesSample& sample) override { return output_(sample); }

 private:
  Output& output_;
};

class HighGAccelPostSampleGatingModeImpl : public HighGAccelPostSampleMode {
 public:
  static constexpr uint16_t kHistorySize = 255;
  static constexpr float kDefaultThreshold = 96.273f;

  explicit HighGAccelPostSampleGatingModeImpl(Output& output) : output_(output) {}
  vud::VudErr PostSample(const ThreeAxesSample& sample) override;
  void Restart();
  void SetImpactEventThresholdInG(uint8_t g);
  void SetAfterEventStreamingSamplesCount(uint32_t count) { limit_ = count; }
  bool IsMotionPassThreshold(const ThreeAxesSample& sample);

  float threshold() const { return threshold_; }
  uint32_t limit() const { return limit_; }
  bool streaming() const { return streaming_; }

 private:
  Output& output_;
  pw::InlineDeque<ThreeAxesSample, kHistorySize> history_;
  float threshold_ = kDefaultThreshold;
  float previous_ = 0;
  bool streaming_ = false;
  uint32_t streamed_ = 0;
  uint32_t limit_ = 0;
};

class HighGAccelSensor : public ImuSensor {
 public:
  static constexpr uint32_t kSamplesPerSecond = 960;
  static constexpr uint8_t kDefaultThresholdG = 16;
  static constexpr uint8_t kDefaultStreamingSeconds = 2;
  static constexpr uint8_t kMaxStreamingSeconds = 10;

  explicit HighGAccelSensor(AccelSensor& accel);

  vud::VudErr OnSample(const ThreeAxesSample& sample) override;
  vud::VudErr ConfigSensor(const SensorConfig& config) override;
  vud::VudErr ReadSample(RawSample& raw) override;
  vud::VudErr LoadRegistryConfig(bool& changed) override;
  vud::VudErr RunSelfTest(bool* passed) override { return accel_.RunSelfTest(passed); }
  void SetStreamingMode(bool gating);

  bool gating() const { return current_ == &gating_mode_; }
  const HighGAccelPostSampleGatingModeImpl& gating_mode() const { return gating_mode_; }

 private:
  AccelSensor& accel_;
  HighGAccelPostSampleMode::Output output_;
  HighGAccelPostSampleNormalModeImpl normal_mode_{output_};
  HighGAccelPostSampleGatingModeImpl gating_mode_{output_};
  HighGAccelPostSampleMode* current_ = &normal_mode_;
  uint8_t threshold_g_ = 0;
  uint8_t streaming_seconds_ = 0;
};

}  // namespace vek::sensors::imu::st::lsm6dsv256x
