// Connects a fall detector to the runtime: sensor batches, inference results and host requests
// come in through HandleEvent, and the detector's callbacks go out as encoded host messages. A
// host START request turns the sensors on before it starts the detector. When the detector wants a
// model run it calls back with a request tag, which travels as the inference cookie and returns
// with the result event. The app creates the manager as a singleton in DoStart, so starting must
// come before event handling.
#define PW_LOG_MODULE_NAME "FallDetection"

#include <cmath>
#include <cstring>

#include "chre.h"
#include "chre/extensions/chrex.h"
#include "chre/util/singleton.h"
#include "fall_detection.pb.h"
#include "falldetection/fall_detection_app.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "tarvix/algorithms/sample_utils.h"

namespace chre::falldetection {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventAccelerometer = 0x0101;
constexpr uint16_t kEventPressure = 0x010A;
constexpr uint16_t kEventLlob = 0x01C4;
constexpr uint16_t kEventInferenceResult = 0x7000;
// A full event fits exactly: two bytes of submessage header, two for the type and five for the
// float value. A new or longer response field needs a larger buffer, or pb_encode fails and the
// event is dropped.
constexpr size_t kResponseBufferSize = 9;

// HandleInferenceResult casts the event payload straight to this struct, so the order and types of
// the fields must match what the sender of the event lays out.
struct InferenceResult {
  const void* cookie;
  bool success;
  uint32_t output_size;
  const void* output;
};

// Passed along with each host message so that the runtime can release the buffer once it is done
// with it. It must stay paired with the chreHeapAlloc in SendEvent.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

uint32_t FallDetectionAppManager::getNanoappVersion() const {
  // The detector's version fills the low bits: 0x0102 gives 0x80102. The FallDetectionApp
  // constructor computes the same sum, so change both together.
  return 0x80000u + static_cast<uint16_t>(detector_.GetVersion());
}

bool FallDetectionAppManager::Initialize() {
  detector_.RegisterListener(this);
  sensors_enabled_ = false;
  PW_LOG_INFO("v0x%08X", static_cast<unsigned>(getNanoappVersion()));
  return true;
}

// Serves both directions: continuous mode turns a sensor on and DONE releases it. A missing sensor
// and a refused configuration both return false, and the caller decides whether that matters.
bool FallDetectionAppManager::ConfigureSensor(const SensorRow& row, uint8_t mode) {
  uint32_t handle = 0;
  if (!chreSensorFindDefault(row.type, &handle)) {
    PW_LOG_WARN("%s sensor not found", row.name);
    return false;
  }
  if (!chreSensorConfigure(handle, static_cast<chreSensorConfigureMode>(mode), row.interval_ns,
                           row.latency_ns)) {
    PW_LOG_WARN("%s sensor configuration change failed.", row.name);
    return false;
  }
  return true;
}

bool FallDetectionAppManager::EnableSensors() {
  for (const SensorRow& row : rows_) {
    // A failing row that is not required is tolerated and the loop goes on. A required one ends it
    // at once, with earlier rows still configured and sensors_enabled_ still false, so the caller
    // has to clean up.
    if (!ConfigureSensor(row, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS) && row.required) {
      return false;
    }
  }
  sensors_enabled_ = true;
  return true;
}

bool FallDetectionAppManager::DisableSensors() {
  bool ok = true;
  // ConfigureSensor stands before the && so that it runs for each row even after a failure. With
  // ok first, short-circuiting would leave the remaining sensors on.
  for (const SensorRow& row : rows_)
    ok = ConfigureSensor(row, CHRE_SENSOR_CONFIGURE_MODE_DONE) && ok;
  sensors_enabled_ = false;
  return ok;
}

bool FallDetectionAppManager::Start() {
  PW_LOG_INFO("Starting fall detection sensors.");
  // A second START while the sensors are on skips the configuration and keeps the on-body state,
  // but still reaches detector_.Start().
  if (!sensors_enabled_) {
    on_body_ = false;
    if (!EnableSensors()) {
      PW_LOG_ERROR("Failed to initialize some fall detection sensors. Stopping.");
      // Releases the rows that were configured before the required one failed.
      DisableSensors();
      return false;
    }
  }
  detector_.Start();
  return true;
}

bool FallDetectionAppManager::Stop() {
  PW_LOG_INFO("Stopping fall detection sensors.");
  on_body_ = false;
  const bool ok = DisableSensors();
  if (ok) {
    detector_.Stop();
  } else {
    PW_LOG_WARN("Failed to stop some fall detection sensors.");
  }
  return ok;
}

void FallDetectionAppManager::SetBarometerSampleRateHz(float rate_hz) {
  // The period is cut to whole milliseconds before it becomes nanoseconds: 8 Hz gives 125 ms,
  // stored as 125,000,000. A rate of zero divides to infinity and a NaN stays NaN, and both store
  // the all-ones interval instead of an undefined conversion.
  const double period = std::trunc(1000.0 / static_cast<double>(rate_hz));
  // Row 0 must remain the barometer's row. This changes the stored interval only; the sensor sees
  // it the next time the row is configured.
  rows_[0].interval_ns = period < 0 || !std::isfinite(period)
                             ? static_cast<uint64_t>(-1)
                             : static_cast<uint64_t>(period) * 1'000'000ull;
  detector_.SetBarometerSampleRateHz(rate_hz);
  PW_LOG_INFO("Set barometer sample rate to %f", static_cast<double>(rate_hz));
}

void FallDetectionAppManager::EnableEarlyMotion(bool enabled) {
  if (enabled) {
    PW_LOG_INFO("Early motion feature set to enabled.");
  } else {
    PW_LOG_INFO("Early motion feature set to disabled.");
  }
  early_motion_enabled_ = enabled;
  // Turning the feature off also turns off the detector's check. Turning it on leaves the check
  // alone, which a host configure request can then switch.
  if (!enabled) detector_.EnableEarlyMotionCheck(false);
}

void FallDetectionAppManager::HandleEvent(uint32_t, uint16_t type, const void* data) {
  // This one test covers the handlers below, which dereference the payload without checking it
  // again.
  if (data == nullptr) return;
  switch (type) {
    case kEventHostMessage:
      HandleMessageFromHost(data);
      return;
    case kEventAccelerometer: {
      const auto& batch = *static_cast<const chreSensorThreeAxisData*>(data);
      uint64_t t = batch.header.baseTimestamp;
      for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
        // Each delta counts from the previous reading, so they are summed: base 1000 with deltas
        // 0, 10 and 10 gives 1000, 1010 and 1020.
        t += batch.readings[i].timestampDelta;
        const auto& v = batch.readings[i].values;
        detector_.AddAccelerometerSample(static_cast<int64_t>(t), v[0], v[1], v[2]);
      }
      return;
    }
    case kEventPressure: {
      const auto& batch = *static_cast<const chreSensorFloatData*>(data);
      uint64_t t = batch.header.baseTimestamp;
      for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
        t += batch.readings[i].timestampDelta;
        detector_.AddBarometerSample(static_cast<int64_t>(t), batch.readings[i].value,
                                     static_cast<float>(batch.header.accuracy));
      }
      return;
    }
    case kEventLlob: {
      const auto& batch = *static_cast<const chreSensorFloatData*>(data);
      // Without this return, an empty batch would index one place before the first reading.
      if (batch.header.readingCount == 0) return;
      // The newest reading decides the state, and any nonzero value counts as on body.
      on_body_ = batch.readings[batch.header.readingCount - 1].value != 0.0f;
      detector_.AddLLOBSample(static_cast<int64_t>(batch.header.baseTimestamp), on_body_);
      return;
    }
    case kEventInferenceResult:
      HandleInferenceResult(data);
      return;
    default:
      return;
  }
}

