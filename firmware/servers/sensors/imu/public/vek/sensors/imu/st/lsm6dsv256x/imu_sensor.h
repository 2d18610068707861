#pragma once

// The IMU's framework sensors on one base, ImuSensor: raw FIFO samples become
// ThreeAxesSamples, settling samples are discarded after a (re)start or a
// rate change, the sensor's registry node is loaded, and the framework's
// requests map onto the chip and the FIFO.
//
// Configuration runs on the IMU device worker; samples arrive on the thread
// that processes FIFO batches and are published from there.

#include <array>
#include <cstdint>

#include "pw_containers/inline_deque.h"
#include "pw_span/span.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/imu/fixed_rate_sensor.h"
#include "vek/sensors/imu/imu_types.h"
#include "vek/sensors/imu/sensor_parts.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_event.h"

namespace vek::sensors::imu::st::lsm6dsv256x {

class Device;

inline constexpr char kImuVendor[] = "STMicro";
inline constexpr float kStandardGravity = 9.81188f;

class ImuSensor : public HwSensorBase {
 public:
  struct Params {
    const char* name;
    vud::VudSensorType type;
    float range;
    const char* child;
    float scale;  // unit per LSB
    uint8_t fifo_type;
    bool settling_discard;
    uint64_t settle_time_ns;
    uint16_t discard_after_rate_change;
    uint8_t dynamic_power_mode;
    int64_t min_delay_ns;
    int64_t max_delay_ns;
    int64_t high_accuracy_min_delay_ns;
    int64_t high_accuracy_max_delay_ns;
  };
  static constexpr uint16_t kMaxDiscard = 20;

  explicit ImuSensor(const Params& params);

  using SensorBase::Init;
  virtual vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  virtual vud::VudErr OnSample(const ThreeAxesSample& sample);
  virtual vud::VudErr PostSample(uint64_t timestamp_ns, const RawSample& raw);
  virtual vud::VudErr ConfigSensor(const SensorConfig& config);
  virtual vud::VudErr ReadSample(RawSample& raw);
  virtual uint8_t GetFifoSupportedSensorType() const { return params_.fifo_type; }
  virtual vud::VudErr LoadRegistryConfig(bool& changed);
  virtual void UpdateHwPeriodNs(uint64_t period_ns);
  virtual void BatchingEventCallback(BatchingEvent event, uint64_t time_ns);

  uint32_t GetDataVectorSize() override { return 3; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  void ProcessSamples(uint64_t time_ns) override;
  bool IsAvailable() const override { return device_ != nullptr; }
  vud::VudErr RunSelfTest(bool* passed) override;

  void OdrUpdateEventHandler();
  void SetupFilterBuffer(uint16_t count);
  vud::VudErr UpdateSamplingConfig();
  PowerMode GetConfigPowerMode(uint64_t period_ns) const;
  // The rate family the chip runs this sensor in: high accuracy when this
  // sensor asks for it or another sensor has taken the whole chip there.
  bool ChipHighAccuracy() const;
  // The rate the fixed-rate sensors are told for a chip period.
  uint16_t FixedRateInputRate(uint64_t period_ns) const;

  uint64_t hw_period_ns() const { return hw_period_ns_; }
  uint8_t power_mode() const { return power_mode_; }
  uint8_t shutdown_mode() const { return shutdown_mode_; }
  uint16_t discard_target() const { return discard_.count(); }
  Device* device() const { return device_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  const Params& params() const { return params_; }
  // The delay range for the registry's power mode (accelerometer, gyroscope).
  void ApplyDelayRange();

  Device* device_ = nullptr;

 private:
  Params params_;
  uint64_t last_published_ns_ = 0;
  bool published_ = false;
  uint64_t applied_period_ns_ = 0;
  PowerMode applied_mode_ = kPowerModeHighPerformance;
  bool applied_ = false;
  uint64_t hw_period_ns_ = 0;
  uint8_t shutdown_mode_ = 0;
  uint8_t dynamic_power_mode_;
  uint8_t fifo_support_ = 0;
  uint8_t power_mode_ = 0;
  // Settling discard.
  bool rate_changed_ = false;
  SettlingHoldBack<kMaxDiscard> discard_;
};

// The accelerometer and gyroscope also feed their fixed-rate sensors.
using FixedRateFeedingSensor = FixedRateFeeding<ImuSensor>;

class AccelSensor : public FixedRateFeedingSensor {
 public:
  explicit AccelSensor(pw::span<FixedRateImuSensor* const> fixed_rate = {});
  vud::VudErr LoadRegistryConfig(bool& changed) override;
  vud::VudErr RunSelfTest(bool* passed) override;
};

class GyroSensor : public FixedRateFeedingSensor {
 public:
  explicit GyroSensor(pw::span<FixedRateImuSensor* const> fixed_rate = {});
  vud::VudErr LoadRegistryConfig(bool& changed) override;
  vud::VudErr ConfigSensor(const SensorConfig& config) override;
  vud::VudErr ReadSample(RawSample& raw) override;
  vud::VudErr RunSelfTest(bool* passed) override;
};

// The chip's temperature, read on the sensor's timer; it keeps the
// accelerometer running through its own client while it samples.
class TempSensor : public KeptAccelTemperature<ImuSensor> {
 public:
  static constexpr uint64_t kAccelPeriodNs = 100000000;

  explicit TempSensor(AccelSensor& accel);
  vud::VudErr ReadSample(RawSample& raw) override;

 protected:
  float Celsius(int16_t raw) const override;
};

}  // namespace vek::sensors::imu::st::lsm6dsv256x
