#define PW_LOG_MODULE_NAME "AdvancedRunningDynamics"

#include "advanced_running_dynamics/advanced_running_dynamics_app_manager.h"

#include <cmath>
#include <cstring>

#include "chre.h"
#include "fitness_common/app_ids.h"
#include "fitness_common/chre_services.h"
#include "fitness_common/distance_record.h"
#include "fitness_common/sensor_batch.h"
#include "fitness_common/workout_mode.h"
#include "nanoapps/common/helpers.h"
#include "pw_log/log.h"

namespace chre::advanced_running_dynamics {
namespace {

using fitness::CanonicalType;

constexpr uint16_t kCommandStart = 1;
constexpr uint16_t kCommandStop = 2;
constexpr uint16_t kCommandPause = 3;
constexpr uint16_t kCommandResume = 4;

// Metric id: minimum, width, maximum, buckets.
constexpr ard::RunningHistogram kHistograms[] = {
    {4.0f, 1.0f, 14.0f, 12, {}}, {150.0f, 30.0f, 450.0f, 12, {}}, {45.0f, 1.0f, 55.0f, 12, {}},
    {0.7f, 0.2f, 2.3f, 10, {}},  {2.0f, 2.0f, 16.0f, 9, {}},
};

}  // namespace

AdvancedRunningDynamicsTelemetryLogger::AdvancedRunningDynamicsTelemetryLogger() {
  for (int i = 0; i < kMetricCount; ++i) histograms_[i] = kHistograms[i];
}

int AdvancedRunningDynamicsTelemetryLogger::BucketOf(const ard::RunningHistogram& histogram,
                                                     float value) {
  if (!(value > histogram.minimum)) return 0;  // NaN too
  if (value >= histogram.maximum) return histogram.bucket_count - 1;
  const int bucket =
      static_cast<int>(std::floor((value - histogram.minimum) / histogram.width)) + 1;
  return bucket > histogram.bucket_count - 2 ? histogram.bucket_count - 2 : bucket;
}

void AdvancedRunningDynamicsTelemetryLogger::Add(MetricId id, float value) {
  ard::RunningHistogram& histogram = histograms_[id];
  ++histogram.counts[BucketOf(histogram, value)];
}

void AdvancedRunningDynamicsTelemetryLogger::ResetMetricCounterMap() {
  for (auto& histogram : histograms_) std::memset(histogram.counts, 0, sizeof(histogram.counts));
  outputs_without_step_length = 0;
}

ard::RunningOutputsReport AdvancedRunningDynamicsTelemetryLogger::Report() const {
  return {exercise_type, histograms_[kVerticalOscillation], histograms_[kGroundContactTime],
          histograms_[kVerticalRatio], outputs_without_step_length};
}

AdvancedRunningDynamicsAppManager::AdvancedRunningDynamicsAppManager(
    ard::AdvancedRunningDynamicsAlgorithm& algorithm, ard::RunningTelemetrySink& telemetry,
    fitness::MetricConsumer& ground_contact_time, fitness::MetricConsumer& vertical_oscillation,
    fitness::MetricConsumer& vertical_ratio)
    : hmo::HealthMetricsProvider(Name("RunningDynamics", 15)),
      algorithm_(algorithm),
      telemetry_(telemetry),
      ground_contact_time_(ground_contact_time),
      vertical_oscillation_(vertical_oscillation),
      vertical_ratio_(vertical_ratio) {}

bool AdvancedRunningDynamicsAppManager::Initialize() {
  accel_valid_ = chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &accel_handle_);
  if (!accel_valid_) {
    PW_LOG_ERROR("Couldn't find Accel");
    return false;
  }
  gyro_valid_ = chreSensorFindDefault(CHRE_SENSOR_TYPE_GYROSCOPE, &gyro_handle_);
  if (!gyro_valid_) {
    PW_LOG_ERROR("Couldn't find Gyro");
    return false;
  }
  cadence_valid_ = chreSensorFindDefault(fitness::kSensorCadence, &cadence_handle_);
  if (!cadence_valid_) {
    PW_LOG_ERROR("Couldn't find Cadence sensor");
    return false;
  }
  algorithm_.RegisterOutputCallback(this);
  logger_.ResetMetricCounterMap();
  if (pw::Status status = RegisterConsumer(ground_contact_time_.consumer()); !status.ok()) {
    PW_LOG_ERROR("Failed to register ground contact time consumer: %s", status.str());
    return false;
  }
  if (pw::Status status = RegisterConsumer(vertical_oscillation_.consumer()); !status.ok()) {
    PW_LOG_ERROR("Failed to register vertical oscillation consumer: %s", status.str());
    return false;
  }
  if (pw::Status status = RegisterConsumer(vertical_ratio_.consumer()); !status.ok()) {
    PW_LOG_ERROR("Failed to register vertical ratio consumer: %s", status.str());
    return false;
  }
  (void)ground_contact_time_.ReportCapabilities(fitness::RunningOnlyExerciseTypes());
  (void)vertical_oscillation_.ReportCapabilities(fitness::RunningOnlyExerciseTypes());
  (void)vertical_ratio_.ReportCapabilities(fitness::RunningOnlyExerciseTypes());
  return true;
}

