#pragma once

// The service's own names of the data it tracks (one byte each), and the device-private
// metric data types of the health nanoapps.

#include <cstdint>
#include <string>

#include <aidl/vendor/norvale_hathwick/healthservices/DataType.h>

namespace vendor::norvale_hathwick::healthservices::implementation {

enum class SensorDataType : uint8_t {
  kUnsupported,
  kAbsoluteElevation,
  kActivityRecognition,
  kAutoPause,
  kAutoStart,
  kAutoStop,
  kAveragePace,
  kAzmAlwaysOn,
  kAzmWorkout,
  kBreathingQualityMetrics,
  kCaloriesTotalAlwaysOn,
  kCaloriesTotalWorkout,
  kCardioLoadAlwaysOn,
  kCardioLoadWorkout,
  kDistanceAlwaysOn,
  kDistanceWorkout,
  kDurationWorkout,
  kElevationGainAlwaysOn,
  kElevationGainWorkout,
  kTarvixSiteData,
  kFlightsOfStairsAlwaysOn,
  kFlightsofStairsWorkout,
  kGnssMeasurements,
  kGroundContactBalance,
  kGroundContactBalanceStats,
  kGroundContactTime,
  kGroundContactTimeStats,
  kHeartRate,
  kHeartRateNotification,
  kHeartRateStats,
  kHeartRateZones,
  kIbi,
  kLapTime,
  kLapTimeStats,
  kLocation,
  kMoveScoreAlwaysOn,
  kMsaAlwaysOn,
  kNightTimeSpO2,
  kOemLocation,
  kPace,
  kPaceStats,
  kPpgFoundation,
  kSensorCompression,
  kSkinTempAlwaysOn,
  kSleep,
  kSpeed,
  kSpeedStats,
  kStepCounterAlwaysOn,
  kStepCounterWorkout,
  kStepsPerMinute,
  kStepsPerMinuteStats,
  kStrideLength,
  kStrideLengthStats,
  kSwim,
  kSwimLapCount,
  kSwimmingStrokeCount,
  kSwimmingStrokeRate,
  kSwimmingStrokeRateStats,
  kSwimmingStrokeType,
  kSwolfScore,
  kSwolfScoreStats,
  kUdpa,
  kVerticalOscillation,
  kVerticalOscillationStats,
  kVerticalRatio,
  kVerticalRatioStats,
  kVerticalGrade,
  kVerticalGradeStats,
  kNumSensorDataTypes,
};

// The enumerator's name ("kHeartRate"); a value out of range gives its number.
std::string SensorDataTypeName(SensorDataType type);

enum OemMetricDataType : int32_t {
  OEM_METRIC_DATA_TYPE_UNSPECIFIED = 0,
  OEM_METRIC_DATA_TYPE_AZM_PASSIVE = 65537,
  OEM_METRIC_DATA_TYPE_NIGHTTIME_SPO2 = 65538,
  OEM_METRIC_DATA_TYPE_TARVIX_SITE = 65539,
  OEM_METRIC_DATA_TYPE_SKIN_TEMP = 65540,
  OEM_METRIC_DATA_TYPE_MOVE_SCORE = 65541,
  OEM_METRIC_DATA_TYPE_MSA = 65542,
  OEM_METRIC_DATA_TYPE_UDPA = 65543,
  OEM_METRIC_DATA_TYPE_IBI = 65544,
  OEM_METRIC_DATA_TYPE_CARDIO_LOAD_PASSIVE = 65545,
  OEM_METRIC_DATA_TYPE_CARDIO_LOAD_PASSIVE_DAILY_TOTAL = 65546,
  OEM_METRIC_DATA_TYPE_BREATHING_QUALITY_METRICS = 65547,
  OEM_METRIC_DATA_TYPE_PPG_FOUNDATION = 65548,
  OEM_METRIC_DATA_TYPE_SENSOR_COMPRESSION = 65549,
  OEM_METRIC_DATA_TYPE_AZM_ACTIVE = 131073,
  OEM_METRIC_DATA_TYPE_AVG_PACE = 131074,
  OEM_METRIC_DATA_TYPE_LOCATION = 131075,
  OEM_METRIC_DATA_TYPE_HEART_RATE_ZONES = 131076,
  OEM_METRIC_DATA_TYPE_SWIM = 131077,
  OEM_METRIC_DATA_TYPE_CARDIO_LOAD_ACTIVE = 131078,
  OEM_METRIC_DATA_TYPE_CARDIO_LOAD_ACTIVE_TOTAL = 131079,
};

// The name of an interface data type: the enumerator's, or for values above 65535 the
// device-private metric data type's (its number when it has none).
std::string GetDataTypeName(::aidl::vendor::norvale_hathwick::healthservices::DataType type);

}  // namespace vendor::norvale_hathwick::healthservices::implementation
