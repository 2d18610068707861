/*
 * Translates goals between the HAL's DataTypeGoal and the internal GoalConfig, and holds the table
 * of goals the service offers. ThresholdKind is the gate for both directions: a data type without
 * a threshold kind has no goal, whatever else is known about it. Going in, a goal is checked, its
 * threshold is reduced to a single float and it becomes a config with one threshold. Going out, a
 * config yields one HAL goal for each of its thresholds.
 */
#include "health_service/goals.h"

#include <initializer_list>

#include "health_service/sensor_client_config.h"
#include "hsvq_hal_oem.pb.h"
#include "hsvq_hal_oem_cardio_load.pb.h"
#include "hsvq_hal_oem_move_score.pb.h"
#include "hsvq_hal_oem_msa.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using Tag = hs::DataTypeGoal::ThresholdValue::Tag;
using S = SensorDataType;

// Tells which member of the threshold union a goal on this type has to use. An empty result means
// that the type takes no goals, and the mappings below rely on that to turn such types away. A
// type added here must also have a sensor type, or MapGoalToGoalConfig still refuses it.
std::optional<Tag> ThresholdKind(hs::DataType type) {
  switch (type) {
    case hs::DataType::PASSIVE_DISTANCE:
    case hs::DataType::PASSIVE_ALL_CALORIES:
    case hs::DataType::EXERCISE_DISTANCE:
    case hs::DataType::EXERCISE_ALL_CALORIES:
    case hs::DataType::HEART_RATE_BPM:
    case hs::DataType::HEART_RATE_BPM_STATS:
    case hs::DataType::SPEED:
    case hs::DataType::SPEED_STATS:
    case hs::DataType::PACE:
    case hs::DataType::PACE_STATS:
    case hs::DataType::GROUND_CONTACT_BALANCE:
    case hs::DataType::GROUND_CONTACT_BALANCE_STATS:
    case hs::DataType::VERTICAL_OSCILLATION:
    case hs::DataType::VERTICAL_OSCILLATION_STATS:
    case hs::DataType::VERTICAL_RATIO:
    case hs::DataType::VERTICAL_RATIO_STATS:
    case hs::DataType::STRIDE_LENGTH:
    case hs::DataType::STRIDE_LENGTH_STATS:
    case hs::DataType::VERTICAL_GRADE:
    case hs::DataType::VERTICAL_GRADE_STATS:
    case hs::DataType::SWOLF_SCORE:
    case hs::DataType::SWOLF_SCORE_STATS:
    case hs::DataType::LAP_TIME:
    case hs::DataType::LAP_TIME_STATS:
    case hs::DataType::SWIMMING_STROKE_RATE:
    case hs::DataType::SWIMMING_STROKE_RATE_STATS:
      return Tag::floatValue;
    case hs::DataType::PASSIVE_STEP_COUNT:
    case hs::DataType::EXERCISE_STEP_COUNT:
    case hs::DataType::EXERCISE_SWIM_LAP_COUNT:
    case hs::DataType::EXERCISE_ACTIVE_DURATION:
    case hs::DataType::STEPS_PER_MINUTE:
    case hs::DataType::STEPS_PER_MINUTE_STATS:
    case hs::DataType::GROUND_CONTACT_TIME:
    case hs::DataType::GROUND_CONTACT_TIME_STATS:
    case hs::DataType::SWIMMING_STROKE_TYPE:
      return Tag::intValue;
    default:
      break;
  }
  // These types are matched by their raw number, and their thresholds travel as an encoded message
  // that EncodedThreshold unpacks.
  switch (static_cast<int32_t>(type)) {
    case 65537:
    case 65541:
    case 65542:
    case 65545:
    case 131073:
    case 131074:
    case 131078:
      return Tag::byteValue;
    default:
      return std::nullopt;
  }
}

// The first field of the device-private goal message the bytes hold.
template <typename Message>
std::optional<float> FirstField(const std::vector<uint8_t>& bytes) {
  // Bytes that do not parse give no value, and the caller then refuses the whole goal.
  Message message;
  if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
  // The messages name their field either threshold or goal_value. The choice is made at compile
  // time, so the branch that does not fit the message is never instantiated. Both branches test
  // for presence first, so a field that was left out is told apart from one that was set to 0.
  if constexpr (requires { message.has_threshold(); }) {
    if (!message.has_threshold()) return std::nullopt;
    return static_cast<float>(message.threshold());
  } else {
    if (!message.has_goal_value()) return std::nullopt;
    return static_cast<float>(message.goal_value());
  }
}

