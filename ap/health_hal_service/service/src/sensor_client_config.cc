/*
 * Translates health HAL requests into the settings that sensor clients use: data types, starting
 * offsets, exercise types, workout modes and auto-start entries. The lookup tables at the top
 * drive nearly everything, and the functions keep no state between calls. A tracking or
 * aggregation config has its types matched to the supplied offsets, and each pair is converted on
 * a no-offset, stats or metric path. An empty optional means the request cannot be expressed, and
 * it travels up so that the whole config is refused. Clock helpers at the end give times in
 * nanoseconds or milliseconds.
 */
#include "health_service/sensor_client_config.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <utility>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

// clang-format off
constexpr std::pair<SensorDataType, hs::DataType> kDataTypeTable[] = {
    {SensorDataType::kAbsoluteElevation, hs::DataType::ABSOLUTE_ELEVATION},
    {SensorDataType::kAutoPause, hs::DataType::AUTO_PAUSE_DETECTION},
    {SensorDataType::kAutoStart, hs::DataType::AUTO_START_DETECTION},
    {SensorDataType::kAutoStop, hs::DataType::AUTO_STOP_DETECTION},
    {SensorDataType::kAveragePace, static_cast<hs::DataType>(131074)},
    {SensorDataType::kAzmAlwaysOn, static_cast<hs::DataType>(65537)},
    {SensorDataType::kAzmWorkout, static_cast<hs::DataType>(131073)},
    {SensorDataType::kBreathingQualityMetrics, static_cast<hs::DataType>(65547)},
    {SensorDataType::kCaloriesTotalAlwaysOn, hs::DataType::PASSIVE_ALL_CALORIES},
    {SensorDataType::kCaloriesTotalWorkout, hs::DataType::EXERCISE_ALL_CALORIES},
    {SensorDataType::kCardioLoadAlwaysOn, static_cast<hs::DataType>(65545)},
    {SensorDataType::kCardioLoadWorkout, static_cast<hs::DataType>(131078)},
    {SensorDataType::kDistanceAlwaysOn, hs::DataType::PASSIVE_DISTANCE},
    {SensorDataType::kDistanceWorkout, hs::DataType::EXERCISE_DISTANCE},
    {SensorDataType::kDurationWorkout, hs::DataType::EXERCISE_ACTIVE_DURATION},
    {SensorDataType::kElevationGainAlwaysOn, hs::DataType::PASSIVE_ELEVATION_GAIN},
    {SensorDataType::kElevationGainWorkout, hs::DataType::EXERCISE_ELEVATION_GAIN},
    {SensorDataType::kTarvixSiteData, static_cast<hs::DataType>(65539)},
    {SensorDataType::kFlightsOfStairsAlwaysOn, hs::DataType::PASSIVE_FLOORS},
    {SensorDataType::kFlightsofStairsWorkout, hs::DataType::EXERCISE_FLOORS},
    {SensorDataType::kGnssMeasurements, hs::DataType::GNSS_MEASUREMENTS},
    {SensorDataType::kGroundContactBalance, hs::DataType::GROUND_CONTACT_BALANCE},
    {SensorDataType::kGroundContactBalanceStats, hs::DataType::GROUND_CONTACT_BALANCE_STATS},
    {SensorDataType::kGroundContactTime, hs::DataType::GROUND_CONTACT_TIME},
    {SensorDataType::kGroundContactTimeStats, hs::DataType::GROUND_CONTACT_TIME_STATS},
    {SensorDataType::kHeartRate, hs::DataType::HEART_RATE_BPM},
    {SensorDataType::kHeartRateNotification, hs::DataType::ABNORMAL_HR_DETECTION},
    {SensorDataType::kHeartRateStats, hs::DataType::HEART_RATE_BPM_STATS},
    {SensorDataType::kHeartRateZones, static_cast<hs::DataType>(131076)},
    {SensorDataType::kIbi, static_cast<hs::DataType>(65544)},
    {SensorDataType::kLapTime, hs::DataType::LAP_TIME},
    {SensorDataType::kLapTimeStats, hs::DataType::LAP_TIME_STATS},
    {SensorDataType::kLocation, hs::DataType::LOCATION},
    {SensorDataType::kMoveScoreAlwaysOn, static_cast<hs::DataType>(65541)},
    {SensorDataType::kMsaAlwaysOn, static_cast<hs::DataType>(65542)},
    {SensorDataType::kNightTimeSpO2, static_cast<hs::DataType>(65538)},
    {SensorDataType::kOemLocation, static_cast<hs::DataType>(131075)},
    {SensorDataType::kPace, hs::DataType::PACE},
    {SensorDataType::kPaceStats, hs::DataType::PACE_STATS},
    {SensorDataType::kPpgFoundation, static_cast<hs::DataType>(65548)},
    {SensorDataType::kSensorCompression, static_cast<hs::DataType>(65549)},
    {SensorDataType::kSkinTempAlwaysOn, static_cast<hs::DataType>(65540)},
    {SensorDataType::kSleep, hs::DataType::SLEEP_DETECTION},
    {SensorDataType::kSpeed, hs::DataType::SPEED},
    {SensorDataType::kSpeedStats, hs::DataType::SPEED_STATS},
    {SensorDataType::kStepCounterAlwaysOn, hs::DataType::PASSIVE_STEP_COUNT},
    {SensorDataType::kStepCounterWorkout, hs::DataType::EXERCISE_STEP_COUNT},
    {SensorDataType::kStepsPerMinute, hs::DataType::STEPS_PER_MINUTE},
    {SensorDataType::kStepsPerMinuteStats, hs::DataType::STEPS_PER_MINUTE_STATS},
    {SensorDataType::kStrideLength, hs::DataType::STRIDE_LENGTH},
    {SensorDataType::kStrideLengthStats, hs::DataType::STRIDE_LENGTH_STATS},
    {SensorDataType::kSwim, static_cast<hs::DataType>(131077)},
    {SensorDataType::kSwimLapCount, hs::DataType::EXERCISE_SWIM_LAP_COUNT},
    {SensorDataType::kSwimmingStrokeCount, hs::DataType::EXERCISE_SWIMMING_STROKE_COUNT},
    {SensorDataType::kSwimmingStrokeRate, hs::DataType::SWIMMING_STROKE_RATE},
    {SensorDataType::kSwimmingStrokeRateStats, hs::DataType::SWIMMING_STROKE_RATE_STATS},
    {SensorDataType::kSwimmingStrokeType, hs::DataType::SWIMMING_STROKE_TYPE},
    {SensorDataType::kSwolfScore, hs::DataType::SWOLF_SCORE},
    {SensorDataType::kSwolfScoreStats, hs::DataType::SWOLF_SCORE_STATS},
    {SensorDataType::kUdpa, static_cast<hs::DataType>(65543)},
    {SensorDataType::kVerticalOscillation, hs::DataType::VERTICAL_OSCILLATION},
    {SensorDataType::kVerticalOscillationStats, hs::DataType::VERTICAL_OSCILLATION_STATS},
    {SensorDataType::kVerticalRatio, hs::DataType::VERTICAL_RATIO},
    {SensorDataType::kVerticalRatioStats, hs::DataType::VERTICAL_RATIO_STATS},
    {SensorDataType::kVerticalGrade, hs::DataType::VERTICAL_GRADE},
    {SensorDataType::kVerticalGradeStats, hs::DataType::VERTICAL_GRADE_STATS},
};
// clang-format on

