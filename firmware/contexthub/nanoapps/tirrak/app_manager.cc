// The low-SpO2 nanoapp's manager (see tirrak/app_manager.h).

#include "tirrak/app_manager.h"

#include <cstring>

#include "chre/extensions/chrex.h"
#include "nanoapps/common/helpers.h"
#include "nanoapps/common/ppg_green_channel.h"
#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

constexpr uint8_t kAccelType = 1, kPressureType = 10;
constexpr uint64_t kLlobIntervalNs = 1'000'000'000ull;
constexpr uint64_t kAccelIntervalNs = 40'000'000, kPressureIntervalNs = 125'000'000;
constexpr uint64_t kSensorLatencyNs = 2'560'000'000ull;

void FreeMessage(void* message, size_t /*size*/) { chreHeapFree(message); }

struct LlobReading {
  uint32_t timestampDelta;
  float value;
};

}  // namespace

AppManager::AppManager(const Dependencies& deps)
    : loaded_ns_(chreGetTime()),
      accel_(*this, motion_),
      barometer_(*this),
      ppg_manager_(deps.ppg, deps.platform),
      wrapper_(deps.inference, *this),
      motion_(this),
      sleep_(*this, *this),
      debug_commands_(deps.debug_commands) {
  processor_.set_listener(this);
  QualityCheckStats* range[] = {&wrapper_.feature_range_stats()};
  SetInitialTimes(range, 1, loaded_ns_);
  SetInitialTimes(processor_.GetQualityCheckStats(), PpgProcessor::kStatsCount, loaded_ns_);
  SetInitialTimes(accel_.GetQualityCheckStats(), AccelManager::kStatsCount, loaded_ns_);
  SetInitialTimes(barometer_.GetQualityCheckStats(), BarometerManager::kStatsCount, loaded_ns_);
}

bool AppManager::Initialize() {
  chreConfigureDebugDumpEvent(true);
  const auto find = [](uint8_t type, const char* missing) -> std::optional<uint32_t> {
    uint32_t handle = 0;
    if (chreSensorFindDefault(type, &handle)) return handle;
    PW_LOG_WARN("%s", missing);
    return std::nullopt;
  };
  accel_handle_ = find(kAccelType, "Couldn't find ACCELEROMETER sensor");
  pressure_handle_ = find(kPressureType, "Couldn't find PRESSURE sensor");
  llob_handle_ = find(kLlobSensorType, "Couldn't find LLOB sensor");
  ppg_manager_.Initialize(this);
  return true;
}

void AppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  std::optional<uint32_t> afe_instance;
  if (type == kAfeStateEvent) {
    afe_instance = common::helpers::GetNanoappInstanceId(kBreathingAfeControlAppId);
  }
  const uint64_t now = chreGetTime();
  if (sleep_.HandleEvent(sender, type, data, afe_instance)) return;
  if (ppg_manager_.HandleEvent(type, data, now)) return;
  if (accel_.HandleEvent(type, data, now)) return;
  if (barometer_.HandleEvent(type, data)) return;
  switch (type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST: {
      if (data == nullptr) return;
      const auto& message = *static_cast<const chreMessageFromHostData*>(data);
      if (message.hostEndpoint == kUtilityEndpoint) {
        HandleUtilityEvent(message);
      } else {
        HandleMessageFromHost(message);
      }
      return;
    }
    case CHRE_EVENT_DEBUG_DUMP:
      HandleDebugDump();
      return;
    case kLlobDataEvent:
      HandleLlobData(data);
      return;
    case CHREX_EVENT_TFLM_INFERENCE_RESULT:
      if (data != nullptr) {
        wrapper_.HandleInferenceComplete(*static_cast<const chrexTflmInferenceResult*>(data));
      }
      return;
    default:
      return;
  }
}

void AppManager::HandleMessageFromHost(const chreMessageFromHostData& message) {
  const uint16_t sender = message.hostEndpoint;
  switch (message.messageType) {
    case kEnableRequest: {
      if (host_endpoint_ == sender) {
        PW_LOG_INFO("Received duplicate enable request from host client %d", sender);
      }
      PW_LOG_INFO("Received enable request from host client %d", sender);
      host_endpoint_ = sender;
      chreHostEndpointInfo info{};
      if (chreGetHostEndpointInfo(sender, &info) && info.isNameValid) {
        PW_LOG_INFO("Connected host endpoint info: %s", info.endpointName);
      }
      SetRequestConfigParams(message);
      Enable();
      chreSendMessageToHostEndpoint(nullptr, 0, kEnableResponse, sender, nullptr);
      return;
    }
    case kDisableRequest:
      PW_LOG_INFO("Received disable request from host client %d", sender);
      Disable();
      chreSendMessageToHostEndpoint(nullptr, 0, kDisableResponse, sender, nullptr);
      host_endpoint_.reset();
      return;
    case kStatusRequest:
      PW_LOG_INFO("Received status request from host client %d", sender);
      SendStatus(sender);
      return;
    default:
      PW_LOG_WARN("Unknown message type: %hu", static_cast<uint16_t>(message.messageType));
      return;
  }
}

