/*
 * Turns interface requests into plain records for the sensor clients and maps sensor data types
 * back for reporting. Tracking and aggregation requests both end in a SensorClientConfig, and the
 * offset builders make entries of the kind it carries. Several single-item mappings answer an
 * optional, while the vector forms have no separate failure value, so their callers can go by the
 * contents alone.
 */
#pragma once

// The translation between the interface's terms (data types, exercise types,
// tracking and aggregation requests, offsets) and the sensor clients' own
// (sensor data types and client configurations), and the clock functions that
// stamp requests. Free functions without state.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/AggregationConfigWithStartInfo.h>
#include <aidl/vendor/norvale_hathwick/healthservices/AutoStartConfig.h>
#include <aidl/vendor/norvale_hathwick/healthservices/DataType.h>
#include <aidl/vendor/norvale_hathwick/healthservices/DataTypeOffset.h>
#include <aidl/vendor/norvale_hathwick/healthservices/ExerciseType.h>
#include <aidl/vendor/norvale_hathwick/healthservices/TrackingConfig.h>

#include "health_service/sensor_data_type.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

template <typename T>
struct Stats {
  T minimum{};
  T maximum{};
  T average{};
  bool operator==(const Stats&) const = default;
};

using SensorValue =
    std::variant<float, uint32_t, std::vector<uint8_t>, Stats<int32_t>, Stats<float>>;

// An absent aggregation_id differs from id 0, and an absent value differs from a zero one, so test
// the optionals before reading them.
struct SensorDataOffset {
  SensorDataType sensor_data_type = SensorDataType::kUnsupported;
  std::optional<int32_t> aggregation_id;
  int32_t num_sample_data_points = 0;
  int64_t active_tracking_duration_ms = 0;
  // Equality includes the variant's alternative: a float 1 and a uint32_t 1 compare unequal, so
  // the same quantity must be stored under the same type to match.
  std::optional<SensorValue> value;
  bool operator==(const SensorDataOffset&) const = default;
};

// Equality goes member by member and compares the offsets in order: the same entries in another
// order make a different configuration.
struct SensorClientConfig {
  std::vector<SensorDataOffset> offsets;
  int32_t workout_mode = 0;
  bool gps_control = false;
  int32_t max_report_latency_ms = 0;
  int32_t nanoapp_exercise_type = 0;
  int32_t tracker_exercise_type = 0;
  bool offloaded_wear_communications = false;
  bool operator==(const SensorClientConfig&) const = default;
};

struct ArAutoStartConfiguration {
  int32_t exercise_type = 0;
  int64_t latency_ms = 0;
  bool disabled = false;
  bool operator==(const ArAutoStartConfiguration&) const = default;
};

SensorDataType MapDataTypeToSensorDataType(hs::DataType type);
// The result can be empty, so a type of uncertain origin should be checked here before it goes
// into the vector form, which has no way to report one that does not map.
std::optional<hs::DataType> MapSensorDataTypeToHalDataType(SensorDataType type);
std::vector<SensorDataType> MapDataTypeVector(const std::vector<hs::DataType>& types);
// Every entry must have an interface data type.
std::vector<hs::DataType> MapSensorDataTypeToHalDataTypeVector(
    const std::vector<SensorDataType>& types);

bool IsStatsSensorDataType(SensorDataType type);
bool HasNoOffset(hs::DataType type);
bool IsMetricDataType(SensorDataType type);

std::vector<hs::DataType> ExpandDataTypesWithPrerequisites(const std::vector<hs::DataType>& types);
// The 'added' list lets a caller tell the types that came in as prerequisites from those it named
// itself.
std::vector<hs::DataType> ExpandDataTypesWithPrerequisites(const std::vector<hs::DataType>& types,
                                                           std::vector<hs::DataType>* added);

std::optional<SensorDataOffset> BuildMetricSensorDataOffset(
    hs::DataType type, const std::optional<hs::DataTypeOffset>& offset);
std::optional<SensorDataOffset> BuildStatsSensorDataOffset(
    hs::DataType type, const std::optional<hs::DataTypeOffset>& offset);
std::optional<SensorDataOffset> MapDataTypeOffsetToSensorDataOffset(
    hs::DataType type, const std::optional<hs::DataTypeOffset>& offset);

std::optional<SensorClientConfig> BuildSensorClientConfig(
    const hs::TrackingConfig& tracking, const std::vector<hs::DataType>& types,
    const std::vector<hs::DataTypeOffset>& offsets);
std::optional<SensorClientConfig> BuildSensorClientConfig(const hs::AggregationConfig& aggregation);
std::vector<SensorClientConfig> BuildSensorClientConfigs(
    const std::vector<hs::AggregationConfig>& aggregations);
std::vector<SensorClientConfig> BuildSensorClientConfigs(
    const std::vector<hs::AggregationConfigWithStartInfo>& aggregations);

// An absent result is not the same as workout mode 0, which is the default in SensorClientConfig.
std::optional<int32_t> MapExerciseTypeToWorkoutMode(hs::ExerciseType type);
int32_t MapExerciseTypeToHalExerciseType(hs::ExerciseType type);
int32_t MapExerciseTypeToTarvixExerciseType(hs::ExerciseType type);

std::vector<ArAutoStartConfiguration> BuildArAutoStartConfigurationForEnable(
    const std::vector<hs::AutoStartConfig>& configs);
std::vector<ArAutoStartConfiguration> BuildArAutoStartConfigurationForDisable(
    const std::vector<hs::ExerciseType>& types);

SensorDataType GetSensorDataTypeForFlushing(hs::DataType type);
std::vector<SensorDataType> GetSensorDataTypesForFlushing(const std::vector<hs::DataType>& types);

// Units matter when stamping requests: the manager's StartTracking takes now_ms, its
// StartAggregation window_start_ns. 1500 ms is 1,500,000,000 ns, and both are uint64_t, so a
// mix-up compiles and is off by a factor of a million.
uint64_t GetElapsedRealtimeMilli();
uint64_t GetElapsedRealtimeNano();
uint64_t GetRealtimeNano();
uint64_t GetHostBootTimestampNano();

}  // namespace vendor::norvale_hathwick::healthservices::implementation