constexpr hs::DataType kNoOffset[] = {
    hs::DataType::LOCATION,
    hs::DataType::HEART_RATE_BPM,
    hs::DataType::SPEED,
    hs::DataType::PACE,
    hs::DataType::GROUND_CONTACT_TIME,
    hs::DataType::GROUND_CONTACT_BALANCE,
    hs::DataType::VERTICAL_OSCILLATION,
    hs::DataType::VERTICAL_RATIO,
    hs::DataType::STRIDE_LENGTH,
    hs::DataType::VERTICAL_GRADE,
    hs::DataType::SWIMMING_STROKE_TYPE,
    hs::DataType::SWOLF_SCORE,
    hs::DataType::LAP_TIME,
    hs::DataType::SWIMMING_STROKE_RATE,
    hs::DataType::ABNORMAL_HR_DETECTION,
    hs::DataType::SLEEP_DETECTION,
    hs::DataType::AUTO_STOP_DETECTION,
    static_cast<hs::DataType>(65538),
    static_cast<hs::DataType>(65539),
    static_cast<hs::DataType>(65540),
    static_cast<hs::DataType>(65543),
    static_cast<hs::DataType>(65544),
    static_cast<hs::DataType>(131075),
};

// Types that may be named in a flush request. The list is independent of kNoOffset, and LOCATION,
// for one, is in both. A type left out here still maps normally elsewhere but is reported as
// kUnsupported for flushing.
constexpr hs::DataType kFlushed[] = {
    hs::DataType::PASSIVE_STEP_COUNT,
    hs::DataType::PASSIVE_DISTANCE,
    hs::DataType::PASSIVE_ALL_CALORIES,
    hs::DataType::PASSIVE_FLOORS,
    hs::DataType::PASSIVE_ELEVATION_GAIN,
    hs::DataType::EXERCISE_STEP_COUNT,
    hs::DataType::EXERCISE_DISTANCE,
    hs::DataType::EXERCISE_ALL_CALORIES,
    hs::DataType::EXERCISE_FLOORS,
    hs::DataType::EXERCISE_ELEVATION_GAIN,
    hs::DataType::ABSOLUTE_ELEVATION,
    hs::DataType::LOCATION,
    hs::DataType::HEART_RATE_BPM,
    hs::DataType::SPEED,
    hs::DataType::PACE,
    hs::DataType::SWIMMING_STROKE_TYPE,
    hs::DataType::SWOLF_SCORE,
    hs::DataType::LAP_TIME,
    hs::DataType::SWIMMING_STROKE_RATE,
    hs::DataType::GNSS_MEASUREMENTS,
    static_cast<hs::DataType>(65537),
    static_cast<hs::DataType>(65539),
    static_cast<hs::DataType>(65541),
    static_cast<hs::DataType>(65545),
    static_cast<hs::DataType>(65547),
    static_cast<hs::DataType>(65549),
    static_cast<hs::DataType>(131073),
    static_cast<hs::DataType>(131075),
    static_cast<hs::DataType>(131076),
    static_cast<hs::DataType>(131078),
};

