#define PW_LOG_MODULE_NAME "Llob"

#include "vek/sensors/obd/llob_sensor.h"

#include <cmath>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"

namespace vek::sensors::obd {
namespace {

constexpr char kTag[] = "LLOB";
constexpr char kSettingsPath[] = "/settings";
constexpr afe::PpgClientId kPpgClientId = 0;

constexpr int64_t kAccelPeriodNs = 20000000;
constexpr int64_t kAccelLatencyNs = 400000000;
constexpr int64_t kAfePeriodNs = 40000000;
constexpr int64_t kAfeLatencyNs = 200000000;

// Channel information: usage bits, LED kinds and photodiode masks.
constexpr uint32_t kUsageWearDetection = 1u << 0;
constexpr uint8_t kLedGreen = 0;
constexpr uint8_t kLedInfrared = 2;
constexpr uint8_t kPdMaskA = 3;
constexpr uint8_t kPdMaskB = 12;
// Bits of the operation's sensor mask.
constexpr uint8_t kSensorMaskEcg = 1u << 2;
constexpr uint8_t kSensorMaskGsr = 1u << 4;

// Controller samples: the phase, then the values the green scale uses.
constexpr size_t kControllerPhase = 0;
constexpr size_t kControllerFirst = 1;
constexpr size_t kControllerSecond = 2;
constexpr size_t kControllerThird = 4;

constexpr int64_t kTelemetryTimeMsDivisor = 1000000;
constexpr int32_t kWristStateVersion = 2;
constexpr int32_t kCedaTelemetrySource = 2;

ClientDefaultConfig StartConfig(int64_t period_ns, int64_t latency_ns) {
  ClientDefaultConfig config;
  config.sampling_period_ns = period_ns;
  config.max_latency_ns = latency_ns;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  return config;
}

uint8_t ReadU8(const char* tag, vud::VudRegistryNode* node, const char* key, bool& ok) {
  uint8_t value = 0;
  const vud::VudErr err = node != nullptr ? node->GetPropValue(key, &value) : vud::kErrInvalidArg;
  ok = err == vud::kErrNone;
  if (!ok) PW_LOG_WARN("%s: failed to load %s setting, err %d", tag, key, static_cast<int>(err));
  return ok ? value : 0;
}

}  // namespace

namespace internal::Util {

ForcedState GetForcedState(const char* tag, vud::VudRegistryNode* node) {
  bool ok = false;
  const uint8_t v = ReadU8(tag, node, "forced_state", ok);
  if (v == static_cast<uint8_t>(ForcedState::kOffBody)) return ForcedState::kOffBody;
  if (v == static_cast<uint8_t>(ForcedState::kOnBody)) return ForcedState::kOnBody;
  return ForcedState::kNone;
}
bool GetRunWhileForced(const char* tag, vud::VudRegistryNode* node) {
  bool ok = false;
  return ReadU8(tag, node, "run_while_forced", ok) != 0;
}
bool GetDebugMode(const char* tag, vud::VudRegistryNode* node) {
  bool ok = false;
  return ReadU8(tag, node, "debug_mode", ok) != 0;
}
bool GetOverrideCharger(const char* tag, vud::VudRegistryNode* node) {
  bool ok = false;
  return ReadU8(tag, node, "override_charger", ok) != 0;
}
bool GetPowerTesting(const char* tag, vud::VudRegistryNode* node) {
  bool ok = false;
  return ReadU8(tag, node, "power_testing", ok) != 0;
}
bool IsChargerOnline(const char* tag, vud::VudRegistryNode* node) {
  bool ok = false;
  const bool online = ReadU8(tag, node, "charger_online", ok) != 0;
  if (ok) PW_LOG_INFO("%s: charger_online = %d", tag, online);
  return online;
}
void CancelRunningTimer(const char* tag, refcount::reffed_ptr<vud::VudTimer>& timer) {
  if (timer == nullptr) return;
  PW_LOG_DEBUG("%s: Cancelling Running Timer", tag);
  timer->Cancel();
  timer = nullptr;
}

}  // namespace internal::Util

void ReportCedaValues(const LlobCedaValueTelemetry::Atom& a) {
  PW_LOG_INFO(
      "cEDA values = 0_0.1: %d 0.1_0.5: %d 0.5_1: %d 1_3: %d 3_5: %d 5_10: %d 10_15: %d "
      "15_20: %d 20+: %d",
      static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
      static_cast<int>(a[3]), static_cast<int>(a[4]), static_cast<int>(a[5]),
      static_cast<int>(a[6]), static_cast<int>(a[7]), static_cast<int>(a[8]));
  std::array<int32_t, 10> fields{kCedaTelemetrySource};
  for (size_t i = 0; i < a.size(); ++i) fields[i + 1] = static_cast<int32_t>(a[i]);
  morvel::sensors::TelemetryWrapper::LogLlobCedaValueReported(fields);
}

LlobSensor::LlobSensor(const Config& config)
    : OnChangeSensorBase(names::kLowLatencyOffBody, "Norvale", kType, 1.0f,
                         /*skip_reconfiguration=*/false),
      ir_ppg_scale_(config.ir_ppg_scale),
      algorithm_(config.algorithm),
      telemetry_(config.telemetry),
      wrapper_(&config.algorithm,
               internal::LlobWrapper::Callbacks{
                   [this](LowLatencyObdDecision d) { OnDecisionCallback(d); },
                   [this](const common::LedRequest& r) { OnLedRequestCallback(r); },
                   [this](common::CedaRequestType t) { OnCedaRequestCallback(t); },
                   [this](common::TimerType t, uint64_t ns) { OnStartTimerCallback(t, ns); },
                   [this](common::TimerType t) { OnStopTimerCallback(t); },
                   [this] { return StartClients(); }, [this] { return StopClients(); }}),
      accel_client_([this](imu::AccelClient::Iterator* it) { OnAccelInput(it); }),
      ceda_client_([this](CEdaClient::Iterator* it) { OnCEdaInput(it); }),
      ppg_client_([this](afe::PpgClient::Iterator* it) { OnPpgInput(it); }),
      ppg_controller_client_(
          [this](afe::PpgControllerClient::Iterator* it) { OnPpgControllerInput(it); }, 0),
      led_manager_(
          [this](uint32_t id, const common::LedManager::LedChannel* channels, uint32_t count) {
            std::array<afe::LedChannel, 4> out{};
            for (uint32_t i = 0; i < count && i < out.size(); ++i) {
              out[i] = {channels[i].led_type, channels[i].category_mask};
            }
            return ppg_client_.SetLedChannels(id, out.data(), count);
          }) {}

vud::VudErr LlobSensor::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  if ((err = accel_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init accel client", static_cast<int>(err));
    return err;
  }
  if ((err = ceda_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ceda client", static_cast<int>(err));
    return err;
  }
  if ((err = ppg_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ppg client", static_cast<int>(err));
    return err;
  }
  if ((err = ppg_controller_client_.Init(worker())) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to init ppg controller client", static_cast<int>(err));
    return err;
  }
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("RegisterConfigurationListener() failed, err %d", static_cast<int>(err));
  }
  return vud::kErrNone;
}

void LlobSensor::Deinit() {
  (void)StopClients();
  internal::Util::CancelRunningTimer(kTag, enforce_ceda_timer_);
  internal::Util::CancelRunningTimer(kTag, telemetry_flush_timer_);
  ppg_controller_client_.Deinit();
  ppg_client_.Deinit();
  ceda_client_.Deinit();
  accel_client_.Deinit();
  SensorBase::Deinit();
}

vud::VudErr LlobSensor::StartSampling() {
  OnConfigurationChange(nullptr);
  // The charger's state as it is at start.
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  if (!charger_online_.has_value() &&
      vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings) == vud::kErrNone) {
    charger_online_ = internal::Util::IsChargerOnline(kTag, settings.get());
    wrapper_.SetChargerOnline(*charger_online_);
  }
  wrapper_.OnStartSensor();
  return vud::kErrNone;
}

vud::VudErr LlobSensor::StopSampling() {
  wrapper_.OnStopSensor();
  return vud::kErrNone;
}

void LlobSensor::OnConfigurationChange(const char* path) {
  (void)path;
  refcount::reffed_ptr<vud::VudRegistryNode> found;
  vud::VudRegistryNode* node = nullptr;
  if (vud::VudRegistryMgr::FindNodeByPath(kRegistryPath, &found) == vud::kErrNone) {
    node = found.get();
  }
  PW_LOG_INFO("got call to OnConfigurationChange, enabled: %d", enabled());
  const ForcedState forced = internal::Util::GetForcedState(kTag, node);
  const bool run_while_forced = internal::Util::GetRunWhileForced(kTag, node);
  wrapper_.SetEnabled(enabled());
  wrapper_.SetForcedState(forced);
  wrapper_.SetDebugMode(internal::Util::GetDebugMode(kTag, node));
  wrapper_.SetOverrideCharger(internal::Util::GetOverrideCharger(kTag, node));
  wrapper_.SetRunWhileForced(run_while_forced);
  wrapper_.SetPowerTesting(internal::Util::GetPowerTesting(kTag, node));
  wrapper_.OnConfigurationChange();
}

void LlobSensor::OnSettingsChange(vud::VudRegistryEvent* event) {
  vud::VudRegistryNode* node = event != nullptr ? event->node() : nullptr;
  if (node == nullptr) {
    PW_LOG_ERROR("fatal error: null node event detected");
    return;
  }
  const bool online = internal::Util::IsChargerOnline(kTag, node);
  if (charger_online_.has_value() && *charger_online_ == online) return;
  charger_online_ = online;
  wrapper_.SetChargerOnline(online);
  wrapper_.OnConfigurationChange();
}

void LlobSensor::OnDecisionCallback(LowLatencyObdDecision decision) {
  if (!enabled()) return;
  if (decision == kDecisionUnknown) {
    PW_LOG_INFO("Dropping LLOB \"Unknown\" decision");
    return;
  }
  const uint64_t now = vud::VudGetCurrentTimeNs();
  morvel::sensors::TelemetryWrapper::LogWristStateChanged(
      static_cast<int64_t>(now) / kTelemetryTimeMsDivisor, decision, 1.0f, kWristStateVersion);
  const float value = static_cast<float>(decision);
  PW_LOG_INFO("Got decision: %.1f, calling ProcessSampleEvent", static_cast<double>(value));
  const vud::VudErr err =
      ProcessSampleEvent(&value, 1, now, static_cast<vud::VudSampleAccuracy>(0), false);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to process sample: %d", static_cast<int>(err));
}

vud::VudErr LlobSensor::StartCedaClient() {
  const vud::VudErr err = ceda_client_.Start(StartConfig(kAfePeriodNs, kAfeLatencyNs));
  if (err != vud::kErrNone) return err;
  const vud::VudErr timer_err = vud::VudTimer::AddTimer(
      LlobCedaValueTelemetry::kFlushPeriodNs, vud::VudTimer::kPeriodic, worker(),
      &LlobSensor::OnTelemetryFlushTimer, this, &telemetry_flush_timer_);
  if (timer_err != vud::kErrNone) {
    telemetry_flush_timer_ = nullptr;
    PW_LOG_ERROR("Error code %d stopping ceda telemetry flush timer", static_cast<int>(timer_err));
  }
  return vud::kErrNone;
}

void LlobSensor::StopCedaTelemetry() {
  internal::Util::CancelRunningTimer(kTag, telemetry_flush_timer_);
  telemetry_.Flush();
}

vud::VudErr LlobSensor::StartClients() {
  if (clients_started_) {
    PW_LOG_DEBUG("clients already started");
    return vud::kErrNone;
  }
  PW_LOG_INFO("start clients");
  vud::VudErr err = accel_client_.Start(StartConfig(kAccelPeriodNs, kAccelLatencyNs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start accel", static_cast<int>(err));
    return err;
  }
  if (algorithm_.IsCedaSupported() && !ceda_client_.started()) {
    err = StartCedaClient();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to start ceda", static_cast<int>(err));
      return err;
    }
  }
  err = ppg_controller_client_.Start(StartConfig(kAfePeriodNs, kAfeLatencyNs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start ppg controller", static_cast<int>(err));
    return err;
  }
  if (!op_switch_registered_) {
    err = ppg_client_.AddOperationSwitchCallback(
        [this](void* context, afe::OperationId op) { OnOperationIdSwitch(context, op); }, this,
        op_switch_handle_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to add operation switch callback", static_cast<int>(err));
      return err;
    }
    op_switch_registered_ = true;
  }
  err = ppg_client_.Start(StartConfig(kAfePeriodNs, kAfeLatencyNs));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start ppg", static_cast<int>(err));
    return err;
  }
  clients_started_ = true;
  return vud::kErrNone;
}

vud::VudErr LlobSensor::StopClients() {
  if (!clients_started_) {
    PW_LOG_DEBUG("Call to StopClients, but clients already stopped");
    return vud::kErrNone;
  }
  PW_LOG_INFO("Stopping clients");
  bool failed = false;
  vud::VudErr err = accel_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error %d stopping accel", static_cast<int>(err));
    failed = true;
  }
  if (algorithm_.IsCedaSupported() && ceda_client_.started()) {
    err = ceda_client_.Stop();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Error %d stopping ceda", static_cast<int>(err));
      failed = true;
    }
    StopCedaTelemetry();
  }
  if (op_switch_registered_) {
    err = ppg_client_.RemoveOperationSwitchCallback(op_switch_handle_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Error %d removing operataion switch callback", static_cast<int>(err));
      failed = true;
    }
    op_switch_registered_ = false;
  }
  err = ppg_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error %d stopping ppg", static_cast<int>(err));
    failed = true;
  }
  ir_a_.reset();
  ir_b_.reset();
  green_a_.reset();
  green_b_.reset();
  green_phases_.reset();
  if (ppg_client_.SetGsrEnforce(kPpgClientId, false) != vud::kErrNone) {
    PW_LOG_ERROR("Failed to disable Gsr Enforce");
    failed = true;
  }
  err = ppg_controller_client_.Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error %d stopping ppg controller", static_cast<int>(err));
    failed = true;
  }
  if (failed) return vud::kErrInternal;
  clients_started_ = false;
  return vud::kErrNone;
}

