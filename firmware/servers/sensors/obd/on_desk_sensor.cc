#define PW_LOG_MODULE_NAME "OnDesk"

#include "vek/sensors/obd/on_desk_sensor.h"

#include "pw_log/log.h"
#include "vek/sensors/obd/llob_sensor.h"

namespace vek::sensors::obd {
namespace {

constexpr char kTag[] = "OnDesk";
constexpr char kSettingsPath[] = "/settings";
constexpr int64_t kObdPeriodNs = 1000000000;
constexpr uint64_t kNsPerSecond = 1000000000ull;
constexpr vud::VudSampleAccuracy kOnDeskAccuracy = static_cast<vud::VudSampleAccuracy>(4);

}  // namespace

OnDeskSensor::OnDeskSensor(const OnDeskState::Config& config)
    : OnChangeSensorBase(kOnDeskSensorName, "Norvale", kType, 1.0f, /*skip_reconfiguration=*/false),
      state_(config,
             OnDeskState::Hooks{[this](int8_t s) { SendEvent(s); },
                                [this](uint64_t seconds) { return StartTimer(seconds); },
                                [this] { StopTimer(); }, [this] { return timer_ != nullptr; }}),
      obd_client_([this](LowLatencyOffBodyDetectClient::Iterator* it) {
        LowLatencyObdSample last{};
        if (LastSample(it, last)) state_.OnOffbodySample(static_cast<int>(last.value));
      }),
      ppg_client_(nullptr) {}

vud::VudErr OnDeskSensor::Init(vud::VudRegistryNode* node) {
  PW_LOG_INFO("Init");
  vud::VudErr err = SensorBase::Init(node);
  if (err != vud::kErrNone) return err;
  err = obd_client_.Init(worker());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to init llobd client", static_cast<int>(err));
    return err;
  }
  err = ppg_client_.Init(worker());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: failed to init ppg client", static_cast<int>(err));
    return err;
  }
  err = RegisterConfigurationListener();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: RegisterConfigurationListener() failed", static_cast<int>(err));
    return err;
  }
  PW_LOG_INFO("Success registering clients");
  sampling_ = false;
  clients_started_ = false;
  StopTimer();
  state_.ResetGreenLedTimeout();
  return vud::kErrNone;
}

void OnDeskSensor::Deinit() {
  PW_LOG_INFO("Deinit");
  StopClients();
  obd_client_.Deinit();
  ppg_client_.Deinit();
  clients_started_ = false;
  StopTimer();
  state_.ResetGreenLedTimeout();
  SensorBase::Deinit();
}

vud::VudErr OnDeskSensor::StartSampling() {
  if (!sampling_) {
    sampling_ = true;
    StartClients();
    HandleForcedState();
  }
  return vud::kErrNone;
}

vud::VudErr OnDeskSensor::StopSampling() {
  if (sampling_) {
    sampling_ = false;
    StopClients();
  }
  return vud::kErrNone;
}

void OnDeskSensor::StartClients() {
  if (clients_started_) return;
  ClientDefaultConfig config;
  config.sampling_period_ns = kObdPeriodNs;
  config.max_latency_ns = 0;
  // The off-body sensor reports on change; the framework refuses a start
  // without a reporting mode.
  config.reporting_mode = vud::kVudReportingModeOnChange;
  if (obd_client_.Start(config) != vud::kErrNone) {
    PW_LOG_ERROR("Could not start the LLOBD client");
  }
  const vud::VudErr err = ppg_client_.AddOperationSwitchCallback(
      [this](void* context, afe::OperationId op) { OnOpModeSwitch(context, op); }, this,
      op_switch_handle_);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Error %d adding operation switch callback", static_cast<int>(err));
  } else {
    op_switch_registered_ = true;
  }
  clients_started_ = true;
}

