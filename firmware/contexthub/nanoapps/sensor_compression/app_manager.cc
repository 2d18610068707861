// Routes CHRE events to the sensor inputs and the compression algorithm, and turns the algorithm's
// tokens into encoded samples for the sink. Two independent switches govern the flow: off-body
// readings subscribe and unsubscribe the inputs, while state_.active decides whether their data,
// inference results and tokens are used. Samples go from HandleEvent to the algorithm, inference
// results return the same way, and tokens arrive at AlgorithmOutputCallback to be packed, encoded
// and handed on. Initialize must succeed before Stop has anything to undo.
#define PW_LOG_MODULE_NAME "SensorCompression"

#include "sensor_compression/app_manager.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "chre.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_protobuf/encoder.h"

namespace chre::sensor_compression {
namespace {

// Token message fields.
constexpr uint32_t kMessageValueField = 1;
constexpr uint32_t kMessageTokensField = 2;

// Events.
constexpr uint16_t kEventAccelerometer = CHRE_EVENT_SENSOR_DATA_EVENT_BASE + 0x01;
// CHRE numbers a sensor's data event as the base plus its sensor type, here 0x100 + 0xC4 = 0x1C4.
constexpr uint16_t kEventOffBody = CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kLowLatencyOffBodySensorType;
constexpr uint16_t kEventPpg = 0x1C9;
constexpr uint16_t kEventPpgController = 0x1CA;
constexpr uint16_t kEventPpgOpSwitch = 0x1D4;
constexpr uint16_t kEventInferenceResult = 0x7000;
constexpr uint16_t kEventQuiet = 0x200;

// The most output values an inference result carries into the algorithm.
constexpr size_t kMaxModelOutputValues = 64;

// The inference extension's result (chrexTflmInferenceResult).
struct InferenceResult {
  // Event data is cast to this struct, so the order and types of its fields must match what the
  // extension sends.
  const void* cookie;
  bool success;
  // In bytes, not values: 32 floats arrive as 128.
  uint32_t output_size;
  const void* output;
};

void LogTokens(std::span<const algo::TokenizedOutput> tokens) {
  if (tokens.empty()) return;
  PW_LOG_INFO("Token Time: %llu", static_cast<unsigned long long>(tokens[0].time_ns));
  for (size_t i = 0; i < tokens.size(); ++i) {
    PW_LOG_INFO(" Token Values: [%zu] = %u", i, static_cast<unsigned>(tokens[i].value));
  }
}

}  // namespace

// The encoder keeps its first error, so one status check at the end covers both writes. With value
// 3 and 24 packed bytes the message takes 2 + 26 = 28 bytes. A value above the int32 range turns
// negative and needs a ten-byte varint, making 37, which still fits a 41-byte buffer.
size_t EncodeTokenMessage(uint32_t value, std::span<const uint8_t> packed, pw::ByteSpan out) {
  pw::protobuf::MemoryEncoder encoder(out);
  encoder.WriteInt32(kMessageValueField, static_cast<int32_t>(value));
  encoder.WriteBytes(kMessageTokensField, pw::as_bytes(pw::span(packed.data(), packed.size())));
  return encoder.status().ok() ? encoder.size() : 0;
}

// Copies the struct but not the objects its references name, so these must outlive the manager,
// whose destructor still uses them through Stop.
AppManager::AppManager(const Dependencies& dependencies)
    : hmo::HealthMetricsProvider(Name("SensorCompress", 14)), deps_(dependencies) {}

AppManager::~AppManager() { Stop(); }

// Only a sensor that cannot be found or given a handle fails the start. Trouble configuring the
// LLOB sensor or registering the consumer is logged and the start goes on.
pw::Status AppManager::Initialize() {
  // Without its sensors the nanoapp does not start; the hub goes on.
  if (!chreSensorFindDefault(kLowLatencyOffBodySensorType, &llob_handle_)) {
    PW_LOG_ERROR("Failed to find LLOB sensor");
    llob_handle_ = 0;
    return pw::Status::NotFound();
  }
  deps_.accelerometer.SetAlgorithm(&deps_.algorithm);
  deps_.ppg.SetAlgorithm(&deps_.algorithm);
  for (InputSensorInterface* sensor : {static_cast<InputSensorInterface*>(&deps_.accelerometer),
                                       static_cast<InputSensorInterface*>(&deps_.ppg)}) {
    if (const pw::Status status = sensor->SetHandle(); !status.ok()) {
      PW_LOG_ERROR("Error when initializing sensors. %s", status.str());
      return status;
    }
  }
  // Only the off-body sensor is subscribed here; the accelerometer and PPG wait for its first
  // on-wrist reading. Zero latency asks for readings without batching.
  if (chreSensorConfigure(llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kOffBodyIntervalNs,
                          0)) {
    PW_LOG_INFO("Subscribed LLOB sensor %u", static_cast<unsigned>(llob_handle_));
  } else {
    PW_LOG_ERROR("Failed to configure LLOB sensor");
  }
  InitHmoClient();
  deps_.algorithm.SetOutputCallback(
      [this](std::span<const algo::TokenizedOutput> tokens) { AlgorithmOutputCallback(tokens); });
  // Set last, so that Stop does nothing after a failed start.
  initialized_ = true;
  PW_LOG_INFO("Initialized successfully.");
  return pw::OkStatus();
}

void AppManager::InitHmoClient() {
  hmo::HealthMetricsConsumer* consumer = deps_.sink.consumer();
  if (consumer == nullptr) return;
  // Tokens are wanted whatever the exercise.
  if (!consumer->ReportCapabilities([](hmo::ExerciseType) { return true; }).ok()) {
    PW_LOG_ERROR("Failed to register sensor compression consumer capabilities");
  }
  // Tried even when reporting the capabilities failed.
  if (!RegisterConsumer(*consumer).ok()) {
    PW_LOG_ERROR("Failed to register sensor compression consumer against health_metrics_provider.");
  }
}

void AppManager::Stop() {
  if (!initialized_) return;
  // Cleared first, which makes a second Stop harmless, such as the destructor's.
  initialized_ = false;
  if (llob_handle_ != 0 &&
      !chreSensorConfigure(llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to stop LLOB sensor");
  }
  UnsubscribeInputs();
  deps_.algorithm.ClearBuffers();
  PW_LOG_INFO("Nanoapp stopped.");
}

// Cases that return keep the event from HandleChreEvent, while those that break pass it on to the
// provider base. Off-body readings and PPG operation switches are handled even when inactive, so
// the subscriptions and the PPG input stay current for the next start.
void AppManager::HandleEvent(uint32_t sender_instance_id, uint16_t event_type,
                             const void* event_data) {
  switch (event_type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST: {
      const auto* message = static_cast<const chreMessageFromHostData*>(event_data);
      // A message without a body becomes an empty span, so a null pointer never comes with a
      // nonzero length.
      if (message != nullptr && message->hostEndpoint == kUtilityHostEndpoint) {
        HandleUtilityRequest(
            pw::ConstByteSpan(static_cast<const std::byte*>(message->message),
                              message->message == nullptr ? 0 : message->messageSize));
      }
      break;
    }
    case kEventAccelerometer:
      if (!state_.active) return;
      deps_.accelerometer.HandleEventData(event_data);
      break;
    case kEventPpg:
      if (!state_.active) return;
      deps_.ppg.HandleEventData(event_data);
      break;
    case kEventPpgController:
      if (!state_.active) return;
      deps_.ppg.HandleControllerData(event_data);
      break;
    case kEventOffBody:
      HandleLlobData(event_data);
      break;
    case kEventPpgOpSwitch:
      deps_.ppg.OnOpModeSwitch(event_data);
      break;
    case kEventInferenceResult: {
      if (!state_.active) return;
      const auto* result = static_cast<const InferenceResult*>(event_data);
      if (result != nullptr && result->success && result->output != nullptr) {
        // Copied out: the output carries no alignment promise. A longer
        // output than the model's is cut to its size.
        std::array<float, kMaxModelOutputValues> values{};
        // The division drops a trailing partial float, and the cap of 64 values keeps the copy
        // inside the array.
        const size_t count = std::min<size_t>(result->output_size / sizeof(float), values.size());
        if (count != 0) std::memcpy(values.data(), result->output, count * sizeof(float));
        deps_.algorithm.OnInferenceComplete(std::span<const float>(values.data(), count),
                                            result->cookie);
      }
      break;
    }
    // Listed only to keep this event out of the debug log below.
    case kEventQuiet:
      break;
    default:
      PW_LOG_DEBUG("Unrecognized event 0x%hx from sender 0x%x", event_type,
                   static_cast<unsigned>(sender_instance_id));
      break;
  }
  HandleChreEvent(sender_instance_id, event_type, event_data);
}

void AppManager::StartTracking(hmo::CanonicalType type, hmo::ExerciseType /*exercise*/) {
  // Other types and repeated starts are ignored. The flag is shared with utility requests, so
  // tracking may find it already set.
  if (static_cast<uint32_t>(type) != kCanonicalTypeSensorCompression || state_.active) return;
  PW_LOG_INFO("Start the sensor compression nanoapp.");
  state_.active = true;
}

void AppManager::StopTracking(hmo::CanonicalType type) {
  if (static_cast<uint32_t>(type) != kCanonicalTypeSensorCompression || !state_.active) return;
  PW_LOG_INFO("Disable the sensor compression nanoapp.");
  state_.active = false;
  // Keeps samples gathered before the stop out of the first window after a restart.
  deps_.algorithm.ClearBuffers();
}

void AppManager::HandleLlobData(const void* event_data) {
  const auto* batch = static_cast<const chreSensorByteData*>(event_data);
  if (batch == nullptr) return;
  // Readings are applied in order, so the last one in a batch decides. No wrist state is
  // remembered, so repeated on-wrist readings call Subscribe again and the inputs must accept
  // that.
  for (uint16_t i = 0; i < batch->header.readingCount; ++i) {
    if (batch->readings[i].value != 0) {
      PW_LOG_INFO("On-wrist event received");
      SubscribeInputs();
    } else {
      PW_LOG_INFO("Off-wrist event received");
      UnsubscribeInputs();
    }
  }
}

void AppManager::SubscribeInputs() {
  if (!deps_.accelerometer.Subscribe().ok() || !deps_.ppg.Subscribe().ok()) {
    PW_LOG_ERROR("Error subscribing to on-wrist sensors.");
  }
}

void AppManager::UnsubscribeInputs() {
  if (!deps_.accelerometer.Unsubscribe().ok() || !deps_.ppg.Unsubscribe().ok()) {
    PW_LOG_ERROR("Error unsubscribing from on-wrist sensors.");
  }
}

void AppManager::AlgorithmOutputCallback(std::span<const algo::TokenizedOutput> tokens) {
  if (!state_.active) return;
  // An override replaces the output while its count lasts.
  std::array<algo::TokenizedOutput, kMaxOverrideEntries> replaced;
  // The value of entry 0 is both the remaining count and the first token sent. It drops before the
  // copy, so a value of 3 sends 2, 1 and 0 in three outputs, after which the real tokens pass. The
  // override count must not exceed kMaxOverrideEntries, the size of the local array.
  if (state_.override_count > 0 && state_.override_entries[0].value > 0) {
    --state_.override_entries[0].value;
    for (size_t i = 0; i < state_.override_count; ++i) {
      replaced[i] = {state_.override_entries[i].time_ns, state_.override_entries[i].value};
    }
    tokens = std::span<const algo::TokenizedOutput>(replaced.data(), state_.override_count);
  }
  if (tokens.empty()) return;
  if (state_.logging) LogTokens(tokens);
  // Zeroed because Pack may fill only part of it, while all 24 bytes are sent.
  std::array<uint8_t, kPackedTokensSize> packed{};
  deps_.tokenizer.Pack(tokens, deps_.config.packing_parameter, packed);
  const size_t size = EncodeTokenMessage(deps_.config.message_value, packed,
                                         pw::as_writable_bytes(pw::span(message_buffer_)));
  if (size == 0) {
    PW_LOG_ERROR("Failed to encode the token message");
    return;
  }
  // The sample points into message_buffer_, which the next output overwrites, so a sink that keeps
  // the bytes needs its own copy.
  deps_.sink.AddSample(tokens[0].time_ns, pw::as_bytes(pw::span(message_buffer_.data(), size)));
}

void AppManager::HandleUtilityRequest(pw::ConstByteSpan body) {
  ApplyUtilityRequest(body, chreGetTime(), state_);
}

}  // namespace chre::sensor_compression
