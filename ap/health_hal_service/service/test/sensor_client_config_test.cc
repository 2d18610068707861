#include "health_service/sensor_client_config.h"

#include <gtest/gtest.h>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using hs::DataType;
using hs::ExerciseType;

hs::DataTypeOffset MetricOffsetOf(DataType type, hs::MetricValue value) {
  return hs::DataTypeOffset::make<hs::DataTypeOffset::Tag::metricOffset>(
      hs::MetricOffset{type, std::move(value)});
}

hs::DataTypeOffset SpeedStatsOffset(DataType type) {
  hs::StatsOffset stats{type, 4, 1200, {}};
  stats.offsetValues.set<hs::StatsValue::Tag::floatStatsValue>(
      hs::StatsValue::FloatStatsValue{1.0f, 3.0f, 2.0f});
  return hs::DataTypeOffset::make<hs::DataTypeOffset::Tag::statsOffset>(stats);
}

TEST(SensorDataTypes, MapBothWaysAndName) {
  EXPECT_EQ(
      MapDataTypeVector({DataType::HEART_RATE_BPM, DataType::BLOOD_PRESSURE}),
      (std::vector<SensorDataType>{SensorDataType::kHeartRate, SensorDataType::kUnsupported}));
  // The table is one-to-one: every mapped type comes back.
  for (int i = 1; i < static_cast<int>(SensorDataType::kNumSensorDataTypes); ++i) {
    auto sensor = static_cast<SensorDataType>(i);
    std::optional<DataType> hal = MapSensorDataTypeToHalDataType(sensor);
    if (sensor == SensorDataType::kActivityRecognition) {
      EXPECT_FALSE(hal);
      continue;
    }
    ASSERT_TRUE(hal) << SensorDataTypeName(sensor);
    EXPECT_EQ(MapDataTypeToSensorDataType(*hal), sensor) << SensorDataTypeName(sensor);
  }
  EXPECT_EQ(SensorDataTypeName(SensorDataType::kHeartRateStats), "kHeartRateStats");
  EXPECT_EQ(SensorDataTypeName(SensorDataType::kNumSensorDataTypes), "kNumSensorDataTypes");
  EXPECT_EQ(GetDataTypeName(static_cast<DataType>(131076)),
            "OEM_METRIC_DATA_TYPE_HEART_RATE_ZONES");
  // A range base is no OEM metric type: its number.
  EXPECT_EQ(GetDataTypeName(DataType::DEVICE_PRIVATE_PASSIVE_BASE), "65536");
  EXPECT_EQ(GetDataTypeName(DataType::SPEED), "SPEED");
}

TEST(SensorDataTypes, MetricAndStatsKinds) {
  EXPECT_TRUE(IsMetricDataType(SensorDataType::kHeartRate));
  EXPECT_TRUE(IsMetricDataType(SensorDataType::kPpgFoundation));
  EXPECT_FALSE(IsMetricDataType(SensorDataType::kHeartRateStats));
  EXPECT_FALSE(IsMetricDataType(SensorDataType::kLocation));
  EXPECT_TRUE(HasNoOffset(DataType::SPEED));
  EXPECT_FALSE(HasNoOffset(DataType::AUTO_PAUSE_DETECTION));
}

TEST(SensorClientConfigs, AggregationPullsInPrerequisitesAfterItsTypes) {
  hs::AggregationConfig aggregation;
  aggregation.dataTypes = {DataType::SPEED_STATS};
  aggregation.optionalSegmentExerciseType = ExerciseType::RUNNING;
  std::optional<SensorClientConfig> config = BuildSensorClientConfig(aggregation);
  ASSERT_TRUE(config);
  ASSERT_EQ(config->offsets.size(), 2u);
  EXPECT_EQ(config->offsets[0].sensor_data_type, SensorDataType::kSpeedStats);
  EXPECT_EQ(config->offsets[1].sensor_data_type, SensorDataType::kDistanceWorkout);
  EXPECT_EQ(config->workout_mode, 1);
  EXPECT_EQ(config->tracker_exercise_type, 3);

  hs::AggregationConfig empty;
  EXPECT_FALSE(BuildSensorClientConfig(empty));
  hs::AggregationConfig unsupported;
  unsupported.dataTypes = {DataType::HEART_RATE_BPM, DataType::BLOOD_PRESSURE};
  EXPECT_FALSE(BuildSensorClientConfig(unsupported));

  hs::AggregationConfigWithStartInfo with_start{9, 0, aggregation};
  std::vector<SensorClientConfig> configs = BuildSensorClientConfigs(
      std::vector<hs::AggregationConfigWithStartInfo>{with_start, {10, 0, empty}});
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(configs[0].offsets[1].aggregation_id, 9);
}