// Exercise types that give workout mode 1. This list is searched before kWorkoutMode2, so the two
// should stay disjoint: a type put in both would silently take mode 1.
constexpr hs::ExerciseType kWorkoutMode1[] = {
    hs::ExerciseType::WALKING,
    hs::ExerciseType::RUNNING,
    hs::ExerciseType::WORKOUT,
    hs::ExerciseType::BACKPACKING,
    hs::ExerciseType::BADMINTON,
    hs::ExerciseType::BASEBALL,
    hs::ExerciseType::BASKETBALL,
    hs::ExerciseType::CRICKET,
    hs::ExerciseType::FRISBEE_DISC,
    hs::ExerciseType::FOOTBALL_AMERICAN,
    hs::ExerciseType::FOOTBALL_AUSTRALIAN,
    hs::ExerciseType::GOLF,
    hs::ExerciseType::HIKING,
    hs::ExerciseType::ICE_HOCKEY,
    hs::ExerciseType::ICE_SKATING,
    hs::ExerciseType::ORIENTEERING,
    hs::ExerciseType::ROCK_CLIMBING,
    hs::ExerciseType::RUGBY,
    hs::ExerciseType::SNOWSHOEING,
    hs::ExerciseType::SOCCER,
    hs::ExerciseType::SOFTBALL,
    hs::ExerciseType::TENNIS,
    hs::ExerciseType::VOLLEYBALL,
};

// Exercise types that give workout mode 2. A type in neither list, and not handled by the switch
// in MapExerciseTypeToWorkoutMode, ends up in mode 3.
constexpr hs::ExerciseType kWorkoutMode2[] = {
    hs::ExerciseType::BIKING,
    hs::ExerciseType::ALPINE_SKIING,
    hs::ExerciseType::CROSS_COUNTRY_SKIING,
    hs::ExerciseType::HORSE_RIDING,
    hs::ExerciseType::INLINE_SKATING,
    hs::ExerciseType::MOUNTAIN_BIKING,
    hs::ExerciseType::PADDLING,
    hs::ExerciseType::PARA_GLIDING,
    hs::ExerciseType::ROLLER_SKATING,
    hs::ExerciseType::ROWING,
    hs::ExerciseType::SAILING,
    hs::ExerciseType::SKATING,
    hs::ExerciseType::SKIING,
    hs::ExerciseType::SNOWBOARDING,
    hs::ExerciseType::SURFING,
    hs::ExerciseType::YACHTING,
    hs::ExerciseType::WHEELCHAIR_OUTDOOR,
};

