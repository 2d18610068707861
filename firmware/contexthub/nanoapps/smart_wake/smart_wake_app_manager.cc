#define PW_LOG_MODULE_NAME "SmartWake"

#include "smart_wake/smart_wake_app_manager.h"

#include <cstring>

#include "chre.h"
#include "nanoapp_cli_util/request.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "smart_wake.pb.h"

namespace chre::smart_wake {
namespace {

using tarvix::algorithms::smart_wake::OnEarlyWakeUpConfig;
using tarvix::algorithms::smart_wake::TriggerConfig;
using tarvix::algorithms::smart_wake::TriggerReason;

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
constexpr uint16_t kEventStepCounter = 0x0118;
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint16_t kEventLlob = 0x01C4;
constexpr uint16_t kEventSamplingChange = 0x0200;
constexpr uint16_t kEventSleepCoefficient = 0x8500;
constexpr uint16_t kEventRestingHeartRate = 0x8501;
constexpr uint16_t kEventSleepState = 0x8502;
constexpr uint16_t kEventSubscribe = 0x8100;
constexpr uint16_t kEventUnsubscribe = 0x8101;
constexpr uint8_t kSensorLlob = 196;
constexpr uint8_t kSensorHeartRate = 193;
constexpr uint64_t kSecondNs = 1'000'000'000;
constexpr uint8_t kSleepStateAwake = 2;
constexpr uint8_t kSleepStateAsleep = 3;

const char kHeartRateCookie = 0;
const char kTestCookie = 0;

void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

void TelemetryTracker::Flush() {
  PW_LOG_INFO("Logging Smart Wake Telemetry Data");
  PW_LOG_INFO("LogSmartWakeUsageReported(%lld, 0)", static_cast<long long>(data_.usage_seconds));
  PW_LOG_INFO("LogSmartWakeErrorEvents(%lld, %lld, %lld, %lld)",
              static_cast<long long>(data_.errors[0]), static_cast<long long>(data_.errors[1]),
              static_cast<long long>(data_.errors[2]), static_cast<long long>(data_.errors[3]));
  last_flushed_ = data_;
  data_ = {};
}

void AppManager::Initialize() {
  algorithm_.SetTriggerCallback([this](uint64_t timestamp_ns, const TriggerMessage& message) {
    AlgorithmOutputCallback(timestamp_ns, message);
  });
  PW_LOG_INFO("Initialized successfully.");
}

void AppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventHostMessage: {
      if (data == nullptr) return;
      const auto& message = *static_cast<const chreMessageFromHostData*>(data);
      if (message.hostEndpoint == kUtilityEndpoint) {
        PW_LOG_INFO("Received Nanoapp CLI command!");
        HandleUtilityCommand(message.message, message.messageSize);
        return;
      }
      last_status_ = HandleMessageFromHost(data);
      if (!last_status_.ok()) PW_LOG_ERROR("Error handling host CHRE message.");
      return;
    }
    case kEventTimer:
      HandleTimer(data);
      return;
    case kEventStepCounter:
      HandleSteps(data);
      return;
    case kEventHeartRate:
      HandleHeartRate(data);
      return;
    case kEventLlob:
      HandleLlob(data);
      return;
    case kEventSamplingChange:
      return;
    case kEventSleepCoefficient:
    case kEventRestingHeartRate:
    case kEventSleepState:
      HandleWellness(sender, type, data);
      return;
    default:
      PW_LOG_WARN("Unrecognized event 0x%hx from sender 0x%x", type, static_cast<unsigned>(sender));
      return;
  }
}

