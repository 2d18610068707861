#pragma once

// The base of every sensor the front end serves. It attaches itself to the
// device's sensor table, tells the device its sampling configuration,
// receives its FIFO samples through a callback on the FIFO reader, takes
// part in the device's reconfiguration hooks and batch flushes and reloads
// its configuration when its registry node changes.

#include <cstdint>
#include <string_view>

#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/operation_manager.h"
#include "vek/sensors/sensor_base.h"

namespace vek::sensors::afe::ti {

class Device;

class Sensor : public HwSensorBase {
 public:
  static constexpr int64_t kMinSamplingPeriodNs = 666666;
  static constexpr int64_t kMaxSamplingPeriodNs = 200000000;

  // `src_supported`: the sensor's samples may be sample-rate converted for
  // a client that asks for a slower rate than the sensor runs at.
  Sensor(SensorType type, const char* name, vud::VudSensorType framework_type,
         std::string_view node_name, const char* vendor = "TI", bool src_supported = false);

  vud::VudErr InitFromDevice(Device& device);
  vud::VudErr Init(vud::VudRegistryNode* node) override;
  bool IsAvailable() const override;
  vud::VudErr RunSelfTest(bool* passed) override;
  vud::VudErr ApplyConfig() override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;

  virtual bool IsConfigLocked() const { return false; }
  virtual uint16_t GetMaxLedCurrentMilliamps() const { return 0; }
  virtual vud::VudErr StartFifoBatch();
  virtual vud::VudErr EndFifoBatch(uint64_t time_ns);
  virtual vud::VudErr OnPauseAfe();
  virtual vud::VudErr OnPreResetAfe() { return vud::kErrNone; }
  virtual vud::VudErr OnResumeAfe();
  virtual vud::VudErr OnLiveUpdateAfe() { return vud::kErrNone; }
  virtual vud::VudErr LoadConfig() = 0;
  virtual int64_t GetEffectiveSamplingPeriodNs(int64_t period) const;
  virtual void OnFifoSample(const FifoSample& sample) { (void)sample; }
  virtual vud::VudErr GetSensorNode(refcount::reffed_ptr<vud::VudRegistryNode>& node);

  vud::VudErr SetSamplingConfig(int64_t period_ns, int64_t batch_ns, uint8_t words_per_frame,
                                uint8_t slots_per_frame);
  vud::VudErr SetSamplingConfig(uint8_t words_per_frame);

  bool IsFifoConsumer() const { return Fifo::IsSensorTypeSupported(type_); }
  UpdateKind ProbeUpdateRequired() const {
    return config_changed_ ? UpdateKind::kRestart : UpdateKind::kNone;
  }
  vud::VudErr RunOnPauseAfe() { return OnPauseAfe(); }
  vud::VudErr RunOnPreResetAfe() { return OnPreResetAfe(); }
  vud::VudErr RunOnResumeAfe();
  vud::VudErr RunOnLiveUpdateAfe() { return OnLiveUpdateAfe(); }

  SensorType sensor_type() const { return type_; }
  const char* sensor_name() const { return name_; }
  Device* device() const { return device_; }
  bool config_changed() const { return config_changed_; }
  bool ignore_fifo_samples() const { return ignore_fifo_samples_; }
  int64_t requested_period_ns() const { return requested_period_ns_; }

  // Converts an ADC code to mV at `gain`.
  static float ConvertAdcToMilliVolts(int32_t code, float gain) {
    return static_cast<float>(code) * 1000.0f * 5.722049e-07f / gain;
  }

 protected:
  void OnConfigurationChange(const char* path) override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;
  vud::VudErr ReloadConfig();

 private:
  SensorType type_;
  const char* name_;
  std::string_view node_name_;
  Device* device_ = nullptr;
  bool config_changed_ = false;
  bool ignore_fifo_samples_ = false;
  int64_t requested_period_ns_ = 0;
};

}  // namespace vek::sensors::afe::ti