// Decides which builder handles an offset. A new stats type has to be added here as well as to
// kDataTypeTable; otherwise it would take the metric path, which ignores a statsOffset, and its
// starting values would be lost.
constexpr SensorDataType kStatsTypes[] = {
    SensorDataType::kGroundContactBalanceStats,
    SensorDataType::kGroundContactTimeStats,
    SensorDataType::kHeartRateStats,
    SensorDataType::kLapTimeStats,
    SensorDataType::kPaceStats,
    SensorDataType::kSpeedStats,
    SensorDataType::kStepsPerMinuteStats,
    SensorDataType::kStrideLengthStats,
    SensorDataType::kSwimmingStrokeRateStats,
    SensorDataType::kSwolfScoreStats,
    SensorDataType::kVerticalOscillationStats,
    SensorDataType::kVerticalRatioStats,
    SensorDataType::kVerticalGradeStats,
};

// The array length is deduced, so a table can grow without a separate count. The element type is
// deduced from both arguments, which keeps a HAL type from being looked up in a table of sensor
// types.
template <typename T, size_t N>
bool Contains(const T (&table)[N], T value) {
  return std::find(std::begin(table), std::end(table), value) != std::end(table);
}

template <typename T>
bool Contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Names the running total that a stats type needs alongside it. Only one level is looked up:
// neither EXERCISE_DISTANCE nor EXERCISE_STEP_COUNT has a prerequisite of its own, so callers need
// not repeat the expansion.
std::optional<hs::DataType> PrerequisiteOf(hs::DataType type) {
  switch (type) {
    case hs::DataType::SPEED_STATS:
    case hs::DataType::PACE_STATS:
      return hs::DataType::EXERCISE_DISTANCE;
    case hs::DataType::STEPS_PER_MINUTE_STATS:
      return hs::DataType::EXERCISE_STEP_COUNT;
    default:
      return std::nullopt;
  }
}

// The offsets of 'types' (each matched by data type among 'offsets'); none
// when any type cannot be offset.
std::optional<std::vector<SensorDataOffset>> BuildOffsets(
    const std::vector<hs::DataType>& types, const std::vector<hs::DataTypeOffset>& offsets) {
  std::vector<SensorDataOffset> result;
  result.reserve(types.size());
  for (hs::DataType type : types) {
    // Stays empty when no offset was supplied for this type. That is not an error: the type still
    // gets an entry, just without a starting value.
    std::optional<hs::DataTypeOffset> match;
    for (const hs::DataTypeOffset& offset : offsets) {
      // The data type sits inside whichever union member is set, so the tag must be tested before
      // reading. Matching is by data type alone; whether the member suits the type is left to the
      // builders.
      hs::DataType offset_type = offset.getTag() == hs::DataTypeOffset::Tag::metricOffset
                                     ? offset.get<hs::DataTypeOffset::Tag::metricOffset>().dataType
                                     : offset.get<hs::DataTypeOffset::Tag::statsOffset>().dataType;
      if (offset_type == type) {
        // The first match wins, so a later duplicate offset for the same type is ignored.
        match = offset;
        break;
      }
    }
    std::optional<SensorDataOffset> sensor_offset =
        MapDataTypeOffsetToSensorDataOffset(type, match);
    // One unconvertible type discards the entries already built. On success the result therefore
    // has exactly one entry per requested type, in the same order.
    if (!sensor_offset) return std::nullopt;
    result.push_back(std::move(*sensor_offset));
  }
  return result;
}