void FallDetectionAppManager::HandleInferenceResult(const void* data) {
  const auto& result = *static_cast<const InferenceResult*>(data);
  // Starts at zero because a cookie can be narrower than the tag: with 4-byte pointers only four
  // bytes are copied and the rest must be zero. Tags therefore have to fit in a pointer, as 42
  // does on either width.
  int64_t tag = 0;
  std::memcpy(&tag, &result.cookie,
              sizeof(tag) < sizeof(result.cookie) ? sizeof(tag) : sizeof(result.cookie));
  // A failed run is still reported, with a null output and size 0, so that the detector does not
  // go on waiting for this tag.
  if (!result.success) {
    // The detector ends the candidate unconfirmed.
    PW_LOG_ERROR("Inference for request %lld failed.", static_cast<long long>(tag));
    detector_.OnInferenceResult(tag, nullptr, 0);
    return;
  }
  // Checked before the pointer is passed on, since the detector expects exactly
  // kInferenceOutputSize bytes. A mismatch is logged and goes no further.
  if (result.output_size != morvel::sensors::FallDetector::kInferenceOutputSize ||
      result.output == nullptr) {
    PW_LOG_ERROR("Received inference results with %u bytes. Expected %u bytes.",
                 static_cast<unsigned>(result.output_size),
                 static_cast<unsigned>(morvel::sensors::FallDetector::kInferenceOutputSize));
    return;
  }
  detector_.OnInferenceResult(tag, static_cast<const uint8_t*>(result.output), result.output_size);
}

