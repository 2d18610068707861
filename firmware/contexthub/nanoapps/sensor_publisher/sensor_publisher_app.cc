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
constexpr uint8_t kSampleInvalid = 1;

// Exercise types (metrics-library numbering) each consumer supports.
constexpr uint8_t kStepsTypes[] = {0,  1,  2,  3,  10, 12, 14, 15, 19, 22, 37, 38, 39, 41,
                                   45, 46, 47, 51, 58, 69, 75, 76, 77, 80, 81, 86, 88};
constexpr uint8_t kCadenceTypes[] = {0, 1, 2, 3, 10, 41, 47, 51, 58, 75, 80, 81};
constexpr uint8_t kLastExerciseType = 100;


}  // namespace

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
    fitness::MetricConsumer& consumer;
    const char* failure;
  } registrations[] = {{consumers_.heart_rate, "Failed to register heart rate consumer"},
                       {consumers_.steps, "Failed to register steps consumer"},
                       {consumers_.cadence, "Failed to register cadence consumer"},
                       {consumers_.duration, "Failed to register duration consumer"}};
  for (const auto& r : registrations) {
    if (!RegisterConsumer(r.consumer).ok()) {
      PW_LOG_ERROR("%s", r.failure);
      return false;
    }
  }
  uint8_t all[kLastExerciseType];
  size_t all_count = 0;
  uint8_t heart_rate[kLastExerciseType];
  size_t heart_rate_count = 0;
  for (uint8_t t = 0; t < kLastExerciseType; ++t) {
    all[all_count++] = t;
    if (t != 71 && t != 89) heart_rate[heart_rate_count++] = t;
  }
  return consumers_.heart_rate.ReportCapabilities({heart_rate, heart_rate_count}).ok() &&
         consumers_.steps.ReportCapabilities(kStepsTypes).ok() &&
         consumers_.cadence.ReportCapabilities(kCadenceTypes).ok() &&
         consumers_.duration.ReportCapabilities({all, all_count}).ok();
}

SensorPublisherAppManager::SensorState* SensorPublisherAppManager::SensorFor(uint32_t type) {
  switch (type) {
    case kSteps:
      return &steps_;
    case kStepsPerMinute:
      return &cadence_;
    case kHeartRate:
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

void SensorPublisherAppManager::StartTracking(fitness::CanonicalType type, uint8_t exercise) {
  if (SensorState* sensor = SensorFor(static_cast<uint32_t>(type)); sensor != nullptr) {
    Start(*sensor);
  }
  if (exercise_announced_ && exercise == 0) {
    announcer_.Announce(0, true);
    exercise_announced_ = false;
  } else if (!exercise_announced_ && exercise != 0) {
    announcer_.Announce(exercise, false);
    exercise_announced_ = true;
  }
}

void SensorPublisherAppManager::StopTracking(fitness::CanonicalType type) {
  if (SensorState* sensor = SensorFor(static_cast<uint32_t>(type)); sensor != nullptr) {
    Stop(*sensor);
  }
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
    if (!last_heart_rate_log_ns_.has_value() || t - *last_heart_rate_log_ns_ > kHeartRateLogPeriodNs) {
      PW_LOG_INFO("Heart Rate: %.1f, Confidence: %d", static_cast<double>(value),
                  static_cast<int>(accuracy));
      last_heart_rate_log_ns_ = t;
    }
    const uint8_t quality = value != 0.0f && accuracy >= 1 && accuracy <= 4
                                ? fitness::kSampleValid
                                : kSampleInvalid;
    (void)consumers_.heart_rate.OnSample({static_cast<int64_t>(t), quality, value}, false);
  }
}

void SensorPublisherAppManager::HandleSteps(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorUint64Data*>(data);
  consumers_.steps.StartAggregate();
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    (void)consumers_.steps.OnSample({static_cast<int64_t>(t), fitness::kSampleValid, 1.0f}, true);
  }
  consumers_.steps.EndAggregate();
}

void SensorPublisherAppManager::HandleCadence(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorFloatData*>(data);
  const auto average = [](std::optional<float> total, std::optional<uint64_t> seconds) {
    if (!seconds.has_value() || *seconds == 0) return 0.0f;
    return total.value_or(0.0f) * 60.0f / static_cast<float>(*seconds);
  };
  const float workout =
      average(consumers_.steps.WorkoutTotal(), consumers_.duration.WorkoutDurationS());
  const float segment =
      average(consumers_.steps.SegmentTotal(), consumers_.duration.SegmentDurationS());
  uint64_t t = batch.header.baseTimestamp;
  for (uint16_t i = 0; i < batch.header.readingCount; ++i) {
    t += batch.readings[i].timestampDelta;
    const float value = std::max(0.0f, std::trunc(batch.readings[i].value));
    (void)consumers_.cadence.OnSampleWithAverageStats(
        {static_cast<int64_t>(t), fitness::kSampleValid, value}, workout, segment, false);
  }
}

}  // namespace chre::sensor_publisher

namespace chre {
namespace {

using Manager = ::chre::Singleton<sensor_publisher::SensorPublisherAppManager>;

}  // namespace

SensorPublisherApp::SensorPublisherApp(sensor_publisher::Consumers consumers,
                                       sensor_publisher::ExerciseAnnouncer& announcer)
    : StaticNanoapp("SensorPublisherApp", sensor_publisher::kSensorPublisherAppId, 1, 0),
      consumers_(consumers),
      announcer_(announcer) {}

bool SensorPublisherApp::DoStart() {
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(consumers_, announcer_);
  return Manager::get()->Initialize();
}

void SensorPublisherApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

sensor_publisher::SensorPublisherAppManager* SensorPublisherApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre
