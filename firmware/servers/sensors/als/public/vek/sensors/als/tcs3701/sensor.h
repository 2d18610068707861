#pragma once

// "Ambient Light Sensor" (type 9, "AMS"): owns the chain except the chip
// driver (sampling configuration and controller with the watchdog, the
// registry loader, the lux pipeline, the telemetry and the low-light log),
// starts and stops the chip, runs its own timer in timer sampling, takes
// display updates as request 1001 and publishes every processed sample;
// its on-change reporter suppresses insignificant lux changes. The chip
// manager and controller of "/dev/tcs3701" come with it. Everything runs
// on the sensor's worker.

#include <array>
#include <cstdint>

#include "vek/sensors/als/lux.h"
#include "vek/sensors/als/registry_config.h"
#include "vek/sensors/als/sampling.h"
#include "vek/sensors/als/tcs3701/device.h"
#include "vek/sensors/als/telemetry.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_sample_reporter.h"
#include "vud/vud_time.h"

namespace vek::sensors::als {

inline constexpr char kFacCalPath[] = "/fac_cal/dev/tcs3701/0";

class AmbientLightSensor : public HwSensorBase {
 public:
  AmbientLightSensor(const FixedConfig& fixed, const BrightnessConfigTables& tables);
  ~AmbientLightSensor() override;

  using SensorBase::Init;
  vud::VudErr Init(Device* device, vud::VudRegistryNode* node);
  void Deinit() override;

  vud::VudErr ProcessReq(vud::VudServerReq* req) override;
  vud::VudErr CreateOnChangeSampleReporter(
      refcount::reffed_ptr<vud::VudSampleReporter>* out) override;
  uint32_t GetDataVectorSize() override { return kAlsValueCount; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override;
  pw::span<const RegisterRange> GetDumpableRegisters() const override;

  vud::VudErr RestartSampling();
  vud::VudErr UpdateConfiguration();
  vud::VudErr ProcessDisplayUpdate(uint8_t status, uint16_t brightness, uint16_t refresh_rate);
  Device::Callbacks GetDeviceCallbacks();
  SamplePostProcessAction ProcessRawSample(const tcs3701::AlsColorRawSample& raw, uint64_t time_ns);
  vud::VudErr PublishSample(const Sample& s);

  bool sampling() const { return sampling_; }
  const SamplingConfig& sampling_config() const { return config_; }
  SamplingConfig& mutable_sampling_config() { return config_; }
  Telemetry& telemetry() { return telemetry_; }
  Watchdog& watchdog() { return watchdog_; }
  Filter& filter() { return filter_; }
  SamplingController& controller_ref() { return controller_; }
  const Sample& last_published() const { return last_published_; }
  uint32_t published_count() const { return published_; }
  // Told of every published sample (tests and tools).
  void SetPublishObserver(pw::Function<void(const Sample&)> observer) {
    observer_ = std::move(observer);
  }

 protected:
  void OnConfigurationChange(const char* path) override;

 private:
  class Timer final : public WatchdogTimer {
   public:
    explicit Timer(AmbientLightSensor& s) : sensor_(s) {}
    vud::VudErr Arm(uint64_t period_ns, pw::Function<void()> expiry) override;
    void Cancel() override;
    void Release();

   private:
    static void OnExpiry(void* ctx);
    AmbientLightSensor& sensor_;
    pw::Function<void()> expiry_;
    refcount::reffed_ptr<vud::VudTimer> timer_;
  };

  vud::VudErr ConfigureSamplingTimer();
  void CancelSamplingTimer();
  uint8_t GetActiveFilterWindowSize() const;
  vud::VudErr OnWatchdogTimer();
  static void OnSamplingTimer(void* ctx);
  static void OnPushTimer(void* ctx);
  void OnBodyBatch(obd::LowLatencyOffBodyDetectClient::Iterator* it);

  Device* device_ = nullptr;
  const FixedConfig& fixed_;
  SamplingConfig config_;
  SamplingController controller_;
  RegistryConfigLoader loader_;
  FilterConfig filter_config_;
  Filter filter_;
  LightCalculator calculator_;
  SampleProcessor processor_;
  Telemetry telemetry_;
  LogManager log_manager_;
  Timer watchdog_timer_{*this};
  Watchdog watchdog_;
  refcount::reffed_ptr<vud::VudTimer> sampling_timer_;
  refcount::reffed_ptr<vud::VudTimer> push_timer_;
  obd::LowLatencyOffBodyDetectClient obd_client_;
  bool sampling_ = false;
  Sample last_published_;
  pw::Function<void(const Sample&)> observer_;
  uint32_t published_ = 0;
};

// The reporter: the first sample, a drop to exactly 0 lux, or a
// significant change (both the lux and the slow lux beyond the thresholds).
class OnChangeLuxSampleReporter : public vud::VudOnChangeSampleReporter {
 public:
  explicit OnChangeLuxSampleReporter(const SamplingConfig& config) : config_(config) {}
  bool ShouldReportNewEvent(const vud::VudSampleEventNew& event) override;
  vud::VudErr PostProcessSampleEvents(vud::VudSampleEventBatchNew* batch) override;

 private:
  const SamplingConfig& config_;
  std::array<float, kAlsValueCount> last_{};
  bool has_last_ = false;
};

namespace tcs3701 {

class DeviceController : public DeviceControllerBase {
 public:
  DeviceController(AmbientLightSensor& sensor, const FixedConfig& fixed, ContextFactory&& factory);
  vud::VudErr CreateDevice(refcount::reffed_ptr<vud::VudDevice>* out) override;

 private:
  AmbientLightSensor& sensor_;
  const FixedConfig& fixed_;
  I2cIoImpl io_;
  RetryableIoBase retry_io_{io_};
  imu::VudInterrupt interrupt_{kInterruptRegistryPropName, vud::kVudIntrTriggerRisingEdge};
};

class DeviceMgrImpl : public DeviceMgrBase {
 public:
  DeviceMgrImpl(const FixedConfig& fixed, const BrightnessConfigTables& tables);
  vud::VudErr Init() override;
  vud::VudErr Deinit() override;
  vud::VudDeviceController* GetController() override { return controller_.get(); }
  AmbientLightSensor& sensor() { return sensor_; }
  vud::VudErr OnInitDerived(DeviceBase* device);

 protected:
  DeviceControllerBase* GetControllerBase() override { return controller_.get(); }

 private:
  const FixedConfig& fixed_;
  AmbientLightSensor sensor_;
  refcount::reffed_ptr<DeviceController> controller_;
};

}  // namespace tcs3701
}  // namespace vek::sensors::als
