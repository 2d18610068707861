// Turns heart rate, wrist state and activity samples into periodic cardio load samples.
// HandleEvent feeds the inputs to the algorithm as they arrive; a one-shot timer then asks the
// algorithm for the accumulated result, hands it to the consumer and sets itself again. Profile
// and resting heart rate updates meet in user_, which goes to the algorithm as a whole. Initialize
// must succeed before events are useful, and Stop undoes its sensor, timer and sleep-event
// requests.
#define PW_LOG_MODULE_NAME "CardioLoad"

#include "cardio_load/cardio_load_app_manager.h"

#include <algorithm>
#include <cstring>

#include "hsvq_hal_oem_resting_heart_rate.pb.h"
#include "pb_decode.h"
#include "pw_log/log.h"

namespace chre::cardio_load {
namespace {

constexpr uint16_t kEventTimer = 0x0002;
constexpr uint16_t kEventHostAsleep = 0x0006;
constexpr uint16_t kEventHostMessage = 0x0001;
// Sensor data events are 0x0100 plus the sensor type: 193 is 0xC1, hence 0x01C1, and 196 is 0xC4,
// hence 0x01C4.
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint16_t kEventOnBody = 0x01C4;
constexpr uint16_t kEventSamplingChange = 0x0200;
constexpr uint8_t kSensorHeartRate = 193;
constexpr uint8_t kSensorOnBody = 196;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint64_t kSecondNs = 1'000'000'000ull;
constexpr int32_t kSampleAccuracy = 5;

}  // namespace

// The consumer gets its sample handling as four functions: encoding, decoding, merging two samples
// by addition, and reading the accumulated load.
CardioLoadAppManager::CardioLoadAppManager(Algorithm& algorithm, bool debug_commands)
    : algorithm_(algorithm),
      debug_commands_(debug_commands),
      consumer_([](const CardioLoadSample& s) { return EncodeCardioLoadSample(s); },
                [](pw::ConstByteSpan bytes) { return DecodeCardioLoadSample(bytes); },
                [](const CardioLoadSample& a, const CardioLoadSample& b) { return a + b; },
                [](const CardioLoadSample& s) { return s.accumulated_load; }) {}

// Stops at the first failure and returns false. Each configured flag is set only after its sensor
// request succeeded, so Stop can tell which requests to withdraw even after a partial start.
bool CardioLoadAppManager::Initialize() {
  PW_LOG_INFO("Starting Cardio Load nanoapp");
  if (!chreSensorFindDefault(kSensorHeartRate, &heart_rate_handle_)) {
    PW_LOG_ERROR("Heart Rate sensor could not be found");
    return false;
  }
  if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kSecondNs,
                           kSecondNs)) {
    PW_LOG_ERROR("Heart Rate sensor could not be configured");
    return false;
  }
  heart_rate_configured_ = true;
  if (!chreSensorFindDefault(kSensorOnBody, &on_body_handle_)) {
    PW_LOG_ERROR("LLOB sensor could not be found");
    return false;
  }
  // A latency of 0 asks for delivery without batching, so a change of wrist state arrives
  // promptly; heart rate may wait up to a second.
  if (!chreSensorConfigure(on_body_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_ERROR("LLOB sensor could not be configured");
    return false;
  }
  on_body_configured_ = true;
  ConfigureNextCardioLoadUpdate();
  chreConfigureHostSleepStateEvents(true);
  if (const pw::Status status = RegisterConsumer(consumer_); !status.ok()) {
    PW_LOG_ERROR("Failed to register cardio load consumer: %s", status.str());
    return false;
  }
  if (const pw::Status status =
          consumer_.ReportCapabilities([](hmo::ExerciseType) { return true; });
      !status.ok()) {
    PW_LOG_ERROR("Failed to report capabilities: %s", status.str());
    return false;
  }
  return true;
}

