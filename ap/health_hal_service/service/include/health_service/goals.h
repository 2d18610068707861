#pragma once

// Goals: the service's goal records, the table of goals this device offers,
// and the conversions between them and the interface's goals.

#include <cstdint>
#include <optional>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/DataTypeGoal.h>

#include "health_service/sensor_data_type.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

// The threshold id that marks the goal ending an aggregation segment.
inline constexpr int32_t kSegmentTransitionGoalId = -1;
// The device-private body-response data type (DEVICE_PRIVATE_PASSIVE_BASE + 6).
inline constexpr hs::DataType kBodyResponseDataType = static_cast<hs::DataType>(65542);

struct GoalThreshold {
  enum class ComparisonType : int32_t { kLessThan = 0, kGreaterThanOrEqual = 1 };
  ComparisonType comparison_type = ComparisonType::kLessThan;
  int32_t id = 0;
  float value = 0.0f;
  // Carried unchanged between the interface goal and this record.
  int32_t repeat_count = 0;
  int64_t period_ms = 0;
  bool operator==(const GoalThreshold&) const = default;
};

struct GoalConfig {
  SensorDataType data_type = SensorDataType::kUnsupported;
  int32_t segment_id = 0;
  bool is_segment_goal = false;
  std::vector<GoalThreshold> thresholds;
  bool operator==(const GoalConfig&) const = default;
};

class GoalsManager {
 public:
  GoalsManager();
  std::vector<GoalConfig> GetSupportedGoals() const { return goals_; }

 private:
  std::vector<GoalConfig> goals_;
};

std::optional<hs::DataTypeGoal::ThresholdValue::Tag> GetExpectedGoalThresholdTag(hs::DataType type);
SensorDataType MapDataTypeToThresholdingDataType(hs::DataType type);
std::vector<SensorDataType> MapDataTypeVectorToThresholdingTypes(
    const std::vector<hs::DataType>& types);
std::optional<GoalConfig> MapGoalToGoalConfig(const hs::DataTypeGoal& goal);
std::vector<hs::DataTypeGoal> MapGoalConfigToDataTypeGoal(const GoalConfig& config);
std::vector<hs::DataTypeGoal> MapGoalConfigVectorToDataTypeGoals(
    const std::vector<GoalConfig>& configs);

}  // namespace vendor::norvale_hathwick::healthservices::implementation
