// Turns heart rate samples and timer ticks into time spent per zone. HandleEvent sorts the
// nanoapp's events: a valid sample is kept in heart_rate_ and starts the periodic timer, and a
// tick charges the elapsed time to zone_counter_ and passes the whole seconds gained to consumer_.
// Tracking is started and stopped by overrides of the provider's methods, which the CLI endpoint
// also calls directly. InitializeApp must succeed first, because later steps dereference
// zone_counter_ without a check.
#define PW_LOG_MODULE_NAME "HrZones"

#include "heartrate_zones/heartrate_zones_app_manager.h"

#include "pw_log/log.h"

namespace chre::heartrate_zones {
namespace {

constexpr uint16_t kEventHostMessage = 0x0001;
constexpr uint16_t kEventTimer = 0x0002;
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint8_t kSensorHeartRate = 193;
constexpr uint16_t kHealthServiceEndpoint = 0x9026;
constexpr uint16_t kUtilityEndpoint = 0x9027;
constexpr uint32_t kUtilityTrackingCommand = 1;
constexpr uint64_t kHeartRateIntervalNs = 1'000'000'000;
constexpr uint64_t kNsPerSecond = 1'000'000'000;

}  // namespace

HeartrateZonesAppManager::HeartrateZonesAppManager()
    : hmo::HealthMetricsProvider(Name("HrZones", 7)) {}

bool HeartrateZonesAppManager::InitializeApp() {
  if (!chreSensorFindDefault(kSensorHeartRate, &heart_rate_handle_)) {
    PW_LOG_ERROR("chreSensorFindDefault failed");
    return false;
  }
  zone_counter_ = ZoneCounter::ValidateAndConstruct(kDefaultZoneConfiguration);
  if (!zone_counter_) {
    PW_LOG_ERROR("Failed to initialize the zone_counter_ object");
    return false;
  }
  if (!consumer_.Init(*this)) return false;
  PW_LOG_INFO("HRZones nano app was initialized successfully!");
  return true;
}

void HeartrateZonesAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventHostMessage:
      if (data != nullptr)
        HandleMessageFromHost(*static_cast<const chreMessageFromHostData*>(data));
      break;
    case kEventHeartRate:
      if (data != nullptr) HandleHeartRateInput(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventTimer:
      // The provider's own timers are the provider's.
      if (data == &zone_timer_id_) IncrementZoneCounters();
      break;
    default:
      break;
  }
  // The base class sees the event too, whatever happened above. Messages from the health service
  // depend on this, since HandleMessageFromHost returns early for them.
  HandleChreEvent(sender, type, data);
}

void HeartrateZonesAppManager::HandleMessageFromHost(const chreMessageFromHostData& message) {
  switch (message.hostEndpoint) {
    case kHealthServiceEndpoint:
      return;  // the provider's
    case kUtilityEndpoint: {
      if (message.messageType != kUtilityTrackingCommand) {
        PW_LOG_WARN("Unknown CLI utility command: %u", static_cast<unsigned>(message.messageType));
        return;
      }
      // A first byte of 1 starts tracking; an empty message, a null pointer or another value stops
      // it. The size and pointer tests come first so that an absent byte is not read.
      const bool start = message.messageSize >= 1 && message.message != nullptr &&
                         static_cast<const uint8_t*>(message.message)[0] == 1;
      if (start) {
        StartTracking(hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE_ZONES,
                      hmo::ExerciseType::EXERCISE_TYPE_RUNNING);
      } else {
        StopTracking(hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE_ZONES);
      }
      return;
    }
    default:
      PW_LOG_WARN("Unrecognized host endpoint 0x%04x", static_cast<unsigned>(message.hostEndpoint));
      return;
  }
}