void LlobSensor::OnLedRequestCallback(const common::LedRequest& request) {
  const vud::VudErr err = led_manager_.UpdateLedState(request);
  if (err != vud::kErrNone) PW_LOG_ERROR("Error %d updating led state", static_cast<int>(err));
}

void LlobSensor::OnCedaRequestCallback(common::CedaRequestType type) {
  PW_LOG_INFO("OnCedaRequestCallback: %d", static_cast<int>(type));
  switch (type) {
    case common::CedaRequestType::kStart:
    case common::CedaRequestType::kStartRequired:
      if (ceda_client_.started()) {
        PW_LOG_DEBUG("Call to start ceda client but already started");
      } else {
        const vud::VudErr err = StartCedaClient();
        if (err != vud::kErrNone) {
          PW_LOG_ERROR("Error %d starting ceda client", static_cast<int>(err));
          return;
        }
      }
      break;
    case common::CedaRequestType::kStop:
      if (ceda_client_.started()) {
        const vud::VudErr err = ceda_client_.Stop();
        if (err != vud::kErrNone) {
          PW_LOG_ERROR("Error %d stopping ceda client", static_cast<int>(err));
          return;
        }
        StopCedaTelemetry();
      }
      break;
    default:
      PW_LOG_ERROR("Unknown CedaRequestType: %d", static_cast<int>(type));
      return;
  }
  const vud::VudErr err =
      ppg_client_.SetGsrEnforce(kPpgClientId, type == common::CedaRequestType::kStartRequired);
  if (err != vud::kErrNone) PW_LOG_ERROR("Error %d setting gsr enforce", static_cast<int>(err));
}

