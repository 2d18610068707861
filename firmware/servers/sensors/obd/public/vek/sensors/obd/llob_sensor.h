#pragma once

// The "Low latency off body detect" sensor (framework type 50, registry
// node "/algo/obd"): an on-change sensor that publishes 1.0 when the watch
// is worn and 0.0 when it is not, as its decision algorithm (behind the
// LlobWrapper's overrides) decides. It owns the accelerometer, Continuous
// EDA, PPG and PPG-controller clients, turns their samples into the
// algorithm's inputs, switches the LEDs and the cEDA measurement on the
// algorithm's request, runs its enforce-cEDA timer, and reports the cEDA
// values in buckets every 900 s.
//
// Everything runs on the sensor's worker: client callbacks, timers and the
// framework's calls.

#include <bitset>
#include <cstdint>
#include <optional>

#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/eda/ceda.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/obd/llob_algo_base.h"
#include "vek/sensors/obd/llob_parts.h"
#include "vek/sensors/obd/llob_wrapper.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/sensor_names.h"
#include "vud/vud_time.h"

namespace vek::sensors::obd {

namespace internal {
// Readers of the sensor's u8 keys; a failed read logs and gives false / 0.
namespace Util {
ForcedState GetForcedState(const char* tag, vud::VudRegistryNode* node);
bool GetRunWhileForced(const char* tag, vud::VudRegistryNode* node);
bool GetDebugMode(const char* tag, vud::VudRegistryNode* node);
bool GetOverrideCharger(const char* tag, vud::VudRegistryNode* node);
bool GetPowerTesting(const char* tag, vud::VudRegistryNode* node);
bool IsChargerOnline(const char* tag, vud::VudRegistryNode* node);
void CancelRunningTimer(const char* tag, refcount::reffed_ptr<vud::VudTimer>& timer);
}  // namespace Util
}  // namespace internal

class CEdaClient : public ClientBase<DefaultClientTraits<eda::CEdaSample>> {
 public:
  explicit CEdaClient(SampleCallback callback)
      : ClientBase(names::kContinuousEda, std::move(callback), 0) {}
};

class LlobSensor : public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 50;
  static constexpr char kRegistryPath[] = "/algo/obd";

  struct Config {
    float ir_ppg_scale;
    internal::LlobAlgoBase& algorithm;
    LlobCedaValueTelemetry& telemetry;
  };

  explicit LlobSensor(const Config& config);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  void Deinit() override;
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  // The wrapper's callbacks.
  void OnDecisionCallback(LowLatencyObdDecision decision);
  vud::VudErr StartClients();
  vud::VudErr StopClients();
  void OnLedRequestCallback(const common::LedRequest& request);
  void OnCedaRequestCallback(common::CedaRequestType type);
  void OnStartTimerCallback(common::TimerType type, uint64_t duration_ns);
  void OnStopTimerCallback(common::TimerType type);
  void OnOperationIdSwitch(void* context, afe::OperationId op);

  internal::LlobWrapper& wrapper() { return wrapper_; }
  bool clients_started() const { return clients_started_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  void OnAccelInput(imu::AccelClient::Iterator* it);
  void OnCEdaInput(CEdaClient::Iterator* it);
  void OnPpgInput(afe::PpgClient::Iterator* it);
  void OnPpgControllerInput(afe::PpgControllerClient::Iterator* it);
  vud::VudErr StartCedaClient();
  void StopCedaTelemetry();
  static void OnEnforceCedaTimer(void* ctx);
  static void OnTelemetryFlushTimer(void* ctx);
  bool ReadPpgChannel(size_t channel, const vud::VudSampleEventNew& event, int32_t& led,
                      int32_t& ambient);

  float ir_ppg_scale_;
  internal::LlobAlgoBase& algorithm_;
  LlobCedaValueTelemetry& telemetry_;
  internal::LlobWrapper wrapper_;
  imu::AccelClient accel_client_;
  CEdaClient ceda_client_;
  afe::PpgClient ppg_client_;
  afe::PpgControllerClient ppg_controller_client_;
  common::LedManager led_manager_;
  bool clients_started_ = false;
  std::optional<size_t> ir_a_;
  std::optional<size_t> ir_b_;
  std::optional<size_t> green_a_;
  std::optional<size_t> green_b_;
  std::bitset<24> green_phases_;
  uint32_t op_switch_handle_ = 0;
  bool op_switch_registered_ = false;
  std::optional<bool> charger_online_;
  refcount::reffed_ptr<vud::VudTimer> enforce_ceda_timer_;
  refcount::reffed_ptr<vud::VudTimer> telemetry_flush_timer_;
};

// The board's cEDA value report: the nine counters in a log line and the
// cEDA value atom (source 2).
void ReportCedaValues(const LlobCedaValueTelemetry::Atom& atom);

}  // namespace vek::sensors::obd