// The input must hold kInferenceInputSize bytes, which is 450 floats or 1,800 bytes. A false
// return means that no result event will follow for this cookie.
bool ExtensionFallInference::Request(const float* input, const void* cookie) {
  return tarvix::inference::AsynchronousInference(CHREX_TFLM_MODEL_FALL_DETECTION)
      .RequestInference({reinterpret_cast<const uint8_t*>(input),
                         morvel::sensors::FallDetector::kInferenceInputSize},
                        cookie);
}

bool FallDetectionAppManager::OnSubmitInferenceRequest(int64_t, int64_t request_tag,
                                                       const float* input) {
  // The reverse of the copy in HandleInferenceResult: the tag's bytes are stored in the pointer
  // itself, which is never dereferenced, so no memory has to be kept alive for the request.
  const void* cookie = nullptr;
  std::memcpy(&cookie, &request_tag,
              sizeof(cookie) < sizeof(request_tag) ? sizeof(cookie) : sizeof(request_tag));
  return inference_.Request(input, cookie);
}

void FallDetectionAppManager::HandleMessageFromHost(const void* data) {
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  // Stored before decoding, so even a request that fails to decode makes its sender the receiver
  // of later events.
  host_endpoint_ = message.hostEndpoint;
  fall_detection_Request request = fall_detection_Request_init_default;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const pb_byte_t*>(message.message),
                             message.message == nullptr ? 0 : message.messageSize);
  if (!pb_decode(&stream, fall_detection_Request_fields, &request)) {
    const char* error = PB_GET_ERROR(&stream);
    PW_LOG_ERROR("Failed to decode request: %s", error != nullptr ? error : "(none)");
    return;
  }
  if (request.has_ui_feedback && request.ui_feedback.has_type && request.ui_feedback.type != 0) {
    detector_.SetUIFeedback(request.ui_feedback.type);
  }
  // Control is applied before configuration, so a request that holds both starts the detector
  // first and then changes its thresholds.
  if (request.has_control && request.control.has_type) {
    switch (request.control.type) {
      case fall_detection_Request_Control_Type_STOP:
        Stop();
        break;
      case fall_detection_Request_Control_Type_START:
        Start();
        break;
      default:
        PW_LOG_WARN("Proto error: unhandled request message control type.");
        break;
    }
  }
  if (request.has_configure) {
    const auto& c = request.configure;
    if (c.has_fall_score_threshold) detector_.SetFallScoreThreshold(c.fall_score_threshold);
    if (c.has_stillness_threshold_mps2) {
      detector_.SetStillnessThresholdMps2(c.stillness_threshold_mps2);
    }
    if (c.has_stabilization_time_ms) {
      detector_.SetStabilizationTimeMilliseconds(c.stabilization_time_ms);
    }
    if (c.has_stillness_time_ms) detector_.SetStillnessTimeMilliseconds(c.stillness_time_ms);
    if (c.has_decision_threshold) detector_.SetDecisionThreshold(c.decision_threshold);
    if (c.has_strict_stillness_time_ms) {
      detector_.SetStrictStillnessTimeMilliseconds(c.strict_stillness_time_ms);
    }
    if (c.has_strict_stillness_threshold_mps2) {
      detector_.SetStrictStillnessThresholdMps2(c.strict_stillness_threshold_mps2);
    }
    // Read before the check below so that one request can enable the feature and switch the check
    // on together.
    if (c.has_early_motion_enabled) early_motion_enabled_ = c.early_motion_enabled;
    if (early_motion_enabled_ && c.has_early_motion_check) {
      detector_.EnableEarlyMotionCheck(c.early_motion_check);
    }
    // Comes after the setters so that the logged thresholds include this request's changes.
    detector_.LogThresholdsViaTelemetry();
  }
}