void HeartrateZonesAppManager::StartTracking(hmo::CanonicalType, hmo::ExerciseType) {
  PW_LOG_INFO("StartTracking");
  // Cleared before the zero sample is sent, because CacheDataProviderSample subtracts it: with 3
  // still published, 0 - 3 would wrap to 4294967293 in uint32_t.
  published_seconds_ = {};
  zone_counter_->ResetCounters();
  zone_counter_->EnableCounting(true);
  CacheDataProviderSample({});
  heart_rate_.reset();
  if (!chreSensorConfigure(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           kHeartRateIntervalNs, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Heart Rate sensor could not be configured");
    PW_LOG_ERROR("StartTracking failed!");
  }
}

void HeartrateZonesAppManager::StopTracking(hmo::CanonicalType) {
  PW_LOG_INFO("StopTracking");
  // The partial interval since the last tick is dropped; no closing increment or sample is made.
  zone_counter_->EnableCounting(false);
  if (!chreSensorConfigureModeOnly(heart_rate_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Heart Rate sensor could not be deconfigured");
    PW_LOG_ERROR("StopTracking failed!");
  }
  StopZoneTimer();
}

void HeartrateZonesAppManager::OnOemCustomConfiguration(int config_id, pw::ConstByteSpan bytes) {
  if (config_id != kPredefinedZonesConfigId) {
    PW_LOG_WARN("Unexpected OEM custom configuration id: %d", config_id);
    return;
  }
  ConfigPredefinedZones(bytes, *zone_counter_);
}

void HeartrateZonesAppManager::HandleHeartRateInput(const chreSensorFloatData& data) {
  if (data.header.sensorHandle != heart_rate_handle_) {
    PW_LOG_WARN("Received heartrate data from an invalid sensor type %u",
                static_cast<unsigned>(data.header.sensorHandle));
    return;
  }
  if (data.header.readingCount == 0) return;
  if (data.header.readingCount > 1) {
    PW_LOG_WARN("Got too many heart rate samples, expected 1, got %d",
                static_cast<int>(data.header.readingCount));
  }
  // Just the first reading of a batch is used. The conversion below cuts the fraction, so 120.9
  // counts as 120, and NaN fails the range comparisons.
  const float value = data.readings[0].value;
  const uint8_t accuracy = data.header.accuracy;
  // Converting a value outside [0, 2^32) would be undefined: such a value is
  // no heart rate.
  const bool in_range = value >= 1.0f && value < 256.0f;
  const uint32_t bpm = in_range ? static_cast<uint32_t>(value) : 0;
  if (!in_range || accuracy < 2 || accuracy > 4) {
    PW_LOG_WARN(
        "Heartrate data is invalid, skipping this sample and stopping the counting process");
    StopZoneTimer();
    return;
  }
  heart_rate_ =
      HeartrateData{data.header.baseTimestamp + data.readings[0].timestampDelta, bpm, accuracy};
  // While the timer runs, a new sample just replaces heart_rate_; the next tick charges its whole
  // interval to the newest rate.
  if (zone_timer_id_ != CHRE_TIMER_INVALID) return;
  // Restarts the interval at the present, so the time the timer was stopped is not charged. The
  // increment that follows therefore adds next to nothing, but it sends a sample at once and logs
  // a rate that lies in no zone.
  last_increment_ns_ = chreGetTime();
  IncrementZoneCounters();
  // The address of zone_timer_id_ is the cookie that HandleEvent compares to tell this timer from
  // the provider's.
  zone_timer_id_ = chreTimerSet(kZoneTimerIntervalNs, &zone_timer_id_, /*oneShot=*/false);
  if (zone_timer_id_ == CHRE_TIMER_INVALID) {
    PW_LOG_ERROR("the system is unable to obtain a timer, no more available timers");
  }
}

void HeartrateZonesAppManager::StopZoneTimer() {
  if (zone_timer_id_ == CHRE_TIMER_INVALID) {
    PW_LOG_DEBUG("Time has already been stopped or it has a invalid timer ID: %u",
                 static_cast<unsigned>(zone_timer_id_));
    return;
  }
  // If the cancel fails the id is kept, so the timer still counts as running and a later stop can
  // try again.
  if (!chreTimerCancel(zone_timer_id_)) {
    PW_LOG_ERROR("Failed to stop the HR zones timer!");
    return;
  }
  zone_timer_id_ = CHRE_TIMER_INVALID;
}

void HeartrateZonesAppManager::IncrementZoneCounters() {
  if (!heart_rate_) {
    PW_LOG_WARN("previous_heartrate_data_ is invalid!");
    return;
  }
  const uint64_t now = chreGetTime();
  if (!zone_counter_->Increment(heart_rate_->bpm, now - last_increment_ns_)) {
    PW_LOG_WARN("Failed to increment any of the HR zones with the following HR values: bpm = %u",
                static_cast<unsigned>(heart_rate_->bpm));
  }
  // Moves on even when no zone took the time, so a spell at 255 bpm is not charged to the next
  // rate that falls in a zone.
  last_increment_ns_ = now;
  std::array<uint32_t, kNumZones> totals{};
  for (uint8_t id = 0; id < kNumZones; ++id) {
    const std::optional<uint64_t> count = zone_counter_->GetZoneCountValue(id);
    if (!count) {
      PW_LOG_ERROR("Failed to get the count value for %s zone", HeartRateZoneIDToString(id));
      continue;
    }
    // Rounds down for publishing while the counter keeps nanoseconds, so 2.5 s publishes 2 and the
    // next half second brings it to 3.
    totals[id] = static_cast<uint32_t>(*count / kNsPerSecond);
  }
  CacheDataProviderSample(totals);
}

// Sends the growth since the previous call and then remembers totals: {0, 3, 0, 0} after {0, 2, 0,
// 0} sends 1 for FatBurn. A tick that completes no second sends zeros.
void HeartrateZonesAppManager::CacheDataProviderSample(
    const std::array<uint32_t, kNumZones>& totals) {
  consumer_.OnSample(chreGetTime(), totals[0] - published_seconds_[0],
                     totals[1] - published_seconds_[1], totals[2] - published_seconds_[2],
                     totals[3] - published_seconds_[3]);
  published_seconds_ = totals;
}

}  // namespace chre::heartrate_zones