void AppManager::SetRequestConfigParams(const chreMessageFromHostData& message) {
  EnableConfig config;
  if (!DecodeTirrakEnableRequest(message.message, message.messageSize, &config)) return;
  if (config.has_barometer) {
    barometer_.min_pressure_hpa = config.barometer_min_hpa;
    barometer_.max_delta_hpa = config.barometer_max_delta_hpa;
    PW_LOG_INFO("Setting barometer gating thresholds: %f, %f",
                static_cast<double>(config.barometer_max_delta_hpa),
                static_cast<double>(config.barometer_min_hpa));
  }
  if (config.has_countdown) {
    countdown_ns_ = config.countdown_length_ns;
    PW_LOG_INFO("Setting countdown length: %llu ns",
                static_cast<unsigned long long>(countdown_ns_));
  }
  if (config.has_verbose_logging) {
    SetVerboseLoggingEnabled(config.verbose_logging);
    PW_LOG_INFO("Setting verbose logging: %d", config.verbose_logging);
  }
  if (config.has_ppg_samples_post_detection) {
    ppg_samples_post_detection_ = config.ppg_samples_post_detection;
    PW_LOG_INFO("Setting number of PPG samples post detection: %llu",
                static_cast<unsigned long long>(ppg_samples_post_detection_));
  }
  ModelOutputVoter& voter = wrapper_.voter();
  if (config.has_post_check_enabled) {
    voter.post_check_enabled = config.post_check_enabled;
    PW_LOG_INFO("Setting post check enabled: %d", config.post_check_enabled);
  }
  if (config.has_probability_thresholds) {
    voter.probability_threshold = config.probability_threshold;
    voter.min_count = config.probability_min_count;
    voter.lookback_count = config.probability_lookback_count;
    PW_LOG_INFO("Setting probability check thresholds: %f, %d, %d",
                static_cast<double>(voter.probability_threshold), voter.min_count,
                voter.lookback_count);
  }
}

void AppManager::HandleUtilityEvent(const chreMessageFromHostData& message) {
  UtilityCommand command;
  if (!DecodeUtilityRequest(message.message, message.messageSize, &command)) return;
  switch (command.kind) {
    case UtilityCommand::Kind::kNotTirrak:
      PW_LOG_INFO("Incoming util request is not for Tirrak.");
      return;
    case UtilityCommand::Kind::kEnable:
      if (command.value) {
        PW_LOG_INFO("Utility request to enable");
        Enable();
      } else {
        PW_LOG_INFO("Utility request to disable");
        Disable();
      }
      return;
    case UtilityCommand::Kind::kTrigger:
    case UtilityCommand::Kind::kTriggerRepeat:
      // A forced detection reaches the host as a real one: debug builds only.
      if (!debug_commands_) {
        PW_LOG_WARN("Utility detection trigger ignored: debug commands are off");
        return;
      }
      PW_LOG_INFO("Utility request to trigger detection event");
      OnDetectionEvent(true, command.kind == UtilityCommand::Kind::kTriggerRepeat, true, nullptr,
                       nullptr, nullptr);
      return;
    case UtilityCommand::Kind::kRestrict:
      PW_LOG_INFO("Utility request to restrict the algo in gating stage");
      restricted_ = true;
      return;
    default:
      PW_LOG_WARN("Unknown utility command: %u", static_cast<unsigned>(command.which));
      return;
  }
}

void AppManager::ConfigureSensor(const std::optional<uint32_t>& handle, bool on,
                                 uint64_t interval_ns, uint64_t latency_ns) {
  if (!handle.has_value()) return;
  if (on) {
    chreSensorConfigure(*handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, interval_ns, latency_ns);
  } else {
    chreSensorConfigure(*handle, CHRE_SENSOR_CONFIGURE_MODE_DONE, CHRE_SENSOR_INTERVAL_DEFAULT,
                        CHRE_SENSOR_LATENCY_DEFAULT);
  }
}