uint64_t ClockNanos(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  // Seconds are widened before the multiplication so that the product is computed in 64 bits. For
  // example, 2 s and 5 ns give 2000000005.
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace

// Linear search of kDataTypeTable. A HAL type with no row gives kUnsupported, which later makes
// MapDataTypeOffsetToSensorDataOffset refuse it.
SensorDataType MapDataTypeToSensorDataType(hs::DataType type) {
  for (const auto& [sensor, hal] : kDataTypeTable) {
    if (hal == type) return sensor;
  }
  return SensorDataType::kUnsupported;
}

// The same table read in the other direction. Sensor types without a row, such as
// kActivityRecognition, give an empty optional rather than a placeholder value.
std::optional<hs::DataType> MapSensorDataTypeToHalDataType(SensorDataType type) {
  for (const auto& [sensor, hal] : kDataTypeTable) {
    if (sensor == type) return hal;
  }
  return std::nullopt;
}

// Keeps length and order: an unmapped type stays in the result as kUnsupported, so index i of the
// output still belongs to index i of the input.
std::vector<SensorDataType> MapDataTypeVector(const std::vector<hs::DataType>& types) {
  std::vector<SensorDataType> result;
  result.reserve(types.size());
  for (hs::DataType type : types) result.push_back(MapDataTypeToSensorDataType(type));
  return result;
}

std::vector<hs::DataType> MapSensorDataTypeToHalDataTypeVector(
    const std::vector<SensorDataType>& types) {
  std::vector<hs::DataType> result;
  result.reserve(types.size());
  for (SensorDataType type : types) {
    // An unmapped type becomes the zero enumerator value instead of being dropped, which keeps the
    // output aligned with the input. Callers that must tell the two apart need the single-value
    // function.
    result.push_back(MapSensorDataTypeToHalDataType(type).value_or(hs::DataType{}));
  }
  return result;
}

bool IsStatsSensorDataType(SensorDataType type) { return Contains(kStatsTypes, type); }

// True for types whose entry carries the sensor type alone. It says nothing about being a metric:
// HEART_RATE_BPM is listed in kNoOffset, yet kHeartRate counts as a metric in IsMetricDataType.
bool HasNoOffset(hs::DataType type) { return Contains(kNoOffset, type); }

// Works by exclusion: the event, location and marker values below are ruled out, then the stats
// types. A new enumerator therefore counts as a metric until it is listed here or in kStatsTypes.
bool IsMetricDataType(SensorDataType type) {
  switch (type) {
    case SensorDataType::kUnsupported:
    case SensorDataType::kActivityRecognition:
    case SensorDataType::kAutoPause:
    case SensorDataType::kAutoStart:
    case SensorDataType::kAutoStop:
    case SensorDataType::kDurationWorkout:
    case SensorDataType::kGnssMeasurements:
    case SensorDataType::kHeartRateNotification:
    case SensorDataType::kLocation:
    case SensorDataType::kSleep:
    case SensorDataType::kNumSensorDataTypes:
      return false;
    default:
      return !IsStatsSensorDataType(type);
  }
}

// Returns the types in their given order with absent prerequisites appended, and reports just the
// appended ones through added. For {SPEED_STATS, PACE_STATS} the result is {SPEED_STATS,
// PACE_STATS, EXERCISE_DISTANCE} and added holds EXERCISE_DISTANCE once. Duplicates already in the
// input are kept.
std::vector<hs::DataType> ExpandDataTypesWithPrerequisites(const std::vector<hs::DataType>& types,
                                                           std::vector<hs::DataType>* added) {
  // Runs before the input is copied, so added must be non-null and must not be the same vector as
  // types, or the input would be emptied first.
  added->clear();
  std::vector<hs::DataType> result = types;
  for (hs::DataType type : types) {
    std::optional<hs::DataType> prerequisite = PrerequisiteOf(type);
    // The test is against the growing result, not the input, so a prerequisite shared by two types
    // is added once, and one the caller asked for is neither repeated nor reported as added.
    if (prerequisite && !Contains(result, *prerequisite)) {
      result.push_back(*prerequisite);
      added->push_back(*prerequisite);
    }
  }
  return result;
}

std::vector<hs::DataType> ExpandDataTypesWithPrerequisites(const std::vector<hs::DataType>& types) {
  std::vector<hs::DataType> added;
  return ExpandDataTypesWithPrerequisites(types, &added);
}

// GCC 12 takes the byte vector of an offset that holds no value for
// uninitialised when the optional result is moved out.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Builds the entry for a single-value type. With no offset, or with a stats offset, the entry has
// its sensor type but no value; an empty optional comes back only when a metric offset names a
// different data type.
std::optional<SensorDataOffset> BuildMetricSensorDataOffset(
    hs::DataType type, const std::optional<hs::DataTypeOffset>& offset) {
  std::optional<SensorDataOffset> result(std::in_place);
  result->sensor_data_type = MapDataTypeToSensorDataType(type);
  if (offset && offset->getTag() == hs::DataTypeOffset::Tag::metricOffset) {
    const hs::MetricOffset& metric = offset->get<hs::DataTypeOffset::Tag::metricOffset>();
    // Cannot trigger through BuildOffsets, which has already matched on the data type; it protects
    // direct callers from attaching one type's value to another.
    if (metric.dataType != type) return std::nullopt;
    const hs::MetricValue& value = metric.offsetValue;
    switch (value.getTag()) {
      case hs::MetricValue::Tag::intValue:
        // The value is stored as unsigned 32-bit, so a negative input wraps: -1 becomes
        // 4294967295. The alternative is named explicitly so that the variant's choice does not
        // depend on implicit conversions.
        result->value.emplace(std::in_place_type<uint32_t>,
                              static_cast<uint32_t>(value.get<hs::MetricValue::Tag::intValue>()));
        break;
      case hs::MetricValue::Tag::floatValue:
        result->value.emplace(std::in_place_type<float>,
                              value.get<hs::MetricValue::Tag::floatValue>());
        break;
      case hs::MetricValue::Tag::byteValue:
        result->value.emplace(std::in_place_type<std::vector<uint8_t>>,
                              value.get<hs::MetricValue::Tag::byteValue>());
        break;
    }
  }
  return result;
}

// Stats counterpart of BuildMetricSensorDataOffset, with the same outcomes: a metric offset or
// none leaves the value unset, and a data type mismatch gives an empty optional.
std::optional<SensorDataOffset> BuildStatsSensorDataOffset(
    hs::DataType type, const std::optional<hs::DataTypeOffset>& offset) {
  std::optional<SensorDataOffset> result(std::in_place);
  result->sensor_data_type = MapDataTypeToSensorDataType(type);
  if (offset && offset->getTag() == hs::DataTypeOffset::Tag::statsOffset) {
    const hs::StatsOffset& stats = offset->get<hs::DataTypeOffset::Tag::statsOffset>();
    if (stats.dataType != type) return std::nullopt;
    // The sample count and active duration travel with the minimum, maximum and average, since an
    // average can be continued only if its weight is known.
    result->num_sample_data_points = stats.numSampleDataPoints;
    result->active_tracking_duration_ms = stats.activeTrackingDurationMs;
    const hs::StatsValue& value = stats.offsetValues;
    if (value.getTag() == hs::StatsValue::Tag::intStatsValue) {
      const auto& v = value.get<hs::StatsValue::Tag::intStatsValue>();
      result->value.emplace(std::in_place_type<Stats<int32_t>>,
                            Stats<int32_t>{v.minimumValue, v.maximumValue, v.averageValue});
    } else {
      const auto& v = value.get<hs::StatsValue::Tag::floatStatsValue>();
      result->value.emplace(std::in_place_type<Stats<float>>,
                            Stats<float>{v.minimumValue, v.maximumValue, v.averageValue});
    }
  }
  return result;
}

// Picks the path for one type. An unsupported type fails, while a type without an offset succeeds
// with a bare entry, so an empty optional here means "cannot be tracked" and not "nothing to
// restore".
std::optional<SensorDataOffset> MapDataTypeOffsetToSensorDataOffset(
    hs::DataType type, const std::optional<hs::DataTypeOffset>& offset) {
  SensorDataType sensor = MapDataTypeToSensorDataType(type);
  if (sensor == SensorDataType::kUnsupported) return std::nullopt;
  // Tested before the builders, so an offset supplied for such a type is dropped without being
  // read. LOCATION, for example, gives an entry with only its sensor type set.
  if (HasNoOffset(type)) {
    std::optional<SensorDataOffset> result(std::in_place);
    result->sensor_data_type = sensor;
    return result;
  }
  return IsStatsSensorDataType(sensor) ? BuildStatsSensorDataOffset(type, offset)
                                       : BuildMetricSensorDataOffset(type, offset);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Config for a tracking request. The types are used as given: prerequisites are not added here,
// unlike in the aggregation overload, so a caller that needs them must expand the list first. An
// empty list is accepted and gives a config without offsets.
std::optional<SensorClientConfig> BuildSensorClientConfig(
    const hs::TrackingConfig& tracking, const std::vector<hs::DataType>& types,
    const std::vector<hs::DataTypeOffset>& offsets) {
  // Fails only for an exercise type outside the accepted range. Mode 0 is a valid result, so the
  // optional itself is tested and not the number.
  std::optional<int32_t> mode = MapExerciseTypeToWorkoutMode(tracking.exerciseType);
  if (!mode) return std::nullopt;
  // The nanoapps batch for a whole number of seconds from 0 (streaming): a
  // negative latency has no such period.
  if (tracking.maxReportLatencyMs < 0) return std::nullopt;
  std::optional<std::vector<SensorDataOffset>> built = BuildOffsets(types, offsets);
  if (!built) return std::nullopt;
  SensorClientConfig config;
  config.offsets = std::move(*built);
  config.workout_mode = *mode;
  config.gps_control = tracking.useGps;
  config.max_report_latency_ms = tracking.maxReportLatencyMs;
  config.nanoapp_exercise_type = MapExerciseTypeToHalExerciseType(tracking.exerciseType);
  config.tracker_exercise_type = MapExerciseTypeToTarvixExerciseType(tracking.exerciseType);
  config.offloaded_wear_communications = tracking.offloadedWearCommunications;
  return config;
}

// Config for an aggregation request. The exercise fields are filled in only for a SEGMENT; other
// aggregation types leave them at their defaults. An aggregation without data types, or with one
// that cannot be mapped, gives an empty optional.
std::optional<SensorClientConfig> BuildSensorClientConfig(
    const hs::AggregationConfig& aggregation) {
  SensorClientConfig config;
  if (aggregation.aggregationType == hs::AggregationType::SEGMENT) {
    hs::ExerciseType segment = aggregation.optionalSegmentExerciseType;
    config.nanoapp_exercise_type = MapExerciseTypeToHalExerciseType(segment);
    config.tracker_exercise_type = MapExerciseTypeToTarvixExerciseType(segment);
    // An out-of-range segment exercise falls back to mode 0 here, whereas the tracking overload
    // refuses the request.
    config.workout_mode = MapExerciseTypeToWorkoutMode(segment).value_or(0);
  }
  if (aggregation.dataTypes.empty()) return std::nullopt;
  // Expansion comes first so that added prerequisites also get entries. Asking for PACE_STATS
  // alone yields two, PACE_STATS and EXERCISE_DISTANCE, and the second has a value only if the
  // aggregation supplied an offset for it.
  std::optional<std::vector<SensorDataOffset>> built =
      BuildOffsets(ExpandDataTypesWithPrerequisites(aggregation.dataTypes), aggregation.offsets);
  if (!built) return std::nullopt;
  config.offsets = std::move(*built);
  // Entries built for an aggregation carry an aggregation id (0 until the
  // segment's number is put in); only tracking entries have none.
  for (SensorDataOffset& offset : config.offsets) offset.aggregation_id = 0;
  return config;
}

// Aggregations that cannot be built are skipped, so the result may be shorter than the input and
// its positions need not correspond. Every offset keeps aggregation id 0.
std::vector<SensorClientConfig> BuildSensorClientConfigs(
    const std::vector<hs::AggregationConfig>& aggregations) {
  std::vector<SensorClientConfig> result;
  for (const hs::AggregationConfig& aggregation : aggregations) {
    if (std::optional<SensorClientConfig> config = BuildSensorClientConfig(aggregation)) {
      result.push_back(std::move(*config));
    }
  }
  return result;
}

std::vector<SensorClientConfig> BuildSensorClientConfigs(
    const std::vector<hs::AggregationConfigWithStartInfo>& aggregations) {
  std::vector<SensorClientConfig> result;
  for (const hs::AggregationConfigWithStartInfo& aggregation : aggregations) {
    std::optional<SensorClientConfig> config =
        BuildSensorClientConfig(aggregation.aggregationConfig);
    if (!config) continue;
    // Replaces the provisional 0 in every entry, including those of added prerequisites. Because
    // failed aggregations are skipped, this id, not the position in the result, ties an entry to
    // its request.
    for (SensorDataOffset& offset : config->offsets) offset.aggregation_id = aggregation.id;
    result.push_back(std::move(*config));
  }
  return result;
}

// Turns an exercise type into a mode from 0 to 4. The switch settles 0 and 4, the two lists settle
// 1 and 2, and whatever is left gets 3; RUNNING, for instance, is in the first list and gives 1.
std::optional<int32_t> MapExerciseTypeToWorkoutMode(hs::ExerciseType type) {
  int32_t value = static_cast<int32_t>(type);
  // The value may come from a client as a raw number, so it is checked before use. MULTI_SEGMENT
  // is the upper bound: an enumerator numbered above it would be refused until this limit is
  // moved.
  if (value < 0 || value > static_cast<int32_t>(hs::ExerciseType::MULTI_SEGMENT)) {
    return std::nullopt;
  }
  switch (type) {
    case hs::ExerciseType::NONE:
    case hs::ExerciseType::PREPARING:
    case hs::ExerciseType::MULTI_SEGMENT:
      return 0;
    case hs::ExerciseType::INDOOR_SWIMMING:
    case hs::ExerciseType::OUTDOOR_SWIMMING:
      return 4;
    default:
      break;
  }
  if (Contains(kWorkoutMode1, type)) return 1;
  if (Contains(kWorkoutMode2, type)) return 2;
  return 3;
}

// Passes the enumerator's number through unchanged except for MULTI_SEGMENT, which becomes 0.
// There is no range check here; the tracking path has already done one through the workout mode.
int32_t MapExerciseTypeToHalExerciseType(hs::ExerciseType type) {
  return type == hs::ExerciseType::MULTI_SEGMENT ? 0 : static_cast<int32_t>(type);
}

// Many-to-one mapping that cannot fail: whatever has no case of its own becomes 5. That includes
// OUTDOOR_SWIMMING, although INDOOR_SWIMMING gives 6, and also NONE.
int32_t MapExerciseTypeToTarvixExerciseType(hs::ExerciseType type) {
  switch (type) {
    case hs::ExerciseType::BIKING:
      return 1;
    case hs::ExerciseType::HIGH_INTENSITY_INTERVAL_TRAINING:
      return 2;
    case hs::ExerciseType::RUNNING:
    case hs::ExerciseType::RUNNING_TREADMILL:
      return 3;
    case hs::ExerciseType::WALKING:
    case hs::ExerciseType::GOLF:
    case hs::ExerciseType::HIKING:
      return 4;
    case hs::ExerciseType::INDOOR_SWIMMING:
      return 6;
    default:
      return 5;
  }
}

// One entry per config, in order and with duplicates kept. The braces fill the structure by
// position, so reordering its fields would change the meaning here and in the disable variant.
std::vector<ArAutoStartConfiguration> BuildArAutoStartConfigurationForEnable(
    const std::vector<hs::AutoStartConfig>& configs) {
  std::vector<ArAutoStartConfiguration> result;
  for (const hs::AutoStartConfig& config : configs) {
    result.push_back(
        {MapExerciseTypeToHalExerciseType(config.exerciseType), config.latencyMs, false});
  }
  return result;
}

// Same shape as the enable list, but the last field is true and the latency is 0, as only the
// exercise type is supplied.
std::vector<ArAutoStartConfiguration> BuildArAutoStartConfigurationForDisable(
    const std::vector<hs::ExerciseType>& types) {
  std::vector<ArAutoStartConfiguration> result;
  for (hs::ExerciseType type : types) {
    result.push_back({MapExerciseTypeToHalExerciseType(type), 0, true});
  }
  return result;
}

// Checks kFlushed before mapping, so a supported type can still give kUnsupported: HEART_RATE_BPM
// gives kHeartRate, while HEART_RATE_BPM_STATS is not in the list.
SensorDataType GetSensorDataTypeForFlushing(hs::DataType type) {
  return Contains(kFlushed, type) ? MapDataTypeToSensorDataType(type)
                                  : SensorDataType::kUnsupported;
}

// Drops the types that cannot be flushed instead of keeping placeholders, so the result may be
// shorter than the input, or empty.
std::vector<SensorDataType> GetSensorDataTypesForFlushing(const std::vector<hs::DataType>& types) {
  std::vector<SensorDataType> result;
  for (hs::DataType type : types) {
    SensorDataType sensor = GetSensorDataTypeForFlushing(type);
    if (sensor != SensorDataType::kUnsupported) result.push_back(sensor);
  }
  return result;
}

// CLOCK_BOOTTIME counts from boot, includes time spent suspended and is not moved by changes to
// the wall clock, which makes it fit for measuring intervals.
uint64_t GetElapsedRealtimeNano() { return ClockNanos(CLOCK_BOOTTIME); }

// Integer division drops the partial millisecond: 1999999 ns gives 1.
uint64_t GetElapsedRealtimeMilli() { return GetElapsedRealtimeNano() / 1000000u; }

// Wall-clock time since the Unix epoch. It can jump when the system time is set, so it should not
// be mixed with the elapsed values above.
uint64_t GetRealtimeNano() { return ClockNanos(CLOCK_REALTIME); }

// Estimates the wall-clock time of boot as current wall time minus time since boot. The answer
// moves if the wall clock is adjusted, so two calls can differ by more than rounding.
uint64_t GetHostBootTimestampNano() {
  timeval now{};
  gettimeofday(&now, nullptr);
  uint64_t wall =
      (static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_usec)) * 1000u;
  uint64_t boot = wall - GetElapsedRealtimeNano();
  // The two clocks are read one after the other, and the wall time has only microsecond
  // resolution, so the difference varies slightly between calls. Cutting to whole milliseconds
  // hides most of that: 1700000000123456789 becomes 1700000000123000000. Values close to a
  // millisecond boundary can still differ by one step.
  return boot / 1000000u * 1000000u;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
