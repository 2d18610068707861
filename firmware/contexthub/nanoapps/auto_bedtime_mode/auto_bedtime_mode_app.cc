// Connects the bedtime algorithm to CHRE: it feeds in sleep predictions and wrist readings, and
// sends the resulting recommendations to the host as protobuf messages. DoStart builds the
// algorithm and then the manager, whose Initialize registers the callback that carries state
// changes back. Subscription to the sleep nanoapp waits for a host or utility request. Until a
// host endpoint is known, the latest recommendation is cached, and a later decoded host request
// releases it. A utility override replaces the algorithm's recommendations while it is set.
#define PW_LOG_MODULE_NAME "ABTM"

#include "auto_bedtime_mode/auto_bedtime_mode_app.h"

#include <cstring>
#include <new>

#include "auto_bedtime_mode.pb.h"
#include "chre.h"
#include "chre/util/singleton.h"
#include "nanoapps/common/helpers.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "sleep/sleep_types.h"

namespace chre::auto_bedtime_mode {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
// CHRE numbers sensor data events as 0x0100 plus the sensor type, and 196 is 0xC4, so this value
// and kSensorLlob must change together.
constexpr uint16_t kEventLlob = 0x01C4;
constexpr uint16_t kEventSubscribe = 0x8100;
constexpr uint16_t kEventUnsubscribe = 0x8101;
constexpr uint8_t kSensorLlob = 196;
constexpr uint64_t kTelemetryNs = 3600ull * 1'000'000'000ull;

// CHRE calls this when it has finished with the message, even if it refuses the send.
void FreeMessage(void* message, size_t) { chreHeapFree(message); }

}  // namespace

// The callback is registered first because the algorithm drops predictions without one. A missing
// or unconfigurable wrist sensor makes the start fail.
bool AutoBedtimeModeAppManager::Initialize() {
  PW_LOG_INFO("Starting Auto Bedtime Mode Nanoapp");
  algorithm_.RegisterStateChangeCallback(
      [this](uint64_t timestamp_ns, tarvix::research::sensing::sleep::AutoBedtimeModePrediction p) {
        OnBedtimeModeChangedCallback(timestamp_ns, p);
      });
  // The false argument makes the timer repeat, so the counters are logged and reset every hour.
  telemetry_timer_ = chreTimerSet(kTelemetryNs, nullptr, false);
  uint32_t handle = 0;
  if (!chreSensorFindDefault(kSensorLlob, &handle)) {
    PW_LOG_ERROR("Couldn't find LLOB sensor");
    return false;
  }
  if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_ERROR("Failed to configure LLOB");
    return false;
  }
  algorithm_.ResetLlobState();
  return true;
}

// Sender 0 is the CHRE system itself. Its event types are handled apart from nanoapp events, and
// unknown ones are ignored silently.
void AutoBedtimeModeAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  if (sender == 0) {
    switch (type) {
      case kEventHostMessage:
        HandleHostMessage(data);
        return;
      case kEventTimer:
        PW_LOG_INFO("LogAutoBedtimeModeUsageReported(%d, %d, %d, %d)",
                    static_cast<int>(telemetry_.enable_recommendations),
                    static_cast<int>(telemetry_.disable_recommendations),
                    static_cast<int>(telemetry_.enable_requests),
                    static_cast<int>(telemetry_.disable_requests));
        telemetry_ = {};
        return;
      case kEventLlob:
        HandleLlobData(data);
        return;
      default:
        return;
    }
  }
  if (type == chre::sleep_nanoapp::kEventSleepClassification) {
    // The instance id is looked up for each event because it is assigned at load time and can
    // differ after a reload. Classifications from another sender are dropped.
    const auto instance = chre::common::helpers::GetNanoappInstanceId(kSleepAppId);
    if (instance.has_value() && *instance == sender) HandleSleepPrediction(data);
    return;
  }
  PW_LOG_WARN("Unrecognized event 0x%x from sender 0x%x", type, static_cast<unsigned>(sender));
}