void LlobSensor::OnStartTimerCallback(common::TimerType type, uint64_t duration_ns) {
  if (type != common::TimerType::kEnforceCeda) {
    PW_LOG_ERROR("Got request to start unsupported timer type: %d", static_cast<int>(type));
    return;
  }
  if (enforce_ceda_timer_ != nullptr) {
    const vud::VudErr err = enforce_ceda_timer_->Restart(duration_ns);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Error %d restarting enforce ceda timer", static_cast<int>(err));
    } else {
      PW_LOG_INFO("Restarted enforce ceda timer");
    }
    return;
  }
  const vud::VudErr err =
      vud::VudTimer::AddTimer(duration_ns, vud::VudTimer::kOneShot, worker(),
                              &LlobSensor::OnEnforceCedaTimer, this, &enforce_ceda_timer_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error: %d starting enforce ceda timer", static_cast<int>(err));
    enforce_ceda_timer_ = nullptr;
    return;
  }
  PW_LOG_INFO("Started enforce ceda timer");
}

void LlobSensor::OnStopTimerCallback(common::TimerType type) {
  if (type != common::TimerType::kEnforceCeda) {
    PW_LOG_ERROR("got request to stop unsupported timer type: %d", static_cast<int>(type));
    return;
  }
  if (enforce_ceda_timer_ == nullptr) return;
  internal::Util::CancelRunningTimer(kTag, enforce_ceda_timer_);
  PW_LOG_INFO("Stopped enforce ceda timer");
}

void LlobSensor::OnEnforceCedaTimer(void* ctx) {
  auto* self = static_cast<LlobSensor*>(ctx);
  PW_LOG_INFO("Enforce ceda timer expired");
  self->wrapper_.OnTimerExpire(common::TimerType::kEnforceCeda);
  internal::Util::CancelRunningTimer(kTag, self->enforce_ceda_timer_);
}

void LlobSensor::OnTelemetryFlushTimer(void* ctx) {
  PW_LOG_INFO("CEDA Telemetry Flush timer expired");
  static_cast<LlobSensor*>(ctx)->telemetry_.Flush();
}

void LlobSensor::OnOperationIdSwitch(void* context, afe::OperationId op) {
  (void)context;
  PW_LOG_INFO("Received OnOperationIdSwitch for %u", static_cast<unsigned>(op));
  ir_a_.reset();
  ir_b_.reset();
  green_a_.reset();
  green_b_.reset();
  green_phases_.reset();
  uint32_t count = 0;
  vud::VudErr err = ppg_client_.GetChannelCount(count);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to get ppg channel count, error: %d", static_cast<int>(err));
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    afe::PpgClient::ChannelInfo info;
    err = ppg_client_.GetChannelInfo(i, &info);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Failed to get ppg channel info for channel %d, error: %d", static_cast<int>(i),
                   static_cast<int>(err));
      continue;
    }
    if ((info.categories & kUsageWearDetection) == 0) continue;
    if (info.led_type == kLedInfrared) {
      if (info.pd_mask == kPdMaskB) {
        ir_b_ = i;
      } else if (info.pd_mask == kPdMaskA) {
        ir_a_ = i;
      } else {
        PW_LOG_WARN("unexpected pd_mask: %d", info.pd_mask);
      }
    } else if (info.led_type == kLedGreen) {
      if (info.pd_mask == kPdMaskB) {
        green_b_ = i;
      } else if (info.pd_mask == kPdMaskA) {
        green_a_ = i;
        if (info.led_phase < green_phases_.size()) green_phases_.set(info.led_phase);
      } else {
        PW_LOG_WARN("unexpected pd_mask: %d", info.pd_mask);
      }
    } else {
      PW_LOG_WARN("unexpected led: %d", info.led_type);
    }
  }
  if (!ir_a_.has_value() || !ir_b_.has_value()) {
    PW_LOG_INFO("Current op mode does not support llob ir");
  }
  uint8_t mask = 0;
  err = ppg_client_.GetSensorMask(mask);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error %d when getting sensor mask", static_cast<int>(err));
    return;
  }
  if ((mask & kSensorMaskGsr) == 0) {
    PW_LOG_INFO("Switching to op mode %d, clearing CEda", static_cast<int>(op));
    wrapper_.OnCedaUnavailable();
  }
  wrapper_.SetEcgActive((mask & kSensorMaskEcg) != 0);
}

