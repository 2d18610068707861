#define PW_LOG_MODULE_NAME "LlobWrapper"

#include "vek/sensors/obd/llob_wrapper.h"

#include "pw_log/log.h"

namespace vek::sensors::obd::internal {

void LlobAlgoBase::SetDebugMode(bool enabled) {
  PW_LOG_INFO("debug_mode set to %d", enabled);
  debug_mode_ = enabled;
}

void LlobAlgoBase::SetPowerTesting(bool enabled) {
  PW_LOG_INFO("power_testing set to %d", enabled);
  power_testing_ = enabled;
}

LlobWrapper::LlobWrapper(LlobAlgoBase* algorithm, Callbacks callbacks)
    : callbacks_(std::move(callbacks)), algorithm_(algorithm) {
  if (algorithm_ == nullptr) return;
  algorithm_->SetCallbacks([this](LowLatencyObdDecision d) { OnDecisionCallback(d); },
                           [this](const common::LedRequest& r) { OnLedRequestCallback(r); },
                           [this](common::CedaRequestType t) { OnCedaRequestCallback(t); },
                           [this](common::TimerType t, uint64_t ns) {
                             if (callbacks_.start_timer) callbacks_.start_timer(t, ns);
                           },
                           [this](common::TimerType t) {
                             if (callbacks_.stop_timer) callbacks_.stop_timer(t);
                           });
}

bool LlobWrapper::CanStartClients() const {
  return enabled_ && !charger_online_ &&
         (power_testing_ || run_while_forced_ || forced_state_ == ForcedState::kNone);
}

LowLatencyObdDecision LlobWrapper::GetDecision() const {
  const bool forced_applies =
      !charger_online_ || (override_charger_ && forced_state_ != ForcedState::kNone);
  if (!forced_applies) return kDecisionOffBody;
  switch (forced_state_) {
    case ForcedState::kOnBody:
      return kDecisionOnBody;
    case ForcedState::kOffBody:
      return kDecisionOffBody;
    case ForcedState::kNone:
      break;
    default:
      return kDecisionUnknown;
  }
  if (power_testing_) return kDecisionOnBody;
  return algorithm_ != nullptr ? algorithm_->GetDecision() : kDecisionUnknown;
}

void LlobWrapper::OnConfigurationChange() {
  if (!enabled_) return;
  // Only a started sensor runs its clients and LEDs: a stopped one (or a
  // registry change before the first start) turns them off.
  if (started_ && CanStartClients()) {
    OnLedRequestCallback(common::kInitialLedRequest);
    if (callbacks_.start_clients) (void)callbacks_.start_clients();
  } else {
    if (callbacks_.led_request) callbacks_.led_request(common::kDisableLedsRequest);
    if (callbacks_.stop_clients) (void)callbacks_.stop_clients();
  }
}

void LlobWrapper::OnStartSensor() {
  if (started_) {
    PW_LOG_WARN("call to OnStartSensor() while started");
    return;
  }
  started_ = true;
  OnConfigurationChange();
  SendDecision(GetDecision());
}

void LlobWrapper::OnStopSensor() {
  if (!started_) {
    PW_LOG_WARN("call to OnStopSensor() while stopped");
    return;
  }
  started_ = false;
  OnConfigurationChange();
  last_decision_.reset();
}

void LlobWrapper::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  if (algorithm_ == nullptr) return;
  if (enabled) {
    algorithm_->Start();
  } else {
    algorithm_->Stop();
  }
}

void LlobWrapper::SetChargerOnline(bool online) {
  if (!enabled_) return;
  charger_online_ = online;
  if (algorithm_ != nullptr) {
    if (online) {
      algorithm_->Stop();
    } else {
      algorithm_->Start();
    }
  }
  if (started_) InvokeCallbackIfNewDecision(GetDecision());
}

