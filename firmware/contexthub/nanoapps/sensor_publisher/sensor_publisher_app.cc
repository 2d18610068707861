#define PW_LOG_MODULE_NAME "SensorPublisher"

#include "sensor_publisher/sensor_publisher_app.h"

#include <algorithm>
#include <cmath>

#include "chre.h"
#include "chre/util/singleton.h"
#include "pw_log/log.h"

namespace chre::sensor_publisher {
namespace {

constexpr uint16_t kEventStepCounter = 0x0118;
constexpr uint16_t kEventCadence = 0x01D0;
constexpr uint16_t kEventHeartRate = 0x01C1;
constexpr uint64_t kHeartRateLogPeriodNs = 10'000'000'000ull;
constexpr uint64_t kNsPerSecond = 1'000'000'000ull;
constexpr int32_t kSampleValid = 5;
constexpr int32_t kSampleInvalid = 1;

// The health service's accuracy of a heart-rate reading: the heart-rate
// sensor's accuracy 1-4 (the algorithm's confidence, 4 the most confident)
// one step up, 2-5, as the service maps a heart-rate nanoapp's confidence;
// no heart rate (0 bpm) or an unreliable one (accuracy 0: off the wrist)
// is 1, which the service reads as off the body. The most confident
// reading's 5 is the metrics library's "no accuracy", which never goes on
// the wire and which the service reads as 5.
int32_t HeartRateAccuracy(float bpm, uint8_t sensor_accuracy) {
  if (bpm == 0.0f || sensor_accuracy < 1 || sensor_accuracy > 4) return kSampleInvalid;
  return static_cast<int32_t>(sensor_accuracy) + 1;
}

// Exercise types each consumer supports.
constexpr uint8_t kStepsTypes[] = {0,  1,  2,  3,  10, 12, 14, 15, 19, 22, 37, 38, 39, 41,
                                   45, 46, 47, 51, 58, 69, 75, 76, 77, 80, 81, 86, 88};
constexpr uint8_t kCadenceTypes[] = {0, 1, 2, 3, 10, 41, 47, 51, 58, 75, 80, 81};

template <size_t N>
bool Contains(const uint8_t (&types)[N], hmo::ExerciseType type) {
  return std::find(std::begin(types), std::end(types), static_cast<uint32_t>(type)) !=
         std::end(types);
}

// Steps per minute over a duration: 0 for a duration under one second.
int StepsPerMinute(const std::optional<int>& total, int64_t duration_ns) {
  const int64_t seconds = duration_ns / static_cast<int64_t>(kNsPerSecond);
  if (seconds <= 0) return 0;
  return static_cast<int>(static_cast<int64_t>(total.value_or(0)) * 60 / seconds);
}

}  // namespace

SensorPublisherAppManager::SensorPublisherAppManager(ExerciseAnnouncer& announcer)
    : hmo::HealthMetricsProvider(Name("SensorPublisher", 15)), announcer_(announcer) {}

SensorPublisherAppManager::~SensorPublisherAppManager() = default;

bool SensorPublisherAppManager::Initialize() {
  PW_LOG_INFO("Starting Sensor Publisher Nanoapp");
  uint32_t handle = 0;
  for (SensorState* sensor : {&heart_rate_, &steps_, &cadence_}) {
    if (!chreSensorFindDefault(sensor->sensor_type, &handle)) {
      PW_LOG_ERROR("%s", sensor == &heart_rate_ ? "HR sensor not found"
                         : sensor == &steps_    ? "Step counter sensor not found"
                                                : "Cadence sensor not found");
      return false;
    }
    sensor->handle = handle;
  }
  const struct {
    hmo::HealthMetricsConsumer& consumer;
    const char* failure;
  } registrations[] = {{heart_rate_consumer_, "Failed to register heart rate consumer"},
                       {steps_consumer_, "Failed to register steps consumer"},
                       {cadence_consumer_, "Failed to register cadence consumer"},
                       {duration_consumer_, "Failed to register duration consumer"}};
  for (const auto& r : registrations) {
    if (!RegisterConsumer(r.consumer).ok()) {
      PW_LOG_ERROR("%s", r.failure);
      return false;
    }
  }
  return heart_rate_consumer_
             .ReportCapabilities([](hmo::ExerciseType type) {
               return type != hmo::ExerciseType::EXERCISE_TYPE_SCUBA_DIVING &&
                      type != hmo::ExerciseType::EXERCISE_TYPE_WATER_POLO;
             })
             .ok() &&
         steps_consumer_
             .ReportCapabilities([](hmo::ExerciseType type) { return Contains(kStepsTypes, type); })
             .ok() &&
         cadence_consumer_
             .ReportCapabilities(
                 [](hmo::ExerciseType type) { return Contains(kCadenceTypes, type); })
             .ok() &&
         duration_consumer_.ReportCapabilities([](hmo::ExerciseType) { return true; }).ok();
}

SensorPublisherAppManager::SensorState* SensorPublisherAppManager::SensorFor(
    hmo::CanonicalType type) {
  switch (type) {
    case hmo::CanonicalType::CANONICAL_TYPE_STEPS:
      return &steps_;
    case hmo::CanonicalType::CANONICAL_TYPE_STEPS_PER_MINUTE:
      return &cadence_;
    case hmo::CanonicalType::CANONICAL_TYPE_HEART_RATE:
      return &heart_rate_;
    default:
      PW_LOG_WARN("Unsupported canonical type: %d", static_cast<int>(type));
      return nullptr;
  }
}

void SensorPublisherAppManager::Start(SensorState& sensor) {
  PW_LOG_INFO("%s", &sensor == &steps_     ? "StartStepCounter"
                    : &sensor == &cadence_ ? "StartCadenceSensor"
                                           : "StartHeartRateSensor");
  if (sensor.subscribed.load()) return;
  if (!chreSensorConfigure(sensor.handle.load(), CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                           sensor.interval_ns, sensor.latency_ns)) {
    PW_LOG_ERROR("Failed to configure %s sensor", sensor.name);
    return;
  }
  sensor.subscribed = true;
}

void SensorPublisherAppManager::Stop(SensorState& sensor) {
  PW_LOG_INFO("%s", &sensor == &steps_     ? "StopStepCounter"
                    : &sensor == &cadence_ ? "StopCadenceSensor"
                                           : "StopHeartRateSensor");
  if (!sensor.subscribed.load()) {
    PW_LOG_WARN("Trying to unsubscribe from %s sensor when not subscribed", sensor.name);
    return;
  }
  if (!chreSensorConfigure(sensor.handle.load(), CHRE_SENSOR_CONFIGURE_MODE_DONE,
                           CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to unsubscribe from %s sensor", sensor.name);
    return;
  }
  sensor.subscribed = false;
}

void SensorPublisherAppManager::StartTracking(hmo::CanonicalType type, hmo::ExerciseType exercise) {
  if (SensorState* sensor = SensorFor(type); sensor != nullptr) Start(*sensor);
  const auto exercise_type = static_cast<uint8_t>(exercise);
  if (exercise_announced_ && exercise_type == 0) {
    announcer_.Announce(0, true);
    exercise_announced_ = false;
  } else if (!exercise_announced_ && exercise_type != 0) {
    announcer_.Announce(exercise_type, false);
    exercise_announced_ = true;
  }
}

void SensorPublisherAppManager::StopTracking(hmo::CanonicalType type) {
  if (SensorState* sensor = SensorFor(type); sensor != nullptr) Stop(*sensor);
  if (exercise_announced_) {
    exercise_announced_ = false;
    announcer_.Announce(0, true);
  }
}

void SensorPublisherAppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case kEventHeartRate:
      HandleHeartRate(data);
      break;
    case kEventStepCounter:
      HandleSteps(data);
      break;
    case kEventCadence:
      HandleCadence(data);
      break;
    default:
      break;
  }
  HandleChreEvent(sender, type, data);
}