void AutoBedtimeModeAppManager::HandleSleepPrediction(const void* data) {
  if (data == nullptr) return;
  chre::sleep_nanoapp::SemanticGroupData prediction;
  // Copying into a local avoids relying on the alignment of the event payload.
  std::memcpy(&prediction, data, sizeof(prediction));
  const auto buckets = tarvix::research::sensing::sleep::BucketsFromSemanticGroups(prediction);
  if (!buckets.has_value()) return;
  algorithm_.AddSleepStatePrediction(prediction.timestamp_ns, *buckets);
}

void AutoBedtimeModeAppManager::HandleLlobData(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  if (batch.header.readingCount == 0) {
    PW_LOG_WARN("Received invalid LLOB data with no values");
    return;
  }
  // Only the newest reading of the batch counts, and exactly 0 means off wrist. The empty-batch
  // check above keeps this index from wrapping.
  const bool off = batch.readings[batch.header.readingCount - 1].value == 0.0f;
  algorithm_.OnLlobEvent(off, chreGetTime());
}

// subscribed_ changes only when the message was sent, so after a failure it still shows the
// previous state. Nothing here retries.
void AutoBedtimeModeAppManager::Subscribe(bool subscribe) {
  const bool sent = chre::common::helpers::SendChreMessageToNanoapp(
      kSleepAppId, subscribe ? kEventSubscribe : kEventUnsubscribe);
  if (subscribe) {
    if (sent) {
      PW_LOG_INFO("Registered to the sleep nanoapp");
      subscribed_ = true;
    } else {
      PW_LOG_ERROR("Failed to register to the sleep nanoapp");
    }
  } else {
    if (sent) {
      PW_LOG_INFO("Unregistered from the sleep nanoapp");
      subscribed_ = false;
    } else {
      PW_LOG_ERROR("Failed to unregister from the sleep nanoapp");
    }
  }
}

void AutoBedtimeModeAppManager::HandleHostMessage(const void* data) {
  if (data == nullptr) return;
  const auto& message = *static_cast<const chreMessageFromHostData*>(data);
  // Utility messages leave before host_endpoint_ is assigned, so the tool neither becomes the
  // receiver of recommendations nor triggers the cached one.
  if (message.hostEndpoint == kUtilityEndpoint) {
    HandleUtility(message.message, message.message == nullptr ? 0 : message.messageSize);
    return;
  }
  // Stored before decoding, so even a malformed message redirects later recommendations to its
  // sender. The cached one is released only after a successful decode.
  host_endpoint_ = message.hostEndpoint;
  auto_bedtime_mode_Request request = auto_bedtime_mode_Request_init_default;
  pb_istream_t stream =
      pb_istream_from_buffer(static_cast<const pb_byte_t*>(message.message),
                             message.message == nullptr ? 0 : message.messageSize);
  if (!pb_decode(&stream, auto_bedtime_mode_Request_fields, &request)) {
    PW_LOG_ERROR("Failed to decode request from host");
    return;
  }
  switch (request.which_request) {
    case auto_bedtime_mode_Request_toggle_tag:
      if (request.request.toggle.enable) {
        ++telemetry_.enable_requests;
        Subscribe(true);
      } else {
        ++telemetry_.disable_requests;
        Subscribe(false);
      }
      break;
    case auto_bedtime_mode_Request_set_typical_sleep_window_tag:
      if (!algorithm_.SetTypicalSleepWindow()) PW_LOG_WARN("Failed to set typical sleep window");
      break;
    case auto_bedtime_mode_Request_clear_typical_sleep_window_tag:
      if (!algorithm_.ClearTypicalSleepWindow()) {
        PW_LOG_WARN("Failed to clear typical sleep window");
      }
      break;
    default:
      PW_LOG_WARN("Unrecognized request type: %d", static_cast<int>(request.which_request));
      break;
  }
  if (cached_.has_value()) {
    PW_LOG_INFO("Sending cached recommendation to host");
    // Copied and cleared before sending, because SendRecommendationToHost may fill cached_ again.
    // If the send fails after this, the recommendation is not restored.
    const Cached cached = *cached_;
    cached_.reset();
    SendRecommendationToHost(cached.enable, cached.timestamp_ns);
  }
}