pw::Status AppManager::HandleMessageFromHost(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  host_endpoint_ = message.hostEndpoint;
  smart_wake_SmartWakeRequest request = smart_wake_SmartWakeRequest_init_default;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const pb_byte_t*>(message.message), message.messageSize);
  if (message.message == nullptr && message.messageSize != 0) {
    stream = pb_istream_from_buffer(nullptr, 0);
  }
  if (!pb_decode(&stream, smart_wake_SmartWakeRequest_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request: %s", PB_GET_ERROR(&stream));
    telemetry_.CountError(TelemetryTracker::kUndecodable);
    return pw::Status::Internal();
  }
  if (!request.has_algorithm_config) {
    PW_LOG_WARN("Unspecified request type. Won't start any alarm.");
    return pw::OkStatus();
  }
  if (request.algorithm_config.which_config == smart_wake_AlgorithmConfig_deep_sleep_tag) {
    PW_LOG_INFO("Starting Smart Wake alarm with DEEP_SLEEP config.");
    const auto& config = request.algorithm_config.config.deep_sleep;
    smart_wake_WakeUpSignals signals = smart_wake_WakeUpSignals_init_default;
    if (config.has_signals) signals = config.signals;
    algorithm_.UpdateTriggerConfig(TriggerConfig{signals.deep_sleep_exit, signals.steps_taken,
                                                 signals.device_off_wrist,
                                                 signals.awake_sleep_state});
    int on_awake = config.on_awake;
    if (on_awake == 0 || on_awake > 2) {
      PW_LOG_WARN(
          "Invalid Deep Sleep Config `on_awake` configuration defaulting to disable_on_wake.");
      on_awake = 1;
    }
    algorithm_.UpdateOnEarlyWakeUpConfig(static_cast<OnEarlyWakeUpConfig>(on_awake));
  } else if (request.algorithm_config.which_config == smart_wake_AlgorithmConfig_random_tag) {
    PW_LOG_INFO("Starting Smart Wake alarm with RANDOM config.");
    PW_LOG_WARN("Random alarm handling is not yet implemented.");
  } else {
    PW_LOG_WARN("Unspecified request type. Won't start any alarm.");
    return pw::OkStatus();
  }
  const uint64_t now = chreGetTime();
  uint64_t start = now;
  bool keep_buffers = false;
  if (request.has_start_offset) {
    if (request.start_offset <= kMaxStartOffsetS) {
      // Unsigned arithmetic: any offset the host sends wraps instead of
      // overflowing; the algorithm measures the window by differences.
      start = now - static_cast<uint64_t>(request.start_offset) * kSecondNs - kWarmUpNs;
      keep_buffers = true;
    } else {
      PW_LOG_WARN("Specified offset outside of alarm window limit. Starting alarm without offset.");
    }
  }
  PW_LOG_INFO("Attempting to start alarm in response to message from Host.");
  if (!StartAlarmProcessing(start, keep_buffers)) {
    PW_LOG_ERROR("Failed to start new alarm.");
    return pw::Status::Internal();
  }
  if (request.has_alarm_id) {
    std::memcpy(alarm_id_, request.alarm_id, kAlarmIdSize);
    alarm_id_size_ = kAlarmIdSize;
    alarm_id_registered_ = true;
    PW_LOG_INFO(
        "Alarm ID starts with these chars: [0] = %c [1] = %c[2] = %c [3] %c [4] =  %c "
        "[5] = %c ",
        alarm_id_[0], alarm_id_[1], alarm_id_[2], alarm_id_[3], alarm_id_[4], alarm_id_[5]);
    PW_LOG_INFO("Dumping the Alarm ID as bytes.");
    for (size_t i = 0; i < alarm_id_size_; ++i) {
      PW_LOG_DEBUG("  [%u] = 0x%02x", static_cast<unsigned>(i), alarm_id_[i]);
    }
  } else {
    PW_LOG_INFO("No alarm ID was specified in the Start Smart Wake Alarm request.");
  }
  return pw::OkStatus();
}

