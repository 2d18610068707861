// Switches PPG collection on and off through a VUD registry property, for the most part as a state
// machine decides. HandleEvent turns timers, off-body readings and host requests into signals for
// that state machine, and feeds heart-rate accuracy and cadence to the algorithm it works with.
// Tracking and configuration arrive by two routes, the health-metrics callbacks and the utility
// request, which meet in the same signals and in HandleConfiguration. A debug collection goes
// round the state machine: it has its own one-shot timer and calls StartCollection and
// StopCollection directly.
#define PW_LOG_MODULE_NAME "PpgFound"

#include "ppg_found/app_manager.h"

#include <cinttypes>
#include <cstring>

#include "chre/extensions/chrex.h"
#include "hmo/proto/ppg_found.pwpb.h"
#include "nanoapp_cli_util/request.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/hardware/random_generator.h"

namespace chre::ppg_found {
namespace {

namespace cli = nanoapp_cli_util::pwpb;
namespace config_pb = hsvq_hal::oem::ppg_found::pwpb;

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
// A CHRE sensor data event is 0x0100 plus the sensor type, so these three must change together
// with the types below: 193 is 0xC1, which gives 0x01C1.
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint16_t kEventOffBody = 0x01C4;
constexpr uint16_t kEventCadence = 0x01D0;
constexpr uint16_t kEventSamplingChange = 0x0200;
constexpr uint8_t kSensorOffBody = 196;
constexpr uint8_t kSensorHeartRate = 193;
constexpr uint8_t kSensorCadence = 208;
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kTickNs = 60 * kNsPerSecond;
// Field number of the PPG Found request within the utility Request; HandleUtilityEvent turns down
// other fields.
constexpr uint32_t kPpgFoundRequest = 20;
// Counts the terminating NUL, so a value is one character at most.
constexpr size_t kMaxVudRegistryValueLength = 2;

// Borrowed, not owned, and null until UseRandomGenerator is called; the generator has to outlive
// its use through this pointer.
vek::hardware::RandomGenerator* random_generator = nullptr;

}  // namespace

void UseRandomGenerator(vek::hardware::RandomGenerator* generator) { random_generator = generator; }
vek::hardware::RandomGenerator* RandomGeneratorInUse() { return random_generator; }

// The callbacks capture this, the state machine keeps working with the address of algorithm_, and
// timers use member addresses as cookies, so the object must stay where it was built. The 9 is the
// length of "PPG Found" without its terminator and has to follow the name.
AppManager::AppManager(RandomSource random)
    : hmo::HealthMetricsProvider(Name("PPG Found", 9)),
      algorithm_([this] { ShouldCollect(); }),
      placeholder_consumer_(hmo::CanonicalType::CANONICAL_TYPE_PPG_FOUNDATION),
      state_machine_(
          &algorithm_, [this] { StartCollection(); }, [this] { StopCollection(); },
          std::move(random)) {}

pw::Status AppManager::Initialize() {
  // Without its sensors the nanoapp does not start; the hub goes on.
  const char* missing = nullptr;
  // The chain stops at the first sensor not found, so one name at most is logged, and the return
  // below comes before any timer or consumer is set up.
  if (!chreSensorFindDefault(kSensorOffBody, &llob_handle_)) {
    missing = "LLOB";
  } else if (!chreSensorFindDefault(kSensorHeartRate, &heart_rate_handle_)) {
    missing = "heart rate";
  } else if (!chreSensorFindDefault(kSensorCadence, &cadence_handle_)) {
    missing = "step cadence";
  }
  if (missing != nullptr) {
    PW_LOG_ERROR("Failed to find %s sensor", missing);
    return pw::Status::NotFound();
  }
  (void)SubscribeSensors();
  // The member's address is the timer's cookie, which comes back as the event data; HandleEvent
  // tells the timers apart by it. This one repeats every 60 s.
  tick_timer_id_ = chreTimerSet(kTickNs, &tick_timer_id_, /*oneShot=*/false);
  PW_CHECK(tick_timer_id_ != CHRE_TIMER_INVALID, "Failed to start one minute tick timer");
  // The consumer accepts every exercise type, so the exercise never rules out PPG foundation
  // tracking here.
  if (!placeholder_consumer_.ReportCapabilities([](hmo::ExerciseType) { return true; }).ok()) {
    PW_LOG_ERROR("Failed to report fake capabilities");
    return pw::Status::Unavailable();
  }
  if (!RegisterConsumer(placeholder_consumer_).ok()) {
    PW_LOG_ERROR("Failed to register fake HMO consumer");
    return pw::Status::Unavailable();
  }
  PW_LOG_INFO("Initialization complete");
  return pw::OkStatus();
}

// Stops at the first sensor that cannot be configured; those configured before it stay subscribed.
// The order is off-body, cadence, heart rate.
pw::Status AppManager::SubscribeSensors() {
  // Latency 0 asks for off-body changes without batching, so that the wrist signals are not held
  // back.
  if (!chreSensorConfigure(llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kNsPerSecond, 0)) {
    PW_LOG_ERROR("Failed to configure LLOB sensor");
    return pw::Status::Unavailable();
  }
  PW_LOG_INFO("Subscribed LLOB sensor %u", static_cast<unsigned>(llob_handle_));
  if (!chreSensorConfigure(cadence_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to configure step cadence sensor");
    return pw::Status::Unavailable();
  }
  PW_LOG_INFO("Subscribed to cadence sensor %u", static_cast<unsigned>(cadence_handle_));
  // Samples once a second and lets delivery lag by up to another second.
  if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kNsPerSecond,
                           kNsPerSecond)) {
    PW_LOG_ERROR("Failed to configure heart rate sensor");
    return pw::Status::Unavailable();
  }
  PW_LOG_INFO("Subscribed to heart rate sensor %u", static_cast<unsigned>(heart_rate_handle_));
  return pw::OkStatus();
}

void AppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventTimer:
      // Timer events are matched by cookie address, not by value: the tick, the debug run, or the
      // state machine's own collection timer.
      if (data == &tick_timer_id_) {
        state_machine_.Step(Signal::kMinuteTick);
      } else if (data == &debug_timer_id_) {
        // The one-shot timer is spent. Clearing the id marks the debug run as over; otherwise
        // StartDebugCollection would refuse the next one.
        debug_timer_id_ = CHRE_TIMER_INVALID;
        StopCollection();
        PW_LOG_INFO("Debug collection finished.");
      } else if (data == &state_machine_) {
        state_machine_.Step(Signal::kCollectionTimerExpired);
      }
      break;
    case kEventHeartRate:
    case kEventCadence:
    case kEventOffBody:
      if (data != nullptr) HandleSensorEvent(type, data);
      break;
    case kEventHostMessage: {
      const auto* message = static_cast<const chreMessageFromHostData*>(data);
      // Messages from other host endpoints are not parsed here. A null body is passed on as an
      // empty span, whatever size the message gives.
      if (message != nullptr && message->hostEndpoint == kUtilityEndpoint) {
        HandleUtilityEvent(
            pw::ConstByteSpan(static_cast<const std::byte*>(message->message),
                              message->message != nullptr ? message->messageSize : 0));
      }
      break;
    }
    case kEventSamplingChange:
      break;
    default:
      PW_LOG_WARN("Unrecognized event 0x%hx from sender 0x%x", static_cast<unsigned short>(type),
                  static_cast<unsigned>(sender));
      break;
  }
  // Reached for every event, handled above or not, so a case must break rather than return.
  HandleChreEvent(sender, type, data);
}

// Expects non-null data, which HandleEvent checks, and reads all three sensors' events as float
// batches.
void AppManager::HandleSensorEvent(uint16_t type, const void* data) {
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  if (type == kEventHeartRate) {
    // Only the accuracy in the header counts: one sample per event, however many readings the
    // batch holds.
    algorithm_.AddHeartRateSample(batch.header.accuracy);
    return;
  }
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    const auto& reading = batch.readings[i];
    // Each delta is relative to the reading before it, so the time accumulates: base 1000 with
    // deltas 0, 20 and 30 gives 1000, 1020 and 1050.
    t += reading.timestampDelta;
    if (type == kEventCadence) {
      const float cadence = reading.value;
      // The bounds keep the cast defined, since converting a float outside the range of uint32_t
      // is undefined. 172.8 becomes 172; negative values, NaN and anything from 2^32 up become 0.
      algorithm_.AddCadenceSample(
          {t, cadence > 0.0f && cadence < 4294967296.0f ? static_cast<uint32_t>(cadence) : 0u});
    } else if (reading.value == 0.0f) {
      PW_LOG_INFO("Off-wrist event received");
      state_machine_.Step(Signal::kOffWrist);
    } else {
      PW_LOG_INFO("On-wrist event received");
      state_machine_.Step(Signal::kOnWrist);
    }
  }
}