// Picks the message type by sensor type; an always-on type and its workout counterpart share one
// message. A sensor type without a case here gives no value, so a new byte-valued goal needs an
// entry both here and in ThresholdKind.
std::optional<float> EncodedThreshold(SensorDataType type, const std::vector<uint8_t>& bytes) {
  switch (type) {
    case S::kAveragePace:
      return FirstField<hsvq_hal::oem::AvgPaceThreshold>(bytes);
    case S::kAzmAlwaysOn:
    case S::kAzmWorkout:
      return FirstField<hsvq_hal::oem::ActiveZoneMinutesThreshold>(bytes);
    case S::kCardioLoadAlwaysOn:
    case S::kCardioLoadWorkout:
      return FirstField<hsvq_hal::oem::cardio_load::CardioLoadGoal>(bytes);
    case S::kMoveScoreAlwaysOn:
      return FirstField<hsvq_hal::oem::move_score::MoveScoreGoal>(bytes);
    case S::kMsaAlwaysOn:
      return FirstField<hsvq_hal::oem::msa::BodyResponseNotificationGoal>(bytes);
    default:
      return std::nullopt;
  }
}

// Builds one table entry with a threshold for each listed comparison, all with the same value. The
// list {0, 1} with 0.1 gives two thresholds of 0.1, which MapGoalConfigToDataTypeGoal later turns
// into two separate HAL goals. The segment id is 0 in each entry.
GoalConfig Goal(S type, bool segment, std::initializer_list<int> comparisons, float value) {
  GoalConfig goal{type, 0, segment, {}};
  for (int comparison : comparisons) {
    GoalThreshold threshold;
    threshold.comparison_type = static_cast<GoalThreshold::ComparisonType>(comparison);
    threshold.value = value;
    goal.thresholds.push_back(threshold);
  }
  return goal;
}

}  // namespace