bool AppManager::StartAlarmProcessing(uint64_t start_ns, bool keep_buffers) {
  if (processing_) {
    PW_LOG_WARN("An alarm is already processing. Rejecting new alarm request.");
    return false;
  }
  if (!keep_buffers) algorithm_.ClearBuffers();
  if (!SubscribeToAlgoInputs()) {
    PW_LOG_ERROR("Error when subscribing to necessary inputs to Smart Wake.");
    return false;
  }
  // A timer still armed from the last alarm goes on feeding this one.
  if (heart_rate_timer_ == kNoTimer) ArmHeartRateTimer();
  processing_ = true;
  algorithm_.SetStartTimestamp(start_ns);
  alarm_start_ns_ = chreGetTime();
  PW_LOG_INFO("Started Smart Wake alarm with window start at %llu ns",
              static_cast<unsigned long long>(start_ns));
  return true;
}

namespace {

namespace cli = nanoapp_cli_util::pwpb;

// Steps `decoder` onto its first field, which must be `field`; false (with
// the two logs of a command that cannot run) otherwise.
template <typename Decoder, typename Fields>
bool OnFirstField(Decoder& decoder, Fields field, const char* name, const char* command) {
  if (!decoder.Next().ok()) {
    PW_LOG_ERROR("Decoder failed before reading %s.", name);
    return false;
  }
  const auto current = decoder.Field();
  if (!current.ok() || current.value() != field) {
    PW_LOG_ERROR("Failed to decode %s %s.", command, name);
    return false;
  }
  return true;
}

}  // namespace

