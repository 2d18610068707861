#define PW_LOG_MODULE_NAME "Sleep"

#include "sleep/sleep_app_manager.h"

#include <cstring>

#include "chre.h"
#include "pb_decode.h"
#include "pw_log/log.h"
#include "sleep_nanoapp_request.pb.h"

namespace chre::sleep_nanoapp {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
constexpr uint16_t kEventNanoappStopped = 0x0004;
constexpr uint16_t kEventAccelerometer = 0x0101;
constexpr uint16_t kEventLlob = 0x01C4;
constexpr uint16_t kEventPpg = 0x01C9;
constexpr uint16_t kEventPpgController = 0x01CA;
constexpr uint16_t kEventAfeOperationSwitch = 0x01D4;
constexpr uint16_t kEventInferenceResult = 0x7000;
constexpr uint8_t kSensorLlob = 196;
constexpr uint64_t kAccelIntervalNs = 20'000'000;
constexpr uint64_t kSimulationTickNs = 30'000'000'000ull;

// Timer cookies: the address tells the timers apart.
const char kOffwristCookie = 0;
const char kUnreliableCookie = 0;
const char kTelemetryCookie = 0;
const char kSimulationCookie = 0;

int RecordForMask(uint8_t mask) {
  switch (mask) {
    case 0x7:
      return 0;
    case 0x1:
      return 1;
    case 0x2:
      return 2;
    case 0x4:
      return 3;
    case 0x8:
      return 4;
    case 0x5:
      return 5;
    case 0xA:
      return 6;
    default:
      return -1;
  }
}

bool IsBaseState(uint8_t mask) { return mask == 0x1 || mask == 0x2 || mask == 0x4 || mask == 0x8; }

}  // namespace

SleepTelemetryLogger::SleepTelemetryLogger() {
  for (size_t i = 0; i < kNumRecords; ++i) {
    records_[i] = {i < 7 ? static_cast<int32_t>(i) : 0, 0, 0, 0, 0};
  }
}

void SleepTelemetryLogger::Update(const SemanticGroupData& data) {
  for (const auto& group : data.groups) {
    int record = RecordForMask(group.mask);
    if (record < 0) {
      PW_LOG_ERROR("Invalid semantic group mask: %d", group.mask);
      record = 0;
    }
    Record& r = records_[record];
    switch (group.bucket) {
      case kUnreliable:
        ++r.unreliable;
        break;
      case kLow:
        ++r.low;
        break;
      case kMedium:
        ++r.medium;
        break;
      case kHigh:
        ++r.high;
        break;
      default:
        break;
    }
  }
}

void SleepTelemetryLogger::LogAndReset() {
  for (Record& r : records_) {
    PW_LOG_INFO("LogAggregatedSleepInferenceResultsReported(%d, %d, %d, %d, %d)",
                static_cast<int>(r.group_id), static_cast<int>(r.unreliable),
                static_cast<int>(r.low), static_cast<int>(r.medium), static_cast<int>(r.high));
    ++atoms_logged_;
    r.unreliable = r.low = r.medium = r.high = 0;
  }
}

void OutputSimulator::StartSimulationWithDuration(size_t minutes, uint8_t mask) {
  if (minutes == 0) {
    PW_LOG_WARN("Rejecting request to start simulation with 0-minute duration.");
    return;
  }
  if (!IsBaseState(mask)) {
    PW_LOG_WARN("Rejecting request to start simulation with non-base sleep state.");
    return;
  }
  Halt();
  mask_ = mask;
  remaining_ = minutes * 2;
  timer_id_ = chreTimerSet(kSimulationTickNs, &kSimulationCookie, false);
  if (timer_id_ == CHRE_TIMER_INVALID) {
    timer_id_ = kIdle;
    remaining_ = 0;
    PW_LOG_ERROR("Failed to start the simulation timer; simulation not started.");
    return;
  }
  PW_LOG_INFO("Started %u-minute sleep state simulation with output: %u",
              static_cast<unsigned>(minutes), static_cast<unsigned>(mask));
}

