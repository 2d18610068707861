#pragma once

// The TDK IMU's framework sensors on one base, ImuSensor: the
// accelerometer and gyroscope take their samples from the FIFO reader (or
// poll the chip when the registry says "fifo_support" 0) and feed their
// fixed-rate sensors; the gyroscope holds back its first samples after a
// start and re-uses their times; the temperature is polled and keeps the
// accelerometer running through its own client while nothing else does.
//
// Configuration runs on the IMU device worker; FIFO samples arrive on the
// thread that processes batches.

#include <cstdint>
#include <optional>

#include "pw_containers/inline_deque.h"
#include "pw_span/span.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/imu/sensor_parts.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/sensor_usage_logger.h"
#include "vud/vud_event.h"

namespace vek::sensors::imu::tdk {

class Device;

inline constexpr char kImuVendor[] = "TDK";
inline constexpr float kStandardGravity = 9.81188f;
inline constexpr uint8_t kNoFifo = 2;

class ImuSensor : public HwSensorBase {
 public:
  struct Params {
    const char* name;
    vud::VudSensorType type;
    float range;
    float resolution;
    const char* child;
    int64_t min_period_ns;
    int64_t max_period_ns;
    uint32_t data_size;
    uint8_t fifo_type;         // 0 accelerometer, 1 gyroscope, kNoFifo
    uint64_t noise_window_ns;  // gyroscope: samples held back after a start
  };
  static constexpr uint16_t kMaxHeld = 8;

  explicit ImuSensor(const Params& params);

  using SensorBase::Init;
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  virtual vud::VudErr OnSample(const ThreeAxesSample& sample);
  vud::VudErr PostSample(uint64_t time_ns, const RawSample& raw);
  virtual vud::VudErr ConfigSensor(const SensorConfig& config);
  virtual vud::VudErr ReadSample(RawSample& raw);
  virtual void UpdateResolution() {}
  virtual void UpdateHwPeriodNs(uint64_t period_ns);
  virtual void BatchingEventCallback(BatchingEvent event, uint64_t time_ns);
  vud::VudErr LoadRegistryConfig(bool& changed);
  vud::VudErr UpdateSamplingConfig();
  bool IsHighPowerMode() const;
  void OdrUpdateEventHandler();
  // The rate the fixed-rate sensors are told for a chip period.
  uint16_t FixedRateInputRate(uint64_t period_ns) const;

  uint32_t GetDataVectorSize() override { return params_.data_size; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void ProcessSamples(uint64_t time_ns) override;
  vud::VudErr RunSelfTest(bool* passed) override;
  bool IsAvailable() const override;
  void Deinit() override;

  // The chip period in force (0: off).
  uint64_t chip_period_ns() const { return hw_period_ns_; }
  uint16_t noise_count() const { return noise_.count(); }
  uint16_t full_scale() const { return full_scale_; }
  bool shutdown_mode() const { return shutdown_mode_; }
  bool fifo_support() const { return fifo_support_; }
  Device* device() const { return device_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  const Params& params() const { return params_; }

  Device* device_ = nullptr;
  uint16_t full_scale_ = 0;
  bool resolution_update_pending_ = false;

 private:
  Params params_;
  uint64_t hw_period_ns_ = 0;
  uint64_t last_timestamp_ns_ = 0;
  uint64_t start_time_ns_ = 0;
  SettlingHoldBack<kMaxHeld> noise_;
  bool shutdown_mode_ = false;
  bool low_power_ = false;
  bool dynamic_power_mode_ = false;
  bool fifo_support_ = false;
  // Accelerometer and gyroscope: their usage (time on, starts, samples
  // published), from Init on a worker to Deinit.
  std::optional<telemetry::SensorUsageLogger> usage_;
};

// Accelerometer and gyroscope: also feed their fixed-rate sensors.
using FixedRateFeedingSensor = FixedRateFeeding<ImuSensor>;

class AccelSensor : public FixedRateFeedingSensor {
 public:
  explicit AccelSensor(pw::span<FixedRateImuSensor* const> fixed_rate = {});
  vud::VudErr RunSelfTest(bool* passed) override;
  void UpdateResolution() override;

 protected:
  void OnConfigurationChange(const char* path) override;
};

class GyroSensor : public FixedRateFeedingSensor {
 public:
  explicit GyroSensor(pw::span<FixedRateImuSensor* const> fixed_rate = {});
  vud::VudErr ConfigSensor(const SensorConfig& config) override;
  vud::VudErr ReadSample(RawSample& raw) override;
  vud::VudErr RunSelfTest(bool* passed) override;
};

class TempSensor : public KeptAccelTemperature<ImuSensor> {
 public:
  static constexpr uint64_t kAccelPeriodNs = 100000000;
  static constexpr uint64_t kAccelLatencyNs = 1000000000;

  explicit TempSensor(AccelSensor& accel);
  vud::VudErr ReadSample(RawSample& raw) override;

 protected:
  float Celsius(int16_t raw) const override;
};

}  // namespace vek::sensors::imu::tdk
