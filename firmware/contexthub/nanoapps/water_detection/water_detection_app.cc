#define PW_LOG_MODULE_NAME "WaterDetection"

#include "water_detection/water_detection_app.h"

#include "chre.h"
#include "chre/util/singleton.h"
#include "hsvq_hal_water_detection_exercise_type.pb.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "water_detection.pb.h"

namespace chre::water_detection {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventPressure = 0x010A;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint64_t kBarometerLatencyNs = 1'000'000'000;

bool IsWaterWorkout(uint32_t type) {
  return type == 6 || type == 7 || type == 71 || type == 84 || type == 89;
}

void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

bool WaterDetectionAppManager::Initialize() {
  pdms_endpoint_ = kUnspecifiedEndpoint;
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_PRESSURE, &barometer_)) {
    PW_LOG_ERROR("Barometer sensor could not be found. Nanoapp failed to boot.");
    return false;
  }
  PW_LOG_INFO("Brought up nanoapp");
  return true;
}

void WaterDetectionAppManager::HandleEvent(uint32_t, uint16_t type, const void* data) {
  if (data == nullptr) return;
  if (type == kEventHostMessage) {
    HandleHostMessage(data);
  } else if (type == kEventPressure) {
    HandleBarometer(data);
  }
}

void WaterDetectionAppManager::Enable(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  gated_by_dry_exercise_ = false;
  submersed_ = false;
  Publish();
  if (on) {
    if (chreSensorConfigure(barometer_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kPeriodNs,
                            kBarometerLatencyNs)) {
      PW_LOG_INFO("Registered barometer.");
    } else {
      PW_LOG_ERROR("Failed to register to barometer 0x%x", static_cast<unsigned>(barometer_));
    }
    next_ns_ = 0;
    model_.Reset(true);
  } else if (chreSensorConfigure(barometer_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                                 CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_INFO("Deregistered barometer.");
  } else {
    PW_LOG_ERROR("Failed to deregister from barometer");
  }
}

void WaterDetectionAppManager::HandleBarometer(const void* data) {
  if (!enabled_) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    if (next_ns_ != 0 && t + kEarlyToleranceNs < next_ns_) continue;
    next_ns_ = t + kPeriodNs;
    ++model_steps_;
    const bool result = model_.ProcessBarometerSample(submersed_, batch.readings[i].value);
    SetSubmersionState(result, false);
  }
}

void WaterDetectionAppManager::SetSubmersionState(bool submersed, bool force) {
  const bool changed = submersed != submersed_;
  submersed_ = submersed;
  if (changed || force) {
    PW_LOG_INFO("The submersion state is: %s", submersed ? "Submersed" : "NotSubmersed");
    Publish();
  }
}

void WaterDetectionAppManager::Publish() {
  if (pdms_endpoint_ == kUnspecifiedEndpoint) return;
  water_detection_NanoappToHost message = water_detection_NanoappToHost_init_default;
  message.has_state = true;
  message.state = public_state() ? water_detection_NanoappToHost_SubmersionPublicState_SUBMERSED
                                 : water_detection_NanoappToHost_SubmersionPublicState_NOT_SUBMERSED;
  size_t size = 0;
  if (!pb_get_encoded_size(&size, water_detection_NanoappToHost_fields, &message)) {
    PW_LOG_ERROR("Failed to get size of SubmersionPublicState proto");
    return;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate %u bytes with chreHeapAlloc()", static_cast<unsigned>(size));
    return;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, water_detection_NanoappToHost_fields, &message)) {
    PW_LOG_ERROR("Failed to encode SubmersionPublicState proto: %s", PB_GET_ERROR(&stream));
    chreHeapFree(buffer);
    return;
  }
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, 0, pdms_endpoint_,
                                     FreeMessage)) {
    PW_LOG_ERROR("Failed to send PDMS SubmersionPublicState");
  }
}

void WaterDetectionAppManager::HandleHostMessage(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  const uint32_t size = message.message == nullptr ? 0 : message.messageSize;
  if (message.hostEndpoint == kUtilityEndpoint) {
    PW_LOG_WARN("Incoming util request is not for Water Detection.");
    return;
  }
  if (HandleHsvqHalEvent(message.message, size)) return;
  HandlePdmsEvent(message.hostEndpoint, message.message, size);
}

bool WaterDetectionAppManager::HandleHsvqHalEvent(const void* bytes, uint32_t size) {
  hsvq_hal_water_detection_exercise_type_Request request =
      hsvq_hal_water_detection_exercise_type_Request_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, hsvq_hal_water_detection_exercise_type_Request_fields, &request) ||
      request.which_request == 0) {
    return false;
  }
  const bool before = public_state();
  if (request.which_request == hsvq_hal_water_detection_exercise_type_Request_start_workout_tag) {
    workout_ = true;
    water_workout_ = IsWaterWorkout(request.request.start_workout.exercise_type);
  } else {
    workout_ = false;
    water_workout_ = false;
  }
  if (enabled_) {
    const bool gate = workout_ && !water_workout_;
    if (gate != gated_by_dry_exercise_) {
      gated_by_dry_exercise_ = gate;
      PW_LOG_INFO("Gated on dry exercise: %s", gate ? "true" : "false");
      if (public_state() != before) Publish();
    }
  }
  return true;
}

void WaterDetectionAppManager::HandlePdmsEvent(uint16_t endpoint, const void* bytes,
                                               uint32_t size) {
  if (endpoint == kUnspecifiedEndpoint) {
    PW_LOG_WARN("Assumption broken: unspecified host endpoint received.");
    endpoint = kBroadcastEndpoint;
  }
  pdms_endpoint_ = endpoint;
  water_detection_HostToNanoapp message = water_detection_HostToNanoapp_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, water_detection_HostToNanoapp_fields, &message)) {
    PW_LOG_ERROR("Failed to decode PDMS message with error: %s.", PB_GET_ERROR(&stream));
    return;
  }
  if (message.has_settings && message.settings.has_feature_enabled &&
      message.settings.has_touch_access && message.settings.has_touch_lock) {
    PW_LOG_INFO("Received Settings from PDMS");
    Enable(message.settings.feature_enabled);
    Publish();
  }
  if (message.has_reset && message.reset != 0) {
    PW_LOG_INFO("Received Reset from PDMS");
    Reset(message.reset == 1);
  }
}

void WaterDetectionAppManager::Reset(bool hard) {
  if (!enabled_) return;
  if (hard) {
    PW_LOG_INFO("Hard reset of algorithm.");
    Enable(false);
    Enable(true);
    return;
  }
  if (!submersed_) {
    PW_LOG_INFO("No need to soft reset algorithm.");
    return;
  }
  model_.Reset(false);
  SetSubmersionState(false, true);
  PW_LOG_INFO("Soft reset of algorithm to NotSubmersed, with baseline: %.3f",
              model_.GetPressureBaseline());
}

}  // namespace chre::water_detection

namespace chre {
namespace {

using Manager = ::chre::Singleton<water_detection::WaterDetectionAppManager>;

}  // namespace

WaterDetectionApp::WaterDetectionApp(water_detection::SubmersionModel& model)
    : StaticNanoapp("WaterDetectionApp", water_detection::kWaterDetectionAppId, 1, 0),
      model_(model) {}

bool WaterDetectionApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(model_);
  return Manager::get()->Initialize();
}

void WaterDetectionApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

water_detection::WaterDetectionAppManager* WaterDetectionApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
