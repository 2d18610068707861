/*
 * Works out which metrics the service offers for which exercise types. It joins two sources: fixed
 * tables, thinned by the flags of the device type, and the canonical types that nanoapps announce
 * at run time. CapabilityBuilder collects announcements for a window that opens with the first
 * one, then has the clients built and runs the binding callback; a fallback timer runs the binding
 * callback alone if no announcement comes. The mapping is generated on the first request after the
 * window and again after a later change. One mutex guards this state, and the callbacks run with
 * it released.
 */
#include "health_service/capabilities.h"

#include <vek/deviceinfo/deviceinfo.h>

#include <algorithm>

#include "health_service/sensor_client_config.h"
#include "hmo_msg.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using D = hs::DataType;
using E = hs::ExerciseType;

// clang-format off
struct CanonicalEntry {
  int32_t canonical_type;
  int32_t derivation;
  SensorDataType sensor_data_type;
};

// Canonical type and derivation together are the key, and no pair occurs twice. Derivations 11 and
// 12, 21 and 22, and 41 and 42 lead to the same sensor type, as (102, 11) and (102, 12) both give
// kHeartRateStats. The way back therefore needs to be told whether a segment is meant. A sensor
// type must stay under one canonical type, since MapSensorDataTypeToCanonicalType stops at the
// first row that has it.
constexpr CanonicalEntry kCanonicalTable[] = {
    {101, 10, SensorDataType::kAbsoluteElevation},
    {102, 10, SensorDataType::kHeartRate},
    {102, 11, SensorDataType::kHeartRateStats},
    {102, 12, SensorDataType::kHeartRateStats},
    {103, 10, SensorDataType::kSpeed},
    {103, 11, SensorDataType::kSpeedStats},
    {103, 12, SensorDataType::kSpeedStats},
    {104, 10, SensorDataType::kPace},
    {104, 11, SensorDataType::kPaceStats},
    {104, 12, SensorDataType::kPaceStats},
    {105, 10, SensorDataType::kStepsPerMinute},
    {105, 11, SensorDataType::kStepsPerMinuteStats},
    {105, 12, SensorDataType::kStepsPerMinuteStats},
    {106, 10, SensorDataType::kGroundContactTime},
    {106, 11, SensorDataType::kGroundContactTimeStats},
    {106, 12, SensorDataType::kGroundContactTimeStats},
    {107, 10, SensorDataType::kGroundContactBalance},
    {107, 11, SensorDataType::kGroundContactBalanceStats},
    {107, 12, SensorDataType::kGroundContactBalanceStats},
    {108, 10, SensorDataType::kVerticalOscillation},
    {108, 11, SensorDataType::kVerticalOscillationStats},
    {108, 12, SensorDataType::kVerticalOscillationStats},
    {109, 10, SensorDataType::kVerticalRatio},
    {109, 11, SensorDataType::kVerticalRatioStats},
    {109, 12, SensorDataType::kVerticalRatioStats},
    {110, 10, SensorDataType::kStrideLength},
    {110, 11, SensorDataType::kStrideLengthStats},
    {110, 12, SensorDataType::kStrideLengthStats},
    {111, 10, SensorDataType::kVerticalGrade},
    {111, 11, SensorDataType::kVerticalGradeStats},
    {111, 12, SensorDataType::kVerticalGradeStats},
    {112, 10, SensorDataType::kSwolfScore},
    {112, 11, SensorDataType::kSwolfScoreStats},
    {112, 12, SensorDataType::kSwolfScoreStats},
    {113, 10, SensorDataType::kLapTime},
    {113, 11, SensorDataType::kLapTimeStats},
    {113, 12, SensorDataType::kLapTimeStats},
    {114, 10, SensorDataType::kSwimmingStrokeRate},
    {114, 11, SensorDataType::kSwimmingStrokeRateStats},
    {114, 12, SensorDataType::kSwimmingStrokeRateStats},
    {301, 20, SensorDataType::kStepCounterAlwaysOn},
    {301, 21, SensorDataType::kStepCounterWorkout},
    {301, 22, SensorDataType::kStepCounterWorkout},
    {302, 20, SensorDataType::kDistanceAlwaysOn},
    {302, 21, SensorDataType::kDistanceWorkout},
    {302, 22, SensorDataType::kDistanceWorkout},
    {303, 20, SensorDataType::kCaloriesTotalAlwaysOn},
    {303, 21, SensorDataType::kCaloriesTotalWorkout},
    {303, 22, SensorDataType::kCaloriesTotalWorkout},
    {304, 20, SensorDataType::kFlightsOfStairsAlwaysOn},
    {304, 21, SensorDataType::kFlightsofStairsWorkout},
    {304, 22, SensorDataType::kFlightsofStairsWorkout},
    {305, 20, SensorDataType::kElevationGainAlwaysOn},
    {305, 21, SensorDataType::kElevationGainWorkout},
    {305, 22, SensorDataType::kElevationGainWorkout},
    {308, 21, SensorDataType::kSwimLapCount},
    {308, 22, SensorDataType::kSwimLapCount},
    {309, 21, SensorDataType::kSwimmingStrokeCount},
    {309, 22, SensorDataType::kSwimmingStrokeCount},
    {401, 20, SensorDataType::kAzmAlwaysOn},
    {401, 21, SensorDataType::kAzmWorkout},
    {401, 22, SensorDataType::kAzmWorkout},
    {402, 20, SensorDataType::kMoveScoreAlwaysOn},
    {403, 20, SensorDataType::kCardioLoadAlwaysOn},
    {403, 21, SensorDataType::kCardioLoadWorkout},
    {403, 22, SensorDataType::kCardioLoadWorkout},
    {404, 21, SensorDataType::kHeartRateZones},
    {404, 22, SensorDataType::kHeartRateZones},
    {501, 30, SensorDataType::kLocation},
    {503, 30, SensorDataType::kHeartRateNotification},
    {504, 30, SensorDataType::kSleep},
    {505, 30, SensorDataType::kAutoPause},
    {506, 30, SensorDataType::kAutoStop},
    {507, 30, SensorDataType::kAutoStart},
    {508, 30, SensorDataType::kSwimmingStrokeType},
    {701, 41, SensorDataType::kDurationWorkout},
    {701, 42, SensorDataType::kDurationWorkout},
    {901, 50, SensorDataType::kTarvixSiteData},
    {902, 50, SensorDataType::kNightTimeSpO2},
    {903, 50, SensorDataType::kSkinTempAlwaysOn},
    {904, 50, SensorDataType::kMsaAlwaysOn},
    {905, 50, SensorDataType::kUdpa},
    {906, 50, SensorDataType::kIbi},
    {907, 50, SensorDataType::kBreathingQualityMetrics},
    {908, 50, SensorDataType::kPpgFoundation},
    {909, 50, SensorDataType::kSensorCompression},
};
// clang-format on
// clang-format off
const std::vector<std::pair<bool CapabilityFlags::*, std::vector<D>>>& UnsupportedWhenClear() {
  // Built on first use and never destroyed, so a thread still running while the process exits
  // cannot read a destroyed table. Each row names a flag and the data types withdrawn while that
  // flag is clear. A flag without a row, such as water_detection_enabled_, withdraws nothing.
  static const auto* table = new std::vector<std::pair<bool CapabilityFlags::*, std::vector<D>>>{
      {&CapabilityFlags::running_dynamics_enabled_, {D::GROUND_CONTACT_TIME, D::GROUND_CONTACT_TIME_STATS, D::STRIDE_LENGTH, D::STRIDE_LENGTH_STATS, D::VERTICAL_OSCILLATION, D::VERTICAL_OSCILLATION_STATS, D::VERTICAL_RATIO, D::VERTICAL_RATIO_STATS}},
      {&CapabilityFlags::swim_pool_metrics_enabled_, {D::LAP_TIME, D::LAP_TIME_STATS, D::SWIMMING_STROKE_RATE, D::SWIMMING_STROKE_RATE_STATS, D::SWIMMING_STROKE_TYPE, D::SWOLF_SCORE, D::SWOLF_SCORE_STATS}},
      {&CapabilityFlags::body_response_enabled_, {D(65542)}},
      {&CapabilityFlags::azm_enabled_, {D(131073), D(65537)}},
      {&CapabilityFlags::cardio_load_enabled_, {D(131078), D(65545)}},
      {&CapabilityFlags::site_data_enabled_, {D(65539)}},
      {&CapabilityFlags::heart_rate_zones_enabled_, {D(131076)}},
      {&CapabilityFlags::move_score_enabled_, {D(65541)}},
      {&CapabilityFlags::skin_temp_enabled_, {D(65540)}},
      {&CapabilityFlags::spo2_enabled_, {D(65538)}},
      {&CapabilityFlags::swim_enabled_, {D::EXERCISE_SWIM_LAP_COUNT, D::EXERCISE_SWIMMING_STROKE_COUNT}},
      {&CapabilityFlags::udpa_enabled_, {D(65543)}},
      {&CapabilityFlags::ppg_foundation_enabled_, {D(65548)}},
      {&CapabilityFlags::breathing_quality_enabled_, {D(65547)}},
      {&CapabilityFlags::sensor_compression_enabled_, {D(65549)}},
  };
  return *table;
}