// Fills the list of supported goals. A type that can be watched over both the whole exercise and a
// segment has two entries, one with W and one with G, since a config carries just one segment
// flag.
GoalsManager::GoalsManager() {
  constexpr bool W = false;  // whole exercise
  constexpr bool G = true;   // segment
  goals_ = {
      Goal(S::kHeartRate, W, {0, 1}, 0.1f),
      Goal(S::kHeartRateStats, W, {0, 1}, 0.1f),
      Goal(S::kCaloriesTotalAlwaysOn, W, {0}, 0.1f),
      Goal(S::kCaloriesTotalWorkout, W, {0}, 0.1f),
      Goal(S::kDistanceAlwaysOn, W, {0}, 0.1f),
      Goal(S::kDistanceWorkout, W, {0}, 0.1f),
      Goal(S::kStepCounterAlwaysOn, W, {0}, 1),
      Goal(S::kStepCounterWorkout, W, {0}, 1),
      Goal(S::kDurationWorkout, W, {0}, 1),
      Goal(S::kSpeed, W, {0, 1}, 0.1f),
      Goal(S::kSpeedStats, W, {0, 1}, 0.1f),
      Goal(S::kPace, W, {0, 1}, 1),
      Goal(S::kPaceStats, W, {0, 1}, 0.1f),
      Goal(S::kStepsPerMinute, W, {0, 1}, 1),
      Goal(S::kStepsPerMinuteStats, W, {0, 1}, 1),
      Goal(S::kGroundContactBalance, W, {0, 1}, 1),
      Goal(S::kGroundContactBalanceStats, W, {0, 1}, 1),
      Goal(S::kGroundContactTime, W, {0, 1}, 1),
      Goal(S::kGroundContactTimeStats, W, {0, 1}, 1),
      Goal(S::kStrideLength, W, {0, 1}, 1),
      Goal(S::kStrideLengthStats, W, {0, 1}, 1),
      Goal(S::kVerticalOscillation, W, {0, 1}, 1),
      Goal(S::kVerticalOscillationStats, W, {0, 1}, 1),
      Goal(S::kVerticalRatio, W, {0, 1}, 1),
      Goal(S::kVerticalRatioStats, W, {0, 1}, 1),
      Goal(S::kAzmAlwaysOn, W, {0}, 1),
      Goal(S::kAzmWorkout, W, {0}, 1),
      Goal(S::kAveragePace, W, {0, 1}, 1),
      Goal(S::kCardioLoadAlwaysOn, W, {0}, 1),
      Goal(S::kCardioLoadWorkout, W, {0}, 1),
      Goal(S::kMoveScoreAlwaysOn, W, {0}, 1),
      Goal(S::kMsaAlwaysOn, W, {0}, 1),
      // Segment goals.
      Goal(S::kAveragePace, G, {0, 1}, 1),
      Goal(S::kAzmWorkout, G, {0}, 1),
      Goal(S::kCaloriesTotalWorkout, G, {0}, 1),
      Goal(S::kCardioLoadWorkout, G, {0}, 1),
      Goal(S::kDistanceWorkout, G, {0}, 1),
      Goal(S::kStepCounterWorkout, G, {0}, 1),
      Goal(S::kDurationWorkout, G, {0}, 1),
      Goal(S::kHeartRateStats, G, {0, 1}, 0.1f),
      Goal(S::kSpeedStats, G, {0, 1}, 0.1f),
      Goal(S::kPaceStats, G, {0, 1}, 0.1f),
      Goal(S::kStepsPerMinuteStats, G, {0, 1}, 1),
      Goal(S::kGroundContactBalanceStats, G, {0, 1}, 1),
      Goal(S::kGroundContactTimeStats, G, {0, 1}, 1),
      Goal(S::kStrideLengthStats, G, {0, 1}, 1),
      Goal(S::kVerticalOscillationStats, G, {0, 1}, 1),
      Goal(S::kVerticalRatioStats, G, {0, 1}, 1),
      // Swimming and grade goals.
      Goal(S::kSwimLapCount, W, {0}, 0.1f),
      Goal(S::kSwimLapCount, G, {0}, 0.1f),
      Goal(S::kSwimmingStrokeCount, W, {0}, 0.1f),
      Goal(S::kSwimmingStrokeCount, G, {0}, 0.1f),
      Goal(S::kVerticalGrade, W, {0, 1}, 0.1f),
      Goal(S::kVerticalGradeStats, W, {0, 1}, 0.1f),
      Goal(S::kVerticalGradeStats, G, {0, 1}, 0.1f),
      Goal(S::kSwolfScore, W, {0, 1}, 0.1f),
      Goal(S::kSwolfScoreStats, W, {0, 1}, 0.1f),
      Goal(S::kSwolfScoreStats, G, {0, 1}, 0.1f),
      Goal(S::kLapTime, W, {0, 1}, 0.1f),
      Goal(S::kLapTimeStats, W, {0, 1}, 0.1f),
      Goal(S::kLapTimeStats, G, {0, 1}, 0.1f),
      Goal(S::kSwimmingStrokeRate, W, {0, 1}, 0.1f),
      Goal(S::kSwimmingStrokeRateStats, W, {0, 1}, 0.1f),
      Goal(S::kSwimmingStrokeRateStats, G, {0, 1}, 0.1f),
  };
}

std::optional<hs::DataTypeGoal::ThresholdValue::Tag> GetExpectedGoalThresholdTag(
    hs::DataType type) {
  return ThresholdKind(type);
}

// Asks ThresholdKind first, so a type that has a sensor type but takes no goals still comes out as
// unsupported.
SensorDataType MapDataTypeToThresholdingDataType(hs::DataType type) {
  return ThresholdKind(type) ? MapDataTypeToSensorDataType(type) : S::kUnsupported;
}

// Keeps the order and any duplicates of the input and leaves out types that take no goals, so the
// result can be shorter than the input or empty.
std::vector<SensorDataType> MapDataTypeVectorToThresholdingTypes(
    const std::vector<hs::DataType>& types) {
  std::vector<SensorDataType> result;
  for (hs::DataType type : types) {
    SensorDataType sensor = MapDataTypeToThresholdingDataType(type);
    if (sensor != S::kUnsupported) result.push_back(sensor);
  }
  return result;
}