void AppManager::HandleUtilityCommand(const void* bytes, size_t size) {
  cli::Request::StreamDecoder request(
      pw::ConstByteSpan(static_cast<const std::byte*>(bytes), bytes == nullptr ? 0 : size));
  bool found = false;
  while (request.Next().ok()) {
    const auto field = request.Field();
    if (!field.ok()) return;
    if (field.value() != cli::Request::Fields::kSmartWakeNanoappRequest) {
      PW_LOG_WARN("CLI Utility request is not for Smart Wake: %u",
                  static_cast<unsigned>(field.value()));
      continue;
    }
    auto nested = request.GetSmartWakeNanoappRequestDecoder();
    if (!nested.ok()) return;
    found = true;
    auto& commands = nested.value();
    while (commands.Next().ok()) {
      const auto command = commands.Field();
      if (!command.ok()) return;
      const auto number = static_cast<uint32_t>(command.value());
      switch (number) {
        case 1: {
          auto start = commands.GetStartAlarmDecoder();
          if (!start.ok()) return;
          using F = cli::SmartWakeNanoappRequest::StartAlarm::Fields;
          if (!OnFirstField(start.value(), F::kStartOffsetMinutes, "start_offset_min",
                            "StartAlarm")) {
            break;
          }
          const auto minutes = start.value().ReadStartOffsetMinutes();
          if (!minutes.ok()) {
            PW_LOG_ERROR("Failed to decode StartAlarm start_offset_min.");
            break;
          }
          const int64_t offset = static_cast<int32_t>(minutes.value());
          const uint64_t now = chreGetTime();
          const uint64_t start_ns =
              offset == 0 ? now
                          : now - static_cast<uint64_t>(offset) * 60'000'000'000ull - kWarmUpNs;
          PW_LOG_INFO("Starting alarm with start time = %llu.",
                      static_cast<unsigned long long>(start_ns));
          StartAlarmProcessing(start_ns, offset != 0);
          break;
        }
        case 2:
          StopAlarmProcessing();
          break;
        case 3: {
          auto schedule = commands.GetScheduleAlarmDecoder();
          if (!schedule.ok()) return;
          using F = cli::SmartWakeNanoappRequest::ScheduleAlarm::Fields;
          if (!OnFirstField(schedule.value(), F::kTimeUntilAlarmNs, "time_until_alarm_ns",
                            "ScheduleAlarm")) {
            break;
          }
          const auto until = schedule.value().ReadTimeUntilAlarmNs();
          if (!until.ok()) {
            PW_LOG_ERROR("Failed to decode ScheduleAlarm time_until_alarm_ns.");
            break;
          }
          ScheduleAlarm(until.value());
          break;
        }
        case 4: {
          auto signals = commands.GetUpdateWakeUpSignalsDecoder();
          if (!signals.ok()) return;
          using F = cli::SmartWakeNanoappRequest::UpdateWakeUpSignals::Fields;
          if (!OnFirstField(signals.value(), F::kWakeUpSignal, "trigger_reason",
                            "UpdateWakeUpSignals")) {
            break;
          }
          const auto signal = signals.value().ReadWakeUpSignal();
          if (!signal.ok()) {
            PW_LOG_ERROR("Failed to decode UpdateWakeUpSignals trigger_reason.");
            break;
          }
          if (!signals.value().Next().ok() || !signals.value().Field().ok() ||
              signals.value().Field().value() != F::kEnable) {
            PW_LOG_ERROR("Decoder failed before reading enable_state.");
            break;
          }
          const auto enable = signals.value().ReadEnable();
          if (!enable.ok()) {
            PW_LOG_ERROR("Failed to decode UpdateWakeUpSignals enable_state.");
            break;
          }
          if (signal.value() == 0) break;
          if (signal.value() > 4) {
            PW_LOG_WARN("Unrecognized Smart Wake trigger specfied.");
            break;
          }
          algorithm_.UpdateSingleTrigger(static_cast<TriggerReason>(signal.value()),
                                         enable.value());
          const TriggerConfig& config = algorithm_.trigger_config();
          PW_LOG_INFO("Updated Trigger config.");
          PW_LOG_INFO(
              "Current Smart Wake Trigger Config - deep_sleep : %d, off_wrist : %d, "
              "tarvix_sleep_state : %d , steps_taken : %d }",
              config.deep_sleep_exit, config.device_off_wrist, config.awake_sleep_state,
              config.steps_taken);
          break;
        }
        case 5: {
          auto wake = commands.GetUpdateOnEarlyWakeUpConfigDecoder();
          if (!wake.ok()) return;
          using F = cli::SmartWakeNanoappRequest::UpdateOnEarlyWakeUpConfig::Fields;
          if (!OnFirstField(wake.value(), F::kOnEarlyWakeUpConfig, "on_wake_up config",
                            "UpdateOnEarlyWakeUpConfig")) {
            break;
          }
          const auto value = wake.value().ReadOnEarlyWakeUpConfig();
          if (!value.ok()) {
            PW_LOG_ERROR("Failed to decode UpdateOnEarlyWakeUpConfig on_wake_up.");
            break;
          }
          // The utility's values: 1 disable processing, 2 trigger at once, 3 undefined.
          OnEarlyWakeUpConfig config;
          switch (value.value()) {
            case 0:
              continue;
            case 1:
              config = OnEarlyWakeUpConfig::kDisableSmartWakeProcessing;
              break;
            case 2:
              config = OnEarlyWakeUpConfig::kTriggerImmediately;
              break;
            case 3:
              config = OnEarlyWakeUpConfig::kUndefined;
              break;
            default:
              PW_LOG_WARN("Unrecognized Smart Wake on_wake_up config specfied.");
              continue;
          }
          algorithm_.UpdateOnEarlyWakeUpConfig(config);
          PW_LOG_INFO("Updated On Wake-Up config: %d.", static_cast<int>(config));
          break;
        }
        case 6:
          PW_LOG_WARN("Random Alarm Mode is not yet implemented!");
          break;
        case 7: {
          auto probs = commands.GetOverrideProbsDecoder();
          if (!probs.ok()) return;
          using F = cli::SmartWakeNanoappRequest::OverrideProbs::Fields;
          if (!OnFirstField(probs.value(), F::kDeepSleepProbability, "override_probs",
                            "OverrideProbs")) {
            break;
          }
          const auto probability = probs.value().ReadDeepSleepProbability();
          if (!probability.ok()) {
            PW_LOG_ERROR("Failed to decode OverrideProbs deep_sleep_prob.");
            break;
          }
          if (!probs.value().Next().ok() || !probs.value().Field().ok() ||
              probs.value().Field().value() != F::kOverrideState) {
            PW_LOG_ERROR("Decoder failed before reading override_state.");
            break;
          }
          const auto state = probs.value().ReadOverrideState();
          if (!state.ok()) {
            PW_LOG_ERROR("Failed to decode OverrideProbs override_state.");
            break;
          }
          if (state.value()) {
            PW_LOG_INFO("Overriding deep sleep probabilties with prob = %0.2f",
                        static_cast<double>(probability.value()));
            algorithm_.OverrideDeepSleepProbability(probability.value());
          } else {
            PW_LOG_INFO("Reset deep sleep probability override.");
            algorithm_.ResetProbabilityOverride();
          }
          break;
        }
        case 8:
          algorithm_.TriggerNow();
          break;
        default:
          PW_LOG_WARN("Unknown NCU field: %u", static_cast<unsigned>(number));
          break;
      }
    }
  }
  if (!found) PW_LOG_WARN("CLI Utility request is not for Smart Wake: %u", 0u);
}

