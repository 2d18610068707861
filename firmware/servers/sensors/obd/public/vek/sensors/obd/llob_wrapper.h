#pragma once

// Between the off-body sensor and its algorithm: applies the registry
// overrides (sensor enabled, forced state, charger online with its
// override, power testing, run while forced), decides when the sensor's
// clients and LEDs may run, suppresses repeated decisions and forwards the
// algorithm's requests. Everything runs on the sensor's worker.

#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "vek/sensors/obd/llob_algo_base.h"
#include "vek/sensors/obd/llob_types.h"
#include "vud/vud_err.h"

namespace vek::sensors::obd::internal {

class LlobWrapper {
 public:
  struct Callbacks {
    pw::Function<void(LowLatencyObdDecision)> decision;
    pw::Function<void(const common::LedRequest&)> led_request;
    pw::Function<void(common::CedaRequestType)> ceda_request;
    pw::Function<void(common::TimerType, uint64_t)> start_timer;
    pw::Function<void(common::TimerType)> stop_timer;
    pw::Function<vud::VudErr()> start_clients;
    pw::Function<vud::VudErr()> stop_clients;
  };

  // Binds itself to the algorithm's callbacks (`algorithm` may be null).
  LlobWrapper(LlobAlgoBase* algorithm, Callbacks callbacks);

  bool CanStartClients() const;
  LowLatencyObdDecision GetDecision() const;

  void OnConfigurationChange();
  void OnStartSensor();
  void OnStopSensor();
  void SetEnabled(bool enabled);
  void SetChargerOnline(bool online);
  void SetForcedState(ForcedState state);
  void SetOverrideCharger(bool override_charger);
  void SetPowerTesting(bool power_testing);
  void SetRunWhileForced(bool run);
  void SetDebugMode(bool debug);
  void SetEcgActive(bool active);

  // Algorithm callbacks.
  void OnDecisionCallback(LowLatencyObdDecision decision);
  void OnLedRequestCallback(const common::LedRequest& request);
  void OnCedaRequestCallback(common::CedaRequestType type);

  // Sensor data, to the algorithm.
  void OnAccelData(const common::AccelData& data);
  void OnCedaData(const common::CedaData& data);
  void OnPpgData(const common::PpgData& data);
  void OnPpgControllerData(const common::PpgControllerData& data);
  void OnCedaUnavailable();
  void OnTimerExpire(common::TimerType type);

  bool started() const { return started_; }
  bool enabled() const { return enabled_; }
  bool charger_online() const { return charger_online_; }
  ForcedState forced_state() const { return forced_state_; }
  std::optional<LowLatencyObdDecision> last_decision() const { return last_decision_; }

 private:
  void InvokeCallbackIfNewDecision(LowLatencyObdDecision decision);
  void SendDecision(LowLatencyObdDecision decision);

  bool charger_online_ = false;
  bool started_ = false;
  bool enabled_ = false;
  bool run_while_forced_ = false;
  Callbacks callbacks_;
  ForcedState forced_state_ = ForcedState::kNone;
  bool override_charger_ = false;
  bool power_testing_ = false;
  LlobAlgoBase* algorithm_;
  std::optional<LowLatencyObdDecision> last_decision_;
};

}  // namespace vek::sensors::obd::internal