void AppManager::WriteRegistry(const char* name, const char* value, const char* failure) {
  // Guards the copy below: "1" has length 1 and takes 2 bytes with its NUL, which just fills the
  // buffer. A longer value stops the firmware instead of overrunning it.
  PW_CHECK_UINT_LT(std::strlen(value), kMaxVudRegistryValueLength);
  char buffer[kMaxVudRegistryValueLength] = {};
  std::memcpy(buffer, value, std::strlen(value) + 1);
  if (!chrexSetVudRegistryProp(kRegistryPath, name, buffer)) PW_LOG_ERROR("%s", failure);
}

void AppManager::StartCollection() {
  WriteRegistry("enable_collection", "1", "Failed to start collection via VUD registry.");
}

void AppManager::StopCollection() {
  WriteRegistry("enable_collection", "0", "Failed to stop collection via VUD registry.");
}

// The exercise type is ignored. The signal is the one that the utility request's enable field
// sends, so both routes act alike.
void AppManager::StartTracking(hmo::CanonicalType type, hmo::ExerciseType) {
  if (type != hmo::CanonicalType::CANONICAL_TYPE_PPG_FOUNDATION) {
    PW_LOG_WARN("Received start tracking for unknown canonical type: %zu",
                static_cast<size_t>(type));
    return;
  }
  PW_LOG_INFO("Received start tracking command");
  state_machine_.Step(Signal::kStartTracking);
}

void AppManager::StopTracking(hmo::CanonicalType type) {
  if (type != hmo::CanonicalType::CANONICAL_TYPE_PPG_FOUNDATION) {
    PW_LOG_WARN("Received stop tracking for unknown canonical type: %zu",
                static_cast<size_t>(type));
    return;
  }
  PW_LOG_INFO("Received stop tracking command");
  state_machine_.Step(Signal::kStopTracking);
}

void AppManager::OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) {
  // Configurations meant for others are dropped without a log.
  if (config_id != kPpgFoundationConfigId) return;
  PW_LOG_INFO("Received OEM config via HMO.");
  // No length is given on this route, so the preset's collection length stands.
  HandleConfiguration(bytes, std::nullopt);
}

// Both configuration routes end here. Bytes that do not decode, or a mode other than 1 or 2, leave
// the state machine's configuration and the registry as they were.
void AppManager::HandleConfiguration(pw::ConstByteSpan bytes, std::optional<uint32_t> length_s) {
  config_pb::PpgFoundationConfig::Message message;
  config_pb::PpgFoundationConfig::StreamDecoder decoder(bytes);
  const pw::Status status = decoder.Read(message);
  if (!status.ok()) {
    PW_LOG_ERROR("Failed to read config from HMO message: %s", status.str());
    return;
  }
  const auto mode = static_cast<uint32_t>(message.mode);
  if (mode == 0) {
    PW_LOG_WARN("Got 'kUnknown' mode.");
    return;
  }
  if (mode >= 3) {
    PW_LOG_WARN("Got invalid collection mode: %zu", static_cast<size_t>(mode));
    return;
  }
  StateMachine::Config config = mode == 1 ? kStandardStateMachineConfig : kTidalStateMachineConfig;
  // A length of 0 counts as not given and keeps the preset's.
  if (length_s.has_value() && *length_s != 0) config.collection_length_s = *length_s;
  state_machine_.SetConfig(config);
  // The registry counts modes from 0: mode 1 is written as "0" and mode 2 as "1". A failed write
  // is only logged; the state machine keeps the new configuration.
  if (!chrexSetVudRegistryProp(kRegistryPath, "mode", mode == 1 ? "0" : "1")) {
    PW_LOG_ERROR("Failed to write mode to VUD registry: %s", mode == 1 ? "0" : "1");
  }
}