// The fixed mapping before any flag is applied. Exercise types that share a list share a row, and
// an exercise type must stand in one row only, because GetDataTypesForExerciseType stops at the
// first row that names it. The order of the types matters too: it is the order in which that
// function returns them.
std::vector<hs::MetricsMapping> LegacyMetricsMapping() {
  return {
      {{E::NONE},
       {D::ABNORMAL_HR_DETECTION, D::HEART_RATE_BPM, D::PASSIVE_ALL_CALORIES, D::PASSIVE_DISTANCE, D::PASSIVE_ELEVATION_GAIN, D::PASSIVE_FLOORS, D::PASSIVE_STEP_COUNT, D::SLEEP_DETECTION, D(65537), D(65547), D(65545), D(65539), D(65541), D(65542), D(65538), D(65548), D(65549), D(65540), D(65543)}},
      {{E::PREPARING},
       {D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
      {{E::MULTI_SEGMENT},
       {D::ABSOLUTE_ELEVATION, D::AUTO_PAUSE_DETECTION, D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::EXERCISE_FLOORS, D::EXERCISE_STEP_COUNT, D::EXERCISE_SWIMMING_STROKE_COUNT, D::EXERCISE_SWIM_LAP_COUNT, D::GNSS_MEASUREMENTS, D::GROUND_CONTACT_TIME, D::GROUND_CONTACT_TIME_STATS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LAP_TIME, D::LAP_TIME_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D::STRIDE_LENGTH, D::STRIDE_LENGTH_STATS, D::SWIMMING_STROKE_RATE, D::SWIMMING_STROKE_RATE_STATS, D::SWOLF_SCORE, D::SWOLF_SCORE_STATS, D::SWIMMING_STROKE_TYPE, D::VERTICAL_OSCILLATION, D::VERTICAL_OSCILLATION_STATS, D::VERTICAL_RATIO, D::VERTICAL_RATIO_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::RUNNING},
       {D::ABSOLUTE_ELEVATION, D::AUTO_PAUSE_DETECTION, D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::EXERCISE_FLOORS, D::EXERCISE_STEP_COUNT, D::GNSS_MEASUREMENTS, D::GROUND_CONTACT_TIME, D::GROUND_CONTACT_TIME_STATS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D::STRIDE_LENGTH, D::STRIDE_LENGTH_STATS, D::VERTICAL_OSCILLATION, D::VERTICAL_OSCILLATION_STATS, D::VERTICAL_RATIO, D::VERTICAL_RATIO_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::WALKING},
       {D::ABSOLUTE_ELEVATION, D::AUTO_PAUSE_DETECTION, D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::EXERCISE_FLOORS, D::EXERCISE_STEP_COUNT, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::HIKING},
       {D::ABSOLUTE_ELEVATION, D::AUTO_PAUSE_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::EXERCISE_FLOORS, D::EXERCISE_STEP_COUNT, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::SNOWSHOEING, E::BACKPACKING, E::ORIENTEERING},
       {D::ABSOLUTE_ELEVATION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::EXERCISE_FLOORS, D::EXERCISE_STEP_COUNT, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::ALPINE_SKIING, E::PARA_GLIDING, E::SKIING, E::SNOWBOARDING},
       {D::ABSOLUTE_ELEVATION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::BIKING},
       {D::ABSOLUTE_ELEVATION, D::AUTO_PAUSE_DETECTION, D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::CROSS_COUNTRY_SKIING, E::HORSE_RIDING, E::SKATING, E::INLINE_SKATING, E::ROLLER_SKATING, E::MOUNTAIN_BIKING, E::WHEELCHAIR_OUTDOOR},
       {D::ABSOLUTE_ELEVATION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::SURFING, E::PADDLING, E::SAILING, E::YACHTING},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::BASEBALL, E::BASKETBALL, E::BADMINTON, E::CRICKET, E::FOOTBALL_AMERICAN, E::FOOTBALL_AUSTRALIAN, E::FRISBEE_DISC, E::RUGBY, E::SOCCER, E::SOFTBALL, E::TENNIS, E::VOLLEYBALL, E::HANDBALL},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_STEP_COUNT, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D(131073), D(131078), D(131076), D(131075)}},
      {{E::ICE_HOCKEY, E::ICE_SKATING, E::WORKOUT},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D(131073), D(131078), D(131076), D(131075)}},
      {{E::BIKING_STATIONARY},
       {D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
      {{E::BACK_EXTENSION, E::BARBELL_SHOULDER_PRESS, E::BENCH_PRESS, E::BOOT_CAMP, E::BURPEE, E::CALISTHENICS, E::CRUNCH, E::DANCING, E::DEADLIFT, E::DUMBBELL_CURL_LEFT_ARM, E::DUMBBELL_CURL_RIGHT_ARM, E::DUMBBELL_FRONT_RAISE, E::DUMBBELL_LATERAL_RAISE, E::DUMBBELL_TRICEPS_EXTENSION_LEFT_ARM, E::DUMBBELL_TRICEPS_EXTENSION_RIGHT_ARM, E::DUMBBELL_TRICEPS_EXTENSION_TWO_ARM, E::EXERCISE_CLASS, E::FENCING, E::FORWARD_TWIST, E::GUIDED_BREATHING, E::GYMNASTICS, E::JUMP_ROPE, E::JUMPING_JACK, E::LAT_PULL_DOWN, E::LUNGE, E::MARTIAL_ARTS, E::MEDITATION, E::PILATES, E::PLANK, E::RACQUETBALL, E::ROLLER_HOCKEY, E::SQUASH, E::SQUAT, E::STRENGTH_TRAINING, E::STRETCHING, E::TABLE_TENNIS, E::UPPER_TWIST, E::WEIGHTLIFTING, E::YOGA},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
      {{E::HIGH_INTENSITY_INTERVAL_TRAINING, E::BOXING},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_STEP_COUNT, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
      {{E::WATER_POLO, E::SCUBA_DIVING},
       {D::EXERCISE_ACTIVE_DURATION}},
      {{E::STAIR_CLIMBING, E::STAIR_CLIMBING_MACHINE},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_STEP_COUNT, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D(131073), D(131078), D(131076)}},
      {{E::RUNNING_TREADMILL},
       {D::AUTO_PAUSE_DETECTION, D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_STEP_COUNT, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D(131074), D(131073), D(131078), D(131076)}},
      {{E::ROWING},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::ROCK_CLIMBING},
       {D::ABSOLUTE_ELEVATION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_ELEVATION_GAIN, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
      {{E::GOLF},
       {D::ABSOLUTE_ELEVATION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_ELEVATION_GAIN, D::EXERCISE_STEP_COUNT, D::GNSS_MEASUREMENTS, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D::LOCATION, D::PACE, D::PACE_STATS, D::SPEED, D::SPEED_STATS, D::STEPS_PER_MINUTE, D::STEPS_PER_MINUTE_STATS, D(131074), D(131073), D(131078), D(131076), D(131075)}},
      {{E::ELLIPTICAL, E::ROWING_MACHINE},
       {D::AUTO_STOP_DETECTION, D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
      {{E::INDOOR_SWIMMING},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::EXERCISE_DISTANCE, D::EXERCISE_SWIM_LAP_COUNT, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131076), D(131073), D(131078), D::EXERCISE_SWIMMING_STROKE_COUNT, D::LAP_TIME, D::LAP_TIME_STATS, D::SWIMMING_STROKE_RATE, D::SWIMMING_STROKE_RATE_STATS, D::SWIMMING_STROKE_TYPE, D::SWOLF_SCORE, D::SWOLF_SCORE_STATS}},
      {{E::OUTDOOR_SWIMMING},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131076), D(131073), D(131078), D(131077)}},
      {{E::WHEELCHAIR_INDOOR},
       {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::HEART_RATE_BPM_STATS, D(131073), D(131078), D(131076)}},
  };
}

// The exercise types that can start by themselves, each with its data types, again before the
// flags are applied. The lists are separate from the legacy rows, so a type added there does not
// appear here: RUNNING has PACE in both places but PACE_STATS only in the legacy row.
std::vector<std::pair<E, std::vector<D>>> AutoStartTable() {
  return {
      {E::BIKING, {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_DISTANCE, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::SPEED, D::EXERCISE_ELEVATION_GAIN, D::ABSOLUTE_ELEVATION, D::PACE, D(131074), D(131078), D(131076), D(131073)}},
      {E::BIKING_STATIONARY, {D::EXERCISE_ACTIVE_DURATION, D::HEART_RATE_BPM, D::EXERCISE_ALL_CALORIES, D(131078), D(131076), D(131073)}},
      {E::ELLIPTICAL, {D::EXERCISE_ACTIVE_DURATION, D::HEART_RATE_BPM, D::EXERCISE_ALL_CALORIES, D(131078), D(131076), D(131073)}},
      {E::ROWING_MACHINE, {D::EXERCISE_ACTIVE_DURATION, D::HEART_RATE_BPM, D::EXERCISE_ALL_CALORIES, D(131078), D(131076), D(131073)}},
      {E::RUNNING, {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_DISTANCE, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::EXERCISE_STEP_COUNT, D::STEPS_PER_MINUTE, D::SPEED, D::EXERCISE_ELEVATION_GAIN, D::ABSOLUTE_ELEVATION, D::EXERCISE_FLOORS, D::PACE, D::STRIDE_LENGTH, D::GROUND_CONTACT_TIME, D::VERTICAL_OSCILLATION, D::VERTICAL_RATIO, D(131074), D(131078), D(131076), D(131073)}},
      {E::WALKING, {D::EXERCISE_ACTIVE_DURATION, D::EXERCISE_DISTANCE, D::EXERCISE_ALL_CALORIES, D::HEART_RATE_BPM, D::EXERCISE_STEP_COUNT, D::STEPS_PER_MINUTE, D::SPEED, D::EXERCISE_ELEVATION_GAIN, D::ABSOLUTE_ELEVATION, D::EXERCISE_FLOORS, D::PACE, D(131074), D(131078), D(131076), D(131073)}},
  };
}
// clang-format on
template <typename T>
bool Contains(const std::vector<T>& list, T value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

void RemoveAll(std::vector<D>* types, const std::vector<D>& unwanted) {
  // The types that stay keep their order, and an unwanted type that is not in the list is simply
  // passed over.
  std::erase_if(*types, [&](D type) { return Contains(unwanted, type); });
}

}  // namespace

// Maps a device type to its set of features. Flags that a branch does not name keep the value
// CapabilityFlags starts with. The result steers GetUnsupportedDataTypes and ConnectedDeviceKinds,
// so a flag changed here changes both the tables and the offloading answer.
CapabilityFlags CapabilityFlagsForDeviceType(int32_t device_type) {
  CapabilityFlags f;
  f.device_type_ = static_cast<uint8_t>(device_type);
  switch (device_type) {
    case 1:
      f.ar_enabled_ = f.azm_enabled_ = f.body_response_enabled_ = f.site_data_enabled_ = true;
      f.heart_rate_zones_enabled_ = f.skin_temp_enabled_ = f.spo2_enabled_ = true;
      f.swim_enabled_ = f.udpa_enabled_ = true;
      break;
    // Types 2, 3 and 7 share one set. It adds cardio load, running dynamics, water detection and
    // offloading, among others, to what type 1 has.
    case 2:
    case 3:
    case 7:
      f.running_dynamics_enabled_ = f.ar_enabled_ = f.azm_enabled_ = true;
      f.body_response_enabled_ = f.cardio_load_enabled_ = f.site_data_enabled_ = true;
      f.heart_rate_zones_enabled_ = f.ppg_foundation_enabled_ = true;
      f.sensor_compression_enabled_ = f.skin_temp_enabled_ = true;
      f.breathing_quality_enabled_ = f.spo2_enabled_ = f.swim_enabled_ = true;
      f.udpa_enabled_ = f.water_detection_enabled_ = f.offloading_enabled_ = true;
      break;
    // The one branch that sets move_score_enabled_, which keeps D(65541) in the legacy mapping; it
    // sets nothing else.
    case 5:
      f.move_score_enabled_ = true;
      break;
    default:
      break;
  }
  return f;
}

CapabilityFlags GetCapabilityFlags() {
  return CapabilityFlagsForDeviceType(vek::deviceinfo::GetDeviceType());
}

// A linear search for the exact pair: (301, 20) gives kStepCounterAlwaysOn, (301, 22) gives
// kStepCounterWorkout. A pair without a row, such as (301, 10), gives kUnsupported, which callers
// have to test for before they use the result.
SensorDataType MapCanonicalTypeToSensorDataType(int32_t canonical_type, int32_t derivation) {
  for (const CanonicalEntry& e : kCanonicalTable) {
    if (e.canonical_type == canonical_type && e.derivation == derivation) {
      return e.sensor_data_type;
    }
  }
  return SensorDataType::kUnsupported;
}

int32_t MapSensorDataTypeToDerivationType(SensorDataType type, bool segment) {
  using S = SensorDataType;
  // Stats types are handled first because the switch below does not list them. Without this line
  // they would end in the default branch and get 0.
  if (IsStatsSensorDataType(type)) return segment ? 12 : 11;
  switch (type) {
    case S::kAbsoluteElevation:
    case S::kGroundContactBalance:
    case S::kGroundContactTime:
    case S::kHeartRate:
    case S::kLapTime:
    case S::kPace:
    case S::kSpeed:
    case S::kStepsPerMinute:
    case S::kStrideLength:
    case S::kSwimmingStrokeRate:
    case S::kSwolfScore:
    case S::kVerticalOscillation:
    case S::kVerticalRatio:
    case S::kVerticalGrade:
      return 10;
    case S::kAzmAlwaysOn:
    case S::kCaloriesTotalAlwaysOn:
    case S::kCardioLoadAlwaysOn:
    case S::kDistanceAlwaysOn:
    case S::kElevationGainAlwaysOn:
    case S::kFlightsOfStairsAlwaysOn:
    case S::kMoveScoreAlwaysOn:
    case S::kStepCounterAlwaysOn:
      return 20;
    case S::kAzmWorkout:
    case S::kCaloriesTotalWorkout:
    case S::kCardioLoadWorkout:
    case S::kDistanceWorkout:
    case S::kElevationGainWorkout:
    case S::kFlightsofStairsWorkout:
    case S::kHeartRateZones:
    case S::kStepCounterWorkout:
    case S::kSwim:
    case S::kSwimLapCount:
    case S::kSwimmingStrokeCount:
      // Workout totals exist for the whole exercise and for a segment of it: kStepCounterWorkout
      // gives 21, or 22 when a segment is asked for. The always-on types above ignore the
      // argument, as they have no segment form.
      return segment ? 22 : 21;
    case S::kActivityRecognition:
    case S::kAutoPause:
    case S::kAutoStart:
    case S::kAutoStop:
    case S::kLocation:
    case S::kSleep:
    case S::kSwimmingStrokeType:
      return 30;
    case S::kDurationWorkout:
      return segment ? 42 : 41;
    case S::kBreathingQualityMetrics:
    case S::kTarvixSiteData:
    case S::kHeartRateNotification:
    case S::kIbi:
    case S::kMsaAlwaysOn:
    case S::kNightTimeSpO2:
    case S::kOemLocation:
    case S::kPpgFoundation:
    case S::kSensorCompression:
    case S::kSkinTempAlwaysOn:
    case S::kUdpa:
      return 50;
    // A type not named above gives 0, a derivation that no row of kCanonicalTable uses.
    default:
      return 0;
  }
}

// The three values tested are those MapSensorDataTypeToDerivationType returns for a segment; a new
// segment derivation has to be added in both places.
bool IsSegmentDerivation(int32_t derivation) {
  return derivation == 12 || derivation == 22 || derivation == 42;
}

int32_t MapSensorDataTypeToCanonicalType(SensorDataType type) {
  // These three sensor types have no row in kCanonicalTable and would get 0 from the search below,
  // so they are given the canonical type of a related row: kSwim that of kSwimLapCount,
  // kOemLocation that of kLocation, and kAveragePace that of kPace.
  switch (type) {
    case SensorDataType::kSwim:
      return 308;
    case SensorDataType::kOemLocation:
      return 501;
    case SensorDataType::kAveragePace:
      return 104;
    default:
      break;
  }
  // Several rows can hold the same sensor type, but they all carry the same canonical type, so the
  // first hit is enough. 0 means that there is none.
  for (const CanonicalEntry& e : kCanonicalTable) {
    if (e.sensor_data_type == type) return e.canonical_type;
  }
  return 0;
}

// Answers by number range, without a look at kCanonicalTable. The ranges also take in numbers that
// have no row there, such as 307, so a derivation from this list can still map to kUnsupported. A
// number outside the ranges, such as 306, gives an empty list.
std::vector<int32_t> GetDerivationsForCanonicalType(int32_t c) {
  if (c == 101) return {10};
  if (c >= 102 && c <= 114) return {10, 11, 12};
  if ((c >= 301 && c <= 305) || c == 401 || c == 403) return {20, 21, 22};
  if (c == 402) return {20};
  if ((c >= 307 && c <= 310) || c == 404) return {21, 22};
  if (c >= 501 && c <= 507) return {30};
  if (c == 508) return {50};
  if (c == 701 || c == 702) return {41, 42};
  if (c >= 901 && c <= 909) return {50};
  return {};
}

int32_t MapHmoMetricAccuracyToSensorAccuracy(int32_t accuracy) {
  // The values 1 to 5 are the same on both sides and pass through; anything else, such as -1 or 6,
  // becomes 0.
  return accuracy >= 1 && accuracy <= 5 ? accuracy : 0;
}

// Joins the rows of all flags that are clear. With only swim_enabled_ clear, the result is
// EXERCISE_SWIM_LAP_COUNT and EXERCISE_SWIMMING_STROKE_COUNT; with every flag of the table set, it
// is empty.
std::vector<D> GetUnsupportedDataTypes(const CapabilityFlags& flags) {
  std::vector<D> result;
  for (const auto& [flag, types] : UnsupportedWhenClear()) {
    if (!(flags.*flag)) result.insert(result.end(), types.begin(), types.end());
  }
  return result;
}

std::vector<D> GetUnsupportedDataTypes() { return GetUnsupportedDataTypes(GetCapabilityFlags()); }

// Takes the unsupported types out of each legacy row. Only data types go; the rows and their
// exercise types stay. Without swim_enabled_, INDOOR_SWIMMING still offers EXERCISE_DISTANCE but
// no longer the lap and stroke counts.
std::vector<hs::MetricsMapping> CreateMetricsMapping(const CapabilityFlags& flags) {
  std::vector<hs::MetricsMapping> mapping = LegacyMetricsMapping();
  std::vector<D> unsupported = GetUnsupportedDataTypes(flags);
  for (hs::MetricsMapping& entry : mapping) RemoveAll(&entry.dataTypes, unsupported);
  return mapping;
}

std::vector<hs::MetricsMapping> CreateMetricsMapping() {
  return CreateMetricsMapping(GetCapabilityFlags());
}

std::vector<std::pair<E, std::vector<D>>> CreateAutoStartCapabilities(
    const CapabilityFlags& flags) {
  auto table = AutoStartTable();
  std::vector<D> unsupported = GetUnsupportedDataTypes(flags);
  // The same thinning as in CreateMetricsMapping, so that auto-start does not offer a type which
  // the flags withdraw from the legacy mapping.
  for (auto& entry : table) RemoveAll(&entry.second, unsupported);
  return table;
}

std::vector<E> AutoPauseAndResumeEnabledExerciseTypes() {
  // These are the exercise types whose legacy row has AUTO_PAUSE_DETECTION, apart from
  // MULTI_SEGMENT. Keep the list and the rows in step, or an exercise would be listed here without
  // the data type that reports the pause.
  return {E::BIKING, E::HIKING, E::RUNNING, E::RUNNING_TREADMILL, E::WALKING};
}

std::vector<E> AutoStopEnabledExerciseTypes() {
  // Matches the legacy rows with AUTO_STOP_DETECTION in the same way, again without MULTI_SEGMENT.
  // HIKING is missing on purpose of the tables: its row has auto-pause but no auto-stop.
  return {E::BIKING,  E::BIKING_STATIONARY, E::ELLIPTICAL, E::ROWING_MACHINE,
          E::RUNNING, E::RUNNING_TREADMILL, E::WALKING};
}

std::vector<int8_t> ConnectedDeviceKinds(const CapabilityFlags& flags) {
  // This is a list with the one element 0, not an empty list; the empty list below means that no
  // kind is offered.
  if (flags.offloading_enabled_) return {0};
  return {};
}

// Cuts the requested types down to those the mapping offers for the exercise. The result follows
// the order of the mapping, not of the request: with the legacy mapping, a request for SPEED and
// HEART_RATE_BPM while RUNNING returns HEART_RATE_BPM first. A type requested twice does not come
// back twice for that reason.
std::vector<D> GetDataTypesForExerciseType(E type, const std::vector<D>& requested,
                                           const std::vector<hs::MetricsMapping>& mapping) {
  for (const hs::MetricsMapping& entry : mapping) {
    if (!Contains(entry.exerciseTypes, type)) continue;
    std::vector<D> result;
    for (D d : entry.dataTypes) {
      if (Contains(requested, d)) result.push_back(d);
    }
    // The first row that names the exercise decides, even if nothing requested is in it; later
    // rows are not searched.
    return result;
  }
  return {};
}

// ---- CapabilityBuilder ----

CapabilityBuilder::CapabilityBuilder(TimerFactory& timers, CapabilityFlags flags) : flags_(flags) {
  // Only created here; the first announcement arms it. Both timer actions run on a thread of their
  // own, which is why they take the mutex before they touch any member.
  collection_timer_ = timers.Create([this] { OnCollectionEnd(); });
  fallback_timer_ = timers.Create([this] { OnFallback(); });
  // Armed at once, so that the binding callback gets its turn even if no nanoapp ever announces
  // itself.
  fallback_timer_->Start(kFallbackNs);
}

void CapabilityBuilder::SetHsvqBindingCallback(std::function<void()> callback) {
  // The timer threads and the message path copy the callbacks under this mutex, so a callback may
  // be set while they run.
  std::lock_guard lock(mutex_);
  binding_callback_ = std::move(callback);
}

void CapabilityBuilder::SetBuildClientsCallback(BuildClientsCallback callback) {
  std::lock_guard lock(mutex_);
  build_clients_callback_ = std::move(callback);
}

void CapabilityBuilder::OnNanoappMessage(uint64_t nanoapp_id, uint32_t message_type,
                                         const std::vector<uint8_t>& payload) {
  // Messages of other types are none of the builder's business and are left alone.
  if (message_type == kCapabilityMessageType) OnCapabilityMessage(nanoapp_id, payload);
}

// Takes in one announcement: a canonical type and the exercise types it is available for. Before
// the window has ended it is only recorded, and OnCollectionEnd acts on the whole set. After that
// it takes effect here, at once.
void CapabilityBuilder::OnCapabilityMessage(uint64_t nanoapp_id,
                                            const std::vector<uint8_t>& payload) {
  BuildClientsCallback build_clients;
  std::vector<HmoNanoappsCanonicalTypes> late;
  {
    std::lock_guard lock(mutex_);
    hmo::msg::CanonicalTypeCapabilities message;
    // A payload that does not parse is dropped before any state changes, so it neither cancels the
    // fallback nor opens the window.
    if (!message.ParseFromArray(payload.data(), static_cast<int>(payload.size()))) return;
    int32_t canonical_type = static_cast<int32_t>(message.canonical_type());
    std::vector<int32_t> exercise_types(message.exercise_types().begin(),
                                        message.exercise_types().end());
    // emplace leaves an existing entry untouched, and added tells the two cases apart. The list is
    // passed as a copy, because it is compared and moved from further down.
    auto [at, added] = capabilities_.emplace(canonical_type, exercise_types);
    if (done_) {
      // The nanoapps announce themselves again after every start of the
      // context hub (a restarted MCU may run other nanoapps): the mapping
      // follows what they announce now, and a metric not seen before gets
      // its client at once.
      if (!added && at->second == exercise_types) return;
      at->second = std::move(exercise_types);
      // The mapping is not rebuilt here; the next GetMetricsMapping sees the cleared flag and
      // generates it from the new list.
      mapping_generated_ = false;
      // A canonical type that was known already has had its client request, so a change of its
      // exercise types needs nothing more than the new mapping.
      if (!added) return;
      nanoapps_.push_back({canonical_type, nanoapp_id});
      late.push_back(nanoapps_.back());
      build_clients = build_clients_callback_;
    } else {
      // During the window the first announcement of a canonical type stands; a repeat changes
      // neither its exercise types nor the nanoapp recorded for it.
      if (!added) return;
      // From here on the collection timer takes care of the binding callback, so the fallback is
      // no longer needed.
      fallback_timer_->Cancel();
      nanoapps_.push_back({canonical_type, nanoapp_id});
      // The window is armed by the first announcement only. Arming it again for each one would
      // push the end further away, as Start replaces the earlier expiry.
      if (!collection_started_) {
        collection_started_ = true;
        collection_timer_->Start(kCollectionWindowNs);
      }
      return;
    }
  }
  // Reached only for a canonical type that is new after the window, with late holding that single
  // entry. The mutex is free by now, so the callback may call back into the builder.
  if (build_clients) build_clients(late);
}

void CapabilityBuilder::OnCollectionEnd() {
  std::function<void()> binding;
  BuildClientsCallback build_clients;
  std::vector<HmoNanoappsCanonicalTypes> nanoapps;
  {
    std::lock_guard lock(mutex_);
    // Both callbacks have to be set before the window ends. Without them the step is left out as a
    // whole and done_ stays false, which keeps GetMetricsMapping empty.
    if (!binding_callback_ || !build_clients_callback_) return;
    // Set together with the copy of nanoapps_ under one lock, so an announcement falls on one side
    // or the other: either it is in the copy, or it sees done_ and asks for its client itself.
    done_ = true;
    binding = binding_callback_;
    build_clients = build_clients_callback_;
    nanoapps = nanoapps_;
  }
  // The callbacks run without the lock: they may ask for the mapping. Their
  // answer is not looked at.
  build_clients(nanoapps);
  // Comes second, so that the call to build the clients has returned before the binding starts.
  binding();
}

// Runs the binding callback without any clients. done_ stays false, so the mapping is still empty,
// and a nanoapp that announces itself later still opens the window. OnCollectionEnd then runs the
// binding callback a second time, so it must cope with two calls.
void CapabilityBuilder::OnFallback() {
  std::function<void()> binding;
  {
    std::lock_guard lock(mutex_);
    // Cancel may come too late for an action that has already begun; this test keeps it from
    // binding once more after the window has ended.
    if (done_ || !binding_callback_) return;
    binding = binding_callback_;
  }
  binding();
}

std::vector<hs::MetricsMapping> CapabilityBuilder::GetMetricsMapping() {
  std::lock_guard lock(mutex_);
  // An empty answer means that the window has not ended yet, not that the device offers nothing.
  if (!done_) return {};
  // Generated when first asked for and then kept. The mutex is held throughout, so
  // GenerateMetricsMapping and its helpers must not take it themselves.
  if (!mapping_generated_) {
    GenerateMetricsMapping();
    mapping_generated_ = true;
  }
  return metrics_mapping_;
}

std::vector<CapabilityBuilder::HmoNanoappsCanonicalTypes> CapabilityBuilder::nanoapps() const {
  std::lock_guard lock(mutex_);
  return nanoapps_;
}

bool CapabilityBuilder::done() const {
  std::lock_guard lock(mutex_);
  return done_;
}

// Turns the announcements into lists of data types per exercise type. It relies on
// GenerateMetricsMapping having cleared the map and the set first, since it appends without
// looking for duplicates.
void CapabilityBuilder::CreateHmoMetricsMap() {
  auto types_of = [](int32_t canonical, std::initializer_list<int32_t> derivations) {
    std::vector<D> result;
    for (int32_t derivation : derivations) {
      SensorDataType sensor = MapCanonicalTypeToSensorDataType(canonical, derivation);
      // Most canonical types have only some of the derivations asked for: 301 has 21 but not 10,
      // 11, 41 or 30. Pairs without a row are skipped, and so are sensor types that have no HAL
      // data type.
      if (sensor == SensorDataType::kUnsupported) continue;
      if (std::optional<D> hal = MapSensorDataTypeToHalDataType(sensor)) result.push_back(*hal);
    }
    return result;
  };
  for (const auto& [canonical, exercises] : capabilities_) {
    // The segment derivations 12, 22 and 42 are left out because they lead to the same sensor
    // types as 11, 21 and 41 and would put each data type into the list twice.
    std::vector<D> exercise_types = types_of(canonical, {10, 11, 41, 21, 30});
    std::vector<D> opaque = types_of(canonical, {50});
    // Heart rate is offered outside exercises too and does not depend on the announced exercise
    // types. Adding it to the set as well brings it into MULTI_SEGMENT even if the announcement
    // lists no exercise.
    if (canonical == kCanonicalTypeHeartRate) {
      metrics_map_[E::NONE].push_back(D::HEART_RATE_BPM);
      exercise_data_types_.insert(D::HEART_RATE_BPM);
    }
    for (int32_t exercise : exercises) {
      auto e = static_cast<E>(exercise);
      // These two are not taken from the announcement: NONE gets the passive types below, and
      // MULTI_SEGMENT is put together by CreateMultiSegmentMapping.
      if (e == E::NONE || e == E::MULTI_SEGMENT) continue;
      std::vector<D>& entry = metrics_map_[e];
      for (D d : exercise_types) {
        entry.push_back(d);
        exercise_data_types_.insert(d);
      }
      // The types of derivation 50 go to the announced exercise only. They are not put into
      // exercise_data_types_, so MULTI_SEGMENT does not pick them up from there.
      entry.insert(entry.end(), opaque.begin(), opaque.end());
    }
    std::vector<D> passive = types_of(canonical, {20});
    // Always-on totals belong to no exercise. For 301 the split is kStepCounterWorkout for the
    // announced exercises and kStepCounterAlwaysOn for NONE.
    std::vector<D>& none = metrics_map_[E::NONE];
    none.insert(none.end(), passive.begin(), passive.end());
  }
}

// Copies the wanted types from the legacy rows, thinned by the flags, to the same exercise types
// in metrics_map_. A type that a flag withdraws therefore cannot come back this way.
void CapabilityBuilder::UseDataTypesFromLegacyMetricsMap(std::span<const D> wanted) {
  for (const hs::MetricsMapping& legacy : CreateMetricsMapping(flags_)) {
    for (E e : legacy.exerciseTypes) {
      for (D d : legacy.dataTypes) {
        if (std::find(wanted.begin(), wanted.end(), d) == wanted.end()) continue;
        // Creates the entry if no nanoapp announced the exercise, so an exercise can be in the
        // mapping through its legacy types alone.
        std::vector<D>& entry = metrics_map_[e];
        if (!Contains(entry, d)) entry.push_back(d);
      }
    }
  }
}

// Returns the candidates that no exercise type has so far. One occurrence anywhere is enough to
// drop a candidate: if LOCATION is there for RUNNING only, it is not filled in from the legacy
// rows for WALKING either.
std::vector<D> CapabilityBuilder::GetMissingLegacyDataTypes(std::span<const D> candidates) {
  std::vector<D> result(candidates.begin(), candidates.end());
  for (const auto& [e, types] : metrics_map_) RemoveAll(&result, types);
  return result;
}

// Adds the types of all announced exercises, because a session of several segments may contain any
// of them. Types that the legacy rows have already put into the entry are not added twice.
void CapabilityBuilder::CreateMultiSegmentMapping() {
  std::vector<D>& entry = metrics_map_[E::MULTI_SEGMENT];
  for (D d : exercise_data_types_) {
    if (!Contains(entry, d)) entry.push_back(d);
  }
}

void CapabilityBuilder::GenerateMetricsMapping() {
  // All three are built up by appending, so a second run after a late announcement would otherwise
  // repeat the old types and keep exercises that are gone.
  metrics_map_.clear();
  exercise_data_types_.clear();
  metrics_mapping_.clear();
  CreateHmoMetricsMap();
  static constexpr D kFromLegacy[] = {D::EXERCISE_ELEVATION_GAIN,
                                      D::EXERCISE_FLOORS,
                                      D::EXERCISE_SWIM_LAP_COUNT,
                                      D(65547),
                                      D(65548),
                                      D(65549)};
  const std::vector<D> from_legacy(std::begin(kFromLegacy), std::end(kFromLegacy));
  // For these types the legacy rows overrule the announcements, so they are first removed
  // everywhere and then copied in. An announced EXERCISE_FLOORS thus stays for RUNNING, whose
  // legacy row has it, but goes for BIKING, whose row does not.
  for (auto& [e, types] : metrics_map_) RemoveAll(&types, from_legacy);
  UseDataTypesFromLegacyMetricsMap(kFromLegacy);
  static constexpr D kIfMissing[] = {D::LOCATION,
                                     D::GNSS_MEASUREMENTS,
                                     D(131075),
                                     D::AUTO_PAUSE_DETECTION,
                                     D::AUTO_STOP_DETECTION,
                                     D::AUTO_START_DETECTION,
                                     D(131074),
                                     D::ABNORMAL_HR_DETECTION,
                                     D(65539),
                                     D(65542),
                                     D(65538),
                                     D(65540),
                                     D(65543),
                                     D::SLEEP_DETECTION};
  // Must come after the step above, since what is missing is judged by the map as it stands now.
  // The vector returned lives until the outer call has ended, so the span over it stays valid.
  UseDataTypesFromLegacyMetricsMap(GetMissingLegacyDataTypes(kIfMissing));
  // Comes after both legacy steps, so that its test for duplicates also sees what they put into
  // MULTI_SEGMENT.
  CreateMultiSegmentMapping();
  // Each exercise type gets a row of its own here, while the legacy mapping groups those that
  // share a list.
  for (const auto& [e, types] : metrics_map_) metrics_mapping_.push_back({{e}, types});
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
