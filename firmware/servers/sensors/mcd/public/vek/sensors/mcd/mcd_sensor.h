#pragma once

// "Misaligned Charger Detection" (framework type 73, registry node
// "/algo/mcd"): an on-change sensor that runs the misaligned-charger
// detection while the watch is off the wrist and not charging, on the
// accelerometer and magnetometer, and publishes its events (1 detected, 2
// not detected) once each. It follows the off-body sensor through its
// client, the charger through "/settings", the magnetometer's calibration
// accuracy through its transform configuration. Runs on the sensor's
// worker.

#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "vek/sensors/client_base.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/mag/types.h"
#include "vek/sensors/mcd/mcd_wrapper.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_time.h"

namespace vek::sensors::mcd {

class MisalignedChargerDetectionSensor : public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 73;
  static constexpr char kName[] = "Misaligned Charger Detection";
  static constexpr char kVendor[] = "Norvale";
  static constexpr char kRegistryPath[] = "/algo/mcd";
  static constexpr uint64_t kTelemetryFlushNs = 900'000'000'000ull;
  static constexpr int kSkipSecondsAfterCharging = 5;

  struct Config {
    uint32_t mag_rate_hz = 5;
    std::optional<uint32_t> accel_rate_hz = 5;
    std::optional<uint32_t> linear_accel_rate_hz;
    std::optional<uint64_t> mag_client_timeout_ticks;
    const MisalignedChargerDetectionWrapper::Config* wrapper_config = nullptr;
    pw::Function<bool()> haptics_active;
    MisalignedChargerDetectionTelemetry* telemetry = nullptr;
  };

  MisalignedChargerDetectionSensor(McdAlgoBase& algo, Config&& config);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  // Inputs (public for the tests, which feed them as the clients would).
  void OnLlobDecision(bool on_body);
  void OnAccelerationSample(uint64_t t, float x, float y, float z);
  void OnMagSample(uint64_t t, float x, float y, float z);
  void OnMagAccuracy(uint8_t accuracy);
  void OnChargerOnlineChanged(bool online);
  void OnMisalignedChargerEventCallback(MisalignedChargerEvent event);

  MisalignedChargerDetectionWrapper& wrapper() { return wrapper_; }
  bool enabled_state() const { return enabled_; }
  bool charger_online() const { return charger_online_; }
  bool mag_clients_started() const { return accel_mag_started_; }
  int mag_skip() const { return mag_skip_; }
  std::optional<MisalignedChargerEvent> last_published() const { return last_published_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  void EvaluateGatingConditions();
  void PublishEventIfNew(MisalignedChargerEvent event);
  vud::VudErr StartAccelAndMagClients();
  vud::VudErr StopAccelAndMagClients();
  vud::VudErr StopAllClients();
  void StartTelemetryFlushTimer();
  void StopTelemetryFlushTimer();
  static void OnTelemetryFlush(void* ctx);
  static void OnMagClientTimer(void* ctx);

  Config config_;
  MisalignedChargerDetectionWrapper wrapper_;
  imu::AccelClient accel_client_;
  linear_acceleration::LinearAccelerationClient linear_client_;
  obd::LowLatencyOffBodyDetectClient llob_client_;
  mag::MagClient mag_client_;
  TransformConfigClient transform_client_;
  bool clients_ready_ = false;
  bool enabled_ = false;
  bool charger_online_ = false;
  bool on_body_ = false;
  bool llob_started_ = false;
  bool accel_mag_started_ = false;
  uint8_t forced_state_ = 0;
  bool debug_mode_ = false;
  bool haptics_active_ = false;
  std::optional<MisalignedChargerEvent> last_published_;
  std::optional<uint8_t> last_mag_accuracy_;
  int mag_skip_ = 0;
  refcount::reffed_ptr<vud::VudTimer> flush_timer_;
  refcount::reffed_ptr<vud::VudTimer> mag_timer_;
};

}  // namespace vek::sensors::mcd