void AppManager::StopAlarmProcessing() {
  if (processing_) {
    processing_ = false;
    UnsubscribeFromAlgoInputs();
    algorithm_.Reset();
    PW_LOG_INFO("Stopped currently processing Smart Wake alarm.");
  } else {
    PW_LOG_INFO("There are no alarms currently processing");
  }
  if (test_timer_ != kNoTimer) {
    PW_LOG_INFO("Cancelling scheduled alarm.");
    chreTimerCancel(test_timer_);
    test_timer_ = kNoTimer;
  }
  telemetry_.Flush();
}

void AppManager::ScheduleAlarm(int64_t time_until_alarm_ns) {
  const int64_t delay = time_until_alarm_ns - static_cast<int64_t>(kLatestAlarmNs);
  if (delay <= 0) {
    // The alarm is closer than a whole window: its window is already open.
    PW_LOG_INFO("Test Timer expired. Starting Smart Wake Processing Window at time: %llu ",
                static_cast<unsigned long long>(chreGetTime()));
    StartAlarmProcessing(chreGetTime(), false);
    return;
  }
  if (test_timer_ != kNoTimer) chreTimerCancel(test_timer_);
  test_timer_ = chreTimerSet(static_cast<uint64_t>(delay), &kTestCookie, true);
  if (test_timer_ == CHRE_TIMER_INVALID) {
    test_timer_ = kNoTimer;
    PW_LOG_ERROR("Failed to set test timer");
    return;
  }
  PW_LOG_INFO("Scheduled a timer to start processing in %llu ns.",
              static_cast<unsigned long long>(delay));
}

bool AppManager::SubscribeToAlgoInputs() {
  // A board without the off-body sensor refuses alarms rather than letting
  // a host request stop the firmware.
  if (!chreSensorFindDefault(kSensorLlob, &llob_handle_)) {
    PW_LOG_ERROR("LLOB sensor not found");
    PW_LOG_ERROR("Failed to register for LLOB events.");
    telemetry_.CountError(TelemetryTracker::kSubscribe);
    return false;
  }
  if (!chreSensorConfigure(llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSecondNs, 0)) {
    PW_LOG_ERROR("Failed to configure LLOB sensor");
    PW_LOG_ERROR("Failed to register for LLOB events.");
    telemetry_.CountError(TelemetryTracker::kSubscribe);
    return false;
  }
  PW_LOG_INFO("Subscribed LLOB sensor %u", static_cast<unsigned>(llob_handle_));
  if (!chreSensorFindDefault(kSensorHeartRate, &heart_rate_handle_)) {
    PW_LOG_ERROR("chreSensorFindDefault failed");
    PW_LOG_ERROR("Failed to register for Heart Rate events.");
    telemetry_.CountError(TelemetryTracker::kSubscribe);
    return false;
  }
  if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSecondNs,
                           kSecondNs)) {
    PW_LOG_ERROR("Heart Rate sensor could not be configured");
    PW_LOG_ERROR("Failed to register for Heart Rate events.");
    telemetry_.CountError(TelemetryTracker::kSubscribe);
    return false;
  }
  steps_found_ = chreSensorFindDefault(CHRE_SENSOR_TYPE_STEP_COUNTER, &steps_handle_);
  if (!steps_found_) {
    PW_LOG_WARN("Step counter sensor not found");
  } else if (!chreSensorConfigure(steps_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSecondNs,
                                  kSecondNs)) {
    PW_LOG_WARN("Failed to configure Step Counter sensor");
  }
  if (!chre::common::helpers::SendChreMessageToNanoapp(kWellnessAppId, kEventSubscribe)) {
    PW_LOG_ERROR("Failed to register to the Tarvix algolib nanoapp");
    PW_LOG_ERROR("Failed to register for Algolib data.");
    telemetry_.CountError(TelemetryTracker::kSubscribe);
    return false;
  }
  PW_LOG_INFO("Registered to the Tarvix algolib nanoapp");
  PW_LOG_INFO("Subscribed to algo inputs.");
  return true;
}