void AutoBedtimeModeAppManager::HandleUtility(const void* bytes, uint32_t size) {
  auto_bedtime_mode_UtilityRequest request = auto_bedtime_mode_UtilityRequest_init_default;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
  if (!pb_decode(&stream, auto_bedtime_mode_UtilityRequest_fields, &request) ||
      !request.has_abtm_request) {
    // The request's case: the number of its first field (0 when none).
    pb_istream_t first = pb_istream_from_buffer(static_cast<const pb_byte_t*>(bytes), size);
    // The decode above consumed its stream, so a second one starts again at the first byte. A
    // leading 0x12, for example, gives field 2 with wire type 2.
    pb_wire_type_t wire_type;
    uint32_t tag = 0;
    bool eof = false;
    if (!pb_decode_tag(&first, &wire_type, &tag, &eof)) tag = 0;
    PW_LOG_WARN("Unrecognized nanoapp cli request type: %d", static_cast<int>(tag));
    return;
  }
  const auto& command = request.abtm_request;
  switch (command.command) {
    case auto_bedtime_mode_AutoBedtimeModeNanoappRequest_Command_ENABLE_FEATURE:
      if (!command.has_enable_feature) {
        PW_LOG_WARN("Enable feature command without a value, discarding!");
      } else if (command.enable_feature) {
        PW_LOG_INFO("Enabling ABTM due to Nanoapp CLI Utility");
        Subscribe(true);
      } else {
        PW_LOG_INFO("Disabling ABTM due to Nanoapp CLI Utility");
        Subscribe(false);
      }
      return;
    case auto_bedtime_mode_AutoBedtimeModeNanoappRequest_Command_OVERRIDE:
      // A missing value becomes 0, which SetOverride rejects without changing the current
      // override.
      SetOverride(command.has_override ? command.override : 0);
      return;
    case auto_bedtime_mode_AutoBedtimeModeNanoappRequest_Command_SET_TYPICAL_SLEEP_WINDOW:
      PW_LOG_INFO(
          "Setting typical sleep window from nanoapp utility to start time: %lld end "
          "time: %lld",
          static_cast<long long>(command.window_start), static_cast<long long>(command.window_end));
      if (!algorithm_.SetTypicalSleepWindow()) PW_LOG_WARN("Failed to set typical sleep window");
      return;
    case auto_bedtime_mode_AutoBedtimeModeNanoappRequest_Command_CLEAR_TYPICAL_SLEEP_WINDOW:
      PW_LOG_INFO("Clearing typical sleep window from nanoapp utility");
      if (!algorithm_.ClearTypicalSleepWindow()) {
        PW_LOG_WARN("Failed to clear typical sleep window");
      }
      return;
    default:
      PW_LOG_WARN("Unrecognized command type: %d", static_cast<int>(command.command));
  }
}

// State 1 lets the algorithm decide, 2 forces bedtime mode on and 3 forces it off. Repeating the
// current state sends nothing. Returning to 1 also sends nothing, so the host hears no more until
// the algorithm next changes state.
void AutoBedtimeModeAppManager::SetOverride(uint32_t state) {
  if (state == 0 || state > 3) {
    PW_LOG_WARN("Received unknown override command, discarding!");
    return;
  }
  if (state == override_) {
    PW_LOG_INFO("Algorithm override state is already %d", static_cast<int>(state));
    return;
  }
  override_ = static_cast<uint8_t>(state);
  // The offset is signed, and the unsigned addition still gives the right result for a negative
  // one: 1000 with an offset of -200 wraps round to 800.
  const uint64_t host_time =
      chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
  switch (state) {
    case 2:
      PW_LOG_INFO("Forcing BTM enabled");
      SendRecommendationToHost(true, host_time);
      return;
    case 3:
      PW_LOG_INFO("Forcing BTM disabled");
      SendRecommendationToHost(false, host_time);
      return;
    default:
      PW_LOG_INFO("Disabling ABTM override!");
  }
}

// The algorithm has already stored its new state when this runs, so a change ignored during an
// override is not replayed afterwards. It is not counted in telemetry either, whereas a
// recommendation that ends up cached is.
void AutoBedtimeModeAppManager::OnBedtimeModeChangedCallback(uint64_t timestamp_ns,
                                                             uint8_t prediction) {
  if (override_ != 1) {
    PW_LOG_INFO("Algorithm is overridden, ignoring recommendation %u from algorithm!",
                static_cast<unsigned>(prediction));
    return;
  }
  if (prediction == 1) {
    PW_LOG_INFO("Enabling Bedtime Mode");
    ++telemetry_.enable_recommendations;
  } else if (prediction == 2) {
    PW_LOG_INFO("Disabling Bedtime Mode");
    ++telemetry_.disable_recommendations;
  } else {
    PW_LOG_WARN("Invalid Bedtime Mode prediction");
    return;
  }
  SendRecommendationToHost(prediction == 1, timestamp_ns);
}