std::optional<GoalConfig> MapGoalToGoalConfig(const hs::DataTypeGoal& goal) {
  std::optional<Tag> kind = GetExpectedGoalThresholdTag(goal.dataType);
  // The tag has to be compared before any get below, because reading a union member other than the
  // one held aborts the process.
  if (!kind || *kind != goal.thresholdValue.getTag()) return std::nullopt;
  // Written as a negated comparison so that NaN is refused along with zero and negative values;
  // NaN <= 0 would be false and let it through.
  if (*kind == Tag::floatValue && !(goal.thresholdValue.get<Tag::floatValue>() > 0.0f)) {
    return std::nullopt;
  }
  if (*kind == Tag::intValue && goal.thresholdValue.get<Tag::intValue>() == 0) return std::nullopt;
  SensorDataType type = MapDataTypeToThresholdingDataType(goal.dataType);
  if (type == S::kUnsupported) return std::nullopt;
  std::optional<float> value;
  switch (*kind) {
    case Tag::floatValue:
      value = goal.thresholdValue.get<Tag::floatValue>();
      break;
    case Tag::intValue:
      // A float holds whole numbers exactly only up to 16777216, so a larger integer threshold may
      // be rounded: 16777217 becomes 16777216.
      value = static_cast<float>(goal.thresholdValue.get<Tag::intValue>());
      break;
    case Tag::byteValue:
      value = EncodedThreshold(type, goal.thresholdValue.get<Tag::byteValue>());
      break;
  }
  // Reached without a value when a byte threshold does not parse, lacks its field or belongs to a
  // sensor type without a message.
  if (!value) return std::nullopt;
  GoalConfig config;
  config.data_type = type;
  // Zero is a valid segment id; a negative id means the goal covers the whole exercise. Id 3 gives
  // a segment goal on segment 3, while -1 gives a whole-exercise goal with segment_id 0.
  config.is_segment_goal = goal.optionalSegmentId >= 0;
  config.segment_id = config.is_segment_goal ? goal.optionalSegmentId : 0;
  GoalThreshold threshold;
  threshold.comparison_type = goal.isGreaterThanOrEqual
                                  ? GoalThreshold::ComparisonType::kGreaterThanOrEqual
                                  : GoalThreshold::ComparisonType::kLessThan;
  threshold.id = goal.id;
  threshold.value = *value;
  threshold.repeat_count = goal.repeatCount;
  threshold.period_ms = goal.periodMs;
  config.thresholds.push_back(threshold);
  return config;
}

// The reverse of MapGoalToGoalConfig, except that one config may give several goals. The result is
// empty when the sensor type has no HAL type or that type takes no goals.
std::vector<hs::DataTypeGoal> MapGoalConfigToDataTypeGoal(const GoalConfig& config) {
  std::optional<hs::DataType> type = MapSensorDataTypeToHalDataType(config.data_type);
  if (!type) return {};
  std::optional<Tag> kind = GetExpectedGoalThresholdTag(*type);
  if (!kind) return {};
  std::vector<hs::DataTypeGoal> goals;
  for (const GoalThreshold& threshold : config.thresholds) {
    hs::DataTypeGoal goal;
    goal.dataType = *type;
    switch (*kind) {
      case Tag::floatValue:
        goal.thresholdValue =
            hs::DataTypeGoal::ThresholdValue::make<Tag::floatValue>(threshold.value);
        break;
      case Tag::intValue:
        goal.thresholdValue = hs::DataTypeGoal::ThresholdValue::make<Tag::intValue>(
            static_cast<int32_t>(threshold.value));
        break;
      // The bounds on the count also keep the float conversion defined: a value of 1 gives one
      // byte, while 0, NaN or 5000 gives an empty vector.
      case Tag::byteValue: {
        // As many zero bytes as the value (the table's device-private goals
        // all have 1); they stand for the goal, not an encoded message.
        size_t count = threshold.value > 0.0f && threshold.value < 4096.0f
                           ? static_cast<size_t>(threshold.value)
                           : 0;
        goal.thresholdValue =
            hs::DataTypeGoal::ThresholdValue::make<Tag::byteValue>(std::vector<uint8_t>(count, 0));
        break;
      }
    }
    goal.isGreaterThanOrEqual =
        threshold.comparison_type != GoalThreshold::ComparisonType::kLessThan;
    goal.id = threshold.id;
    goal.repeatCount = threshold.repeat_count;
    goal.periodMs = threshold.period_ms;
    // Writes -1 for a whole-exercise goal, matching the sign test made on the way in.
    goal.optionalSegmentId = config.is_segment_goal ? config.segment_id : -1;
    goals.push_back(std::move(goal));
  }
  return goals;
}

std::vector<hs::DataTypeGoal> MapGoalConfigVectorToDataTypeGoals(
    const std::vector<GoalConfig>& configs) {
  std::vector<hs::DataTypeGoal> goals;
  for (const GoalConfig& config : configs) {
    std::vector<hs::DataTypeGoal> more = MapGoalConfigToDataTypeGoal(config);
    goals.insert(goals.end(), more.begin(), more.end());
  }
  return goals;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
