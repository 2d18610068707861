#pragma once

// The barometer's framework sensors: "Pressure Sensor" (type 4, hPa) and
// "Pressure Temperature Sensor" (type 5, degrees Celsius), the statistics
// row named by the chip's serial number ("barometer_stat"), the six-hourly
// barometer statistics atom, and the chip manager and controller of
// "/dev/cdpb22". Everything runs on the device worker.

#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/barometer/cdpb22/device.h"
#include "vek/sensors/barometer/client.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/sensor_usage_logger.h"

namespace vek::sensors::barometer::cdpb22 {

inline constexpr char kVendor[] = "Goermicro";
inline constexpr uint64_t kTelemetryPeriodMs = 21'600'000;
inline constexpr RegisterRange kRegDumpRanges[] = {{0, 0x00, 3},  {0, 0x03, 3}, {0, 0x06, 8},
                                                   {0, 0x10, 18}, {0, 0x22, 3}, {0, 0x25, 4}};

class Sensor : public HwSensorBase {
 public:
  Sensor(const char* name, vud::VudSensorType type, float max_range, float resolution,
         const char* child, SensorType channel, const DeviceConfig& config, bool telemetry);

  using SensorBase::Init;
  virtual vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  virtual vud::VudErr OnSample(const Sample& s) = 0;

  bool IsAvailable() const override { return device_ != nullptr; }
  uint32_t GetDataVectorSize() override { return 1; }
  pw::span<const RegisterRange> GetDumpableRegisters() const override { return kRegDumpRanges; }
  vud::VudErr FlushAndStopSensor(SensorType type);
  vud::VudErr ProcessSensorMode(int32_t operation, int32_t& status) override;
  uint32_t published() const { return published_; }
  // Told of every published sample (tests and tools).
  void SetPublishObserver(pw::Function<void(const Sample&)> observer) {
    observer_ = std::move(observer);
  }

 protected:
  void OnConfigurationChange(const char* path) override;
  vud::VudErr Publish(const Sample& s);

  Device* device_ = nullptr;
  const char* child_;
  SensorType channel_;
  uint32_t published_ = 0;
  pw::Function<void(const Sample&)> observer_;
};

class PressureSensor : public Sensor {
 public:
  // `telemetry_timer`: the base's hourly timer runs the six-hour check.
  explicit PressureSensor(const DeviceConfig& config, bool telemetry_timer = true);

  vud::VudErr Init(Device* device, vud::VudRegistryNode* node) override;
  void Deinit() override;
  vud::VudErr OnSample(const Sample& s) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  vud::VudErr LoadFactoryCalibration(const char* path);
  // The base's hourly telemetry timer: the statistics atom once six hours
  // have passed since the last (ReportTelemetry with the time).
  void TelemetryTimeoutHandler() override;
  void ReportTelemetry(uint64_t now_ms);
  uint64_t last_report_ms() const { return last_report_ms_; }

 private:
  vud::VudRegistryNode* node_ = nullptr;
  uint64_t last_report_ms_ = 0;
  // Made at Init and released at Deinit with its report timer.
  std::optional<telemetry::SensorUsageLogger> usage_;
};

class TempSensor : public Sensor {
 public:
  explicit TempSensor(const DeviceConfig& config);
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node) override;
  vud::VudErr OnSample(const Sample& s) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
};

class DeviceController : public DeviceControllerBase {
 public:
  DeviceController(const DeviceConfig& config, ContextFactory&& factory);
  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;

 private:
  const DeviceConfig& config_;
  I2cIoImpl io_;
  RetryableIoBase retry_io_{io_};
};

class DeviceMgrImpl : public DeviceMgrBase {
 public:
  explicit DeviceMgrImpl(const DeviceConfig& config);
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  PressureSensor& pressure() { return pressure_; }
  TempSensor& temperature() { return temperature_; }
  vud::VudErr OnInitDerived(DeviceBase* device);
  void DeinitSensors();

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  const DeviceConfig& config_;
  PressureSensor pressure_;
  TempSensor temperature_;
  refcount::reffed_ptr<DeviceController> controller_;
};

}  // namespace vek::sensors::barometer::cdpb22