TEST(SensorClientConfigs, TrackingOffsetsFollowTheirKind) {
  hs::TrackingConfig tracking{ExerciseType::RUNNING, true, 500, true};
  std::optional<SensorClientConfig> config = BuildSensorClientConfig(
      tracking,
      {DataType::SPEED, DataType::EXERCISE_STEP_COUNT, DataType::SPEED_STATS, DataType::PACE},
      {SpeedStatsOffset(DataType::SPEED),
       MetricOffsetOf(DataType::EXERCISE_STEP_COUNT,
                      hs::MetricValue::make<hs::MetricValue::Tag::intValue>(12)),
       SpeedStatsOffset(DataType::SPEED_STATS)});
  ASSERT_TRUE(config);
  ASSERT_EQ(config->offsets.size(), 4u);
  EXPECT_FALSE(config->offsets[0].value);  // SPEED keeps no offset
  EXPECT_EQ(config->offsets[1].value, SensorValue(uint32_t{12}));
  EXPECT_EQ(config->offsets[2].value, SensorValue(Stats<float>{1.0f, 3.0f, 2.0f}));
  EXPECT_EQ(config->offsets[2].num_sample_data_points, 4);
  EXPECT_EQ(config->offsets[2].active_tracking_duration_ms, 1200);
  EXPECT_FALSE(config->offsets[3].value);  // no offset given
  EXPECT_TRUE(config->gps_control);
  EXPECT_EQ(config->max_report_latency_ms, 500);
  EXPECT_TRUE(config->offloaded_wear_communications);

  // An offset given for another data type is not taken.
  EXPECT_FALSE(BuildMetricSensorDataOffset(
      DataType::EXERCISE_DISTANCE,
      MetricOffsetOf(DataType::EXERCISE_STEP_COUNT, hs::MetricValue{})));
  EXPECT_FALSE(BuildSensorClientConfig(hs::TrackingConfig{static_cast<ExerciseType>(97)},
                                       {DataType::SPEED}, {}));
  // The nanoapps batch for whole seconds from 0: a negative latency has no
  // such period.
  hs::TrackingConfig negative;
  negative.maxReportLatencyMs = -1;
  EXPECT_FALSE(BuildSensorClientConfig(negative, {DataType::SPEED}, {}));
  negative.maxReportLatencyMs = 0;
  EXPECT_TRUE(BuildSensorClientConfig(negative, {DataType::SPEED}, {}));
}

TEST(SensorClientConfigs, ExerciseTypeNumbers) {
  struct Case {
    ExerciseType type;
    int32_t mode, nanoapp, tracker;
  };
  for (const Case& c :
       {Case{ExerciseType::MULTI_SEGMENT, 0, 0, 5}, Case{ExerciseType::NONE, 0, 0, 5},
        Case{ExerciseType::BIKING, 2, 4, 1}, Case{ExerciseType::RUNNING_TREADMILL, 3, 3, 3},
        Case{ExerciseType::INDOOR_SWIMMING, 4, 6, 6}, Case{ExerciseType::GOLF, 1, 41, 4},
        Case{ExerciseType::WHEELCHAIR_INDOOR, 3, 93, 5},
        Case{ExerciseType::HIGH_INTENSITY_INTERVAL_TRAINING, 3, 46, 2}}) {
    hs::TrackingConfig tracking{c.type, false, 0, false};
    std::optional<SensorClientConfig> config = BuildSensorClientConfig(tracking, {}, {});
    ASSERT_TRUE(config) << toString(c.type);
    EXPECT_EQ(config->workout_mode, c.mode) << toString(c.type);
    EXPECT_EQ(config->nanoapp_exercise_type, c.nanoapp) << toString(c.type);
    EXPECT_EQ(config->tracker_exercise_type, c.tracker) << toString(c.type);
  }
}

TEST(SensorClientConfigs, AutoStartAndFlushing) {
  EXPECT_EQ(BuildArAutoStartConfigurationForEnable({{ExerciseType::WALKING, 3000}}),
            (std::vector<ArAutoStartConfiguration>{{1, 3000, false}}));
  EXPECT_EQ(BuildArAutoStartConfigurationForDisable({ExerciseType::MULTI_SEGMENT}),
            (std::vector<ArAutoStartConfiguration>{{0, 0, true}}));
  EXPECT_EQ(
      GetSensorDataTypesForFlushing({DataType::HEART_RATE_BPM, DataType::HEART_RATE_BPM_STATS,
                                     static_cast<DataType>(131076)}),
      (std::vector<SensorDataType>{SensorDataType::kHeartRate, SensorDataType::kHeartRateZones}));
  EXPECT_EQ(GetHostBootTimestampNano() % 1000000u, 0u);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