void OutputSimulator::Halt() {
  if (!IsActive()) return;
  chreTimerCancel(timer_id_);
  timer_id_ = kIdle;
  remaining_ = 0;
  PW_LOG_INFO("Canceled on-going simulation.");
}

bool OutputSimulator::HandleTimer(const void* cookie) {
  if (cookie != &kSimulationCookie || !IsActive()) return false;
  if (remaining_ > 0) --remaining_;
  SemanticGroupData data{};
  data.timestamp_ns = chreGetTime();
  for (size_t i = 0; i < kNumSemanticGroups; ++i) {
    const uint8_t mask = kSemanticGroupMasks[i];
    data.groups[i] = {mask, (mask & mask_) != 0 ? kHigh : kLow};
  }
  output_(context_, data);
  if (remaining_ == 0) {
    const uint8_t mask = mask_;
    Halt();
    PW_LOG_INFO("Completed simulation for state: %u", static_cast<unsigned>(mask));
  }
  return true;
}

SleepNanoappManager::SleepNanoappManager(
    tarvix::algorithms::sleep::SleepPreprocessorInterface& preprocessor,
    tarvix::algorithms::sleep::ModelWrapperInterface& model,
    tarvix::algorithms::sleep::SleepPostprocessorInterface& postprocessor, ModelInputConfig config,
    ppg_handler::PpgHandlerInterface* ppg)
    : config_(config),
      ppg_(ppg),
      algorithm_(preprocessor, model, postprocessor,
                 [this](const SemanticGroupData& data) { OnNanoappOutputReady(data); }),
      simulator_(&SleepNanoappManager::OnSimulatedOutput, this) {}

bool SleepNanoappManager::Initialize() {
  if (config_.ppg && (ppg_ == nullptr || !ppg_->Init(&SleepNanoappManager::OnPpgReady, this))) {
    PW_LOG_ERROR("Failed to init PPG handler");
    return false;
  }
  telemetry_timer_ = chreTimerSet(kTelemetryNs, &kTelemetryCookie, false);
  if (telemetry_timer_ == CHRE_TIMER_INVALID) telemetry_timer_ = kNoTimer;
  uint32_t handle = 0;
  if (config_.accel) {
    if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle)) {
      PW_LOG_ERROR("Couldn't find accel");
      return false;
    }
    accel_handle_ = handle;
  }
  if (!chreSensorFindDefault(kSensorLlob, &handle)) {
    PW_LOG_ERROR("Couldn't find LLOB sensor");
    return false;
  }
  llob_handle_ = handle;
  chreConfigureNanoappInfoEvents(true);
  registered_.Fill({kBedtimeModeAppId, kBreathingAfeControlAppId});
  if (!llob_handle_.has_value()) {
    PW_LOG_ERROR("Uninitialized LLOB sensor handle");
  } else if (!chreSensorConfigure(*llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                                  CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_ERROR("Failed to configure LLOB");
  }
  return true;
}

bool SleepNanoappManager::ShouldProcess() const {
  if (override_ == kForceOn) return true;
  if (override_ == kForceOff) return false;
  return has_subscribers_ && !fully_offwrist_;
}

void SleepNanoappManager::ApplyChange(bool before, const char* why) {
  const bool after = ShouldProcess();
  if (!before && after) RestartProcessing(why);
  if (before && !after) TurnOffProcessing(why);
}

void SleepNanoappManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventHostMessage: {
      if (data == nullptr) return;
      const auto& message = *static_cast<const chreMessageFromHostData*>(data);
      if (message.hostEndpoint != kUtilityEndpoint) return;
      HandleNanoappUtilityEvent(message.message,
                                message.message == nullptr ? 0 : message.messageSize);
      return;
    }
    case kEventTimer:
      HandleTimerEvent(data);
      return;
    case kEventNanoappStopped:
      if (sender == 0) HandleNanoappStopEvent(data);
      return;
    case kEventAccelerometer:
      HandleAccelerometerData(data);
      return;
    case kEventLlob:
      HandleLLOBData(data);
      return;
    case kEventPpg:
      if (!config_.ppg) {
        PW_LOG_WARN("PPG data received when not enabled");
      } else {
        ppg_->HandlePpgData(data);
      }
      return;
    case kEventPpgController:
      if (!config_.ppg) {
        PW_LOG_WARN("PPG controller data received when not enabled");
      } else {
        ppg_->HandlePpgControllerData(data);
      }
      return;
    case kEventAfeOperationSwitch:
      if (!config_.ppg) {
        PW_LOG_WARN("AFE operation switch called when PPG is not enabled");
      } else {
        ppg_->HandleOpSwitch(data);
      }
      return;
    case kEventInferenceResult:
      algorithm_.InferenceCompleteDataReady(data);
      return;
    case kEventSubscribe:
    case kEventUnsubscribe:
      if (MatchesCachedNanoappId(sender)) HandleRegistration(sender, type == kEventSubscribe);
      return;
    default:
      return;
  }
}

void SleepNanoappManager::HandleTimerEvent(const void* cookie) {
  if (simulator_.HandleTimer(cookie)) return;
  if (cookie == &kOffwristCookie) {
    PW_LOG_INFO("Offwrist timer expired.");
    const bool before = ShouldProcess();
    fully_offwrist_ = true;
    offwrist_timer_ = kNoTimer;
    if (before && !ShouldProcess()) TurnOffProcessing("device is fully off wrist.");
  } else if (cookie == &kUnreliableCookie) {
    PW_LOG_INFO("Data unreliable timer expired; ending marking output unreliable.");
    unreliable_timer_ = kNoTimer;
    algorithm_.EndMarkingUnreliable();
  } else if (cookie == &kTelemetryCookie) {
    telemetry_.LogAndReset();
  }
}

void SleepNanoappManager::HandleLLOBData(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  bool off = false;  // a batch without readings counts as on the wrist
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    off = batch.readings[i].value == 0.0f;
    PW_LOG_INFO("Detected %s.", off ? "Offwrist" : "Onwrist");
  }
  if (off == offwrist_) {
    PW_LOG_INFO("Redundant LLOB received.");
    return;
  }
  offwrist_ = off;
  if (off) {
    offwrist_timer_ = chreTimerSet(kOffwristDebounceNs, &kOffwristCookie, true);
    if (offwrist_timer_ == CHRE_TIMER_INVALID) offwrist_timer_ = kNoTimer;
    return;
  }
  if (offwrist_timer_ != kNoTimer) {
    if (chreTimerCancel(offwrist_timer_)) {
      offwrist_timer_ = kNoTimer;
    } else {
      PW_LOG_ERROR("Failed to cancel offwrist timer.");
    }
  }
  if (fully_offwrist_) {
    fully_offwrist_ = false;
    if (ShouldProcess()) RestartProcessing("device is back on wrist");
  }
}

void SleepNanoappManager::HandleAccelerometerData(const void* data) {
  if (!config_.accel) {
    PW_LOG_WARN("Accelerometer data received when not enabled");
    return;
  }
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorThreeAxisData*>(data);
  uint64_t timestamp = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    const auto& reading = batch.readings[i];
    timestamp += reading.timestampDelta;
    algorithm_.AddAccelerometerSample(timestamp, reading.values[0], reading.values[1],
                                      reading.values[2]);
  }
}

bool SleepNanoappManager::MatchesCachedNanoappId(uint32_t sender) {
  return registered_.Matches(sender);
}