void AdvancedRunningDynamicsAppManager::HandleEvent(uint32_t sender, uint16_t type,
                                                    const void* data) {
  if (sender != 0) {
    const std::optional<uint32_t> metrics_manager =
        chre::common::helpers::GetNanoappInstanceId(fitness::kRunningMetricsManagerAppId);
    if (metrics_manager.has_value() && *metrics_manager == sender) {
      HandleMetricsManagerCommand(data);
    } else {
      const std::optional<uint32_t> distance =
          chre::common::helpers::GetNanoappInstanceId(fitness::kDistanceAppId);
      if (distance.has_value() && *distance == sender) HandleDistanceData(data);
    }
  } else if (data != nullptr) {
    switch (type) {
      case fitness::kEventInferenceResult:
        algorithm_.OnInferenceResult(data);
        break;
      case fitness::kEventAccelerometer:
      case fitness::kEventGyroscope: {
        if (!active_) break;
        const auto& batch = *static_cast<const chreSensorThreeAxisData*>(data);
        fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto& reading) {
          if (type == fitness::kEventAccelerometer) {
            algorithm_.AddAccelerometerSample(timestamp, reading.values[0], reading.values[1],
                                              reading.values[2]);
          } else {
            algorithm_.AddGyroscopeSample(timestamp, reading.values[0], reading.values[1],
                                          reading.values[2]);
          }
        });
        break;
      }
      case fitness::kEventCadence: {
        if (!active_) break;
        const auto& batch = *static_cast<const chreSensorFloatData*>(data);
        fitness::ForEachReading(batch, [&](uint64_t timestamp, const auto& reading) {
          algorithm_.AddCadenceSample(timestamp, reading.value);
        });
        break;
      }
      default:
        break;
    }
  }
  HandleChreEvent(sender, type, data);
}

void AdvancedRunningDynamicsAppManager::Start() {
  logger_.exercise_type = fitness::kExerciseRunning;
  StartSensors();
  active_ = true;
  algorithm_.HandleStartWorkout(chreGetTime());
}

void AdvancedRunningDynamicsAppManager::Stop() {
  StopSensors();
  if (!active_) return;
  PW_LOG_INFO("Stop tracking");
  active_ = false;
  algorithm_.HandleStopWorkout(chreGetTime());
  telemetry_.LogAdvancedRunningOutputsReported(logger_.Report());
  logger_.ResetMetricCounterMap();
}

void AdvancedRunningDynamicsAppManager::StartTracking(hmo::CanonicalType /*type*/,
                                                      hmo::ExerciseType exercise_type) {
  const auto exercise = static_cast<uint8_t>(exercise_type);
  if (exercise == fitness::kExerciseNone && active_) {
    algorithm_.HandlePauseWorkout(chreGetTime());
  } else if (exercise == fitness::kExerciseRunning && active_) {
    algorithm_.HandleResumeWorkout(chreGetTime());
  } else if (exercise == fitness::kExerciseRunning) {
    PW_LOG_INFO("Start tracking running exercise");
    Start();
  } else if (exercise != fitness::kExerciseNone) {
    PW_LOG_INFO("Advanced Running Dynamics only supports running exercises");
  }
}

void AdvancedRunningDynamicsAppManager::StopTracking(hmo::CanonicalType /*type*/) { Stop(); }