void LlobSensor::OnAccelInput(imu::AccelClient::Iterator* it) {
  while (const imu::ThreeAxesSample* s = it->GetNext()) {
    wrapper_.OnAccelData({(s->x + s->y + s->z) / 3.0f});
  }
}

void LlobSensor::OnCEdaInput(CEdaClient::Iterator* it) {
  while (const eda::CEdaSample* s = it->GetNext()) {
    if (s->q == 0.0f) {
      PW_LOG_DEBUG("Got 0 for ceda q, dropping sample");
      continue;
    }
    const float conductance = 1000000.0f / std::sqrt(s->i * s->i + s->q * s->q);
    wrapper_.OnCedaData({conductance, s->i / s->q});
    telemetry_.BucketValues(conductance);
  }
}

bool LlobSensor::ReadPpgChannel(size_t channel, const vud::VudSampleEventNew& event, int32_t& led,
                                int32_t& ambient) {
  if (ppg_client_.GetAmbientDataByChannelId(channel, event.values, event.count, ambient) !=
      vud::kErrNone) {
    PW_LOG_DEBUG("unable to get ambient data for channel: %d", static_cast<int>(channel));
    return false;
  }
  if (ppg_client_.GetLedDataByChannelId(channel, event.values, event.count, led) != vud::kErrNone) {
    PW_LOG_DEBUG("unable to get led data for channel: %d", static_cast<int>(channel));
    return false;
  }
  return true;
}