void SleepNanoappManager::HandleRegistration(uint32_t sender, bool subscribe) {
  const bool before = ShouldProcess();
  if (subscribe) {
    PW_LOG_INFO("ABTM registration from instance %x", static_cast<unsigned>(sender));
    if (subscriptions_.AddSubscriber(sender, kEventSleepClassification)) has_subscribers_ = true;
    ApplyChange(before, "new subscriber added");
  } else {
    PW_LOG_INFO("ABTM unregistration from instance %x", static_cast<unsigned>(sender));
    subscriptions_.RemoveSubscriber(sender, kEventSleepClassification);
    has_subscribers_ = subscriptions_.HasAnySubscribers(kEventSleepClassification);
    ApplyChange(before, "last subscriber unsubscribed");
  }
}

void SleepNanoappManager::HandleNanoappStopEvent(const void* data) {
  if (data == nullptr) return;
  const auto& info = *static_cast<const chreNanoappInfo*>(data);
  const bool before = ShouldProcess();
  if (!registered_.Forget(info.instanceId)) return;
  subscriptions_.UnsubscribeAll(info.instanceId);
  has_subscribers_ = subscriptions_.HasAnySubscribers(kEventSleepClassification);
  ApplyChange(before, "last subscribing nanoapp stopped");
}

void SleepNanoappManager::RestartProcessing(const char* trigger) {
  PW_LOG_INFO("Restarting processing. Most recently changed trigger: %s.", trigger);
  algorithm_.BeginMarkingUnreliable();
  if (unreliable_timer_ != kNoTimer) return;
  uint32_t id = chreTimerSet(kUnreliableNs, &kUnreliableCookie, true);
  unreliable_timer_ = id == CHRE_TIMER_INVALID ? kNoTimer : id;
  ++restarts_;
  if (config_.accel) {
    if (!accel_handle_.has_value()) {
      PW_LOG_ERROR("Uninitialized accelerometer sensor handle");
    } else if (!chreSensorConfigure(*accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                                    kAccelIntervalNs, CHRE_SENSOR_LATENCY_DEFAULT)) {
      PW_LOG_ERROR("Failed to configure accel");
    }
    accel_on_ = true;
  }
  if (config_.ppg && !ppg_->StartPpg()) PW_LOG_ERROR("Failed to start PPG");
}

void SleepNanoappManager::OnPpgReady(void* context, uint64_t timestamp_ns, float led,
                                     float controller) {
  auto* self = static_cast<SleepNanoappManager*>(context);
  self->algorithm_.AddPpgSample(timestamp_ns, led);
  self->algorithm_.AddPpgControllerSample(timestamp_ns, controller);
}

void SleepNanoappManager::TurnOffProcessing(const char* reason) {
  PW_LOG_INFO("Stopping processing, reason: %s.", reason);
  if (config_.accel && accel_handle_.has_value()) {
    if (!chreSensorConfigure(*accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                             CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
      PW_LOG_ERROR("Failed to stop accel");
    }
  }
  accel_on_ = false;
  if (config_.ppg && !ppg_->StopPpg()) PW_LOG_ERROR("Failed to stop PPG");
  algorithm_.ClearBuffers();
  if (unreliable_timer_ != kNoTimer) {
    if (chreTimerCancel(unreliable_timer_)) {
      unreliable_timer_ = kNoTimer;
    } else {
      PW_LOG_ERROR("Failed to cancel data unreliable timer.");
    }
  }
}

void SleepNanoappManager::HandleNanoappUtilityEvent(const void* bytes, uint32_t size) {
  sleep_nanoapp_UtilityRequest request = sleep_nanoapp_UtilityRequest_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, sleep_nanoapp_UtilityRequest_fields, &request)) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", PB_GET_ERROR(&stream));
    return;
  }
  if (!request.has_sleep_request) {
    PW_LOG_WARN("Incoming util request is not for the Sleep nanoapp.");
    return;
  }
  const auto& sleep = request.sleep_request;
  switch (sleep.command) {
    case sleep_nanoapp_SleepNanoappRequest_Command_PROCESSING_TOGGLE:
      SetOverride(static_cast<ProcessingToggle>(sleep.processing_toggle));
      return;
    case sleep_nanoapp_SleepNanoappRequest_Command_START_SIMULATION: {
      PW_LOG_INFO("Start simulation request received.");
      // Both values are required; a request without one of them is refused.
      if (!sleep.has_simulation_mode || !sleep.has_simulation_duration_minutes) {
        PW_LOG_WARN("Rejecting simulation request without its mode or duration.");
        return;
      }
      uint8_t mask = 0;
      if (sleep.simulation_mode == sleep_nanoapp_SleepNanoappRequest_SimulationMode_ASLEEP) {
        mask = 0x1;
      } else if (sleep.simulation_mode == sleep_nanoapp_SleepNanoappRequest_SimulationMode_AWAKE) {
        mask = 0x8;
      } else {
        PW_LOG_WARN("Rejecting simulation request. Invalid simulation mode: %d",
                    static_cast<int>(sleep.simulation_mode));
        return;
      }
      simulator_.StartSimulationWithDuration(sleep.simulation_duration_minutes, mask);
      return;
    }
    case sleep_nanoapp_SleepNanoappRequest_Command_END_OVERRIDE:
      EndOverride();
      return;
    default:
      PW_LOG_WARN("Unknown utility command: %u", static_cast<unsigned>(sleep.command));
      return;
  }
}