void AdvancedRunningDynamicsAppManager::HandleMetricsManagerCommand(const void* data) {
  if (data == nullptr) return;
  NanoappCommand command;
  std::memcpy(&command, data, sizeof(command));
  const bool running =
      command.has_exercise_type && command.exercise_type == fitness::kExerciseRunning;
  switch (command.which) {
    case kCommandStart:
      if (!running) break;
      PW_LOG_INFO("Start tracking - exercise type: %u", unsigned(command.exercise_type));
      Start();
      break;
    case kCommandStop:
      Stop();
      break;
    case kCommandPause:
      if (active_) {
        PW_LOG_INFO("Pause tracking");
        algorithm_.HandlePauseWorkout(chreGetTime());
      }
      break;
    case kCommandResume:
      if (active_) {
        PW_LOG_INFO("Resume tracking");
        algorithm_.HandleResumeWorkout(chreGetTime());
      } else if (running) {
        PW_LOG_INFO("Resume without start (Resume after crash) - exercise type: %u",
                    unsigned(command.exercise_type));
        Start();
      }
      break;
    default:
      PW_LOG_WARN("Unrecognized command from metrics manager.");
      break;
  }
}

void AdvancedRunningDynamicsAppManager::HandleDistanceData(const void* data) {
  const auto* record = static_cast<const fitness::DistanceNanoappData*>(data);
  if (record == nullptr || !record->has_data || !record->data.step_length_m.has) {
    PW_LOG_WARN("Got invalid distance data");
    return;
  }
  step_length_seen_ = true;
  last_step_length_m_ = record->data.step_length_m.value;
  algorithm_.AddStepLengthSample(
      static_cast<uint64_t>(record->data.timestamp_ns - chreGetEstimatedHostTimeOffset()),
      last_step_length_m_);
}

void AdvancedRunningDynamicsAppManager::StartSensors() {
  if (!accel_valid_ || !gyro_valid_) {
    PW_LOG_ERROR("Uninitialized sensor handle");
    return;
  }
  if (!chreSensorConfigure(accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kImuIntervalNs,
                           CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to configure accel");
  }
  if (!chreSensorConfigure(gyro_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kImuIntervalNs,
                           CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to configure gyro");
  }
  if (cadence_valid_ && chreSensorConfigure(cadence_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                                            CHRE_SENSOR_INTERVAL_DEFAULT, kCadenceLatencyNs)) {
    algorithm_.SetCadenceAvailable(true);
    PW_LOG_INFO("Defaulting cadence gate processing to disabled");
    return;
  }
  if (!cadence_valid_) {
    PW_LOG_ERROR("Uninitialized cadence handle");
  } else {
    PW_LOG_ERROR("Failed to configure cadence");
  }
  PW_LOG_INFO("Defaulting cadence gate processing to enabled");
  algorithm_.SetCadenceAvailable(false);
}

void AdvancedRunningDynamicsAppManager::StopSensors() {
  if (!accel_valid_ && !gyro_valid_ && !cadence_valid_) return;
  const auto done = [](uint32_t handle) {
    return chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_DONE,
                               CHRE_SENSOR_INTERVAL_DEFAULT, CHRE_SENSOR_LATENCY_DEFAULT);
  };
  if (!done(accel_handle_)) PW_LOG_ERROR("Failed to stop accel");
  if (!done(gyro_handle_)) PW_LOG_ERROR("Failed to stop gyro");
  if (!done(cadence_handle_)) PW_LOG_ERROR("Failed to stop cadence");
}

void AdvancedRunningDynamicsAppManager::OnAdvancedRunningDynamicsDataEvent(
    const ard::AdvancedRunningDynamicsData& data) {
  if (!active_) {
    PW_LOG_INFO("Algorithm disabled - dropping data");
    return;
  }
  const float ground_contact = std::trunc(data.ground_contact_time_ms);
  const float oscillation = data.vertical_oscillation_m * 100.0f;
  const float ratio = data.vertical_ratio * 100.0f;
  using Logger = AdvancedRunningDynamicsTelemetryLogger;
  logger_.Add(Logger::kGroundContactTime, ground_contact);
  logger_.Add(Logger::kVerticalOscillation, oscillation);
  logger_.Add(Logger::kVerticalRatio, ratio);
  logger_.Add(Logger::kStepLength, last_step_length_m_);
  if (!step_length_seen_) ++logger_.outputs_without_step_length;

  const auto now = static_cast<int64_t>(chreGetTime());
  (void)ground_contact_time_.OnSample({now, fitness::kSampleValid, ground_contact}, false);
  (void)vertical_oscillation_.OnSample({now, fitness::kSampleValid, oscillation}, false);
  if (data.vertical_ratio_valid) {
    (void)vertical_ratio_.OnSample({now, fitness::kSampleValid, ratio}, false);
  }
}

}  // namespace chre::advanced_running_dynamics