void OnDeskSensor::StopClients() {
  if (!clients_started_) return;
  (void)obd_client_.Stop();
  if (op_switch_registered_) {
    const vud::VudErr err = ppg_client_.RemoveOperationSwitchCallback(op_switch_handle_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("Error %d removing operataion switch callback", static_cast<int>(err));
    }
    op_switch_registered_ = false;
  }
  clients_started_ = false;
}

void OnDeskSensor::OnConfigurationChange(const char* path) {
  (void)path;
  HandleForcedState();
  PW_LOG_INFO("OnConfigurationChange called");
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  (void)vud::VudRegistryMgr::FindNodeByPath(kRegistryPath, &node);
  debug_mode_ = internal::Util::GetDebugMode(kTag, node.get());
  PW_LOG_INFO("debug mode is %s", debug_mode_ ? "ON" : "OFF");
}

void OnDeskSensor::OnSettingsChange(vud::VudRegistryEvent* event) {
  vud::VudRegistryNode* node = event != nullptr ? event->node() : nullptr;
  if (node == nullptr) return;
  const bool online = internal::Util::IsChargerOnline(kTag, node);
  if (!state_.OnChargerChange(online)) return;
  if (online) {
    StopClients();
  } else {
    StartClients();
  }
}

void OnDeskSensor::HandleForcedState() {
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  const vud::VudErr err = vud::VudRegistryMgr::FindNodeByPath(kSettingsPath, &settings);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: GetSettingsNode() failed", static_cast<int>(err));
    return;
  }
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  (void)vud::VudRegistryMgr::FindNodeByPath(kRegistryPath, &node);
  const ForcedState forced = internal::Util::GetForcedState(kTag, node.get());
  state_.HandleForcedState(static_cast<uint8_t>(forced),
                           internal::Util::IsChargerOnline(kTag, settings.get()));
}

void OnDeskSensor::SendEvent(int8_t state) {
  const float value = static_cast<float>(state);
  const vud::VudErr err =
      ProcessSampleEventWithAccuracy(&value, 1, vud::VudGetCurrentTimeNs(), kOnDeskAccuracy);
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to process sample: %d", static_cast<int>(err));
}

bool OnDeskSensor::StartTimer(uint64_t seconds) {
  const vud::VudErr err = vud::VudTimer::AddTimer(seconds * kNsPerSecond, vud::VudTimer::kOneShot,
                                                  worker(), &OnDeskSensor::OnTimer, this, &timer_);
  if (err != vud::kErrNone) {
    timer_ = nullptr;
    return false;
  }
  if (debug_mode_) PW_LOG_INFO("Started the Timer successfully");
  return true;
}

void OnDeskSensor::StopTimer() {
  if (debug_mode_) PW_LOG_INFO("Stopping the Timer");
  internal::Util::CancelRunningTimer(kTag, timer_);
}

void OnDeskSensor::OnTimer(void* ctx) { static_cast<OnDeskSensor*>(ctx)->state_.OnTimerExpired(); }

void OnDeskSensor::OnOpModeSwitch(void* context, afe::OperationId op) {
  (void)context;
  if (debug_mode_) PW_LOG_INFO("Received OnOpModeSwitch for %u", static_cast<unsigned>(op));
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
    if ((info.categories & kUsageExerciseHeartRate) != 0) {
      state_.SetExerciseOperation(true);
      PW_LOG_DEBUG(
          "Found an exerciseChannel, channelId (%d), for op_mode (%u). Setting green LED timeout "
          "to %lld seconds",
          static_cast<int>(i), static_cast<unsigned>(op),
          static_cast<long long>(state_.timeout_s()));
      return;
    }
  }
  state_.SetExerciseOperation(false);
  PW_LOG_DEBUG(
      "No exercise HR channel found in current op mode (%u). Setting green LED timeout to default "
      "value of %lld seconds!",
      static_cast<unsigned>(op), static_cast<long long>(state_.timeout_s()));
}

}  // namespace vek::sensors::obd