void SleepNanoappManager::SetOverride(ProcessingToggle toggle) {
  const bool before = ShouldProcess();
  switch (toggle) {
    case kNoOverride:
      PW_LOG_INFO("Received unspecified processing toggle command. Ignoring.");
      return;
    case kForceOn:
      PW_LOG_INFO("Nanoapp CLI utility is forcing processing.");
      break;
    case kForceOff:
      PW_LOG_INFO("Nanoapp CLI utility is forcing disablement.");
      break;
    default:
      PW_LOG_WARN("Received unknown processing toggle case: %d. Ignoring.",
                  static_cast<int>(toggle));
      return;
  }
  override_ = toggle;
  ApplyChange(before, toggle == kForceOn ? "nanoapp cli util forced processing"
                                         : "nanoapp cli util forced disablement");
}

void SleepNanoappManager::EndOverride() {
  simulator_.Halt();
  const bool before = ShouldProcess();
  if (override_ != kNoOverride) PW_LOG_INFO("The nanoapp CLI utility ended its override.");
  override_ = kNoOverride;
  ApplyChange(before, "nanoapp clu utility override ended");
}

void SleepNanoappManager::OnSimulatedOutput(void* context, const SemanticGroupData& data) {
  static_cast<SleepNanoappManager*>(context)->Publish(data, "simulated");
}

void SleepNanoappManager::OnNanoappOutputReady(const SemanticGroupData& data) {
  if (simulator_.IsActive()) {
    PW_LOG_INFO("Sleep classification generated. Ignoring due to active simulation.");
    return;
  }
  telemetry_.Update(data);
  Publish(data, "generated");
}

void SleepNanoappManager::Publish(const SemanticGroupData& data, const char* kind) {
  PW_LOG_INFO("New sleep classification %s at time %llu", kind,
              static_cast<unsigned long long>(data.timestamp_ns));
  const auto& g = data.groups;
  PW_LOG_INFO(
      "Group masks: 0x%01x, %s; 0x%01x, %s; 0x%01x, %s; 0x%01x, %s; 0x%01x, %s; 0x%01x, %s, "
      "0x%01x, %s",
      g[0].mask, MapProbabilityBucketToString(g[0].bucket), g[1].mask,
      MapProbabilityBucketToString(g[1].bucket), g[2].mask,
      MapProbabilityBucketToString(g[2].bucket), g[3].mask,
      MapProbabilityBucketToString(g[3].bucket), g[4].mask,
      MapProbabilityBucketToString(g[4].bucket), g[5].mask,
      MapProbabilityBucketToString(g[5].bucket), g[6].mask,
      MapProbabilityBucketToString(g[6].bucket));
  subscriptions_.PublishEvent(kEventSleepClassification, &data, sizeof(data));
}

}  // namespace chre::sleep_nanoapp