void SensorPublisherAppManager::HandleHeartRate(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  const uint8_t accuracy = batch.header.accuracy;
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    const float value = batch.readings[i].value;
    if (!last_heart_rate_log_ns_.has_value() ||
        t - *last_heart_rate_log_ns_ > kHeartRateLogPeriodNs) {
      PW_LOG_INFO("Heart Rate: %.1f, Confidence: %d", static_cast<double>(value),
                  static_cast<int>(accuracy));
      last_heart_rate_log_ns_ = t;
    }
    heart_rate_consumer_.OnSample({t, HeartRateAccuracy(value, accuracy), value},
                                  /*skip_zero=*/false);
  }
}

void SensorPublisherAppManager::HandleSteps(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorUint64Data*>(data);
  steps_consumer_.StartAggregate();
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    steps_consumer_.OnSample({t, kSampleValid, 1});  // each reading is one step
  }
  steps_consumer_.EndAggregate();
}

void SensorPublisherAppManager::HandleCadence(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  const int workout =
      StepsPerMinute(steps_consumer_.workout_total(), duration_consumer_.GetWorkoutDurationNanos());
  const int segment =
      StepsPerMinute(steps_consumer_.segment_total(), duration_consumer_.GetSegmentDurationNanos());
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    const float reading = batch.readings[i].value;
    // Truncated, never below 0; a reading that is not a number counts 0.
    const int value =
        std::isfinite(reading) && reading > 0.0f ? static_cast<int>(std::min(reading, 2.0e9f)) : 0;
    cadence_consumer_.OnSampleWithAverageStats({t, kSampleValid, value}, workout, segment,
                                               /*skip_zero=*/false);
  }
}

}  // namespace chre::sensor_publisher

namespace chre {
namespace {

using Manager = ::chre::Singleton<sensor_publisher::SensorPublisherAppManager>;

}  // namespace

SensorPublisherApp::SensorPublisherApp(sensor_publisher::ExerciseAnnouncer& announcer)
    : StaticNanoapp("SensorPublisherApp", sensor_publisher::kSensorPublisherAppId, 1, 0),
      announcer_(announcer) {}

bool SensorPublisherApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(announcer_);
  return Manager::get()->Initialize();
}

void SensorPublisherApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

sensor_publisher::SensorPublisherAppManager* SensorPublisherApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