void AppManager::UnsubscribeFromAlgoInputs() {
  if (!chreSensorConfigure(llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Error stopping LLOB subscription.");
  }
  if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Error stopping Heart Rate subscription.");
  }
  if (!chre::common::helpers::SendChreMessageToNanoapp(kWellnessAppId, kEventUnsubscribe)) {
    PW_LOG_ERROR("Error stopping Algolib subscription.");
  }
  if (!steps_found_ ||
      !chreSensorConfigure(steps_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    telemetry_.CountError(TelemetryTracker::kUnsubscribeSteps);
  }
  PW_LOG_INFO("Unsubscribed from algo inputs.");
}

bool AppManager::ArmHeartRateTimer() {
  heart_rate_timer_ = chreTimerSet(kSecondNs, &kHeartRateCookie, true);
  if (heart_rate_timer_ == CHRE_TIMER_INVALID) {
    heart_rate_timer_ = kNoTimer;
    PW_LOG_ERROR("Failed to set heart rate timer");
    return false;
  }
  return true;
}

void AppManager::HandleTimer(const void* cookie) {
  if (cookie == &kHeartRateCookie) {
    heart_rate_timer_ = kNoTimer;
    if (!processing_) {
      PW_LOG_INFO("Stopping HR timer.");
      return;
    }
    algorithm_.ProcessHeartRateBPM(latest_heart_rate_, chreGetTime());
    if (processing_) ArmHeartRateTimer();
    return;
  }
  if (cookie == &kTestCookie) {
    test_timer_ = kNoTimer;
    PW_LOG_INFO("Test Timer expired. Starting Smart Wake Processing Window at time: %llu ",
                static_cast<unsigned long long>(chreGetTime()));
    StartAlarmProcessing(chreGetTime(), false);
    return;
  }
  PW_LOG_WARN("Recieved timer event from unknown timer ID, %u", 0u);
}

void AppManager::HandleHeartRate(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  if (batch.header.sensorHandle != heart_rate_handle_) {
    PW_LOG_WARN("Received heartrate data from an invalid sensor type %u",
                static_cast<unsigned>(batch.header.sensorHandle));
    return;
  }
  if (batch.header.readingCount == 0) {
    PW_LOG_WARN("Received 0 HR samples");
    return;
  }
  if (batch.header.accuracy < 2) {
    PW_LOG_INFO("Low HR confidence (%u) dropping sample(s)",
                static_cast<unsigned>(batch.header.accuracy));
    return;
  }
  const float bpm = batch.readings[batch.header.readingCount - 1].value;
  if (!(bpm >= 1.0f && bpm <= 255.0f)) {
    PW_LOG_WARN("Invalid Heart Rate BPM value received %f", static_cast<double>(bpm));
    return;
  }
  latest_heart_rate_ = bpm;
}

void AppManager::HandleSteps(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorUint64Data*>(data);
  if (batch.header.readingCount >= 2) {
    algorithm_.ProcessStepsTaken(chreGetTime(), batch.header.readingCount);
  }
}

void AppManager::HandleLlob(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    if (batch.readings[i].value != 0.0f) {
      PW_LOG_INFO("On-wrist event received");
    } else {
      PW_LOG_INFO("Off-wrist event received");
      algorithm_.ProcessDeviceOffWrist(chreGetTime(), true);
    }
  }
}

