#pragma once

// The newest live values of the low-power face and what readers copy of
// them. `DataBindings` is guarded by the UI data service's mutex; every
// operation here runs under it. Time: the AP's elapsed-realtime clock (ns),
// empty until that clock is synchronised; the clock is read through the
// function given at construction.

#include <array>
#include <cstdint>
#include <optional>

#include "lumet/property.h"
#include "vek/mf_services/uidata/sensor_samples.h"

namespace display_offload::render_session_manager {
struct HealthDataPayload;
}  // namespace display_offload::render_session_manager

namespace vek::mf_services::uidata {

// The record of one metric for each scope it keeps.
template <typename Data>
struct ByScope {
  std::array<std::optional<Data>, kScopeCount> of;
  std::optional<Data>& operator[](MetricScope scope) { return of[static_cast<uint8_t>(scope)]; }
  const std::optional<Data>& operator[](MetricScope scope) const {
    return of[static_cast<uint8_t>(scope)];
  }
};

// Every stored value; plain fixed-size records, copied whole by a snapshot.
struct BindingRecords {
  std::optional<HeartRateData> heart_rate;
  HeartRateData last_good_heart_rate{};  // always present
  ByScope<StepCounterData> steps;
  ByScope<CaloriesData> calories;
  ByScope<CardioLoadData> cardio_load;
  ByScope<FloatData> distance;
  ByScope<AveragedFloatData> pace;
  ByScope<AveragedFloatData> speed;
  ByScope<FloatData> elevation_gain;
  ByScope<FloatData> absolute_elevation;  // workout only
  ByScope<FloatData> floors;
  ByScope<ActiveZoneMinuteData> active_zone_minutes;
  ByScope<AveragedCountData> steps_per_minute;
  ByScope<HrZonesData> hr_zones;  // workout only
  std::optional<MoveScoreData> move_score;
  ByScope<AveragedFloatData> ground_contact_balance;
  ByScope<AveragedCountData> ground_contact_time;
  ByScope<AveragedFloatData> vertical_oscillation;
  ByScope<AveragedFloatData> vertical_ratio;
  ByScope<AveragedFloatData> stride_length;
  ByScope<SwimLapCountData> swim_laps;
  std::optional<RotationData> rotation;
  std::optional<RttVisualIndicatorData> rtt_visual_indicator;

  std::optional<int64_t> midnight_reference_ns;
  std::optional<int64_t> unix_time_at_boot_ms;
  std::optional<int64_t> workout_start_ns;  // present while a workout runs
  std::optional<uint64_t> workout_elapsed_before_pause_ms;
  std::optional<int64_t> segment_start_ns;
  std::optional<uint64_t> segment_elapsed_before_pause_ms;
  bool tilted = false;
  std::optional<int64_t> tilt_start_ns;
  std::optional<int64_t> last_no_workout_warning_ns;
};

// A reader's copy: the records and the values derived from one reading of
// the clock.
struct DataBindingSnapshot {
  BindingRecords records;
  std::optional<int64_t> now_ns;
  std::optional<int64_t> time_of_day_ms;
  std::optional<int64_t> unix_time_ms;
  std::optional<uint64_t> workout_elapsed_ms;
  std::optional<uint64_t> segment_elapsed_ms;
  float tilt_factor = 0.0f;
};

class DataBindings {
 public:
  using Clock = std::optional<int64_t> (*)();
  // The tilt factor's ramp, and how often a workout sample without a
  // workout is warned about.
  static constexpr int64_t kTiltRampMs = 300;
  static constexpr int64_t kNoWorkoutWarningPeriodNs = 30'000'000'000;

  // `clock` null: the AP's elapsed realtime.
  explicit DataBindings(Clock clock = nullptr);

  void OnSensorSample(const SensorSample& sample);
  void ProcessHeartRateSample(const HeartRateData& data);
  void ProcessWorkoutStateSample(const StateData& data);
  void ProcessSegmentStateSample(const StateData& data);
  void ResetWorkoutMetrics();
  void ResetSegmentMetrics();
  void SetDurationSinceLastMidnight(uint32_t ms);
  void SetUnixTime(int64_t unix_time_at_boot_ms) {
    records_.unix_time_at_boot_ms = unix_time_at_boot_ms;
  }
  void OnTiltToBright(uint32_t output);
  void OnMcuTakeDisplayControl();
  void StoreRotation(const RotationData& data) { records_.rotation = data; }

  std::optional<int64_t> GetUnixTime(std::optional<int64_t> now) const;
  std::optional<uint64_t> CalculateWorkoutElapsedTime(std::optional<int64_t> now) const;
  std::optional<uint64_t> CalculateSegmentElapsedTime(std::optional<int64_t> now) const;
  float CalculateTiltFactor(std::optional<int64_t> now) const;
  std::optional<int64_t> TimeOfDay(std::optional<int64_t> now) const;

  DataBindingSnapshot GetSnapshot() const;
  display_offload::render_session_manager::HealthDataPayload GetRsmHealthDataPayload() const;

  const BindingRecords& records() const { return records_; }

 private:
  std::optional<int64_t> Now() const { return clock_(); }
  void WarnIfNoWorkout();

  Clock clock_;
  BindingRecords records_;
};

// Reads one property of a snapshot by key. The property lookup is a switch
// on the key; no search, no allocation.
class BindingResolver {
 public:
  enum PropertyKeys : uint16_t {
    kTimeHour24 = 0,
    kTimeMin = 1,
    kTimeSec = 2,
    kHrBpm = 3,
    kWorkoutElapsedMs = 17,
    kHrLkgBpm = 25,
    kTiltTilted = 27,
    kTiltFactor = 28,
    kTimeMsec = 29,
    kTimeEpochSec = 37,
    kTimeEpochMs = 38,
    kPropertyCount = 75,
  };

  explicit BindingResolver(const DataBindingSnapshot& snapshot) : snapshot_(&snapshot) {}
  void Rebind(const DataBindingSnapshot& snapshot) { snapshot_ = &snapshot; }

  // True and `out` filled when the key is below 75 and its value is
  // present; otherwise false and `out` unchanged.
  bool getProperty(uint16_t key, lumet::Property* out) const;

 private:
  const DataBindingSnapshot* snapshot_;
};

// The trove name of each property key.
extern const char* const kTroveBindings[BindingResolver::kPropertyCount];

}  // namespace vek::mf_services::uidata