void LlobSensor::OnPpgInput(afe::PpgClient::Iterator* it) {
  if (!ir_a_.has_value() || !ir_b_.has_value()) return;
  const bool green = green_a_.has_value() && green_b_.has_value();
  while (const vud::VudSampleEventNew* event = it->GetNext()) {
    common::PpgData data{};
    int32_t led = 0;
    int32_t ambient = 0;
    if (!ReadPpgChannel(*ir_a_, *event, led, ambient)) continue;
    data.ir_ppg_a = static_cast<int32_t>(static_cast<float>(led) * ir_ppg_scale_);
    data.ir_amb_a = ambient;
    if (!ReadPpgChannel(*ir_b_, *event, led, ambient)) continue;
    data.ir_ppg_b = led;
    data.ir_amb_b = ambient;
    if (green) {
      if (!ReadPpgChannel(*green_a_, *event, led, ambient)) continue;
      data.green_ppg_a = led;
      data.green_amb_a = ambient;
      if (!ReadPpgChannel(*green_b_, *event, led, ambient)) continue;
      data.green_ppg_b = led;
      data.green_amb_b = ambient;
    }
    wrapper_.OnPpgData(data);
  }
}

void LlobSensor::OnPpgControllerInput(afe::PpgControllerClient::Iterator* it) {
  while (const afe::ti::PpgControllerSample* s = it->GetNext()) {
    const vud::VudErr err = ppg_client_.SetControllerSample(*s);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Bad PPG Controller PhaseSet: %u", static_cast<unsigned>(err));
      continue;
    }
    const float phase_value = s->values[kControllerPhase];
    if (!(phase_value >= 0.0f && phase_value < static_cast<float>(green_phases_.size()))) continue;
    if (!green_phases_.test(static_cast<size_t>(phase_value))) continue;
    wrapper_.OnPpgControllerData(
        {s->values[kControllerFirst], s->values[kControllerSecond], s->values[kControllerThird]});
  }
}

}  // namespace vek::sensors::obd
