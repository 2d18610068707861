#define PW_LOG_MODULE_NAME "ActivityRecognition"

#include "activity_wear/activity_recognition_app_manager.h"

#include <cstring>

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/sensor_batch.h"
#include "nanoapps/common/helpers.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::activity_wear {
namespace {

using tarvix::extensions::ActivityRecognitionResult;

constexpr uint32_t kDebugAlgorithmEnable = 1;
constexpr uint32_t kDebugOverride = 2;
// The heap block each client receives (the 12-byte result in 16 bytes).
constexpr uint32_t kClientBlockSize = 16;

void FreeHeapEvent(uint16_t, void* data) { chreHeapFree(data); }

}  // namespace

ActivityRecognitionAppManager::ActivityRecognitionAppManager(const Dependencies& dependencies)
    : algorithm_(dependencies.algorithm), filter_(dependencies.filter) {
  PW_CHECK(algorithm_ != nullptr, "algorithm_ != nullptr");
}

bool ActivityRecognitionAppManager::Initialize() {
  PW_LOG_INFO("Starting Wear Activity Recognition nanoapp.");
  if (!chreSensorFindDefault(fitness::kSensorOnBody, &onbody_handle_)) {
    PW_LOG_ERROR("LLOB sensor could not be found");
    return false;
  }
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &accel_handle_)) {
    PW_LOG_ERROR("Could not find accelerometer handle. Initialization failed.");
    return false;
  }
  accel_found_ = true;
  if (!chreSensorConfigure(onbody_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_ERROR("LLOB sensor could not be configured");
    return false;
  }
  if (!StartAccelerometer()) return false;
  chreConfigureHostSleepStateEvents(true);
  algorithm_->RegisterLowLatencyStreamCallback(this);
  return true;
}

bool ActivityRecognitionAppManager::StartAccelerometer() {
  if (!accel_found_) {
    PW_LOG_ERROR("Attempted to start sensors with invalid accererometer handle.");
    return false;
  }
  if (!chreSensorConfigure(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           algorithm_->GetAccelSampleIntervalNs(),
                           algorithm_->GetAccelSampleLatencyNs())) {
    PW_LOG_ERROR("Accelerometer configuration failed.");
    return false;
  }
  return true;
}

void ActivityRecognitionAppManager::StopAccelerometer() {
  if (!accel_found_) {
    PW_LOG_ERROR("Attempting to stop accelerometer prior to initialization.");
    return;
  }
  if (!chreSensorConfigure(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Could not unsubscribe from accelerometer.");
  }
}

void ActivityRecognitionAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  clients_.HandleEvent(sender, type, data);
  switch (type) {
    case fitness::kEventHostMessage:
      HandleDebugMessage(data);
      break;
    case fitness::kEventTimer:
      HandleOverrideTimerEvent(data);
      break;
    case fitness::kEventHostAwake:
      OnHostAwake();
      break;
    case fitness::kEventAccelerometer:
      if (algorithm_enabled_) HandleAccelerometerData(data);
      break;
    case fitness::kEventOnBody:
      HandleLLOBData(data);
      break;
    case fitness::kEventInferenceResult:
      HandleInferenceResultData(data);
      break;
    case fitness::kEventActivityResult: {
      const std::optional<uint32_t> wellness =
          chre::common::helpers::GetNanoappInstanceId(fitness::kWellnessAppId);
      if (wellness.has_value() && *wellness == sender) HandleTarvixSleepEvent(data);
      break;
    }
    default:
      break;
  }
}

void ActivityRecognitionAppManager::HandleAccelerometerData(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorThreeAxisData*>(data);
  uint64_t last = batch.header.baseTimestamp;
  fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto& reading) {
    algorithm_->AddAccelerometerSample(static_cast<int64_t>(timestamp), reading.values[0],
                                       reading.values[1], reading.values[2]);
    last = timestamp;
  });
  if (off_wrist_ && last - off_wrist_since_ns_ >= kOffWristStopNs) {
    StopAccelerometer();
    InitializeOverrideTimer();
  }
}

void ActivityRecognitionAppManager::HandleLLOBData(const void* data) {
  if (data == nullptr) return;
  // The on-body detector's readings are floats: 0 off the body.
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    const bool off = batch.readings[i].value == 0.0f;
    PW_LOG_INFO("Detected %s.", off ? "Offwrist" : "Onwrist");
    if (off == off_wrist_) {
      PW_LOG_INFO("Redundant LLOB event received.");
      return;
    }
    off_wrist_ = off;
    if (off) {
      off_wrist_since_ns_ = batch.header.baseTimestamp;
    } else {
      StartAccelerometer();
      CancelOverrideTimer();
    }
  }
}

void ActivityRecognitionAppManager::InitializeOverrideTimer() {
  if (override_timer_id_ != kNoTimer) {
    PW_LOG_WARN("CHRE Timer is already running or is not available.");
    return;
  }
  const uint32_t id = chreTimerSet(kOverridePeriodNs, &override_timer_id_, /*oneShot=*/false);
  if (id == CHRE_TIMER_INVALID) {
    PW_LOG_ERROR("Failed to setup CHRE Timer.");
    return;
  }
  override_timer_id_ = id;
}