void LlobWrapper::SetForcedState(ForcedState state) {
  if (!enabled_) return;
  if (state == forced_state_) {
    PW_LOG_DEBUG("forced_state already is: %d", static_cast<int>(state));
    return;
  }
  PW_LOG_INFO("Changing forced_state: %d -> %d", static_cast<int>(forced_state_),
              static_cast<int>(state));
  forced_state_ = state;
  if (started_) SendDecision(GetDecision());
}

void LlobWrapper::SetOverrideCharger(bool override_charger) {
  if (!enabled_ || override_charger == override_charger_) return;
  override_charger_ = override_charger;
  if (started_) InvokeCallbackIfNewDecision(GetDecision());
}

void LlobWrapper::SetPowerTesting(bool power_testing) {
  if (!enabled_ || power_testing == power_testing_) return;
  power_testing_ = power_testing;
  if (algorithm_ != nullptr) algorithm_->SetPowerTesting(power_testing);
  if (started_) InvokeCallbackIfNewDecision(GetDecision());
}

void LlobWrapper::SetRunWhileForced(bool run) {
  if (enabled_) run_while_forced_ = run;
}

void LlobWrapper::SetDebugMode(bool debug) {
  if (algorithm_ != nullptr) algorithm_->SetDebugMode(debug);
}

void LlobWrapper::SetEcgActive(bool active) {
  if (algorithm_ != nullptr) algorithm_->SetEcgActive(active);
}

void LlobWrapper::InvokeCallbackIfNewDecision(LowLatencyObdDecision decision) {
  if (last_decision_.has_value() && *last_decision_ == decision) {
    PW_LOG_DEBUG("Dropping duplicate decision");
    return;
  }
  last_decision_ = decision;
  if (callbacks_.decision) callbacks_.decision(decision);
}

void LlobWrapper::SendDecision(LowLatencyObdDecision decision) {
  last_decision_ = decision;
  if (callbacks_.decision) callbacks_.decision(decision);
}

void LlobWrapper::OnDecisionCallback(LowLatencyObdDecision decision) {
  if (!started_) {
    PW_LOG_DEBUG("call to OnDecisionCallback() while stopped");
    return;
  }
  if (forced_state_ != ForcedState::kNone) {
    PW_LOG_INFO("call to OnDecisionCallback() while forced_state is %d, ignoring",
                static_cast<int>(forced_state_));
    return;
  }
  if (power_testing_) {
    PW_LOG_INFO("call to OnDecisionCallback() while power_testing is %d, ignoring", power_testing_);
    return;
  }
  InvokeCallbackIfNewDecision(decision);
}

void LlobWrapper::OnLedRequestCallback(const common::LedRequest& request) {
  if (!started_) {
    PW_LOG_DEBUG("call to OnLedRequestCallback() while stopped");
    return;
  }
  if (callbacks_.led_request) callbacks_.led_request(request);
}

void LlobWrapper::OnCedaRequestCallback(common::CedaRequestType type) {
  if (type != common::CedaRequestType::kStop && !CanStartClients()) return;
  if (callbacks_.ceda_request) callbacks_.ceda_request(type);
}

void LlobWrapper::OnAccelData(const common::AccelData& data) {
  if (algorithm_ != nullptr) algorithm_->OnAccelData(data);
}
void LlobWrapper::OnCedaData(const common::CedaData& data) {
  if (algorithm_ != nullptr) algorithm_->OnCedaData(data);
}
void LlobWrapper::OnPpgData(const common::PpgData& data) {
  if (algorithm_ != nullptr) algorithm_->OnPpgData(data);
}
void LlobWrapper::OnPpgControllerData(const common::PpgControllerData& data) {
  if (algorithm_ != nullptr) algorithm_->OnPpgControllerData(data);
}
void LlobWrapper::OnCedaUnavailable() {
  if (algorithm_ != nullptr) algorithm_->OnCedaUnavailable();
}
void LlobWrapper::OnTimerExpire(common::TimerType type) {
  if (algorithm_ != nullptr) algorithm_->OnTimerExpire(type);
}

}  // namespace vek::sensors::obd::internal