void AppManager::HandleWellness(uint32_t sender, uint16_t type, const void* data) {
  const auto instance = chre::common::helpers::GetNanoappInstanceId(kWellnessAppId);
  if (!instance.has_value() || *instance != sender) {
    const char* name = type == kEventSleepCoefficient   ? "AlgolibNewSleepCoefficientEvent"
                       : type == kEventRestingHeartRate ? "AlgolibNewRestingHREvent"
                                                        : "AlgolibNewSleepStateEvent";
    PW_LOG_WARN("Received %s from unexpected sender 0x%x", name, static_cast<unsigned>(sender));
    return;
  }
  if (data == nullptr) return;
  const uint8_t value = *static_cast<const uint8_t*>(data);
  switch (type) {
    case kEventSleepCoefficient:
      algorithm_.ProcessSleepCoefficient(value, chreGetTime());
      return;
    case kEventRestingHeartRate:
      algorithm_.ProcessRestingHeartRate(value);
      return;
    default:
      if (value == kSleepStateAwake) {
        PW_LOG_INFO("Received `awake` sleep state.");
        algorithm_.ProcessTarvixSleepState(chreGetTime(), true);
      } else if (value == kSleepStateAsleep) {
        PW_LOG_INFO("Received `asleep` sleep state.");
      } else {
        PW_LOG_INFO("Received unknown or error sleep state.");
      }
      return;
  }
}

void AppManager::AlgorithmOutputCallback(uint64_t timestamp_ns, const TriggerMessage& message) {
  if (!processing_) return;
  if (message.reason == TriggerReason::kAwakeDuringWindow) {
    PW_LOG_INFO("Detected the user was awake during smart wake window. Disabling processing.");
    StopAlarmProcessing();
    return;
  }
  SendAlarmTriggerToCaller();
  const int64_t now = static_cast<int64_t>(chreGetTime());
  telemetry_.SetUsage((static_cast<int64_t>(alarm_start_ns_ + kLatestAlarmNs) - now) /
                      static_cast<int64_t>(kSecondNs));
  PW_LOG_INFO("Smart Alarm triggered! - Trigger Reason: %d - Deep Sleep Prob: %.3f at ts: %llu",
              static_cast<int>(message.reason), static_cast<double>(message.deep_sleep_probability),
              static_cast<unsigned long long>(timestamp_ns));
  StopAlarmProcessing();
}

void AppManager::SendAlarmTriggerToCaller() {
  if (host_endpoint_ == kUnspecifiedEndpoint) {
    PW_LOG_WARN("No host endpoint registered! Dropping alarm trigger.");
    return;
  }
  if (!alarm_id_registered_) {
    PW_LOG_WARN("No alarm ID registered! Dropping alarm trigger");
    telemetry_.CountError(TelemetryTracker::kNoAlarmId);
    return;
  }
  smart_wake_SmartWakeResponse response = smart_wake_SmartWakeResponse_init_default;
  response.has_alarm_id = true;
  std::memcpy(response.alarm_id, alarm_id_, kAlarmIdSize);
  size_t size = 0;
  if (!pb_get_encoded_size(&size, smart_wake_SmartWakeResponse_fields, &response)) {
    PW_LOG_ERROR("Failed to get size of protobuf data");
    return;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate %u bytes with chreHeapAlloc()", static_cast<unsigned>(size));
    return;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, smart_wake_SmartWakeResponse_fields, &response)) {
    PW_LOG_ERROR("Failed to encode response");
    chreHeapFree(buffer);
    return;
  }
  if (stream.bytes_written == 0) {
    chreHeapFree(buffer);
    return;
  }
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, 0, host_endpoint_,
                                     FreeMessage)) {
    PW_LOG_ERROR("Failed to send message to host");
  }
}

}  // namespace chre::smart_wake
