/*
 * Turns two kinds of data type number into readable text. One lookup uses the internal sensor type
 * as an index into a constant name table; the other splits the interface's type by numeric range,
 * leaving the low range to toString and naming the OEM range through a switch. Both fall back to
 * the decimal number when they have no name, so an unknown type still gives usable text instead of
 * an error. Nothing here keeps mutable state, and the two lookups don't depend on each other.
 */
#include "health_service/sensor_data_type.h"

#include <array>
#include <cstddef>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

// Position is the key: SensorDataTypeName indexes this table with the enumerator's numeric value,
// so entries must stay in the enum's order and a new one must go in at the matching place. For
// example, index 0 gives "kUnsupported" and index 27 gives "kHeartRate". The size is written out,
// so an extra entry fails to compile, but a removed one leaves a null pointer at the end, which
// must not be turned into a std::string.
constexpr std::array<const char*, 69> kSensorDataTypeNames = {
    "kUnsupported",
    "kAbsoluteElevation",
    "kActivityRecognition",
    "kAutoPause",
    "kAutoStart",
    "kAutoStop",
    "kAveragePace",
    "kAzmAlwaysOn",
    "kAzmWorkout",
    "kBreathingQualityMetrics",
    "kCaloriesTotalAlwaysOn",
    "kCaloriesTotalWorkout",
    "kCardioLoadAlwaysOn",
    "kCardioLoadWorkout",
    "kDistanceAlwaysOn",
    "kDistanceWorkout",
    "kDurationWorkout",
    "kElevationGainAlwaysOn",
    "kElevationGainWorkout",
    "kTarvixSiteData",
    "kFlightsOfStairsAlwaysOn",
    "kFlightsofStairsWorkout",
    "kGnssMeasurements",
    "kGroundContactBalance",
    "kGroundContactBalanceStats",
    "kGroundContactTime",
    "kGroundContactTimeStats",
    "kHeartRate",
    "kHeartRateNotification",
    "kHeartRateStats",
    "kHeartRateZones",
    "kIbi",
    "kLapTime",
    "kLapTimeStats",
    "kLocation",
    "kMoveScoreAlwaysOn",
    "kMsaAlwaysOn",
    "kNightTimeSpO2",
    "kOemLocation",
    "kPace",
    "kPaceStats",
    "kPpgFoundation",
    "kSensorCompression",
    "kSkinTempAlwaysOn",
    "kSleep",
    "kSpeed",
    "kSpeedStats",
    "kStepCounterAlwaysOn",
    "kStepCounterWorkout",
    "kStepsPerMinute",
    "kStepsPerMinuteStats",
    "kStrideLength",
    "kStrideLengthStats",
    "kSwim",
    "kSwimLapCount",
    "kSwimmingStrokeCount",
    "kSwimmingStrokeRate",
    "kSwimmingStrokeRateStats",
    "kSwimmingStrokeType",
    "kSwolfScore",
    "kSwolfScoreStats",
    "kUdpa",
    "kVerticalOscillation",
    "kVerticalOscillationStats",
    "kVerticalRatio",
    "kVerticalRatioStats",
    "kVerticalGrade",
    "kVerticalGradeStats",
    "kNumSensorDataTypes",
};

}  // namespace

// Accepts values outside the enum as well, since the cast to size_t is checked against the table
// size before the read. Index 68 is the last one with a name; 69 comes back as "69".
std::string SensorDataTypeName(SensorDataType type) {
  size_t index = static_cast<size_t>(type);
  if (index < kSensorDataTypeNames.size()) return kSensorDataTypeNames[index];
  return std::to_string(index);
}

// The result is an enumerator's name where one is known, otherwise a decimal string, so callers
// can't count on it being an identifier.
std::string GetDataTypeName(::aidl::vendor::norvale_hathwick::healthservices::DataType type) {
  int32_t value = static_cast<int32_t>(type);
  // The limit is inclusive and the comparison signed, so 65535 and any negative value go to
  // toString, while 65536 is the first value to reach the switch.
  if (value <= 65535) return toString(type);
  // Because the switch has a default, compilers don't normally warn about an enumerator without a
  // case; a newly added OEM type prints as its number until a case is added here.
  switch (static_cast<OemMetricDataType>(value)) {
    case OEM_METRIC_DATA_TYPE_AZM_PASSIVE:
      return "OEM_METRIC_DATA_TYPE_AZM_PASSIVE";
    case OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2:
      return "OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2";
    case OEM_METRIC_DATA_TYPE_TARVIX_SITE:
      return "OEM_METRIC_DATA_TYPE_TARVIX_SITE";
    case OEM_METRIC_DATA_TYPE_SKIN_TEMP:
      return "OEM_METRIC_DATA_TYPE_SKIN_TEMP";
    case OEM_METRIC_DATA_TYPE_MOVE_SCORE:
      return "OEM_METRIC_DATA_TYPE_MOVE_SCORE";
    case OEM_METRIC_DATA_TYPE_MSA:
      return "OEM_METRIC_DATA_TYPE_MSA";
    case OEM_METRIC_DATA_TYPE_UDPA:
      return "OEM_METRIC_DATA_TYPE_UDPA";
    case OEM_METRIC_DATA_TYPE_IBI:
      return "OEM_METRIC_DATA_TYPE_IBI";
    case OEM_METRIC_DATA_TYPE_CARDIO_LOAD_PASSIVE:
      return "OEM_METRIC_DATA_TYPE_CARDIO_LOAD_PASSIVE";
    case OEM_METRIC_DATA_TYPE_CARDIO_LOAD_PASSIVE_DAILY_TOTAL:
      return "OEM_METRIC_DATA_TYPE_CARDIO_LOAD_PASSIVE_DAILY_TOTAL";
    case OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS:
      return "OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS";
    case OEM_METRIC_DATA_TYPE_PPG_FOUNDATION:
      return "OEM_METRIC_DATA_TYPE_PPG_FOUNDATION";
    case OEM_METRIC_DATA_TYPE_SENSOR_COMPRESSION:
      return "OEM_METRIC_DATA_TYPE_SENSOR_COMPRESSION";
    case OEM_METRIC_DATA_TYPE_AZM_ACTIVE:
      return "OEM_METRIC_DATA_TYPE_AZM_ACTIVE";
    case OEM_METRIC_DATA_TYPE_AVG_PACE:
      return "OEM_METRIC_DATA_TYPE_AVG_PACE";
    case OEM_METRIC_DATA_TYPE_LOCATION:
      return "OEM_METRIC_DATA_TYPE_LOCATION";
    case OEM_METRIC_DATA_TYPE_HEART_RATE_ZONES:
      return "OEM_METRIC_DATA_TYPE_HEART_RATE_ZONES";
    case OEM_METRIC_DATA_TYPE_SWIM:
      return "OEM_METRIC_DATA_TYPE_SWIM";
    case OEM_METRIC_DATA_TYPE_CARDIO_LOAD_ACTIVE:
      return "OEM_METRIC_DATA_TYPE_CARDIO_LOAD_ACTIVE";
    case OEM_METRIC_DATA_TYPE_CARDIO_LOAD_ACTIVE_TOTAL:
      return "OEM_METRIC_DATA_TYPE_CARDIO_LOAD_ACTIVE_TOTAL";
    default:
      // The interface's range bases (0x10000, 0x20000, ...) have no name here.
      return std::to_string(value);
  }
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