void AppManager::ConfigureAccelAndBarometer(bool on) {
  ConfigureSensor(accel_handle_, on, kAccelIntervalNs, kSensorLatencyNs);
  ConfigureSensor(pressure_handle_, on, kPressureIntervalNs, kSensorLatencyNs);
  if (!on) {
    accel_.Reset();
    barometer_.Reset();
  }
}

void AppManager::Enable() {
  if (enabled_) return;
  enabled_ = true;
  ConfigureSensor(llob_handle_, true, kLlobIntervalNs, 0);
}

void AppManager::Disable() {
  if (!enabled_) return;
  enabled_ = false;
  ConfigureAccelAndBarometer(false);
  ConfigureSensor(llob_handle_, false, 0, 0);
  on_wrist_ = false;
  ppg_manager_.HandleOnWristUpdate(false, chreGetTime());
  sleep_.UnsubscribeFromApneaAfeState();
}

void AppManager::HandleLlobData(const void* data) {
  ::nanoapps::common::ppg::ForEachReading<LlobReading>(
      data, [this](uint64_t, const LlobReading& reading) {
        const bool on = reading.value != 0;
        if (on == on_wrist_) return true;
        if (on) {
          PW_LOG_INFO("LLOB on wrist");
          ConfigureAccelAndBarometer(true);
          sleep_.SubscribeToApneaAfeState();
        } else {
          PW_LOG_INFO("LLOB off wrist");
          ConfigureAccelAndBarometer(false);
          sleep_.UnsubscribeFromApneaAfeState();
        }
        ppg_manager_.HandleOnWristUpdate(on, chreGetTime());
        on_wrist_ = on;
        return true;
      });
}

void AppManager::GatingUpdateCallback(GatingUpdateType /*type*/) {
  if (restricted_) return;
  const bool gate = accel_.gate_sent() && barometer_.gate_sent() && sleep_.gate();
  ppg_manager_.HandleGatingUpdate(gate, chreGetTime());
}

void AppManager::OnWindowReady(const FeatureQueue (&queues)[kFeatureQueues]) {
  if (!wrapper_.OnProcessedPpgReady(queues, ReverseCheckState::kNormal)) {
    processor_.OnReset();
    wrapper_.Reset();
  }
}

bool AppManager::HostSink::Send(EncodedMessage message, uint32_t type) {
  return app_.SendMessageToHost(std::move(message), type, "post detection event");
}

bool AppManager::SendMessageToHost(EncodedMessage message, uint32_t type, const char* name) {
  if (!host_endpoint_.has_value()) {
    PW_LOG_WARN("No active host client to send %s.", name);
    return false;
  }
  return SendMessageToEndpoint(*host_endpoint_, std::move(message), type, name);
}

bool AppManager::SendMessageToEndpoint(uint16_t endpoint, EncodedMessage message, uint32_t type,
                                       const char* name) {
  if (!message) {
    PW_LOG_ERROR("Failed to encode %s event.", name);
    return false;
  }
  // The runtime frees the buffer, also when the send fails.
  const bool sent = chreSendMessageToHostEndpoint(message.bytes.release(), message.size, type,
                                                  endpoint, &FreeMessage);
  if (sent) {
    PW_LOG_INFO("Successfully sent %s event to host client.", name);
  } else {
    PW_LOG_ERROR("Failed to send %s to host client.", name);
  }
  return sent;
}

void AppManager::OnDetectionEvent(bool forced, bool repeat, bool reverse_result,
                                  const ProbabilityHistory* probabilities,
                                  const LevelHistory* levels, const TimestampHistory* timestamps) {
  if (!host_endpoint_.has_value()) {
    PW_LOG_WARN("No active host client to send detection event.");
    return;
  }
  uint64_t host = last_detection_host_ns_, boot = last_detection_boot_ns_;
  if (!repeat) {
    host = chreGetEstimatedHostTime();
    boot = chreGetTime();
  }
  SendMessageToHost(EncodeDetectionEvent(host, boot, forced, repeat, reverse_result),
                    kDetectionEventType, "detection");
  processor_.FlushPerfusionBuffer(boot);

  PostDetectionContext context;
  context.host_time_ns = host;
  context.boot_time_ns = boot;
  context.probabilities = probabilities;
  context.levels = levels;
  context.timestamps = timestamps;
  context.raw_ppg = &processor_.raw_ppg();
  context.ppg_samples_post_detection = ppg_samples_post_detection_;
  context.barometer_history_host_time_ns = barometer_.history_host_time();
  context.barometer_history = &barometer_.history();
  context.perfusion_history = &processor_.perfusion_history();
  context.accel_history = &accel_.history();
  context.sleep_changes = &sleep_.changes();
  context.sleep_state_enabled = sleep_.state() == 1;
  BuildAndSendPostDetectionEventMetadata(context, sink_);

  last_detection_host_ns_ = host;
  last_detection_boot_ns_ = boot;
  motion_.StartCheckingForMotion();
}