void AppManager::HandleUtilityEvent(pw::ConstByteSpan body) {
  cli::Request::StreamDecoder request(body);
  // Only the first field of the request is looked at.
  if (!request.Next().ok()) return;
  const auto field = request.Field();
  if (!field.ok()) return;
  if (static_cast<uint32_t>(field.value()) != kPpgFoundRequest) {
    PW_LOG_WARN("Utility request is not for PPG Found: %u", static_cast<unsigned>(field.value()));
    return;
  }
  auto nested = request.GetPpgFoundNanoappRequestDecoder();
  if (!nested.ok()) return;
  auto& decoder = nested.value();
  using Fields = cli::PpgFoundNanoappRequest::Fields;
  using ConfigFields = cli::PpgFoundNanoappRequest::Configuration::Fields;
  // Commands run as they are read, so those ahead of a malformed field have already taken effect
  // when the loop ends.
  while (decoder.Next().ok()) {
    const auto command = decoder.Field();
    if (!command.ok()) return;
    switch (command.value()) {
      case Fields::kEnableFeature: {
        const pw::Result<bool> enable = decoder.ReadEnableFeature();
        if (!enable.ok()) return;
        state_machine_.Step(enable.value() ? Signal::kStartTracking : Signal::kStopTracking);
        break;
      }
      case Fields::kTriggerCollection: {
        const pw::Result<bool> trigger = decoder.ReadTriggerCollection();
        if (!trigger.ok()) return;
        if (trigger.value()) {
          StartDebugCollection();
        } else {
          StopDebugCollection();
        }
        break;
      }
      case Fields::kConfiguration: {
        // Scoped to this case because a pw_protobuf parent decoder cannot advance while a nested
        // one is open.
        auto configuration = decoder.GetConfigurationDecoder();
        if (!configuration.ok()) {
          PW_LOG_ERROR("Failed to read config from NCU message: %s", configuration.status().str());
          return;
        }
        // Both values are gathered before either is applied, so the fields may come in any order;
        // a repeated field overrides the earlier one.
        pw::ConstByteSpan config_bytes;
        std::optional<uint32_t> length_s;
        pw::Status status = pw::OkStatus();
        while ((status = configuration->Next()).ok()) {
          const auto config_field = configuration->Field();
          if (!config_field.ok()) break;
          if (config_field.value() == ConfigFields::kPpgFoundationConfig) {
            const auto bytes = configuration->ReadPpgFoundationConfig();
            if (!bytes.ok()) {
              status = bytes.status();
              break;
            }
            config_bytes = bytes.value();
          } else if (config_field.value() == ConfigFields::kValue) {
            const auto value = configuration->ReadValue();
            if (!value.ok()) {
              status = value.status();
              break;
            }
            length_s = value.value();
          }
        }
        // OutOfRange is how Next reports the regular end of the message; a read error saved in
        // status fails this test and nothing is applied.
        if (!status.IsOutOfRange()) {
          PW_LOG_ERROR("Failed to read config from NCU message: %s", status.str());
          return;
        }
        HandleConfiguration(config_bytes, length_s);
        break;
      }
      default:
        PW_LOG_WARN("Unknown NCU field: %u", static_cast<unsigned>(command.value()));
        break;
    }
  }
}

void AppManager::StartDebugCollection() {
  // The same signal a stop command sends. Nothing in the debug path starts tracking again when the
  // run ends.
  state_machine_.Step(Signal::kStopTracking);
  if (debug_timer_id_ != CHRE_TIMER_INVALID) {
    PW_LOG_WARN("A debug collection is already running. Cancelling new request for collection.");
    return;
  }
  // Widened to 64 bits for the nanosecond product: 60 s is already 60,000,000,000 ns, past what 32
  // bits hold.
  const uint64_t length_s = static_cast<uint64_t>(state_machine_.config().collection_length_s);
  debug_timer_id_ = chreTimerSet(length_s * kNsPerSecond, &debug_timer_id_, /*oneShot=*/true);
  // The timer is secured before collection is switched on, so a debug run never starts without
  // something to end it.
  if (debug_timer_id_ == CHRE_TIMER_INVALID) {
    PW_LOG_ERROR("Failed to start debug timer, manual collection not triggered");
    return;
  }
  StartCollection();
  PW_LOG_INFO("Collection manually triggered for duration %llus",
              static_cast<unsigned long long>(length_s));
}

void AppManager::StopDebugCollection() {
  // With no debug run there is nothing to stop, and a collection started by the state machine is
  // left alone.
  if (debug_timer_id_ == CHRE_TIMER_INVALID) return;
  if (chreTimerCancel(debug_timer_id_)) {
    PW_LOG_INFO("Cancelling debug collection timer.");
  } else {
    PW_LOG_WARN("Failed to stop debug collection timer.");
  }
  // Done whether or not the cancel succeeded, so collection is switched off and a new debug run
  // can start.
  debug_timer_id_ = CHRE_TIMER_INVALID;
  StopCollection();
  PW_LOG_INFO("Collection manually stopped");
}

}  // namespace chre::ppg_found