void ActivityRecognitionAppManager::CancelOverrideTimer() {
  if (override_timer_id_ == kNoTimer) {
    PW_LOG_INFO("event_override_timer_ of %u is invalid.", static_cast<unsigned>(kNoTimer));
    return;
  }
  if (!chreTimerCancel(override_timer_id_)) {
    PW_LOG_ERROR("Failed to cancel override timer.");
    return;
  }
  override_timer_id_ = kNoTimer;
  PW_LOG_INFO("event_override_timer_ has been successfully disabled.");
}

void ActivityRecognitionAppManager::HandleOverrideTimerEvent(const void* cookie) {
  if (cookie == nullptr || *static_cast<const uint32_t*>(cookie) == kNoTimer) {
    PW_LOG_WARN("Timer cookie was not properly initialized.");
    return;
  }
  if (cookie == &override_timer_id_) {
    OnActivityRecognitionEvent({static_cast<int64_t>(chreGetTime()),
                                tarvix::research::sensor_algorithms::kActivityOffWrist});
    return;
  }
  PW_LOG_WARN("Unknown timer received with value %p.", cookie);
}

void ActivityRecognitionAppManager::OnActivityRecognitionEvent(
    const ActivityRecognitionData& data) {
  const uint8_t activity = overridden_activity_.value_or(data.activity);
  ActivityRecognitionResult result{static_cast<uint64_t>(data.timestamp_ns),
                                   MapToChreRecognizedActivity(activity)};
  if (filter_ != nullptr) {
    const uint32_t before = result.activity;
    filter_->FilterVehiclePrediction(result);
    ++total_predictions_;
    if (result.activity != before) ++overwritten_predictions_;
  }
  chrexPublishArEvent(&result, fitness::kEventActivityResult);
  for (uint32_t client : clients_.clients()) {
    void* block = chreHeapAlloc(kClientBlockSize);
    if (block == nullptr) {
      PW_LOG_ERROR("Failed to send event to client %u at timestamp %llu",
                   static_cast<unsigned>(client),
                   static_cast<unsigned long long>(result.timestamp_ns));
      continue;
    }
    std::memcpy(block, &result, sizeof(result));
    chreSendEvent(fitness::kEventActivityResult, block, FreeHeapEvent, client);
  }
}

void ActivityRecognitionAppManager::HandleInferenceResultData(const void* data) {
  if (data == nullptr) return;
  const auto& result = *static_cast<const fitness::TflmInferenceResult*>(data);
  if (result.output_size != kInferenceOutputSize) {
    PW_LOG_ERROR("Received inference results with %zu bytes. Expected %d bytes.",
                 static_cast<size_t>(result.output_size), static_cast<int>(kInferenceOutputSize));
    return;
  }
  if (result.cookie == nullptr) {
    PW_LOG_ERROR("CHRE inference result cookie is nullptr");
    return;
  }
  algorithm_->OnInferenceResult(
      std::span<const uint8_t>(static_cast<const uint8_t*>(result.output), result.output_size),
      const_cast<void*>(result.cookie), result.success);
}

void ActivityRecognitionAppManager::HandleTarvixSleepEvent(const void* data) {
  if (filter_ == nullptr || data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorByteData*>(data);
  if (batch.header.readingCount == 0) return;
  const uint8_t state = batch.readings[0].value;
  PW_LOG_INFO("Sleep state updated: %hhu", state);
  if (state != filter_->sleep_state()) filter_->SetSleepState(state, batch.header.baseTimestamp);
}

void ActivityRecognitionAppManager::OnHostAwake() {
  if (filter_ == nullptr) return;
  if (overwritten_predictions_ > 0) {
    PW_LOG_INFO("%zu overwritten predictions out of %zu total since last AP wake.",
                overwritten_predictions_, total_predictions_);
  }
  overwritten_predictions_ = 0;
  total_predictions_ = 0;
}

void ActivityRecognitionAppManager::HandleDebugMessage(const void* data) {
  if (data == nullptr) return;
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  if (message.hostEndpoint != fitness::kCliEndpoint) return;
  const auto* body = static_cast<const uint8_t*>(message.message);
  if (message.messageType == kDebugAlgorithmEnable && message.messageSize >= 1) {
    algorithm_enabled_ = body[0] != 0;
    PW_LOG_INFO("algorithm_enable: %hhu", body[0]);
  } else if (message.messageType == kDebugOverride && message.messageSize >= 1) {
    if (body[0] == 1 && message.messageSize >= 2) {
      HandleNanoappCliUtilOverriddenMessage(body[1]);
    } else {
      overridden_activity_.reset();
      PW_LOG_INFO("Activity override disabled");
    }
  } else {
    PW_LOG_WARN("Unrecognized debug command");
  }
}

void ActivityRecognitionAppManager::HandleNanoappCliUtilOverriddenMessage(uint8_t activity) {
  if (activity < tarvix::research::sensor_algorithms::kActivityCount) {
    PW_LOG_INFO("Enabling overridden_activity: %hhu", activity);
    overridden_activity_ = activity;
  } else {
    PW_LOG_WARN("Overridden activity exceeds valid value");
    overridden_activity_.reset();
  }
}

}  // namespace chre::activity_wear