// Without an endpoint the recommendation goes into a single slot, so a newer one replaces an older
// one and the host later receives just the latest.
void AutoBedtimeModeAppManager::SendRecommendationToHost(bool enable, uint64_t timestamp_ns) {
  if (host_endpoint_ == kUnspecifiedEndpoint) {
    PW_LOG_INFO("No host endpoint registered, caching recommendation!");
    cached_ = Cached{enable, timestamp_ns};
    return;
  }
  auto_bedtime_mode_Response response = auto_bedtime_mode_Response_init_default;
  response.which_response = auto_bedtime_mode_Response_recommendation_tag;
  auto& recommendation = response.response.recommendation;
  recommendation.has_timestamp_ns = true;
  recommendation.timestamp_ns = timestamp_ns;
  recommendation.has_recommendation = true;
  recommendation.recommendation =
      enable ? auto_bedtime_mode_BTMRecommendation_Recommendation_ENABLE_BEDTIME_MODE
             : auto_bedtime_mode_BTMRecommendation_Recommendation_DISABLE_BEDTIME_MODE;
  size_t size = 0;
  // Measuring first allows a heap buffer of exactly the encoded size.
  if (!pb_get_encoded_size(&size, auto_bedtime_mode_Response_fields, &response)) {
    PW_LOG_ERROR("Failed to get size of protobuf data");
    return;
  }
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate %u bytes with allocate()", static_cast<unsigned>(size));
    return;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, size);
  if (!pb_encode(&stream, auto_bedtime_mode_Response_fields, &response)) {
    PW_LOG_ERROR("Failed to encode response");
    // The buffer still belongs to this function here, so it is freed by hand.
    chreHeapFree(buffer);
    return;
  }
  // From this call on, FreeMessage releases the buffer whatever the result, so freeing it in the
  // failure branch would be a double free.
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, 0, host_endpoint_,
                                     FreeMessage)) {
    PW_LOG_ERROR("Failed to send message to host");
  }
}

}  // namespace chre::auto_bedtime_mode

namespace chre {
namespace {

using Manager = ::chre::Singleton<auto_bedtime_mode::AutoBedtimeModeAppManager>;
using tarvix::research::sensing::sleep::AutoBedtimeModeAlgorithm;
using tarvix::research::sensing::sleep::AutoBedtimeModeStaticConfigurationEvaluator;

}  // namespace

AutoBedtimeModeApp::AutoBedtimeModeApp()
    : StaticNanoapp("AutoBedtimeModeApp", auto_bedtime_mode::kAutoBedtimeModeAppId, 1, 0) {}

// Supports repeated starts by rebuilding both objects. The manager goes first because it uses the
// algorithm, and the algorithm's callback in turn captures the manager. The explicit destructor
// call is needed because placement new reuses the same static storage without destroying what was
// there.
bool AutoBedtimeModeApp::DoStart() {
  static AutoBedtimeModeAlgorithm* algorithm = nullptr;
  alignas(AutoBedtimeModeAlgorithm) static uint8_t storage[sizeof(AutoBedtimeModeAlgorithm)];
  if (Manager::isInitialized()) Manager::deinit();
  if (algorithm != nullptr) algorithm->~AutoBedtimeModeAlgorithm();
  algorithm = new (storage)
      AutoBedtimeModeAlgorithm(AutoBedtimeModeStaticConfigurationEvaluator::Shipped());
  Manager::init(*algorithm);
  return Manager::get()->Initialize();
}

// Requires an earlier DoStart, since the manager is fetched without an isInitialized check.
void AutoBedtimeModeApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

// Null before the first start. A non-null result means the manager was constructed, not that
// Initialize succeeded.
auto_bedtime_mode::AutoBedtimeModeAppManager* AutoBedtimeModeApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