void FallDetectionAppManager::SendEvent(uint8_t type, float value, bool has_value) {
  if (host_endpoint_ == kUnknownEndpoint) {
    PW_LOG_INFO("No host endpoint yet; event %u not sent.", static_cast<unsigned>(type));
    return;
  }
  fall_detection_Response response = fall_detection_Response_init_default;
  response.has_event = true;
  response.event.has_type = true;
  response.event.type = static_cast<fall_detection_Response_Event_EventType>(type);
  response.event.has_value = has_value;
  // Set even for events without a value. The encoder skips it when has_value is false.
  response.event.value = value;
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(kResponseBufferSize));
  if (buffer == nullptr) return;
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, kResponseBufferSize);
  if (!pb_encode(&stream, fall_detection_Response_fields, &response)) {
    // The buffer has not been handed over yet, so it is freed here. From the send call onwards it
    // belongs to the runtime and must not be touched.
    chreHeapFree(buffer);
    return;
  }
  chreSendMessageToHostEndpoint(buffer, stream.bytes_written, 0, host_endpoint_, FreeMessage);
}

void FallDetectionAppManager::OnFallDetectedEvent(int64_t, float score) {
  SendEvent(1, score, true);
}

void FallDetectionAppManager::OnEarlyFallDetectedEvent(int64_t, float score) {
  // The detector may report early falls at any time; the host hears of them only while the feature
  // is enabled.
  if (early_motion_enabled_) SendEvent(5, score, true);
}

void FallDetectionAppManager::OnSignificantMovementEvent(int64_t, float score) {
  SendEvent(2, score, true);
}

void FallDetectionAppManager::OnOffWristEvent(int64_t) { SendEvent(3, 0, false); }

}  // namespace chre::falldetection

namespace chre {
namespace {

using Manager = ::chre::Singleton<falldetection::FallDetectionAppManager>;

}  // namespace

FallDetectionApp::FallDetectionApp(morvel::sensors::FallDetector& detector,
                                   falldetection::FallInference& inference)
    : StaticNanoapp("FallDetectionApp", falldetection::kFallDetectionAppId,
                    0x80000u + detector.GetVersion(), 0),
      detector_(detector),
      inference_(inference) {}

bool FallDetectionApp::DoStart() {
  // A restart replaces the old manager, so no endpoint, sensor state or setting carries over from
  // the previous run.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(detector_, inference_);
  const bool ok = Manager::get()->Initialize();
  if (ok) {
    // Set before any START request can arrive, so the first sensor configuration already uses the
    // 125 ms interval.
    Manager::get()->SetBarometerSampleRateHz(8);
    Manager::get()->EnableEarlyMotion(true);
  }
  return ok;
}

void FallDetectionApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  // Needs the singleton that DoStart creates; there is no check here.
  Manager::get()->HandleEvent(sender, type, data);
}

falldetection::FallDetectionAppManager* FallDetectionApp::manager() {
  // Callers get null before the first DoStart and must allow for it.
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