// Errors are only logged, so one failed request does not keep the rest from being withdrawn.
// Cleared flags make a second call skip the sensors.
void CardioLoadAppManager::Stop() {
  PW_LOG_INFO("Stopping Cardio Load nanoapp");
  if (heart_rate_configured_ &&
      !chreSensorConfigureModeOnly(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Heart Rate sensor could not be deconfigured");
  }
  heart_rate_configured_ = false;
  if (on_body_configured_ &&
      !chreSensorConfigureModeOnly(on_body_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("LLOB sensor could not be deconfigured");
  }
  on_body_configured_ = false;
  if (timer_id_ != CHRE_TIMER_INVALID && chreTimerCancel(timer_id_)) timer_id_ = CHRE_TIMER_INVALID;
  chreConfigureHostSleepStateEvents(false);
}

// HandleChreEvent sees every event first. Its result matters only for timers and for the warning
// on unknown types; the other cases run whether or not it handled the event.
void CardioLoadAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  const bool handled = HandleChreEvent(sender, type, data);
  switch (type) {
    case kEventSprennSample:
      if (data != nullptr) {
        tarvix::extensions::SprennSample sample;
        // Copying the bytes into a local gives an aligned sample, whatever the alignment of the
        // event data.
        std::memcpy(&sample, data, sizeof(sample));
        HandleActivity(sample);
      }
      break;
    case kEventTimer:
      // The provider's own timers are the provider's.
      if (data == &timer_id_ || !handled) HandleTimerEvent(data);
      break;
    case kEventHostAsleep:
    // Listed so that these expected events do not reach the warning below.
    case kEventSamplingChange:
      break;
    case kEventHeartRate:
      if (data != nullptr) HandleHeartRate(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventOnBody:
      if (data != nullptr) HandleOnBody(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventHostMessage:
      if (data != nullptr) HandleHostMessage(*static_cast<const chreMessageFromHostData*>(data));
      break;
    default:
      if (!handled) {
        PW_LOG_WARN("Unrecognized event 0x%hx from sender 0x%x", type,
                    static_cast<unsigned>(sender));
      }
      break;
  }
}

void CardioLoadAppManager::StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) {
  if (type != hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD) return;
  // Any real exercise switches the override on, and EXERCISE_TYPE_NONE switches it off, just as
  // StopTracking does.
  algorithm_.SetOverrideActivityFiltering(exercise != hmo::ExerciseType::EXERCISE_TYPE_NONE);
}

void CardioLoadAppManager::StopTracking(hmo::CanonicalType type) {
  if (type != hmo::CanonicalType::CANONICAL_TYPE_CARDIO_LOAD) return;
  algorithm_.SetOverrideActivityFiltering(false);
}

// Changes only sex and maximum heart rate in user_, so a resting heart rate received earlier is
// passed along again.
void CardioLoadAppManager::OnProfile(hmo::Profile profile) {
  user_.sex = SexCodeOfProfile(profile.sex);
  user_.max_heart_rate = MaxHeartRateForAge(profile.age);
  algorithm_.SetUserConfiguration(user_);
}

void CardioLoadAppManager::OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) {
  if (config_id != kRestingHeartRateConfigId) return;
  hsvq_hal_oem_resting_heart_rate_RestingHeartRate message =
      hsvq_hal_oem_resting_heart_rate_RestingHeartRate_init_zero;
  pb_istream_t stream =
      pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(bytes.data()), bytes.size());
  // Decodes into a local message, so a malformed one leaves user_ and the algorithm as they were.
  if (!pb_decode(&stream, hsvq_hal_oem_resting_heart_rate_RestingHeartRate_fields, &message)) {
    PW_LOG_ERROR("Failed to decode resting heart rate message");
    return;
  }
  user_.resting_heart_rate = static_cast<float>(message.resting_heart_rate_bpm);
  algorithm_.SetUserConfiguration(user_);
}

void CardioLoadAppManager::ConfigureNextCardioLoadUpdate() {
  // The delay is worked out in host time. The offset is signed, and unsigned addition still gives
  // the right sum for a negative one: 100 plus -30 wraps round to 70.
  const uint64_t host_ns = chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
  // The address of timer_id_ is the cookie, by which HandleEvent recognizes this timer. It is
  // one-shot because the delay is computed afresh for each update.
  timer_id_ = chreTimerSet(NextUpdateDelayNs(host_ns), &timer_id_, /*oneShot=*/true);
  if (timer_id_ == CHRE_TIMER_INVALID) PW_LOG_ERROR("Failed to setup algorithm update timer");
}

void CardioLoadAppManager::HandleTimerEvent(const void* cookie) {
  if (cookie == nullptr || timer_id_ == CHRE_TIMER_INVALID ||
      *static_cast<const uint32_t*>(cookie) != timer_id_) {
    PW_LOG_WARN("Invalid timer handle");
    return;
  }
  const auto data = algorithm_.GenerateCardioLoadData(chreGetTime());
  // No load means no sample, but the next update is still scheduled below.
  if (data.cardio_load != 0.0f) {
    consumer_.OnSample({data.end_ns, kSampleAccuracy, {0, 0, data.cardio_load, data.cardio_load}});
  }
  ConfigureNextCardioLoadUpdate();
}

// Uses the first reading with the event's base timestamp. The check for an empty event comes
// before Take, so a forced value is not asked for when there is nothing to replace.
void CardioLoadAppManager::HandleHeartRate(const chreSensorFloatData& data) {
  if (data.header.readingCount == 0) return;
  float bpm = data.readings[0].value;
  if (const std::optional<uint32_t> forced = utility_.heart_rate.Take()) {
    bpm = static_cast<float>(*forced);
  }
  algorithm_.HandleHeartRateData(bpm, data.header.baseTimestamp);
}

// Readings are in time order, so the last one holds the current state: 1.0 followed by 0.0 means
// off the wrist.
void CardioLoadAppManager::HandleOnBody(const chreSensorFloatData& data) {
  if (data.header.readingCount == 0) return;
  // The off-body sensor reports 1.0 on the wrist, 0.0 off it.
  algorithm_.SetOnWrist(data.readings[data.header.readingCount - 1].value != 0.0f);
}

void CardioLoadAppManager::HandleActivity(const tarvix::extensions::SprennSample& sample) {
  tarvix::extensions::SprennSample fed = sample;
  if (const std::optional<uint32_t> forced = utility_.activity.Take()) {
    // Limits the value before narrowing it: 300 becomes 255, where a bare cast would give 44.
    fed.set_activity_level(static_cast<uint8_t>(std::min<uint32_t>(*forced, UINT8_MAX)));
  }
  algorithm_.HandleSprennSampleData(fed);
}

// Messages from other endpoints are ignored here. A request is applied to utility_, from which
// HandleHeartRate and HandleActivity later take their forced values.
void CardioLoadAppManager::HandleHostMessage(const chreMessageFromHostData& message) {
  if (message.hostEndpoint != kUtilityEndpoint) return;
  ApplyUtilityRequest(
      pw::ConstByteSpan(static_cast<const std::byte*>(message.message), message.messageSize),
      debug_commands_, utility_);
}

}  // namespace chre::cardio_load
