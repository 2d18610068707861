#pragma once

// The values the health-services echo service answers with: its results and
// the calls it makes on a listener. Both ends of the round-trip test know
// them; the service sends them, the test compares what arrived.

#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace round_trip {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

// The service-specific code of an answer that carries the arguments the
// service received, as text, in its message.
inline constexpr int32_t kEchoed = 77;

inline hs::DataTypeGoal StepGoal() {
  hs::DataTypeGoal goal;
  goal.dataType = hs::DataType::EXERCISE_STEP_COUNT;
  goal.thresholdValue =
      hs::DataTypeGoal::ThresholdValue::make<hs::DataTypeGoal::ThresholdValue::Tag::intValue>(
          10000);
  goal.isGreaterThanOrEqual = true;
  goal.id = 12;
  goal.repeatCount = 3;
  goal.periodMs = 86400000;
  return goal;
}

inline hs::AggregationConfigWithStartInfo RunningAggregation() {
  hs::AggregationConfig config;
  config.dataTypes = {hs::DataType::HEART_RATE_BPM, hs::DataType::SPEED};
  config.offsets = {hs::DataTypeOffset::make<hs::DataTypeOffset::Tag::statsOffset>(
      hs::StatsOffset{hs::DataType::SPEED_STATS, 3, 60000,
                      hs::StatsValue::make<hs::StatsValue::Tag::floatStatsValue>(
                          hs::StatsValue::FloatStatsValue{1.0f, 2.5f, 1.5f})})};
  config.optionalSegmentExerciseType = hs::ExerciseType::RUNNING;
  return {4, 123456789, config};
}

struct Results {
  std::vector<hs::DataTypeGoal> goals = {StepGoal()};
  std::vector<hs::DataType> metrics = {hs::DataType::HEART_RATE_BPM,
                                       static_cast<hs::DataType>(65537)};
  hs::AutoStartCapabilities auto_start = {
      {{hs::ExerciseType::BIKING, {hs::DataType::SPEED, hs::DataType::PACE}}}};
  std::vector<hs::ExerciseType> auto_pause = {hs::ExerciseType::HIKING, hs::ExerciseType::WALKING};
  std::vector<hs::ExerciseType> auto_stop = {hs::ExerciseType::ROWING_MACHINE};
  std::vector<hs::MetricsMapping> mapping = {
      {{hs::ExerciseType::NONE, hs::ExerciseType::YOGA}, {hs::DataType::PASSIVE_FLOORS}}};
  hs::ConnectedDevicesCapabilities devices = {{0, 200}, {}};
  hs::AggregationCapabilities aggregations = {{0, 255}};
};

// The six calls the service makes on a listener it is given, in order.
struct ListenerCalls {
  std::vector<hs::AvailabilityUpdate> availability = {
      hs::AvailabilityUpdate::make<hs::AvailabilityUpdate::Tag::locationAvailability>(
          hs::AvailabilityUpdate::LocationAvailability{
              hs::AvailabilityUpdate::LocationAvailability::LocationAvailabilityStatus::NO_GNSS,
              42})};
  std::vector<hs::DataUpdate> data = {
      hs::DataUpdate::make<hs::DataUpdate::Tag::metricData>(
          hs::MetricData{hs::DataType::HEART_RATE_BPM, 1000,
                         hs::MetricValue::make<hs::MetricValue::Tag::floatValue>(72.5f), 2, -1}),
      hs::DataUpdate::make<hs::DataUpdate::Tag::locationData>(
          hs::LocationData{2000, 47.5, 8.25, 410.0, 3.5f, 90.0f, 4.0f, 6})};
  int32_t flush_id = -9;
  std::vector<hs::AchievedGoal> goals = {{StepGoal(), 5000}};
  std::vector<hs::AggregationConfigWithStartInfo> aggregations = {RunningAggregation()};
  std::vector<hs::LargeDataUpdate> large = {
      {static_cast<hs::DataType>(131073), 3000, {0x00, 0x7f, 0x80, 0xff}}};
};

}  // namespace round_trip