void AppManager::PostDetectionMotionUpdate(const MotionHistory& history, bool motion) {
  SendMessageToHost(EncodePostDetectionMotionEvent(last_detection_host_ns_, motion, history),
                    kPostDetectionMotionType, "post detection motion event");
}

void AppManager::OnPostCheckFailure(uint32_t failed_channels, bool hypoxia_history_passed,
                                    bool no_breathing_passed, bool flag) {
  SendMessageToHost(
      EncodeDetectionPostCheckFailureEvent(chreGetEstimatedHostTime(), failed_channels,
                                           hypoxia_history_passed, no_breathing_passed, flag),
      kPostCheckFailureType, "detection post check failure");
}

// One quality check's counts and durations, into the message fields named
// `<check>passing`, `<check>failures` and `<check>durations_ns`.
#define TIRRAK_FILL_CHECK(message, check, stats)                             \
  do {                                                                       \
    (message).has_##check##passing = (message).has_##check##failures = true; \
    (message).check##passing = (stats).passing;                              \
    (message).check##failures = (stats).failures;                            \
    BindDurations((message).check##durations_ns, (stats).durations);         \
  } while (0)

void AppManager::SendStatus(uint16_t requester) {
  const uint64_t now = chreGetTime();
  ppg_manager_.CloseIntervals(now);
  QualityCheckStats* range[] = {&wrapper_.feature_range_stats()};
  PushBackCurrentDuration(accel_.GetQualityCheckStats(), AccelManager::kStatsCount, now);
  PushBackCurrentDuration(barometer_.GetQualityCheckStats(), BarometerManager::kStatsCount, now);
  PushBackCurrentDuration(processor_.GetQualityCheckStats(), PpgProcessor::kStatsCount, now);
  PushBackCurrentDuration(range, 1, now);

  tirrak_TirrakStatusEvent event = tirrak_TirrakStatusEvent_init_zero;
  event.has_timestamp_ns = event.has_nanoapp_enabled = event.has_on_wrist =
      event.has_accel_gate_open = event.has_algo_version = event.has_accel_receiving_data = true;
  event.timestamp_ns = now;
  event.nanoapp_enabled = enabled_;
  event.on_wrist = on_wrist_;
  event.accel_gate_open = accel_.gate_sent();
  event.algo_version = kAlgoVersion;
  event.accel_receiving_data = accel_.IsReceivingData(now);

  QualityCheckStats* const* a = accel_.GetQualityCheckStats();  // rate, absolute, PTP
  event.has_accel_quality_check_stats = true;
  auto& as = event.accel_quality_check_stats;
  TIRRAK_FILL_CHECK(as, ptp_check_, *a[2]);
  TIRRAK_FILL_CHECK(as, absolute_value_check_, *a[1]);
  TIRRAK_FILL_CHECK(as, sampling_rate_check_, *a[0]);

  QualityCheckStats* const* b = barometer_.GetQualityCheckStats();  // rate, delta, above
  event.has_barometer_quality_check_stats = true;
  auto& bs = event.barometer_quality_check_stats;
  TIRRAK_FILL_CHECK(bs, delta_check_, *b[1]);
  TIRRAK_FILL_CHECK(bs, above_threshold_check_, *b[2]);
  TIRRAK_FILL_CHECK(bs, sampling_rate_check_, *b[0]);

  // variability, clipping, sampling rate, signal quality.
  QualityCheckStats* const* p = processor_.GetQualityCheckStats();
  event.has_ppg_quality_check_stats = true;
  auto& ps = event.ppg_quality_check_stats;
  TIRRAK_FILL_CHECK(ps, variability_check_, *p[0]);
  TIRRAK_FILL_CHECK(ps, clipping_check_, *p[1]);
  TIRRAK_FILL_CHECK(ps, sampling_rate_check_, *p[2]);
  TIRRAK_FILL_CHECK(ps, signal_quality_check_, *p[3]);

  event.has_last_barometer_sample = true;
  event.last_barometer_sample.has_timestamp_ns = event.last_barometer_sample.has_pressure_hpa =
      true;
  if (const auto last = barometer_.GetLastBarometerSample(); last.has_value()) {
    event.last_barometer_sample.pressure_hpa = last->first;
    event.last_barometer_sample.timestamp_ns = last->second;
  }
  event.has_post_detection_check_stats = true;
  TIRRAK_FILL_CHECK(event.post_detection_check_stats, , *range[0]);
#undef TIRRAK_FILL_CHECK

  event.has_ppg_sampling_duration_ns = event.has_ppg_channels_ready_duration_ns =
      event.has_op_mode_change_count = event.has_green_led_update_count =
          event.has_red_led_update_count = event.has_ir_led_update_count =
              event.has_sleep_gate_open = event.has_sleep_state_enabled =
                  event.has_last_sleep_state_change_ns = true;
  event.ppg_sampling_duration_ns = ppg_manager_.sampling_duration_ns();
  event.ppg_channels_ready_duration_ns = ppg_manager_.channels_ready_duration_ns();
  event.op_mode_change_count = ppg_manager_.op_mode_changes();
  event.green_led_update_count = ppg_manager_.led_updates(PpgChannel::kGreen);
  event.red_led_update_count = ppg_manager_.led_updates(PpgChannel::kRed);
  event.ir_led_update_count = ppg_manager_.led_updates(PpgChannel::kInfrared);
  event.sleep_gate_open = sleep_.gate();
  event.sleep_state_enabled = sleep_.state() == 1;
  event.last_sleep_state_change_ns = sleep_.GetLastSleepStateChangeTimeNs();

  EncodedMessage encoded = EncodeTirrakStatusEvent(event, accel_.GetAccelGatingHistory(now));

  // Every statistic restarts at this report.
  accel_.ResetQualityCheckStats(now);
  barometer_.ResetQualityCheckStats(now);
  processor_.ResetQualityCheckStats(now);
  {
    QualityCheckStats& stats = wrapper_.feature_range_stats();
    stats.failures = 0;
    stats.durations.Clear();
    stats.last_change_ns = now;
  }
  accel_.ResetGatingHistory();
  ppg_manager_.ResetPpgStatusTracking();

  // The status goes to whoever asked; the model history (like every
  // detection) only to the client that enabled the feature.
  SendMessageToEndpoint(requester, std::move(encoded), kStatusResponse, "status response");
  if (host_endpoint_ != requester) return;
  const ModelOutputVoter& voter = wrapper_.voter();
  if (voter.probabilities().count() == 0 || voter.timestamps().count() == 0) {
    PW_LOG_INFO("Model history empty, not sending report.");
    return;
  }
  class HistorySink final : public MessageSink {
   public:
    explicit HistorySink(AppManager& app) : app_(app) {}
    bool Send(EncodedMessage message, uint32_t type) override {
      return app_.SendMessageToHost(std::move(message), type, "history report");
    }

   private:
    AppManager& app_;
  } history_sink(*this);
  SendModelProbabilityHistory(chreGetEstimatedHostTime(), now, voter.probabilities(),
                              voter.timestamps(), history_sink);
}

void AppManager::HandleDebugDump() {
  const uint64_t now = chreGetTime();
  chreDebugDumpLog("--Tirrak Nanoapp Debug Dump--\n");
  chreDebugDumpLog("  Nanoapp enabled: %d\n", enabled_);
  chreDebugDumpLog("  Algo version: %d\n", static_cast<int>(kAlgoVersion));
  chreDebugDumpLog("  Loaded timestamp (ns): %llu \n", static_cast<unsigned long long>(loaded_ns_));
  chreDebugDumpLog("  Current timestamp (ns): %llu \n", static_cast<unsigned long long>(now));
  chreDebugDumpLog("  Logging duration (min): %llu \n",
                   static_cast<unsigned long long>((now - loaded_ns_) / 60'000'000'000ull));
  ppg_manager_.HandleDebugDump();
  processor_.HandleDebugDump();
  accel_.HandleDebugDump();
  barometer_.HandleDebugDump();
  chreDebugDumpLog("--AppManager Debug Dump--\n");
  const auto handle = [](const char* name, const std::optional<uint32_t>& h) {
    if (h.has_value()) {
      chreDebugDumpLog("%s handle: %u\n", name, static_cast<unsigned>(*h));
    } else {
      chreDebugDumpLog("%s handle not set\n", name);
    }
  };
  handle("Accel", accel_handle_);
  handle("Barometer", pressure_handle_);
  handle("LLOB", llob_handle_);
}

}  // namespace chre::tirrak
